// The clip editor's step-sequencer branch in the running application: the mode switch, the undo
// records of gestures and keys, and the engine's copy after every changed frame.

#include "panel_fixture.hpp"

#include "base/random.hpp"
#include "theory/chord_names.hpp"
#include "ui/buttons.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

namespace plix::app::test {
namespace {

namespace li = model::lane_index;

class ClipEditorSteps : public ClipEditorFixture {
protected:
    void open_step_sequencer() {
        frames();
        ASSERT_TRUE(click("STEP SEQUENCER"));
        frames();
        sent.clear();
    }
    ImVec2 cell_point(int step, float fraction) {
        const auto* w = widget("Velocity step " + std::to_string(step));
        EXPECT_NE(w, nullptr);
        if (!w) return {};
        return ImVec2(w->center().x, w->max.y - fraction * (w->max.y - w->min.y));
    }
};

TEST_F(ClipEditorSteps, OldSequencerClipsOpenTheStepSequencerOnTheVelocityLaneAfterTheTab) {
    clip().use_sequencer = true;
    frames();
    EXPECT_EQ(clip().sequencer_mode, model::SequencerMode::StepSequencer);
    EXPECT_NE(ui->window().widgets.find("Step Sequencer"), nullptr);
    EXPECT_NE(ui->window().widgets.find("⚙ Hide Controls"), nullptr);
    ASSERT_TRUE(click("STEP SEQUENCER"));
    frames();
    EXPECT_NE(ui->window().widgets.find("Velocity step 16"), nullptr) << "the tab selects the velocity lane";
    EXPECT_GE(count(whole_clip_index()), 1u) << "the engine hears the clip's mode";
    EXPECT_TRUE(engine_in_step());
    EXPECT_EQ(ui->labels_with_missing_glyphs(), std::vector<std::string>{});
    ASSERT_TRUE(click("⚙ Hide Controls"));
    EXPECT_NE(widget("⚙ Show Controls"), nullptr);
}

TEST_F(ClipEditorSteps, ADragOverTwentyStepsIsOneUndoRecordBackToThePress) {
    auto& v = clip().step_sequencer.velocity;
    v = model::SequencerLane<std::uint8_t>::filled(24, 100);
    v.loop_end = 24;
    clip().step_sequencer.muted.assign(24, false);
    open_step_sequencer();
    const auto before = clip().step_sequencer;
    const std::size_t undo_before = app->document.history.undo_count();
    const ImVec2 a = cell_point(1, 1.0f), b = cell_point(20, 1.0f);
    press_at(a);
    int changed_frames = 0;
    for (int i = 1; i <= 19; ++i) {
        const std::size_t sent_before = count(pattern_index());
        move(ImVec2(a.x + (b.x - a.x) * static_cast<float>(i) / 19, a.y));
        const std::size_t now = count(pattern_index());
        EXPECT_LE(now - sent_before, 1u) << "one whole-pattern update per changed frame";
        changed_frames += now > sent_before;
        ASSERT_TRUE(engine_in_step()) << "after frame " << i;
    }
    release();
    frame();  // the frame's records go onto the history at the next frame's start
    for (int s = 0; s < 20; ++s) EXPECT_EQ(v.steps[s], 127) << s;
    EXPECT_GE(changed_frames, 15);
    ASSERT_EQ(app->document.history.undo_count(), undo_before + 1) << "one record for the whole drag";
    ASSERT_TRUE(app::undo(*app));
    EXPECT_EQ(clip().step_sequencer, before);
    EXPECT_TRUE(engine_in_step()) << "the undo reaches the engine";
    ASSERT_TRUE(app::redo(*app));
    EXPECT_EQ(clip().step_sequencer.velocity.steps[19], 127);
    EXPECT_TRUE(engine_in_step());
}

// A click on the tab of the mode the clip already plays changes nothing: no step for Ctrl+Z to
// spend a press on, and the song stays as it was saved.
TEST_F(ClipEditorSteps, TheTabOfTheClipsOwnModeIsNoStepAndLeavesTheSongUnchanged) {
    using Mode = model::SequencerMode;
    const std::pair<const char*, Mode> cases[] = {{"PIANO ROLL", Mode::PianoRoll},
                                                  {"STEP SEQUENCER", Mode::StepSequencer},
                                                  {"EUCLIDEAN PRO", Mode::Euclidean},
                                                  {"DRUM MACHINE", Mode::DrumMachine}};
    for (const auto& [tab, mode] : cases) {
        SCOPED_TRACE(tab);
        clip().sequencer_mode = mode;
        clip().use_sequencer = mode != Mode::PianoRoll;
        clip().drum_rack.pads = model::DrumRackData::default_kit();
        frames();
        app->document.state.project_dirty = false;
        const std::size_t steps = app->document.history.undo_count();
        const model::Clip before = clip();
        ASSERT_TRUE(click(tab));
        frame();
        EXPECT_TRUE(clip() == before);
        EXPECT_EQ(app->document.history.undo_count(), steps) << "no step";
        EXPECT_FALSE(app->document.state.project_dirty) << "no change to save";
    }
}

// A drag that leaves the pattern as the press found it is no step: Ctrl+Z then takes back the edit
// before it instead of spending a press on nothing.
TEST_F(ClipEditorSteps, ADragThatEndsWhereItStartedLeavesNoStep) {
    auto& v = clip().step_sequencer.velocity;
    v = model::SequencerLane<std::uint8_t>::filled(16, 127);
    v.loop_end = 16;
    clip().step_sequencer.muted.assign(16, false);
    open_step_sequencer();
    const auto before = clip().step_sequencer;
    const std::size_t undo_before = app->document.history.undo_count();
    press_at(cell_point(3, 1.0f));
    move(cell_point(3, 0.4f));
    ASSERT_NE(v.steps[2], 127) << "the drag moved the step";
    move(cell_point(3, 1.0f));
    release();
    frame();
    EXPECT_EQ(clip().step_sequencer, before);
    EXPECT_EQ(app->document.history.undo_count(), undo_before);
    EXPECT_TRUE(engine_in_step());
}

TEST_F(ClipEditorSteps, KeyboardEditsMakeOneRecordPerChangedFrame) {
    open_step_sequencer();
    app->windows.frame_logic.shared.step_seq_mode_chosen = li::velocity;
    clip().step_sequencer.velocity.steps.assign(16, 10);
    ui::test::HeadlessUi& u = *ui;
    const std::size_t undo_before = app->document.history.undo_count();
    key(SDLK_a, {.ctrl = true});
    frame();
    EXPECT_EQ(app->document.history.undo_count(), undo_before) << "selecting is no edit";
    key(SDLK_UP, {.shift = true});
    frame();
    u.key(SDLK_UP, {.shift = true});
    u.key(SDLK_UP, {.shift = true});
    frame();  // two presses in one frame
    frame();
    EXPECT_EQ(clip().step_sequencer.velocity.steps[0], 13);
    EXPECT_EQ(app->document.history.undo_count(), undo_before + 2);
    EXPECT_TRUE(engine_in_step());
    ASSERT_TRUE(app::undo(*app));
    EXPECT_EQ(clip().step_sequencer.velocity.steps[0], 11);
}

// With a scale on a key, painting the Pitch lane at a height writes the scale's note at that
// share of the scale's notes, and the lane resets to the scale's note nearest to note 60.
TEST_F(ClipEditorSteps, ThePitchLaneOffersAndWritesOnlyNotesOfThePatternsScale) {
    open_step_sequencer();
    app->windows.frame_logic.shared.step_seq_mode_chosen = li::pitch;
    struct Case {
        model::Scale scale;
        std::uint8_t root;
        float height;
        std::uint8_t note;
    };
    const Case cases[] = {
        {model::Scale::Major, 62, 0.0f, 1},             // note 0 is a C, no D major note
        {model::Scale::MinorPentatonic, 61, 1.0f, 126}, // 127 is no C# minor pentatonic note
        {model::Scale::WholeTone, 61, 0.25f, 33},
        {model::Scale::Hirojoshi, 65, 0.75f, 96},
        {model::Scale::Blues, 64, 0.0f, 2},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        auto& p = clip().step_sequencer;
        p.scale = c.scale;
        p.root_key = c.root;
        const auto* w = widget("Pitch step " + std::to_string(k + 1));
        ASSERT_NE(w, nullptr);
        press_at(ImVec2(w->center().x, w->max.y - c.height * (w->max.y - w->min.y)));
        release();
        const std::uint8_t got = p.pitch.steps[k];
        EXPECT_EQ(got, c.note) << "case " << k;
        EXPECT_TRUE(theory::in_scale(got, c.root, c.scale)) << "case " << k << " wrote " << int(got);
    }
    // D major has no C: the lane resets to 59, the lower of the two scale notes nearest to 60.
    clip().step_sequencer.scale = model::Scale::Major;
    clip().step_sequencer.root_key = 62;
    // The header's reset button follows its shift-up button.
    frames();
    const auto& drawn = ui->window().widgets.last_frame();
    const auto up = std::find_if(drawn.begin(), drawn.end(), [](const auto& w) {
        return w.label == ui::icons::label(ui::glyph::caret_up, "\u25b2");
    });
    ASSERT_TRUE(up != drawn.end() && up + 1 != drawn.end());
    const ImVec2 reset = (up + 1)->center();
    press_at(reset);
    release();
    EXPECT_EQ(clip().step_sequencer.pitch.steps, std::vector<std::uint8_t>(16, 59));
    EXPECT_TRUE(engine_in_step());
}

// Random step, lane and undo edits through the real command processor keep the engine's copy of
// the clip equal to the project's after every frame.
TEST_F(ClipEditorSteps, RandomEditsKeepTheEngineCopyInStep) {
    open_step_sequencer();
    WyRand rng(7);
    const std::uint64_t lanes[] = {li::velocity, li::pitch, li::probability, li::gate, li::nudge, li::conditions, li::accent};
    for (int round = 0; round < 30; ++round) {
        app->windows.frame_logic.shared.step_seq_mode_chosen = static_cast<std::uint32_t>(lanes[rng.below_u32(std::size(lanes))]);
        frames(2);
        const int what = static_cast<int>(rng.below_u32(4));
        if (what == 0) {
            app::undo(*app);
        } else if (what == 1) {
            key(SDLK_a, {.ctrl = true});
            key(rng.below_u32(2) ? SDLK_UP : SDLK_r, {.shift = true});
        } else {
            // A press somewhere in the lane's cells at a random height.
            const std::string lane_name[] = {"Velocity", "Pitch", "Probability", "Gate", "Nudge", "Conditions", "Accent"};
            std::size_t k = 0;
            while (lanes[k] != app->windows.frame_logic.shared.step_seq_mode_chosen) ++k;
            const auto* w = widget(lane_name[k] + " step " + std::to_string(1 + rng.below_u32(12)));
            ASSERT_NE(w, nullptr) << lane_name[k];
            press_at(ImVec2(w->center().x, w->min.y + rng.next_f32() * (w->max.y - w->min.y)));
            release();
        }
        frame();
        ASSERT_TRUE(engine_in_step()) << "round " << round;
    }
}

}  // namespace
}  // namespace plix::app::test
