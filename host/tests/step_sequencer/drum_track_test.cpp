// The drum-track view in the running application: a drum-mode track's clips as lanes of one
// grid, their labels and sample chips, painting across lanes and samples from the file dialog.

#include "panel_fixture.hpp"

#include "piano_roll/drum_track_view.hpp"
#include "document/undo_history.hpp"
#include "project_io/wav_writer.hpp"

#include <gtest/gtest.h>

namespace plix::app::test {
namespace {

class DrumTrackView : public ClipEditorFixture {
protected:
    void SetUp() override {
        ClipEditorFixture::SetUp();
        auto& t = app->document.state.tracks[0];
        t.data.drum_mode = true;
        t.slots.resize(3);
        for (auto& s : t.slots) s.clip = model::Clip::make_default();
        t.slots[1].clip.sampler.source_id = 4;
        t.slots[1].clip.sampler.source_path = "/kits/Snare_Tight.wav";
        app->document.state.selected_clip = 1;
        engine.project.tracks[0].clips.resize(3);
    }
    model::Clip& lane(std::size_t k) { return app->document.state.tracks[0].slots[k].clip; }
    std::vector<model::StepSequencerData> patterns() {
        std::vector<model::StepSequencerData> out;
        for (std::size_t k = 0; k < 3; ++k) out.push_back(lane(k).step_sequencer);
        return out;
    }
    // A stroke from one cell to another, in six moves.
    void stroke(const std::string& from, const std::string& to) {
        const auto* a = widget(from);
        const auto* b = widget(to);
        ASSERT_TRUE(a && b) << from << " " << to;
        const ImVec2 pa = a->center(), pb = b->center();
        press_at(pa);
        for (int i = 1; i <= 6; ++i)
            move(ImVec2(pa.x + (pb.x - pa.x) * static_cast<float>(i) / 6, pa.y + (pb.y - pa.y) * static_cast<float>(i) / 6));
        release();
        frame();  // the frame's records go onto the history at the next frame's start
    }
    // Undo (or redo) brings every lane to `want`, sends each changed lane to the engine and marks
    // the project unsaved.
    void step_back(bool undo, const std::vector<model::StepSequencerData>& want, std::size_t lanes_sent) {
        app->document.state.project_dirty = false;
        sent.clear();
        ASSERT_TRUE(undo ? app::undo(*app) : app::redo(*app));
        frame();
        EXPECT_TRUE(app->document.state.project_dirty) << (undo ? "undo" : "redo");
        EXPECT_EQ(count(pattern_index()), lanes_sent) << (undo ? "undo" : "redo");
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(lane(k).step_sequencer, want[k]) << (undo ? "undo, lane " : "redo, lane ") << k;
            EXPECT_EQ(engine.clip(k).step_sequencer, want[k]) << (undo ? "undo, engine lane " : "redo, engine lane ") << k;
        }
    }
};

TEST(DrumTrackLabels, MarkTheSelectedLaneAndShortenTheSampleName) {
    model::Clip c = model::Clip::make_default();
    EXPECT_EQ(piano_roll::drum_track_view::lane_label(c, 0, false), "  Clip 1");
    c.sampler.source_id = 4;
    c.sampler.source_path = "C:\\kits\\Snare_Tight.wav";
    EXPECT_EQ(piano_roll::drum_track_view::lane_label(c, 1, true), "▶ Snare_Tig");
}

TEST_F(DrumTrackView, LanesShowTheirSamplesAndAStrokeCrossesLanes) {
    frames();
    EXPECT_NE(widget("  Clip 1"), nullptr);
    EXPECT_NE(widget("▶ Snare_Tig"), nullptr);
    EXPECT_NE(widget("  Clip 3"), nullptr);
    EXPECT_NE(widget("swap"), nullptr);
    EXPECT_NE(widget("♪ load"), nullptr);
    EXPECT_EQ(ui->labels_with_missing_glyphs(), std::vector<std::string>{});
    EXPECT_NE(widget("Pitch step 1"), nullptr) << "the selected lane's pattern in the step editor below";

    // Every step of a new clip plays: a stroke from an on step switches steps off, down two lanes.
    const auto* a = widget("lane 1 step 3");
    const auto* b = widget("lane 3 step 3");
    ASSERT_TRUE(a && b);
    const ImVec2 pa = a->center(), pb = b->center();
    press_at(pa);
    for (int i = 1; i <= 6; ++i) move(ImVec2(pa.x, pa.y + (pb.y - pa.y) * static_cast<float>(i) / 6));
    release();
    for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(lane(k).step_sequencer.muted[2]) << k;
    EXPECT_FALSE(lane(0).step_sequencer.muted[3]);
    EXPECT_GE(count(pattern_index()), 3u) << "each changed lane goes to the engine";
    EXPECT_EQ(engine.clip(1).step_sequencer.muted, lane(1).step_sequencer.muted);

    ASSERT_TRUE(click("edit lane 3"));
    EXPECT_EQ(app->document.state.selected_clip, 2u);
}

// One stroke down three lanes is one step of the history, naming the track by its id, back to
// every lane as it was at the press, and forward again.
TEST_F(DrumTrackView, AStrokeOverSeveralLanesIsUndoneAndRedoneAsOneStep) {
    frames();
    const auto before = patterns();
    const std::size_t undo_before = app->document.history.undo_count();
    stroke("lane 1 step 3", "lane 3 step 3");
    const auto painted = patterns();
    ASSERT_NE(painted, before);
    ASSERT_EQ(app->document.history.undo_count(), undo_before + 1) << "one step for the whole stroke";
    const auto* step = std::get_if<document::action::RecordChange>(&app->document.history.undo_entries().back());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->track, app->document.state.tracks[0].id);
    EXPECT_EQ(step->before.step_patterns.size(), 3u);
    EXPECT_EQ(step->after.step_patterns.size(), 3u);
    step_back(true, before, 3);
    step_back(false, painted, 3);
}

