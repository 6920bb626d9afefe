// The one undo history across panels: the timeline's, the mixer's and the piano roll's edits are
// stepped back and forth in the order they were made, whichever way undo is asked for, and an
// edit recorded in one frame is the one Ctrl+Z takes back in the next.

#include "frame_fixture.hpp"

#include "app/note_steps.hpp"
#include "devices/param_gestures.hpp"
#include "document/scratch_curve_slots.hpp"
#include "synth_panels/scratch_working_copies.hpp"

#include <gtest/gtest.h>

namespace plix::app::update_logic::test {
namespace {

class UndoOrder : public FrameLogicTest {
protected:
    void SetUp() override {
        FrameLogicTest::SetUp();
        add_tracks(2);
        model::ArrangementClip c;
        c.start_time.samples = 1000;
        c.length.samples = 500;
        timeline_clips().push_back(c);
        slot_notes() = {note(60)};
        app->document.state.tracks[1].data.volume = 0.5f;
        recorder().real_shortcuts = true;
    }
    static model::Note note(std::uint8_t key) {
        model::Note n;
        n.key = key;
        n.start = 0;
        n.duration = 1;
        n.velocity = 100;
        return n;
    }
    std::vector<model::ArrangementClip>& timeline_clips() { return app->document.state.tracks[0].data.arrangement.clips; }
    std::vector<model::Note>& slot_notes() { return app->document.state.tracks[1].slots[0].clip.notes; }
    float volume() const { return app->document.state.tracks[1].data.volume; }
    std::uint64_t clip_start() { return timeline_clips()[0].start_time.samples; }
    std::function<document::EditTarget()> target() {
        return [this] { return edit_target(*app); };
    }

    // Each edit as its panel makes and records it.
    void move_timeline_clip(std::uint64_t to) {
        app::undo_steps::TimelineSteps steps(app->document.history, target());
        const std::uint64_t from = clip_start();
        timeline_clips()[0].start_time.samples = to;
        steps.record(view_state::undo_entry::ClipsMoved{{{0, 0, from, to}}});
    }
    void mixer_volume(float v) {
        app->document.pending_undo.push_back(document::action::RecordChange{app->document.state.tracks[1].id, {.volume = volume()}, {.volume = v}});
        app->document.state.tracks[1].data.volume = v;
    }
    void piano_roll_notes(std::vector<model::Note> after) {
        app::undo_steps::EditorNoteSteps steps(app->document.history, target());
        steps.record({1, 0}, slot_notes());
        slot_notes() = std::move(after);
    }
    void ctrl_z(bool shift = false) {
        frame_io::Modifiers m;
        m.ctrl = true;
        m.shift = shift;
        ui->key(SDLK_z, m);
        frame();
    }
};

TEST_F(UndoOrder, TimelineMixerAndNoteEditsComeBackInReverseOrderByEveryWay) {
    ASSERT_FALSE(app->document.state.project_dirty);
    move_timeline_clip(4000);
    EXPECT_TRUE(app->document.state.project_dirty) << "the step a timeline edit records marks the project";
    frame();
    mixer_volume(0.9f);
    frame();  // the mixer's entry goes onto the history at the start of the next frame
    piano_roll_notes({note(60), note(64)});
    ASSERT_EQ(app->document.history.undo_count(), 3u);

    // The window's Ctrl+Z, the timeline's own undo, then the top bar's.
    ctrl_z();
    EXPECT_EQ(slot_notes().size(), 1u) << "the newest edit, the notes, goes first";
    EXPECT_FLOAT_EQ(volume(), 0.9f);
    EXPECT_EQ(clip_start(), 4000u);
    {
        app::undo_steps::TimelineSteps steps(app->document.history, target());
        EXPECT_TRUE(steps.undo());
        EXPECT_FLOAT_EQ(volume(), 0.9f) << "the timeline's undo waits for the end of its frame";
        steps.settle();
    }
    EXPECT_FLOAT_EQ(volume(), 0.5f) << "the timeline's undo takes back the mixer's edit, the newest left";
    EXPECT_EQ(clip_start(), 4000u);
    EXPECT_TRUE(app::undo(*app));
    EXPECT_EQ(clip_start(), 1000u) << "the oldest edit comes back last";
    EXPECT_FALSE(app::undo(*app));

    // Redo goes the other way, the timeline's redo among them.
    {
        app::undo_steps::TimelineSteps steps(app->document.history, target());
        EXPECT_TRUE(steps.redo());
        steps.settle();
    }
    EXPECT_EQ(clip_start(), 4000u);
    EXPECT_FLOAT_EQ(volume(), 0.5f);
    ctrl_z(true);
    EXPECT_FLOAT_EQ(volume(), 0.9f);
    EXPECT_EQ(slot_notes().size(), 1u);
    EXPECT_TRUE(app::redo(*app));
    EXPECT_EQ(slot_notes().size(), 2u);
    EXPECT_EQ(app->document.history.redo_count(), 0u);

    // The engine heard each clip move of the timeline's undo and redo, as the clip's start.
    std::vector<std::uint64_t> starts;
    for (const auto& c : sent_of<commands::cmd::SetArrangementClipStart>())
        if (c.track == 0 && c.clip == 0) starts.push_back(c.start_sample);
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{1000, 4000}));
    EXPECT_TRUE(sent_of<commands::cmd::SetArrangementClips>().empty()) << "no whole list for one clip's move";
}

