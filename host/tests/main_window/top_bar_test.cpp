// The top bar driven headless: the transport and learn mode, the position read-out, the tempo
// edit's clip rescale, the record-mode box, the project buttons and the map editors.

#include "main_window_fixture.hpp"
#include "../ui/fake_textures.hpp"

#include "app/dialogs/unsaved_changes.hpp"
#include "app/update_logic/midi_input.hpp"
#include "app/note_steps.hpp"
#include "app/windows/map_editors.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/project.hpp"
#include "commands/areas/song.hpp"
#include "commands/areas/tempo_meter.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/areas/transport.hpp"
#include "project/tempo_rescale.hpp"
#include "ui/icons.hpp"
#include "devices/learn_menu.hpp"
#include "devices/learn_queue.hpp"
#include "view_state/note_ops.hpp"
#include "ui/color.hpp"
#include "ui/widget_log.hpp"

#include <gtest/gtest.h>

namespace plix::app::test {
namespace {

// Shared helpers for the top bar tests. They draw through top_bar(), find widgets in the window's
// widget log by label, and move the pointer to the rectangle recorded there. A helper therefore
// sees a widget only after a frame has drawn it, so the tests draw a frame first wherever they
// read the log directly.
class TopBar : public MainWindowTest {
protected:
    // A new dialog takes its size and place over two frames.
    void settle() {
        ui->frame(top_bar());
        ui->frame(top_bar());
    }
    // Clicks the last widget of this label: the value controls come after their captions.
    bool click_control(const std::string& label) {
        ui->frame(top_bar());
        const ui::WidgetRecord* control = nullptr;
        const auto& log = ui->window().widgets;
        // A later match overwrites an earlier one, so of the caption and the field that share the
        // label "BPM" the field remains. If there is no finished last frame, the frame just drawn
        // is searched instead.
        for (const auto& w : log.last_frame().empty() ? log.this_frame() : log.last_frame())
            if (w.label == label) control = &w;
        if (!control) return false;
        // Pointer move, press and release each get a frame of their own, because Dear ImGui works
        // out hovering, pressing and releasing from how the input differs between frames.
        ui->move_pointer(control->center());
        ui->frame(top_bar());
        ui->press(true);
        ui->frame(top_bar());
        ui->press(false);
        ui->frame(top_bar());
        return true;
    }
    // The learn state as the frame logic publishes it, before the bar is drawn.
    void publish_learn(const midi_learn::MidiLearnUiContext& ctx) {
        // The flag goes both into the frame logic's shared state and into the published context,
        // so the two agree whichever of them is read while drawing.
        app->windows.frame_logic.shared.midi_learn.learn_mode = ctx.learn_mode;
        devices::publish_learn_context(ui->shared().memory, ctx);
    }
    // Builds a fresh context on each call, so bindings or an armed target from an earlier
    // publish_learn call are not carried in it.
    void learn_mode(bool on) {
        midi_learn::MidiLearnUiContext ctx;
        ctx.learn_mode = on;
        publish_learn(ctx);
    }
    // The last widget of this label in the frame just drawn: a value control comes after its caption.
    const ui::WidgetRecord* control(const std::string& label) {
        // Returns null when no widget of that label was drawn. The pointer leads into the log of
        // the current frame, so the tests fetch it again after drawing another frame.
        const ui::WidgetRecord* found = nullptr;
        for (const auto& w : ui->window().widgets.this_frame())
            if (w.label == label) found = &w;
        return found;
    }
    // Whether the triangles drawn inside the widget's rectangle use this colour.
    bool drawn_in(const char* widget, ImU32 colour) {
        const auto* w = ui->window().widgets.find(widget);
        if (!w) return false;
        // The colour has to match exactly, alpha included. The first corner alone decides whether
        // a triangle counts as inside, so one that starts in the widget and reaches beyond it
        // still matches.
        for (const auto& t : ui->triangles())
            if (t.colour == colour && t.a.x >= w->min.x && t.a.x <= w->max.x && t.a.y >= w->min.y && t.a.y <= w->max.y)
                return true;
        return false;
    }
};

// Reading the sent commands also empties the list. The empty result after the second click on Play
// or Stop therefore speaks of that click alone, not of the first one.
TEST_F(TopBar, PlayAndStopSendTheirCommandsAndDoNothingTwice) {
    ASSERT_TRUE(ui->click("Play", top_bar()));
    EXPECT_TRUE(app->transport.playing);
    auto c = sent();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(c[0].is<commands::cmd::Play>());

    ASSERT_TRUE(ui->click("Play", top_bar()));
    EXPECT_TRUE(sent().empty()) << "Play while playing does nothing";

    ASSERT_TRUE(ui->click("Stop", top_bar()));
    EXPECT_FALSE(app->transport.playing);
    EXPECT_EQ(sent_of<commands::cmd::Stop>().size(), 1u);
    ASSERT_TRUE(ui->click("Stop", top_bar()));
    EXPECT_TRUE(sent().empty()) << "Stop while stopped does nothing";
}

// Record is clicked as well as Play, so both transport flags must stay false and the command list
// must stay empty after two clicks that would act outside learn mode.
TEST_F(TopBar, InLearnModeTheTransportOnlyArmsLearning) {
    learn_mode(true);
    ASSERT_TRUE(ui->click("Play", top_bar()));
    ASSERT_TRUE(ui->click("Record", top_bar()));
    EXPECT_FALSE(app->transport.playing);
    EXPECT_FALSE(app->transport.recording);
    EXPECT_TRUE(sent().empty());
}

// A press on a value control arms its target and changes nothing.
TEST_F(TopBar, InLearnModeAPressOnAValueControlArmsItsTarget) {
    namespace t = midi_learn::target;
    const std::pair<const char*, midi_learn::LearnTarget> cases[] = {
        {"VOL", t::MasterVolume{}}, {"BPM", t::Bpm{}}, {"SWING", t::Swing{}}};
    for (const auto& [label, target] : cases) {
        // Learn mode is published again and the request queue emptied for each control, so the
        // size of 1 checked below counts this control's request and none left by the one before.
        learn_mode(true);
        (void)devices::take_midi_learn_requests(ui->shared().memory);
        // These labels belong to a caption as well as to a value control, which is why
        // click_control is used: it aims at the last widget of the label.
        ASSERT_TRUE(click_control(label)) << label;
        const auto queued = devices::take_midi_learn_requests(ui->shared().memory);
        ASSERT_EQ(queued.size(), 1u) << label;
        const auto* arm = std::get_if<midi_learn::request::Arm>(&queued[0]);
        ASSERT_NE(arm, nullptr) << label;
        EXPECT_EQ(arm->target, target) << label;
        EXPECT_TRUE(sent().empty()) << label << ": nothing changes while learning";
    }
}

// The bar's learnable controls with their targets and learn ranges. The buttons arm on the
// click; the value controls on the press, since a drag would change them.
struct LearnableControl {
    const char* label;
    midi_learn::LearnTarget target;
    // The range that the arm request has to carry, compared for exact equality. BPM, for example,
    // must arm with 40 to 240, while the buttons and the other two values use 0 to 1.
    float min, max;
    // Tells in which half of the gesture the request must appear: true for the press, false for
    // the release that completes a click.
    bool arms_on_press;
};
// Three tests walk this table: highlight and arming, badge and armed state, and the right-click
// menu. A control added here is checked by all of them, so its label must be the one the bar
// draws.
const LearnableControl learnable_controls[] = {
    {"Play", midi_learn::target::TransportPlay{}, 0, 1, false},
    {"Stop", midi_learn::target::TransportStop{}, 0, 1, false},
    {"Record", midi_learn::target::TransportRecord{}, 0, 1, false},
    {"Stop recording", midi_learn::target::TransportRecordStop{}, 0, 1, false},
    {"BPM", midi_learn::target::Bpm{}, 40, 240, true},
    {"VOL", midi_learn::target::MasterVolume{}, 0, 1, true},
    {"SWING", midi_learn::target::Swing{}, 0, 1, true},
};

// The learn-mode tint with the pointer off the control: the accent blue at 32/255 in linear light.
const ImU32 learn_tint = IM_COL32(30, 55, 99, 32);

TEST_F(TopBar, InLearnModeEachLearnableControlIsHighlightedAndArmsItsTargetOnce) {
    for (const auto& c : learnable_controls) {
        learn_mode(false);
        // The pointer is parked far outside the window, because learn_tint is the colour for a
        // control that is not pointed at.
        ui->move_pointer(ImVec2(-1000, -1000));
        ui->frame(top_bar());
        const auto* w = control(c.label);
        ASSERT_NE(w, nullptr) << c.label;
        // The check before learn mode is on shows that the tint comes from learn mode and is not
        // part of the control's usual look.
        EXPECT_FALSE(ui->has_fill(learn_tint, w->min, w->max)) << c.label << ": no highlight outside learn mode";

        learn_mode(true);
        ui->frame(top_bar());
        w = control(c.label);
        ASSERT_NE(w, nullptr) << c.label;
        EXPECT_TRUE(ui->has_fill(learn_tint, w->min, w->max)) << c.label;
        // The centre is copied before more frames are drawn, since the record it comes from
        // belongs to the frame just finished.
        const ImVec2 at = w->center();
        (void)devices::take_midi_learn_requests(ui->shared().memory);
        ui->move_pointer(at);
        ui->frame(top_bar());
        ui->press(true);
        ui->frame(top_bar());
        // The queue is emptied once after the press and again after the release, and the two
        // results are joined. BPM must give 1 and then 0, Play 0 and then 1, so the total is 1
        // either way. A control that arms on both halves would give 2 and fail.
        auto queued = devices::take_midi_learn_requests(ui->shared().memory);
        EXPECT_EQ(queued.size(), c.arms_on_press ? 1u : 0u) << c.label;
        ui->press(false);
        ui->frame(top_bar());
        for (auto& r : devices::take_midi_learn_requests(ui->shared().memory)) queued.push_back(std::move(r));
        ASSERT_EQ(queued.size(), 1u) << c.label << ": one gesture arms once";
        const auto* arm = std::get_if<midi_learn::request::Arm>(&queued[0]);
        ASSERT_NE(arm, nullptr) << c.label;
        EXPECT_EQ(arm->target, c.target) << c.label;
        EXPECT_EQ(arm->min, c.min) << c.label;
        EXPECT_EQ(arm->max, c.max) << c.label;
        EXPECT_TRUE(sent().empty()) << c.label << ": nothing acts while learning";
    }
    EXPECT_FALSE(app->transport.playing);
    EXPECT_FALSE(app->transport.recording);
    // Learning must not leave an undo step either: a press on BPM or VOL that began an ordinary
    // edit could show up here even if the value ended where it started.
    EXPECT_EQ(app->document.history.undo_count(), 0u);
}

// Goes through the states in which a control is bound to a controller: first outside learn mode,
// then armed in learn mode. The binding stays in the context for both, so the badge is expected
// each time.
TEST_F(TopBar, BoundAndArmedControlsShowTheirLearnState) {
    const ImU32 cc_badge = ui::premultiplied(77, 128, 217, 217);
    for (const auto& c : learnable_controls) {
        midi_learn::MidiLearnUiContext ctx;
        // Indexing by the target creates the binding entry. The context is new for each control,
        // so one control is bound at a time.
        ctx.bindings[c.target].binding.cc = 21;
        publish_learn(ctx);
        ui->move_pointer(ImVec2(-1000, -1000));
        ui->frame(top_bar());
        const auto* w = control(c.label);
        ASSERT_NE(w, nullptr) << c.label;
        EXPECT_TRUE(ui->has_fill(cc_badge, w->min, w->max)) << c.label << ": the CC badge outside learn mode too";

        // The armed control pulses instead of the highlight, and a click does not arm it again.
        ctx.learn_mode = true;
        // Arming the same target that is already bound puts both states on one control: the badge
        // must stay while the plain highlight gives way.
        ctx.armed = c.target;
        publish_learn(ctx);
        ui->frame(top_bar());
        w = control(c.label);
        EXPECT_FALSE(ui->has_fill(learn_tint, w->min, w->max)) << c.label;
        EXPECT_TRUE(ui->has_fill(cc_badge, w->min, w->max)) << c.label;
        (void)devices::take_midi_learn_requests(ui->shared().memory);
        // The queue was emptied just before, so a request found after this click could only come
        // from clicking the control that is already armed.
        ASSERT_TRUE(click_control(c.label)) << c.label;
        EXPECT_TRUE(devices::take_midi_learn_requests(ui->shared().memory).empty()) << c.label;
    }
}

// The menu is opened with learn mode never published, so arming through it must work from the
// bar's ordinary state. The request is then compared with the same table as the direct clicks.
TEST_F(TopBar, ARightClickOnALearnableControlOpensTheLearnMenuForItsTarget) {
    const std::string learn_button = ui::icons::text(0xE228) + " MIDI Learn \u2014 next CC";
    // Looks in the frame just drawn, so it tells whether the menu is on screen now and not whether
    // it was at some earlier time.
    auto drawn = [&](const std::string& label) { return control(label) != nullptr; };
    for (const auto& c : learnable_controls) {
        ui->frame(top_bar());
        const auto* w = control(c.label);
        ASSERT_NE(w, nullptr) << c.label;
        ui->move_pointer(w->center());
        ui->frame(top_bar());
        // Button 1 is the right mouse button in Dear ImGui. It is set straight on the IO state,
        // with one frame while it is down and one after it is up; the further frame gives the
        // opened menu time to be drawn.
        ImGui::GetIO().MouseDown[1] = true;
        ui->frame(top_bar());
        ImGui::GetIO().MouseDown[1] = false;
        ui->frame(top_bar());
        ui->frame(top_bar());
        EXPECT_TRUE(drawn("MIDI \u00b7 " + devices::learnable::short_label(c.target))) << c.label;
        EXPECT_FALSE(drawn("Add Modulation \u25b8")) << c.label << ": never modulated";
        EXPECT_TRUE(sent().empty()) << c.label << ": a right-click does not act";
        (void)devices::take_midi_learn_requests(ui->shared().memory);
        ASSERT_TRUE(ui->click(learn_button, top_bar())) << c.label;
        const auto queued = devices::take_midi_learn_requests(ui->shared().memory);
        ASSERT_EQ(queued.size(), 1u) << c.label;
        const auto* arm = std::get_if<midi_learn::request::Arm>(&queued[0]);
        ASSERT_NE(arm, nullptr) << c.label;
        EXPECT_EQ(arm->target, c.target) << c.label;
        EXPECT_EQ(arm->max, c.max) << c.label;
        // A click away closes whatever is still open.
        ui->move_pointer(ImVec2(800, 400));
        ui->press(true);
        ui->frame(top_bar());
        ui->press(false);
        ui->frame(top_bar());
        ui->frame(top_bar());
        // The menu has to be gone before the next turn of the loop, or its learn button could be
        // taken for that of the next control.
        EXPECT_FALSE(drawn(learn_button)) << c.label;
    }
}

// Both edges are checked, so a control that is too tall fails just as one that sits too low. The
// limit of 44 matches the window height that the narrow-window test gives the bar.
TEST_F(TopBar, TheTransportAndTheTempoLieInsideTheTopFortyFourPoints) {
    ui->frame(top_bar());
    for (const char* name : {"Play", "Stop", "Record", "Stop recording", "Position", "BPM"}) {
        const auto* w = ui->window().widgets.find(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_GE(w->min.y, 0.0f) << name;
        EXPECT_LE(w->max.y, 44.0f) << name;
    }
}

// The logo button at the row's right end: its picture fills the 36-point button; pointing at it
// shows the hand and clicking it opens and closes the About window.
TEST_F(TopBar, TheAboutButtonIsTheLogoPictureAtThirtySixPointsAndFlipsTheAboutWindow) {
    // The fake texture store must be in place before the first frame, because that frame already
    // uploads the logo.
    ui::test::ScopedFakeTextures textures(*ui);
    ui->frame(top_bar());
    const auto* button = ui->window().widgets.find("About PLIx DAW");
    ASSERT_NE(button, nullptr);
    EXPECT_FLOAT_EQ(button->max.x - button->min.x, 36);
    EXPECT_FLOAT_EQ(button->max.y - button->min.y, 36);
    // One upload is expected after the first frame and still one after the second. A picture made
    // anew on each frame would raise the count to 2.
    ASSERT_EQ(textures.store.uploads.size(), 1u) << "made once, then found by name";
    EXPECT_EQ(textures.store.uploads[0].width, 36u);
    EXPECT_EQ(textures.store.uploads[0].height, 36u);
    ui->frame(top_bar());
    EXPECT_EQ(textures.store.uploads.size(), 1u);
    // The single stored texture is the logo, so the box around what is drawn with it must equal
    // the button's rectangle on all four sides.
    const ui::test::Ink box = ui::test::textured_box(*ui, textures.store.stored.begin()->second);
    ASSERT_TRUE(box.any) << "the picture is drawn";
    EXPECT_FLOAT_EQ(box.drawn_min.x, button->min.x);
    EXPECT_FLOAT_EQ(box.drawn_min.y, button->min.y);
    EXPECT_FLOAT_EQ(box.drawn_max.x, button->max.x);
    EXPECT_FLOAT_EQ(box.drawn_max.y, button->max.y);

    ui->move_pointer(button->center());
    ui->frame(top_bar());
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    // Checked after the pointer has rested on the button for a frame: pointing alone changes the
    // cursor but must not open the window.
    EXPECT_FALSE(app->view.windows.show_about);
    ASSERT_TRUE(ui->click("About PLIx DAW", top_bar()));
    EXPECT_TRUE(app->view.windows.show_about);
    ASSERT_TRUE(ui->click("About PLIx DAW", top_bar()));
    EXPECT_FALSE(app->view.windows.show_about);
}

TEST_F(TopBar, PlayIsFilledGreenWhilePlaying) {
    // The palette green with its alpha bits cleared and 64 put in their place, about a quarter
    // opaque. Since drawn_in compares whole colours, this tells the button's fill from the opaque
    // green triangle.
    const ImU32 lit = (ui::palette::green & ~IM_COL32_A_MASK) | (ImU32(64) << IM_COL32_A_SHIFT);
    ui->frame(top_bar());
    EXPECT_TRUE(drawn_in("Play", ui::palette::green)) << "stopped: a green triangle";
    EXPECT_FALSE(drawn_in("Play", lit));
    // The flag is set on the state directly, so this tests how the bar draws a playing transport,
    // apart from how a click starts it.
    app->transport.playing = true;
    ui->frame(top_bar());
    EXPECT_TRUE(drawn_in("Play", lit)) << "playing: the button's fill is green";
    EXPECT_TRUE(drawn_in("Play", ui::palette::inactive)) << "with the triangle grey on it";
    EXPECT_TRUE(drawn_in("Stop", ui::palette::red)) << "Stop is red while playing";
}

TEST_F(TopBar, UndoAndRedoTakeThePianoRollsNoteStepsBackAndForthInTheOneHistory) {
    add_tracks(1);
    app->document.state.selected_track = 0;
    // The selected clip and the {0, 2} in the note context below name the same slot. The steps
    // find their clip through the selection, so the two must agree while the edits are made.
    app->document.state.selected_clip = 2;
    auto& clip = app->document.state.tracks[0].slots[2].clip;
    model::Note n;
    n.key = 60;
    n.duration = 1;
    n.selected = true;
    clip.notes = {n};
    // The steps write into the document's own history, the one the Undo and Redo buttons work on.
    // The callback gives the clip an edit belongs to.
    app::undo_steps::EditorNoteSteps steps(app->document.history, [this] { return edit_target(*app); });
    view_state::NoteContext c{clip, app->view.clip_editor, app->engine_link.command_tx, {0, 2}, steps};
    view_state::duplicate_selected_notes(c);  // a note added
    ASSERT_EQ(clip.notes.size(), 2u);
    view_state::delete_selected_notes(c);
    // The count has gone 1, 2, 1: duplicating leaves one of the two notes selected, so the
    // deletion removes one and not both.
    ASSERT_EQ(clip.notes.size(), 1u);
    (void)sent();
    ASSERT_EQ(app->document.history.undo_count(), 2u) << "the window's history holds these steps";

    ASSERT_TRUE(ui->click("Undo", top_bar()));
    EXPECT_EQ(clip.notes.size(), 2u) << "the deletion is taken back";
    EXPECT_FALSE(sent().empty()) << "the engine hears of it";
    ASSERT_TRUE(ui->click("Undo", top_bar()));
    EXPECT_EQ(clip.notes.size(), 1u);
    ASSERT_TRUE(ui->click("Redo", top_bar()));
    EXPECT_EQ(clip.notes.size(), 2u);
    EXPECT_TRUE(app->document.state.project_dirty);

    // Another clip in the editor: the newest step is still clip 2's, and it goes back there only.
    app->document.state.selected_clip = 3;
    // This clip gets two notes of its own. The undo below brings clip 2 from two notes to one, so
    // if it landed here by following the selection, this count would change too.
    auto& shown = app->document.state.tracks[0].slots[3].clip;
    shown.notes = {n, n};
    shown.notes[1].start = 2;
    ASSERT_TRUE(ui->click("Undo", top_bar()));
    EXPECT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(shown.notes.size(), 2u);
    EXPECT_EQ(app->document.history.undo_count(), 0u);
    ASSERT_TRUE(ui->click("Redo", top_bar()));
    EXPECT_EQ(clip.notes.size(), 2u);
    EXPECT_EQ(shown.notes.size(), 2u);
}

TEST(TopBarPosition, ReadsBarBeatAndTick) {
    // The bar is the engine's index counted from 0, with -1 for none. The packed meter holds 4 in
    // both halves for 4/4; with 0 in the upper half it counts as not published, and the fallback
    // gives the beats in a bar.
    struct Case {
        std::int32_t bar;
        double beats;
        std::uint32_t packed;
        std::uint8_t fallback;
        const char* text;
    };
    // In the first case 7.25 beats in 4/4 are one whole bar and 3.25 beats, so bar 2, beat 4, and
    // a quarter of 960 ticks is 240. With 3 beats to the bar the same place is two bars and 1.25
    // beats, so bar 3, beat 2, tick 240.
    const Case cases[] = {
        {-1, 7.25, 0x00040004, 4, "  2 : 4 : 240"},  // no bar index: the bar from the beats
        {-1, 0.0, 0x00040004, 4, "  1 : 1 : 000"},
        {11, 45.5, 0x00040004, 4, " 12 : 2 : 480"},  // the engine's bar index wins
        {-1, 7.25, 0x00000004, 3, "  3 : 2 : 240"},  // no published meter: the project's 3/4
        {-1, -2.0, 0x00040004, 4, "  1 : 1 : 000"},  // before the start clamps to the first bar
    };
    for (const auto& c : cases)
        EXPECT_EQ(top_bar::position_text(c.bar, c.beats, c.packed, c.fallback), c.text) << c.beats;
}

// The offset of 1000 and the fade of 100 are the same for every clip made here, so a test can tell
// what a tempo change scales, the fade, from what it leaves alone, the offset.
model::ArrangementClip clip_at(std::uint64_t start, std::uint64_t length) {
    model::ArrangementClip c;
    c.start_time.samples = start;
    c.length.samples = length;
    c.start_offset.samples = 1000;
    c.fade_in_samples = 100;
    return c;
}

TEST(TopBarTempo, HalvingTheTempoDoublesClipsAndKeepsTheirOffset) {
    std::vector<project::TrackState> tracks(1);
    tracks[0].data.arrangement.clips = {clip_at(48000, 96000)};
    // The starting state is recorded before anything is rescaled, and the rescale works from this
    // record. From 120 to 60 the factor is 120 / 60 = 2, so the start goes from 48000 to 96000 and
    // the fade from 100 to 200.
    const auto start = project::begin_tempo_edit(tracks, 120.0f);
    project::rescale_for_tempo(tracks, start, 60.0f);
    const auto& c = tracks[0].data.arrangement.clips[0];
    EXPECT_EQ(c.start_time.samples, 96000u);
    EXPECT_EQ(c.length.samples, 192000u);
    EXPECT_EQ(c.start_offset.samples, 1000u);
    EXPECT_EQ(c.fade_in_samples, 200u);
    EXPECT_EQ(c.loop_length, 0u) << "no loop stays no loop";
}

TEST(TopBarTempo, ADragOverManyFramesLandsWhereOneStepWould) {
    std::vector<project::TrackState> dragged(1), direct(1);
    // These lengths do not scale to whole samples: 48001 * 120 / 73 is about 78905.75. If each
    // frame scaled the result of the frame before, the rounding would add up and the two lists
    // would drift apart.
    dragged[0].data.arrangement.clips = {clip_at(48001, 96007)};
    direct[0].data.arrangement.clips = dragged[0].data.arrangement.clips;
    const auto start = project::begin_tempo_edit(dragged, 120.0f);
    // Steps of 0.7 down from 119 end near 73.5 and not on 73, so one more call sets the exact
    // tempo that the direct change uses.
    for (float bpm = 119.0f; bpm >= 73.0f; bpm -= 0.7f) project::rescale_for_tempo(dragged, start, bpm);
    project::rescale_for_tempo(dragged, start, 73.0f);
    project::rescale_for_tempo(direct, project::begin_tempo_edit(direct, 120.0f), 73.0f);
    EXPECT_EQ(dragged[0].data.arrangement.clips[0].start_time, direct[0].data.arrangement.clips[0].start_time);
    EXPECT_EQ(dragged[0].data.arrangement.clips[0].length, direct[0].data.arrangement.clips[0].length);
}

TEST_F(TopBar, ATempoDragRescalesFromItsStartAndSendsTheClipsOnceAtItsEnd) {
    add_tracks(1);
    app->document.state.tracks[0].data.arrangement.clips = {clip_at(48000, 96000)};
    ui->frame(top_bar());
    // The second "BPM" is the field after its caption.
    std::vector<ImVec2> bpm;
    for (const auto& w : ui->window().widgets.this_frame())  // the frame just drawn
        if (w.label == "BPM") bpm.push_back(w.center());
    // Caption and field must both be there, or the index 1 below would point at nothing.
    ASSERT_EQ(bpm.size(), 2u);
    ImVec2 p = bpm[1];
    ui->move_pointer(p);
    ui->frame(top_bar());
    ui->press(true);
    ui->frame(top_bar());
    // Six moves of 5 points, each in a frame of its own, make a drag over many frames. The tempo
    // thus passes through several values before the release, as it would under a hand.
    for (int i = 0; i < 6; ++i) {
        p.x += 5;
        ui->move_pointer(p);
        ui->frame(top_bar());
    }
    ui->press(false);
    ui->frame(top_bar());
    ui->frame(top_bar());
    ASSERT_GT(app->document.state.bpm, 120.0f);
    // Clip positions shrink as the tempo grows, hence old over new. At 150 BPM, for example, the
    // ratio is 0.8 and the start goes from 48000 to 38400; the cast drops the fraction of a
    // sample.
    const double ratio = 120.0 / app->document.state.bpm;
    const auto& c = app->document.state.tracks[0].data.arrangement.clips[0];
    EXPECT_EQ(c.start_time.samples, static_cast<std::uint64_t>(48000 * ratio));
    EXPECT_EQ(c.start_offset.samples, 1000u);
    EXPECT_EQ(app->document.history.undo_count(), 1u) << "one undo step for the whole drag";
    std::size_t bpm_commands = 0, clip_lists = 0;
    for (auto& cmd : sent()) {
        bpm_commands += cmd.is<commands::cmd::SetBpm>();
        clip_lists += cmd.is<commands::cmd::SetArrangementClips>();
    }
    // More than one tempo command means the engine follows the tempo during the drag, while the
    // clip list is held back until the end.
    EXPECT_GE(bpm_commands, 2u);
    EXPECT_EQ(clip_lists, 1u) << "the engine takes the exact positions once, at the end";
    (void)sent();
    EXPECT_TRUE(app::undo(*app));
    EXPECT_FLOAT_EQ(app->document.state.bpm, 120.0f);
    // One sample of difference is allowed, because the drag has cut the start to a whole sample
    // and scaling it back need not give exactly 48000.
    EXPECT_NEAR(static_cast<double>(c.start_time.samples), 48000.0, 1.0) << "undo puts the clip back with the tempo";
    EXPECT_EQ(sent_of<commands::cmd::SetArrangementClips>().size(), 1u);
}

TEST_F(TopBar, TheRecordModeBoxCyclesBetweenAudioAndMidi) {
    add_tracks(1);
    app->document.state.tracks[0].data.plugin_path = "builtin://zirka";  // Auto records the drum synth as audio
    ui->frame(top_bar());
    ASSERT_NE(ui->window().widgets.find("WAV"), nullptr);
    ASSERT_TRUE(ui->click("WAV", top_bar()));
    EXPECT_EQ(app->document.state.tracks[0].data.record_mode, model::RecordMode::Midi);
    auto modes = sent_of<commands::cmd::SetTrackRecordMode>();
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].mode, model::RecordMode::Midi);
    ASSERT_TRUE(ui->click("MIDI", top_bar()));
    // The second click gives Bounce and not the Auto the track began with. Once the box has been
    // clicked the mode is an explicit one, even though the first click started from a box that
    // read WAV under Auto.
    EXPECT_EQ(app->document.state.tracks[0].data.record_mode, model::RecordMode::Bounce);
}

// The master volume alone scales the master after New, as it does in an export: a second gain of
// 0.8 on the master bus made a new project play at 0.64.
TEST_F(TopBar, NewSendsExactlyTheThreeResetCommands) {
    add_tracks(2);
    // Tempo and volume are moved off their defaults first, so the 120 and 0.8 found afterwards
    // must come from the reset. The project is not marked dirty, so New goes ahead without asking.
    app->document.state.bpm = 93;
    app->document.state.master_volume = 0.3f;
    ASSERT_TRUE(ui->click("New", top_bar()));
    auto c = sent();
    ASSERT_EQ(c.size(), 3u);
    // The reset comes first, so the tempo and the volume that follow are set on an engine that has
    // already been reset.
    EXPECT_TRUE(c[0].is<commands::cmd::ResetEngine>());
    ASSERT_TRUE(c[1].is<commands::cmd::SetBpm>());
    EXPECT_FLOAT_EQ(c[1].get_if<commands::cmd::SetBpm>()->bpm, 120.0f);
    ASSERT_TRUE(c[2].is<commands::cmd::SetMasterVolume>());
    EXPECT_FLOAT_EQ(c[2].get_if<commands::cmd::SetMasterVolume>()->volume, 0.8f);
    EXPECT_EQ(app->document.state.master_volume, 0.8f);
    EXPECT_TRUE(app->document.state.tracks.empty());
    EXPECT_FALSE(app->document.state.project_dirty);
    EXPECT_FALSE(app->document.state.project_path.has_value());
}

TEST_F(TopBar, NewWithUnsavedChangesAsksFirst) {
    add_tracks(1);
    app->document.mark_dirty();
    // Has the dialog drawn along with the bar, so that clicks made through top_bar() can reach its
    // buttons.
    extra = [this] { draw_new_project_dialog(*app); };
    ASSERT_TRUE(ui->click("New", top_bar()));
    EXPECT_TRUE(app->view.windows.show_new_project_dialog);
    EXPECT_EQ(app->document.state.tracks.size(), 1u) << "nothing is lost before the answer";
    EXPECT_TRUE(sent().empty());

    settle();
    ASSERT_TRUE(ui->click("Cancel", top_bar()));
    EXPECT_FALSE(app->view.windows.show_new_project_dialog);
    EXPECT_EQ(app->document.state.tracks.size(), 1u);

    ASSERT_TRUE(ui->click("New", top_bar()));
    settle();
    ASSERT_TRUE(ui->click("New Anyway", top_bar()));
    EXPECT_TRUE(app->document.state.tracks.empty());
    EXPECT_FALSE(app->document.state.project_dirty);

    // Saving first: a cancelled save dialog keeps the project.
    add_tracks(1);
    // New Anyway left a clean project, so it has to be marked dirty again or New would empty it
    // without showing the dialog.
    app->document.mark_dirty();
    ASSERT_TRUE(ui->click("New", top_bar()));
    settle();
    // No answer is queued for the file dialog here, which counts as a cancel. The track and the
    // dirty mark must both survive it, since nothing was written.
    ASSERT_TRUE(ui->click("Save & New", top_bar()));
    EXPECT_EQ(app->document.state.tracks.size(), 1u);
    EXPECT_TRUE(app->document.state.project_dirty);
}

TEST_F(TopBar, SaveAsAddsTheExtensionCaseSensitivelyAndWritesWithoutAnEngine) {
    // The answers are used in order, the first by the click on Save and the second by
    // save_project_as. The second already ends in .PLIX, but only the lower-case ending counts, so
    // the file becomes mysong.PLIX.plix.
    dialogs->answers = {(root / "mysong").string(), (root / "mysong.PLIX").string()};
    ASSERT_TRUE(ui->click("Save", top_bar()));
    EXPECT_TRUE(std::filesystem::exists(root / "mysong.plix"));
    EXPECT_EQ(app->document.state.project_name, "mysong");
    EXPECT_EQ(app->document.state.project_path, (root / "mysong.plix").string());
    EXPECT_FALSE(app->document.state.project_dirty);
    ASSERT_FALSE(app->prefs.app.recent_projects.empty());
    EXPECT_EQ(app->prefs.app.recent_projects[0].name, "mysong");

    EXPECT_TRUE(save_project_as(*app));
    // Calling save_project_as opens the dialog; the answer is taken and the file written when the
    // picks are polled, so the poll must come before the checks.
    poll_file_picks(*app);
    EXPECT_TRUE(std::filesystem::exists(root / "mysong.PLIX.plix"));
    EXPECT_EQ(app->document.state.project_name, "mysong.PLIX");

    // With a file, Save opens the save dialog of that file.
    ASSERT_TRUE(ui->click("Save", top_bar()));
    EXPECT_TRUE(app->view.windows.show_save_copy_dialog);
    // Still the two dialogs from before: with a project file known, Save shows the window's own
    // dialog and does not ask the system for a path.
    EXPECT_EQ(dialogs->asked.size(), 2u);
}

TEST_F(TopBar, ACancelledSaveDialogChangesNothing) {
    app->document.mark_dirty();
    EXPECT_TRUE(save_project_as(*app)) << "the dialog opens";
    poll_file_picks(*app);
    EXPECT_FALSE(saving_as(*app)) << "and was cancelled";
    // The cancel must also leave no save waiting, or a later frame could still act on it.
    EXPECT_FALSE(save_pending(*app));
    EXPECT_TRUE(app->document.state.project_dirty);
    EXPECT_FALSE(app->document.state.project_path.has_value());
}

// The project's dialogs stay open across frames: what was asked for happens in the frame that
// sees the answer, a cancel does nothing, and while one is open no other opens.
TEST_F(TopBar, TheProjectDialogsActOnTheirAnswerFramesLaterOneAtATime) {
    add_tracks(2);
    const auto saved = (root / "kept.plix").string();
    ASSERT_TRUE(save_project(*app, saved));
    // The project saved with two tracks is replaced by an empty one, so the track count tells
    // whether the file has been opened: 0 before, 2 after.
    new_project(*app);
    ASSERT_TRUE(app->document.state.tracks.empty());

    // The first three polls find no answer and the fourth delivers it, which is why the loop below
    // runs three times before the poll that opens the file.
    dialogs->file_polls_before_answer = 3;
    dialogs->answers = {saved};
    open_project_dialog(*app);
    ASSERT_TRUE(dialogs->file_open);
    app->document.mark_dirty();
    EXPECT_FALSE(save_project_as(*app)) << "one dialog at a time";
    open_project_dialog(*app);
    // Both further attempts, to save and to open, were turned away while the first dialog was
    // open, so a single request has reached the system.
    ASSERT_EQ(dialogs->file_requests.size(), 1u);
    for (int i = 0; i < 3; ++i) {
        poll_file_picks(*app);
        EXPECT_TRUE(app->document.state.tracks.empty()) << "nothing opened before the answer, poll " << i;
    }
    poll_file_picks(*app);
    EXPECT_FALSE(dialogs->file_open);
    EXPECT_EQ(app->document.state.tracks.size(), 2u) << "the chosen file opened";
    EXPECT_EQ(app->document.state.project_path, saved);
    poll_file_picks(*app);
    EXPECT_EQ(dialogs->answers.size(), 0u);

    // Cancelled: the open project stays as it is.
    app->document.state.tracks.pop_back();
    open_project_dialog(*app);
    // Five polls are enough to get past the three without an answer and see the cancel.
    for (int i = 0; i < 5; ++i) poll_file_picks(*app);
    EXPECT_FALSE(dialogs->file_open);
    EXPECT_EQ(app->document.state.tracks.size(), 1u);
    EXPECT_EQ(dialogs->file_requests.size(), 2u);
    EXPECT_EQ(dialogs->file_requests[1].action, FileAction::Open);
}

// The MIDI IN menu lists the ports as they were when it opened, offers to disconnect, and says
// so when there is no port at all; a refresh asks the system again.
TEST_F(TopBar, TheMidiInMenuListsThePortsItFoundAndConnectsTheChosenOne) {
    struct Ports final : update_logic::MidiInputDevice {
        std::vector<std::string>* names;
        explicit Ports(std::vector<std::string>* n) : names(n) {}
        std::vector<std::string> list_inputs() override { return *names; }
        Status connect(const std::string&, OnMessage) override { return {}; }
        void disconnect() override {}
    };
    std::vector<std::string> names = {"Keys"};
    auto& input = app->windows.frame_logic.shared.midi_input;
    input.set_device(std::make_unique<Ports>(&names));
    const auto shown = [&](const std::string& label) { return ui->window().widgets.find(label) != nullptr; };

    ASSERT_TRUE(ui->click("MIDI IN", top_bar()));
    settle();
    EXPECT_TRUE(shown("MIDI Input Device"));
    EXPECT_TRUE(shown("\u2014 None (disconnected) \u2014"));
    EXPECT_TRUE(shown("Refresh list"));
    names = {};  // gone meanwhile: the menu shows what it found when it opened
    ASSERT_TRUE(ui->click("Keys", top_bar()));
    EXPECT_EQ(input.name(), std::optional<std::string>("Keys"));

    // Once connected, the button carries a dot after its name, so it is found under a different
    // label than before.
    ASSERT_TRUE(ui->click("MIDI IN \u25CF", top_bar()));
    settle();
    // The list was emptied while the menu was open before, and opening it anew asks the device
    // again, so the change shows now.
    EXPECT_TRUE(shown("No MIDI devices found"));
    names = {"Pads"};
    ASSERT_TRUE(ui->click("Refresh", top_bar()));
    settle();
    EXPECT_TRUE(shown("Pads"));
}

TEST_F(TopBar, TheLoadMenuOpensTheFileChooserFromItsFolderEntry) {
    ASSERT_TRUE(ui->click("Load", top_bar()));
    settle();
    ASSERT_TRUE(ui->click(ui::icons::text(ui::icons::folder_open) + "  Open File\u2026", top_bar()));
    // Six more frames are drawn before the count, so a chooser asked for again by a later frame
    // would show up as a second request.
    for (int i = 0; i < 3; ++i) settle();
    ASSERT_EQ(dialogs->file_requests.size(), 1u);
    EXPECT_EQ(dialogs->file_requests[0].action, FileAction::Open);
}

TEST_F(TopBar, TheMenusSetMeterGrooveAndDenominator) {
    ASSERT_TRUE(ui->click("Metering", top_bar()));
    settle();
    ASSERT_TRUE(ui->click("K-14", top_bar()));
    EXPECT_EQ(app->document.state.metering_mode, model::MeteringMode::K14);
    auto meter = sent_of<commands::cmd::SetMeteringMode>();
    ASSERT_EQ(meter.size(), 1u);
    // The command carries the metering mode as a plain number, and K14 must arrive as 2.
    EXPECT_EQ(meter[0].mode, 2);

    ASSERT_TRUE(ui->click("Groove", top_bar()));
    settle();
    ASSERT_TRUE(ui->click("60%", top_bar())) << "swing entries are named by their percentage only";
    EXPECT_FLOAT_EQ(app->document.state.groove.swing_amount, 0.60f);
    EXPECT_EQ(sent_of<commands::cmd::SetGroove>().size(), 1u);

    // The numerator is set to 7 so that choosing 8 shows both halves: 7/4 must become 7/8, with
    // the numerator sent along unchanged.
    app->document.state.time_signature = {7, 4};
    ASSERT_TRUE(ui->click("Denominator", top_bar()));
    settle();
    ASSERT_TRUE(ui->click("8", top_bar()));
    auto ts = sent_of<commands::cmd::SetTimeSignature>();
    ASSERT_EQ(ts.size(), 1u);
    EXPECT_EQ(ts[0].numerator, 7);
    EXPECT_EQ(ts[0].denominator, 8);
    EXPECT_TRUE(app->document.state.project_dirty);
}

TEST_F(TopBar, TheViewSwitchShowsTheOtherView) {
    ASSERT_TRUE(ui->click("Arrange", top_bar()));
    EXPECT_TRUE(app->document.state.arrangement_mode);
    auto modes = sent_of<commands::cmd::SetArrangementMode>();
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_TRUE(modes[0].arrangement_mode);
    ui->frame(top_bar());
    // The button names the view it leads to, so after the switch to the arrangement it must read
    // Session.
    EXPECT_NE(ui->window().widgets.find("Session"), nullptr);
}

TEST_F(TopBar, InANarrowWindowTheButtonsPastTheRowActFromTheMorePopUp) {
    // Draws the bar in a window of its own, 1000 by 44 points, in place of the fixture's
    // top_bar(). The context is built anew for each frame, so it follows the changes that the
    // clicks make.
    const auto narrow = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 44));
        ImGui::Begin("top", nullptr, ImGuiWindowFlags_NoDecoration);
        top_bar::show(app::top_bar_context(*app));
        ImGui::End();
    };
    struct Case {
        const char* button;
        // Reads the effect of the button from the app's state, which shows that the entry in the
        // pop-up does the button's work and is not just drawn.
        std::function<bool(const PlixApp&)> done;
    };
    const Case cases[] = {
        {"Export", [](const PlixApp& a) { return a.view.windows.show_export; }},
        {"MAP", [](const PlixApp& a) { return a.view.windows.show_midi_mappings; }},
        {"Arrange", [](const PlixApp& a) { return a.document.state.arrangement_mode; }},
    };
    ui->frame(narrow);
    // Looked up before the pop-up is opened, since afterwards the same labels would be found in
    // it.
    for (const auto& c : cases) EXPECT_EQ(ui->window().widgets.find(c.button), nullptr) << c.button << " is not in the row";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(ui->click("\u00BB", narrow));
        ui->frame(narrow);
        ASSERT_TRUE(ui->click(c.button, narrow));
        EXPECT_TRUE(c.done(*app));
        // A click away from the pop-up closes it.
        ui->move_pointer(ImVec2(500, 400));
        ui->press(true);
        ui->frame(narrow);
        ui->press(false);
        ui->frame(narrow);
    }
}