// A stroke that jumps over lanes between two frames paints each lane it crosses, and the engine
// hears every one of them while the stroke is drawn; the release makes it one step.
TEST_F(DrumTrackView, AStrokeThatJumpsOverLanesInOneFrameReachesTheEngineInEachLane) {
    frames();
    app->document.state.project_dirty = false;
    const auto before = patterns();
    const std::size_t undo_before = app->document.history.undo_count();
    const auto* a = widget("lane 1 step 3");
    const auto* b = widget("lane 3 step 3");
    ASSERT_TRUE(a && b);
    const ImVec2 pb = b->center();
    press_at(a->center());
    move(pb);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(lane(k).step_sequencer.muted[2]) << "lane " << k;
        EXPECT_EQ(engine.clip(k).step_sequencer, lane(k).step_sequencer) << "while drawn, engine lane " << k;
    }
    EXPECT_TRUE(app->document.state.project_dirty);
    release();
    frame();
    EXPECT_EQ(app->document.history.undo_count(), undo_before + 1) << "one step for the stroke";
    step_back(true, before, 3);
}

// In the selected lane's step editor a drag is one step and a key edit another.
TEST_F(DrumTrackView, TheSelectedLanesStepEditorIsUndoneOneDragOrKeyAtATime) {
    frames();
    const auto before = patterns();
    const std::size_t undo_before = app->document.history.undo_count();
    stroke("Pitch step 1", "Pitch step 4");
    const auto dragged = patterns();
    ASSERT_NE(dragged[1], before[1]);
    key(SDLK_a, {.ctrl = true});
    key(SDLK_UP, {.shift = true});
    frame();
    const auto keyed = patterns();
    ASSERT_NE(keyed[1], dragged[1]);
    EXPECT_EQ(app->document.history.undo_count(), undo_before + 2);
    step_back(true, dragged, 1);
    step_back(true, before, 1);
    step_back(false, dragged, 1);
}

TEST_F(DrumTrackView, AFirstSampleSilencesALaneWhoseStepsAllPlay) {
    frames();
    dialogs->answers.push_back(std::string("/nowhere/missing.wav"));
    ASSERT_TRUE(click("♪ load"));
    ASSERT_TRUE(frames_until_loaded());
    EXPECT_EQ(lane(0).sampler.source_path, "") << "an unreadable file leaves the lane as it was";
    EXPECT_FALSE(lane(0).step_sequencer.muted[0]);

    const auto file = root / "Kick.wav";
    ASSERT_TRUE(project_io::write_stereo_float_wav(file, 48000, std::vector<float>(2 * 480, 0.5f)).ok());
    dialogs->answers.push_back(file.string());
    ASSERT_TRUE(click("♪ load"));
    ASSERT_TRUE(frames_until_loaded());
    EXPECT_EQ(lane(0).sampler.source_path, file.string());
    EXPECT_EQ(lane(0).step_sequencer.muted, std::vector<bool>(16, true));
    EXPECT_EQ(count(sampler_index()), 1u);

    // A file dropped on a lane's header replaces that lane's sample, whatever it held.
    const auto* header = widget("▶ Snare_Tig");
    ASSERT_NE(header, nullptr);
    ui->move_pointer(header->center());
    frames(2);
    const std::size_t tracks = app->document.state.tracks.size();
    ui->window().input.dropped_paths.push_back(file.string());
    frames(3);
    ASSERT_TRUE(frames_until_loaded());
    EXPECT_EQ(lane(1).sampler.source_path, file.string());
    EXPECT_EQ(app->document.state.tracks.size(), tracks);
}

