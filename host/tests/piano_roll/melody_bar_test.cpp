// The melody row: what Generate and Any Style write into the clip and the engine, the clip's
// length in any meter, and the assistant's request.

#include "piano_roll_fixture.hpp"

#include "piano_roll/melody_bar.hpp"
#include "theory/melody.hpp"
#include "ui/icons.hpp"

#include <fmt/core.h>

namespace plix::piano_roll::test {
namespace {

using GeneratorsMelodyBar = PianoRollFixture;

TEST_F(GeneratorsMelodyBar, AMelodyFillsTheClipInItsMeterAndRepeatsForOneSeed) {
    struct Case {
        std::uint32_t bars;
        std::uint8_t num, den;
        double length;
    };
    for (const Case c : {Case{4, 4, 4, 16}, Case{2, 3, 4, 6}, Case{1, 6, 8, 3}}) {
        SCOPED_TRACE(testing::Message() << c.bars << " bars of " << int{c.num} << "/" << int{c.den});
        view_state::NoteContext ctx{clip, state, tx, ref, rig};
        MelodyBarState s;
        s.bars = c.bars;
        s.density = 4;
        write_melody(ctx, s, 6, 77, c.num, c.den);
        EXPECT_EQ(clip.length, c.length);
        ASSERT_FALSE(clip.notes.empty());
        for (const auto& n : clip.notes) EXPECT_LT(n.start, c.length);
        EXPECT_GT(clip.notes.back().start + clip.notes.back().duration, c.length * 0.75) << "it reaches the clip's last quarter";
        const auto first = clip.notes;
        write_melody(ctx, s, 6, 77, c.num, c.den);
        EXPECT_EQ(clip.notes, first) << "one seed, one melody";
        EXPECT_TRUE(engine_in_step());
        EXPECT_EQ(processor.clip().length, c.length);
    }
}

TEST_F(GeneratorsMelodyBar, WithoutClearTheOldNotesStayAsTheyWereAndAnyStylePicksTheStyle) {
    load({note(0.5, 100, 1, true)});
    view_state::NoteContext ctx{clip, state, tx, ref, rig};
    MelodyBarState s;
    s.clear_first = false;
    any_style_melody(ctx, s, 5, 4, 4);
    ASSERT_GT(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].key, 100);
    EXPECT_TRUE(clip.notes[0].selected) << "the old notes keep their selection";
    EXPECT_TRUE(std::none_of(clip.notes.begin() + 1, clip.notes.end(), [](const model::Note& n) { return n.selected; }));
    WyRand local(5);
    EXPECT_EQ(s.style_index, local.below_u32(12));
    EXPECT_TRUE(engine_in_step());
    ASSERT_TRUE(view_state::undo(ctx));
    EXPECT_EQ(clip.notes.size(), 1u);
    EXPECT_TRUE(engine_in_step());
}

TEST_F(GeneratorsMelodyBar, TheButtonsWriteAndPostTheAssistantsRequest) {
    melody_bar_state(track_id, ref.slot) = MelodyBarState{};
    ASSERT_TRUE(click("melody_generate"));
    EXPECT_FALSE(clip.notes.empty());
    EXPECT_TRUE(engine_in_step());
    ASSERT_TRUE(click("density Sparse"));
    EXPECT_EQ(melody_bar_state(track_id, ref.slot).density, 0);
    ASSERT_TRUE(click(fmt::format("{} AI Create", ui::icons::text(0xE6A2))));
    const auto* posted = ui::memory().get_persisted<std::optional<services::ai_midi::MelodyAiRequest>>(ui::memory_id(services::ai_midi::kMelodyAiRequestId));
    ASSERT_TRUE(posted && *posted);
    EXPECT_EQ((*posted)->density, 0);
    EXPECT_EQ((*posted)->beats_per_bar, 4);
}

}  // namespace
}  // namespace plix::piano_roll::test