using MapEditors = MainWindowTest;

TEST_F(MapEditors, AddingTempoPointsGoesSixteenBeatsOnAndKeepsTheListSorted) {
    app->document.state.bpm = 128;
    auto body = [this] {
        ImGui::SetNextWindowSize(ImVec2(400, 500));
        ImGui::Begin("Tempo Map");
        app::tempo_map_body(*app);
        ImGui::End();
    };
    ui->frame(body);
    EXPECT_TRUE(sent().empty()) << "drawn without an edit, nothing is sent";
    for (int i = 0; i < 3; ++i) {
        ui->frame(body);  // a new row's table takes its height in the next frame
        ASSERT_TRUE(ui->click("+ Add Tempo Point", body));
    }
    const auto& points = app->document.state.tempo_map.points;
    ASSERT_EQ(points.size(), 3u);
    EXPECT_DOUBLE_EQ(points[0].beat, 0.0);
    // The first point goes to beat 0 and each further one 16 beats after the last in the list,
    // giving 0, 16 and 32, with the current tempo of 128 and a step curve.
    EXPECT_DOUBLE_EQ(points[1].beat, 16.0);
    EXPECT_DOUBLE_EQ(points[2].beat, 32.0);
    EXPECT_DOUBLE_EQ(points[2].bpm, 128.0);
    EXPECT_EQ(points[2].curve, model::TempoCurve::Step);
    auto maps = sent_of<commands::cmd::SetTempoMap>();
    ASSERT_EQ(maps.size(), 3u) << "one whole-map command after each change";
    EXPECT_EQ(maps.back().points.size(), 3u);
    EXPECT_TRUE(app->document.state.project_dirty);

    // A list out of order is put in order by the next change, and the engine gets it sorted.
    app->document.state.tempo_map.points = {{32.0, 100.0, model::TempoCurve::Step}, {0.0, 90.0, model::TempoCurve::Step}};
    ui->frame(body);
    ui->frame(body);
    (void)sent();
    ASSERT_TRUE(ui->click("+ Add Tempo Point", body));
    maps = sent_of<commands::cmd::SetTempoMap>();
    ASSERT_EQ(maps.size(), 1u);
    ASSERT_EQ(maps[0].points.size(), 3u);
    EXPECT_DOUBLE_EQ(maps[0].points[0].beat, 0.0);
    EXPECT_DOUBLE_EQ(maps[0].points[1].beat, 16.0);
    EXPECT_DOUBLE_EQ(maps[0].points[2].beat, 32.0);
}