// A lane's first sample is one step: undo leaves the lane without a sample and its steps playing
// again, in the record and in the engine (which is not left holding an audio clip without audio),
// and redo loads it back.
TEST_F(DrumTrackView, ALanesFirstSampleIsOneStepThatUndoAndRedoTakeBackAndForth) {
    frames();
    const auto file = root / "Kick.wav";
    ASSERT_TRUE(project_io::write_stereo_float_wav(file, 48000, std::vector<float>(2 * 480, 0.5f)).ok());
    const model::Clip empty = lane(0);
    const std::size_t undo_before = app->document.history.undo_count();
    dialogs->answers.push_back(file.string());
    ASSERT_TRUE(click("♪ load"));
    ASSERT_TRUE(frames_until_loaded());
    frame();
    const model::Clip loaded = lane(0);
    ASSERT_EQ(loaded.sampler.source_path, file.string());
    EXPECT_EQ(app->document.history.undo_count(), undo_before + 1);
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        app->document.state.project_dirty = false;
        ASSERT_TRUE(undo ? app::undo(*app) : app::redo(*app));
        frame();
        const model::Clip& want = undo ? empty : loaded;
        EXPECT_TRUE(app->document.state.project_dirty);
        EXPECT_TRUE(lane(0).sampler == want.sampler);
        EXPECT_EQ(lane(0).step_sequencer, want.step_sequencer);
        EXPECT_EQ(engine.clip(0).sampler.source_id, want.sampler.source_id);
        EXPECT_EQ(engine.clip(0).sampler.source_path, want.sampler.source_path);
        EXPECT_EQ(engine.clip(0).step_sequencer, want.step_sequencer);
        if (undo) EXPECT_EQ(engine.clip(0).clip_type, lane(0).clip_type);
    }
}

TEST_F(DrumTrackView, FilesDraggedOverALaneHeaderOutlineItAndDropWhereTheDragLeftThem) {
    const auto file = root / "Kick.wav";
    ASSERT_TRUE(project_io::write_stereo_float_wav(file, 48000, std::vector<float>(2 * 480, 0.5f)).ok());
    const auto* first = widget("  Clip 1");
    const auto* third = widget("  Clip 3");
    ASSERT_TRUE(first && third);
    const ImVec2 first_at = first->center(), third_min = third->min;
    // The window saw the pointer last on the first lane; the drag messages carry it on to the third.
    ui->move_pointer(first_at);
    frames(2);
    auto& in = ui->window().input;
    frame_io::apply_file_drag(in, {frame_io::FileDragStep::enter});
    frame_io::apply_file_drag(in, {frame_io::FileDragStep::position, third_min.x + 20, third_min.y + 5});
    frames(2);
    const ImU32 green = IM_COL32(0x4C, 0xD9, 0x64, 0xFF);
    const auto ink = ui->ink(green, ImVec2(third_min.x - 4, third_min.y - 8), ImVec2(third_min.x + 160, third_min.y + 26));
    ASSERT_TRUE(ink.any) << "no outline around the header the files are over";
    EXPECT_NEAR(ink.drawn_min.x, third_min.x, 1.0f);
    EXPECT_NEAR(ink.drawn_max.x, third_min.x + 150, 1.0f);
    EXPECT_FALSE(ui->ink(green, ImVec2(first_at.x - 40, first_at.y - 10), ImVec2(first_at.x + 110, first_at.y + 10)).any)
        << "the lane under the window's last pointer is outlined";

    frame_io::apply_file_drag(in, {frame_io::FileDragStep::drop});
    frame();
    EXPECT_FALSE(ui->ink(green, ImVec2(third_min.x - 4, third_min.y - 8), ImVec2(third_min.x + 160, third_min.y + 26)).any)
        << "the outline stays after the drop";
    in.dropped_paths.push_back(file.string());
    frames(3);
    ASSERT_TRUE(frames_until_loaded());
    EXPECT_EQ(lane(2).sampler.source_path, file.string());
    EXPECT_EQ(lane(0).sampler.source_id, 0u);
    EXPECT_FALSE(in.file_drag_point_known);
}

}  // namespace
}  // namespace plix::app::test