TEST_F(UndoOrder, CtrlZInTheFrameAfterAnEditTakesBackThatEdit) {
    mixer_volume(0.7f);
    frame();
    mixer_volume(0.2f);  // recorded while the panels draw this frame
    ctrl_z();            // pressed in the very next one
    EXPECT_FLOAT_EQ(volume(), 0.7f) << "the edit just made is the one undone";
    EXPECT_EQ(app->document.history.undo_count(), 1u);
    ctrl_z();
    EXPECT_FLOAT_EQ(volume(), 0.5f);
}

TEST_F(UndoOrder, ScratchCurveEditsAreTakenOnceAFrameAndCtrlZPutsTheCurveBack) {
    model::ScratchCurveSpec before = document::factory_curve(3);
    model::ScratchCurveSpec after = before;
    after.position[1].q = -0.25f;
    ui->frame([&] {
        document::store_working_copy(synth_panels::curve_editor::working_copies(), app->document.state.tracks[1].id, 3, after);
        document::record_curve_step(&app->document.curve_steps, app->document.state.tracks[1].id, 3, before, after);
    });
    frame();
    EXPECT_EQ(app->document.history.undo_count(), 1u);
    EXPECT_TRUE(app->document.state.project_dirty);
    frame();
    EXPECT_EQ(app->document.history.undo_count(), 1u) << "taken once";
    sent();
    ctrl_z();
    EXPECT_EQ(document::working_copy(synth_panels::curve_editor::working_copies(), app->document.state.tracks[1].id, 3), before);
    const auto gestures = sent_of<commands::cmd::SetScratchDeckGesture>();
    ASSERT_EQ(gestures.size(), 1u);
    EXPECT_EQ(gestures[0].track, 1u);
    ctrl_z(true);
    EXPECT_EQ(document::working_copy(synth_panels::curve_editor::working_copies(), app->document.state.tracks[1].id, 3), after) << "redo";
}

// The scratch deck's editors record their steps beside the panels' entries: in the frame the
// history takes both, theirs go on last, so that Ctrl+Z takes a curve edit back before an edit the
// panels recorded in the same frame.
TEST_F(UndoOrder, TheDeckEditorsStepsComeAfterThePanelsEntriesOfTheSameFrame) {
    model::ScratchCurveSpec after = document::factory_curve(3);
    after.position[1].q = -0.25f;
    ui->frame([&] {
        document::record_curve_step(&app->document.curve_steps, app->document.state.tracks[1].id, 3, document::factory_curve(3), after);
        document::store_working_copy(synth_panels::curve_editor::working_copies(), app->document.state.tracks[1].id, 3, after);
        mixer_volume(0.9f);
    });
    frame();
    ASSERT_EQ(app->document.history.undo_count(), 2u);
    EXPECT_TRUE(app->document.curve_steps.empty()) << "taken";
    ctrl_z();
    EXPECT_EQ(document::working_copy(synth_panels::curve_editor::working_copies(), app->document.state.tracks[1].id, 3),
              document::factory_curve(3)) << "the deck editor's step is the newest";
    EXPECT_FLOAT_EQ(volume(), 0.9f);
    ctrl_z();
    EXPECT_FLOAT_EQ(volume(), 0.5f);
}

// A project opened again keeps its tracks' identities: an edit the panels handed over for the
// project replaced, not yet taken by the frame, must neither become a step of the opened one (to
// be undone into it) nor mark it changed.
TEST_F(UndoOrder, EditsLeftOverWhenAProjectOpensAreNoneOfTheOpenedProjects) {
    // A modulator of the second track drives its first effect.
    model::LiveModulator m;
    model::LiveModTarget first_effect;
    first_effect.kind = model::LiveModTarget::Kind::FxParam;
    first_effect.slot_index = 0;
    m.routings = {{first_effect, 0.5f, true}};
    app->document.state.tracks[1].modulators = {m};
    const std::string path = (root / "song.plix").string();
    ASSERT_TRUE(save_project(*app, path).ok());
    model::ScratchCurveSpec after = document::factory_curve(3);
    after.position[1].q = -0.25f;
    const Uuid track = app->document.state.tracks[1].id;
    document::record_curve_step(&app->document.curve_steps, track, 3, document::factory_curve(3), after);
    app->document.chain_edits.push_back(document::chain_edit::RemoveSlot{.chain = document::EditedChain::TrackFx, .slot = 0, .track = track});
    // A drag of the second track's instrument knob, released in the frame the project opens in.
    ui->frame([] {
        devices::note_param_edit({document::ParamAddress::Owner::Instrument, 1, 0, {}, 7}, {0.5f, false}, {0.75f, true});
    });
    ASSERT_TRUE(open_project(*app, path).ok());
    frame();
    EXPECT_EQ(app->document.history.undo_count(), 0u) << "nothing of the project replaced can be undone";
    EXPECT_FALSE(app->document.state.project_dirty) << "the opened project is as its file holds it";
    ASSERT_EQ(app->document.state.tracks[1].modulators.size(), 1u);
    EXPECT_EQ(app->document.state.tracks[1].modulators[0].routings.size(), 1u)
        << "an effect removed in the project replaced takes no routing of the opened one along";
}

TEST_F(UndoOrder, OpeningAProjectForgetsTheTimelinesSteps) {
    move_timeline_clip(4000);
    const std::string path = (root / "song.plix").string();
    ASSERT_TRUE(save_project(*app, path).ok());
    ASSERT_TRUE(open_project(*app, path).ok());
    EXPECT_EQ(app->document.history.undo_count(), 0u);
    app::undo_steps::TimelineSteps steps(app->document.history, target());
    EXPECT_FALSE(steps.undo()) << "nothing of the project that is gone can be undone";
}

}  // namespace
}  // namespace plix::app::update_logic::test