TEST_F(MapEditors, TimeSignatureChangesTakeTheCurrentMeterEightBarsApart) {
    // A meter other than 4/4 shows that new entries copy the project's time signature and not a
    // fixed default.
    app->document.state.time_signature = {7, 8};
    auto body = [this] {
        ImGui::SetNextWindowSize(ImVec2(400, 500));
        ImGui::Begin("Time Signature Map");
        app::time_sig_map_body(*app);
        ImGui::End();
    };
    ASSERT_TRUE(ui->click("+ Add Time Sig Change", body));
    ui->frame(body);  // a new row's table takes its height in the next frame
    ASSERT_TRUE(ui->click("+ Add Time Sig Change", body));
    const auto& points = app->document.state.time_sig_map.points;
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].bar, 0u);
    // The second change goes 8 bars after the first, from bar 0 to bar 8, counted from 0.
    EXPECT_EQ(points[1].bar, 8u);
    EXPECT_EQ(points[1].numerator, 7);
    EXPECT_EQ(points[1].denominator, 8);
    EXPECT_EQ(sent_of<commands::cmd::SetTimeSignatureMap>().size(), 2u);
    EXPECT_TRUE(app->document.state.project_dirty);

    ui->frame(body);
    ASSERT_TRUE(ui->click("\u2715", body));  // the first row's remove button
    // The name points refers to the document's own list, so it shows the removal without being
    // read again.
    EXPECT_EQ(points.size(), 1u);
}

}  // namespace
}  // namespace plix::app::test
