// Note and step play conditions.

#include <gtest/gtest.h>

#include "model/note.hpp"
#include "model/step_sequencer.hpp"

namespace plix::model {
namespace {

TEST(NoteConditions, PassRules) {
    const auto it14 = NoteCondition::iteration(1, 4);
    // Note passes count from 0 while the expected number counts from 1, so iteration(1, 4) plays
    // on passes 0 and 4. The step conditions below count passes from 1 instead.
    for (std::uint64_t pass = 0; pass < 8; ++pass) EXPECT_EQ(it14.plays(pass, true), pass % 4 == 0) << pass;
    // cycle 0 selects no pattern: the note always plays (no division by zero)
    const auto zero = NoteCondition::iteration(3, 0);
    for (std::uint64_t pass = 0; pass < 5; ++pass) EXPECT_TRUE(zero.plays(pass, false));
    EXPECT_TRUE(NoteCondition{}.plays(9, false));
    // The second argument tells whether the previous note played; it decides the two Previous
    // kinds and has no effect on Always or Iteration.
    EXPECT_TRUE((NoteCondition{NoteCondition::Kind::PreviousNotePlayed}).plays(0, true));
    EXPECT_FALSE((NoteCondition{NoteCondition::Kind::PreviousNotePlayed}).plays(0, false));
    EXPECT_TRUE((NoteCondition{NoteCondition::Kind::PreviousNoteSilenced}).plays(0, false));
    const Note n = Note::make_default();
    EXPECT_EQ(n.probability, 1.0);
    EXPECT_EQ(n.release_velocity, 64);
    EXPECT_EQ(n.volume, 1.0f);
}

TEST(StepConditions, PassRules) {
    using K = StepCondition::Kind;
    struct Case {
        StepCondition condition;
        StepConditionContext context;
        bool plays;
    };
    // The context values are, in order, the pass, the empty pitch loop flag, the fill flag, the
    // previous result and the coin result; omitted ones keep their defaults. For iteration(2, 4),
    // pass 6 plays because 6 - 4 = 2. With the empty pitch loop flag set, pass 7 counts as pass 1,
    // so First plays and NotFirst does not. Coin follows the last flag, not the previous result.
    const Case cases[] = {
        {StepCondition::iteration(2, 4), {2}, true},
        {StepCondition::iteration(2, 4), {6}, true},
        {StepCondition::iteration(2, 4), {3}, false},
        {StepCondition::iteration(2, 4), {2, true}, false},  // empty pitch loop counts as pass 1
        {StepCondition::iteration(1, 0), {5}, true},         // denominator 0: always
        {{K::First}, {1}, true},
        {{K::First}, {2}, false},
        {{K::First}, {7, true}, true},
        {{K::NotFirst}, {2}, true},
        {{K::NotFirst}, {2, true}, false},
        {{K::Fill}, {1, false, true}, true},
        {{K::NotFill}, {1, false, true}, false},
        {{K::Pre}, {1, false, false, false}, false},
        {{K::NotPre}, {1, false, false, false}, true},
        {{K::Coin}, {1, false, false, true, true}, true},
        {{K::Coin}, {1, false, false, true, false}, false},
    };
    for (const auto& c : cases) {
        // The name table is indexed by the enum value, so its order must match that of the kinds
        // for the message to name the right one.
        EXPECT_EQ(step_condition_plays(c.condition, c.context), c.plays)
            << kStepConditionNames[static_cast<int>(c.condition.kind)] << " pass " << c.context.pass;
    }
}

}  // namespace
}  // namespace plix::model
