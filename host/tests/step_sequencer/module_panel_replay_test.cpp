// The module panel in the running application: undo of a bank switch, and random panel actions
// whose commands the engine's own processor applies, after which its copy equals the clip's.

#include "panel_fixture.hpp"

#include "base/random.hpp"

#include <gtest/gtest.h>

#include <array>

namespace plix::app::test {
namespace {

namespace li = model::lane_index;

class ModulePanelApp : public ClipEditorFixture {
protected:
    void open_step_sequencer() {
        frames();
        ASSERT_TRUE(click("STEP SEQUENCER"));
        frames();
        sent.clear();
    }
};

TEST_F(ModulePanelApp, UndoOfABankSwitchRestoresThePatternAndTheBankCopies) {
    open_step_sequencer();
    ASSERT_TRUE(click("+ ENABLE BANKS"));
    ASSERT_TRUE(clip().pattern_banks);
    ASSERT_TRUE(click("Rnd All"));
    frame();
    const auto edited = clip().step_sequencer;
    const auto banks_before = *clip().pattern_banks;
    EXPECT_EQ(banks_before.patterns[0], edited) << "the active bank follows the edits";
    ASSERT_TRUE(click("B"));
    frame();
    ASSERT_EQ(clip().pattern_banks->active_bank, model::PatternBank::B);
    EXPECT_NE(clip().step_sequencer, edited);
    EXPECT_TRUE(engine_in_step());
    ASSERT_TRUE(app::undo(*app));
    frame();
    EXPECT_EQ(clip().step_sequencer, edited);
    ASSERT_TRUE(clip().pattern_banks);
    EXPECT_EQ(*clip().pattern_banks, banks_before);
    EXPECT_TRUE(engine_in_step()) << "the undo reaches the engine";
}

// Seeded random clicks over the panel's pattern-changing controls, undo steps and playback's
// auto-randomize cycles: after each, the engine's copy is the clip's.
TEST_F(ModulePanelApp, RandomPanelActionsKeepTheEngineCopyInStep) {
    open_step_sequencer();
    ASSERT_TRUE(click("AUTO RND"));
    ASSERT_TRUE(engine_in_step());
    static constexpr std::array<const char*, 24> actions = {
        "+ ENABLE BANKS", "A", "B", "C", "Chain", "+A", "+B", "Clear", "EUCLIDEAN", "SHAPE", "Gen", "Mir",
        "Inv", "Mute", "Vel", "All", "Copy All", "Paste All", "Reset All", "Rnd All", "Roll now", "Fill Mode",
        "\u25cb LIVE", "\u25cf LIVE"};
    WyRand rng{20261230};
    double position = 0.01;
    int clicked = 0, undone = 0, cycles = 0;
    for (int step = 0; step < 60; ++step) {
        const std::uint32_t pick = rng.below_u32(static_cast<std::uint32_t>(actions.size() + 3));
        if (pick < actions.size()) {
            clicked += click(actions[pick]) ? 1 : 0;
        } else if (pick == actions.size()) {
            undone += app::undo(*app) ? 1 : 0;
            frame();
        } else {
            // One pattern cycle of playback on both copies, as the two players run it.
            clip().step_sequencer.ensure_state_entries();
            position += static_cast<double>(clip().step_sequencer.cycle_length_steps()) *
                        model::step_length_beats(clip().step_sequencer.step_resolution);
            pump();
            clip().step_sequencer.run_auto_randomize(position, model::step_length_beats(clip().step_sequencer.step_resolution));
            engine.clip(1).step_sequencer.run_auto_randomize(position, model::step_length_beats(engine.clip(1).step_sequencer.step_resolution));
            ++cycles;
        }
        frame();
        ASSERT_TRUE(engine_in_step()) << "after step " << step << " (action " << pick << ")";
    }
    EXPECT_GT(clicked, 20);
    EXPECT_GT(undone, 0);
    EXPECT_GT(cycles, 0);
}

}  // namespace
}  // namespace plix::app::test
