// The clip-launcher grid driven through the headless toolkit: track creation from the drop
// column, the drop zone's release test, launching and stopping by the launch mode, key-map and
// MIDI-learn clicks, scene launches and the slot menu's undo steps.

#include "session_fixture.hpp"

#include "app/drag_label.hpp"
#include "commands/areas/clip_launch.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/track_setup.hpp"
#include "midi_learn/midi_learn_state.hpp"
#include "devices/learn_menu.hpp"
#include "devices/learn_queue.hpp"
#include "ui/color.hpp"
#include "ui/icons.hpp"

namespace plix::session::test {
namespace {

using namespace commands;

// Each test draws the grid or the whole view in headless frames, clicks widgets by their logged
// labels, then compares two results of the same gesture: the document state and the commands
// returned by sent(). Calling sent() also empties the queue, so a later call shows only what came
// after it, and the order of clicks and calls matters. Labels such as "slot 1 3" give the track
// and then the slot, both counted from zero. Modes, transport and active slots are set directly on
// the app before the click, because they decide what that click does.
class SessionGrid : public SessionFixture {};

TEST_F(SessionGrid, MidiButtonInAnEmptyProjectMakesTrackOneAndTellsTheEngineInOrder) {
    ASSERT_TRUE(click("+ MIDI", grid()));
    ASSERT_EQ(app->document.state.tracks.size(), 1u);
    EXPECT_EQ(app->document.state.tracks[0].data.name, "Track 1");
    EXPECT_FALSE(app->document.state.tracks[0].data.sampler.has_value());
    EXPECT_TRUE(app->document.state.project_dirty) << "a new track is a change closing the window must ask about";
    // The order is part of the contract: SetTrackColor names its track by index, and index 0 means
    // nothing to the engine until AddTrack has been handled. AddTrack carries the id as well, so
    // that record and engine agree on the track's identity.
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 2u);
    ASSERT_TRUE(cmds[0].is<cmd::AddTrack>());
    EXPECT_EQ(cmds[0].get_if<cmd::AddTrack>()->name, "Track 1");
    EXPECT_EQ(cmds[0].get_if<cmd::AddTrack>()->track_id, app->document.state.tracks[0].id);
    ASSERT_TRUE(cmds[1].is<cmd::SetTrackColor>());
    const auto* colour = cmds[1].get_if<cmd::SetTrackColor>();
    EXPECT_EQ(colour->track, 0u);
    const std::array<std::uint8_t, 3> rgb{colour->r, colour->g, colour->b};
    const std::array<std::uint8_t, 3> want{100, 150, 200};
    EXPECT_EQ(rgb, want);
}

// A track routed to a group shows the group's name on a pill: the pill lies under its label, not
// painted over it.
TEST_F(SessionGrid, TheGroupBadgesPillLiesUnderItsLabel) {
    auto group = project::new_track_state();
    group.data.name = "Drums";
    group.data.is_group = true;
    auto child = project::new_track_state();
    child.data.name = "Kick";
    // The group's id has to be read before the group is moved into the track list below.
    child.data.group_target = group.id;
    app->document.state.tracks.push_back(std::move(group));
    app->document.state.tracks.push_back(std::move(child));
    ui->frame(grid());
    ui->frame(grid());
    ASSERT_NE(ui->window().widgets.find("\u21b3 Drums"), nullptr) << "the badge names its group";
    // Pill and label are told apart by their exact colours alone, so a change to either colour in
    // the badge has to be made here too.
    const ImU32 pill = ui::rgb(0x32, 0x5A, 0x82), text = ui::rgb(0xA0, 0xD2, 0xFF);
    // Triangles come in painting order, and a later one covers an earlier one.
    const auto& drawn = ui->triangles();
    // Comparing the last pill triangle with the first label triangle covers them all: if the pill
    // ends at index 47 and the text starts at 48, no part of the pill can lie over a letter.
    // Comparing first with first would miss a pill that is painted partly before and partly after
    // its label.
    std::optional<std::size_t> last_pill, first_text;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (drawn[i].colour == pill) last_pill = i;
        if (drawn[i].colour == text && !first_text) first_text = i;
    }
    // Both colours must have been drawn, since the next line reads both optionals.
    ASSERT_TRUE(last_pill && first_text);
    EXPECT_LT(*last_pill, *first_text) << "the pill is painted over the group's name";
}

// The copy every track column reads of the others: one entry per track, in track order, with the
// name, identity and group flag the badges name a group by.
TEST_F(SessionGrid, TheTrackListCopiesEachTracksNameIdentityAndGroupFlagInOrder) {
    EXPECT_TRUE(session::track_list(ctx()).empty());
    auto group = project::new_track_state();
    group.data.name = "Drums";
    group.data.is_group = true;
    auto child = project::new_track_state();
    child.data.name = "Kick";
    child.data.group_target = group.id;
    // The ids are copied out now because both track records are moved away just below.
    const Uuid group_id = group.id, child_id = child.id;
    // The child goes in ahead of its group on purpose. Its column is drawn first, so the badge can
    // get the group's name only from a list that already holds the tracks further on.
    app->document.state.tracks.push_back(std::move(child));
    app->document.state.tracks.push_back(std::move(group));
    const auto list = session::track_list(ctx());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Kick");
    EXPECT_EQ(list[0].id, child_id);
    EXPECT_FALSE(list[0].is_group);
    EXPECT_EQ(list[1].name, "Drums");
    EXPECT_EQ(list[1].id, group_id);
    EXPECT_TRUE(list[1].is_group);
    // The badge of a child drawn before its group names the group from the list.
    ui->frame(grid());
    ui->frame(grid());
    EXPECT_NE(ui->window().widgets.find("\u21b3 Drums"), nullptr);
}

// A slot that holds a clip shows it: a brighter fill than an empty slot's, and the clip's name
// (its place when it has none); an empty slot shows no name.
TEST_F(SessionGrid, ASlotWithAClipShowsItAndItsName) {
    add_tracks(1);
    auto& slots = app->document.state.tracks[0].slots;
    ASSERT_GE(slots.size(), 3u);
    // One note is enough for a slot to count as holding a clip. Slot 1 gets a name and slot 2 an
    // empty one, while slot 0 stays without notes as the empty slot to compare with.
    slots[1].clip.notes.push_back(model::Note::make_default());
    slots[1].clip.name = "Riff";
    slots[2].clip.notes.push_back(model::Note::make_default());
    slots[2].clip.name.clear();
    ui->frame(grid());
    ui->frame(grid());
    const auto* riff = ui->window().widgets.find("Riff");
    const auto* unnamed = ui->window().widgets.find("Clip 3");
    ASSERT_NE(riff, nullptr);
    ASSERT_NE(unnamed, nullptr) << "a clip without a name shows its place";
    // "Clip 1" is what slot 0 would show if the fallback name, index plus one, were also given to
    // slots without a clip.
    EXPECT_EQ(ui->window().widgets.find("Clip 1"), nullptr) << "the empty slot shows no name";
    EXPECT_GT(unnamed->min.y, riff->max.y) << "each name in its own slot";
    const auto c = app->document.state.tracks[0].data.color;
    // Scales the track's colour and rounds each channel to the nearest whole number, as the fills
    // are looked up by exact colour. A channel of 217 becomes 130 at 0.6 (from 130.2) and 65 at
    // 0.3 (from 65.1).
    const auto shade = [&](double f) {
        return ui::rgb(static_cast<std::uint8_t>(std::lround(c[0] * f)), static_cast<std::uint8_t>(std::lround(c[1] * f)),
                       static_cast<std::uint8_t>(std::lround(c[2] * f)));
    };
    // The fill belongs to the whole slot and not just to the text, so the searched area is the
    // label's rectangle widened on all sides, most of all to the right.
    EXPECT_TRUE(ui->has_fill(shade(0.6), ImVec2(riff->min.x - 10, riff->min.y - 20), ImVec2(riff->max.x + 200, riff->max.y + 20)))
        << "the slot with a clip is filled brighter";
    EXPECT_TRUE(ui->has_colour(shade(0.3))) << "the empty slots keep their dim fill";
}

// The number in the name is the track count after the add, so three existing tracks give "Audio 4"
// at index 3. The sampler is what sets an audio track apart from one made by the MIDI button,
// which has none.
TEST_F(SessionGrid, AudioButtonWithThreeTracksMakesAudioFourWithASampler) {
    add_tracks(3);
    ASSERT_TRUE(click("+ Audio", grid()));
    ASSERT_EQ(app->document.state.tracks.size(), 4u);
    EXPECT_EQ(app->document.state.tracks[3].data.name, "Audio 4");
    EXPECT_TRUE(app->document.state.tracks[3].data.sampler.has_value());
    const auto cmds = sent();
    // A single colour command shows that the three tracks from the setup have left nothing in the
    // queue.
    ASSERT_EQ(of<cmd::SetTrackColor>(cmds).size(), 1u);
    EXPECT_EQ(of<cmd::SetTrackColor>(cmds)[0]->track, 3u);
}

// ImGui's own rectangle test leaves out the maximum edge, so a release exactly on max.x tells
// whether the zone includes its border. Three pixels further right must be refused.
TEST_F(SessionGrid, DropZoneTakesAReleaseOnItsVeryEdgeAndLeavesOneOutside) {
    struct Case {
        const char* name;
        float dx;  // from the zone's right edge
        bool taken;
    };
    for (const Case c : {Case{"on the edge", 0.0f, true}, Case{"just outside", 3.0f, false}}) {
        SCOPED_TRACE(c.name);
        // A drop left by the case before would otherwise be taken for this one's.
        app->view.session.pending_session_drop.reset();
        ui->frame([] { app::set_drag_payload(app::drag::AudioFile{"/tmp/kick.wav", "kick"}); });
        // The grid is drawn once with the payload already held, so that the zone is in the widget
        // log before its rectangle is read.
        ui->frame(grid());
        const ui::WidgetRecord* zone = widget("drop zone");
        ASSERT_NE(zone, nullptr);
        // The pointer sits five pixels below the zone's top, so only the horizontal offset decides
        // the result.
        ui->move_pointer(ImVec2(zone->max.x + c.dx, zone->min.y + 5));
        ui->press(true);
        ui->frame(grid());
        ui->press(false);
        ui->frame(grid());
        EXPECT_EQ(app->view.session.pending_session_drop.has_value(), c.taken);
        // The payload and the pending drop are opposites here: taking the release consumes the
        // payload, while a release outside leaves it held and no drop is requested.
        EXPECT_EQ(app::get_drag_payload().has_value(), !c.taken);
        if (c.taken) {
            const auto* d = std::get_if<view_state::launcher_drop::AudioFileNewTrack>(&*app->view.session.pending_session_drop);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->path, "/tmp/kick.wav");
            EXPECT_EQ(d->track_name, "kick");
        }
        // The refused case still holds its payload, which must not reach whatever is drawn next.
        ui->frame([] { app::clear_drag_payload(); });
    }
}

TEST_F(SessionGrid, NextLoopWhilePlayingQueuesOtherSlotsAndLeavesThePlayingOne) {
    add_tracks(1);
    app->document.state.clip_launch_mode = model::ClipLaunchMode::NextLoop;
    app->transport.playing = true;
    app->document.state.tracks[0].data.active_clip_index = 0;
    // Slot 0 is already the active one, so this click must not restart it or queue it again.
    // Checking sent() here also empties the queue before the second click.
    ASSERT_TRUE(click("slot 0 0", grid()));
    EXPECT_TRUE(sent().empty()) << "the playing slot goes on playing";
    ASSERT_TRUE(click("slot 0 2", grid()));
    const auto cmds = sent();
    ASSERT_EQ(cmds.size(), 1u);
    ASSERT_TRUE(cmds[0].is<cmd::LaunchClip>()) << "queued until the loop boundary";
    EXPECT_EQ(cmds[0].get_if<cmd::LaunchClip>()->slot, 2u);
    // While the launch waits, the track holds both indices: 2 is queued and 0 is still active.
    EXPECT_EQ(app->document.state.tracks[0].data.queued_clip_index, 2u);
    EXPECT_EQ(app->document.state.tracks[0].data.active_clip_index, 0u);
    EXPECT_EQ(app->document.state.selected_clip, 2u);
}

TEST_F(SessionGrid, StoppedTransportLaunchesAtOnceAndTheStopCellStops) {
    add_tracks(1);
    // NextLoop is set deliberately. With the transport standing there is no loop boundary to wait
    // for, so the click must launch with LaunchClipNow and set the active index straight away, in
    // spite of the mode.
    app->document.state.clip_launch_mode = model::ClipLaunchMode::NextLoop;
    app->transport.playing = false;
    ASSERT_TRUE(click("slot 0 1", grid()));
    auto cmds = sent();
    ASSERT_EQ(of<cmd::LaunchClipNow>(cmds).size(), 1u);
    EXPECT_EQ(of<cmd::LaunchClipNow>(cmds)[0]->slot, 1u);
    EXPECT_EQ(app->document.state.tracks[0].data.active_clip_index, 1u);
    ASSERT_TRUE(click("stop 0", grid()));
    cmds = sent();
    ASSERT_EQ(of<cmd::StopTrack>(cmds).size(), 1u);
    EXPECT_FALSE(app->document.state.tracks[0].data.active_clip_index.has_value());
}

TEST_F(SessionGrid, LearnModeStopCellSendsNothing) {
    add_tracks(1);
    // An active slot gives the stop cell something to stop, so an index that is still 0 after the
    // click proves that nothing was stopped.
    app->document.state.tracks[0].data.active_clip_index = 0;
    app->windows.frame_logic.shared.midi_learn.learn_mode = true;
    ASSERT_TRUE(click("stop 0", grid()));
    EXPECT_TRUE(of<cmd::StopTrack>(sent()).empty());
    EXPECT_EQ(app->document.state.tracks[0].data.active_clip_index, 0u);
}

TEST_F(SessionGrid, InLearnModeEveryLauncherControlArmsItsOwnTargetOnce) {
    add_tracks(2);
    // Learn mode is set in two places: the flag in the window's shared frame state, and the
    // context published to the UI memory on the lines below.
    app->windows.frame_logic.shared.midi_learn.learn_mode = true;
    midi_learn::MidiLearnUiContext ctx;
    ctx.learn_mode = true;
    devices::publish_learn_context(ui->shared().memory, ctx);
    // Returns the requests queued so far and leaves the shared list empty in place, so the next
    // click is counted from zero. A list that was never created, or a null pointer in its place,
    // gives an empty result.
    auto take = [&] {
        auto* list = ui->shared().memory.get_persisted<std::shared_ptr<std::vector<midi_learn::MidiLearnRequest>>>(
            ui::memory_id("midi_learn.requests"));
        return list && *list ? std::exchange(**list, {}) : std::vector<midi_learn::MidiLearnRequest>{};
    };
    namespace t = midi_learn::target;
    // The targets mix tracks 0 and 1 and use different slot and scene numbers, so a control that
    // armed a fixed or a neighbouring target would fail its case.
    const struct {
        const char* label;
        midi_learn::LearnTarget target;
    } cases[] = {{"slot 1 3", t::ClipLaunch{1, 3}}, {"stop 0", t::TrackStop{0}},     {"scene 5", t::SceneLaunch{5}},
                 {"\u25a0 STOP", t::StopAllClips{}},  {"mute 1", t::TrackMute{1}},    {"solo 0", t::TrackSolo{0}},
                 {"arm 1", t::TrackArm{1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(click(c.label, view()));
        const auto requests = take();
        ASSERT_EQ(requests.size(), 1u) << "one arming per click";
        const auto* arm = std::get_if<midi_learn::request::Arm>(&requests[0]);
        ASSERT_NE(arm, nullptr);
        EXPECT_EQ(arm->target, c.target);
    }
    // This looks at the queue once, after all the clicks, and so covers the slot and scene clicks
    // together.
    EXPECT_TRUE(of<cmd::LaunchClipNow>(sent()).empty()) << "learning launches nothing";
    EXPECT_FALSE(app->document.state.tracks[1].data.mute);
}

TEST_F(SessionGrid, KeyMapModeClicksPickTargetsAndSendNothing) {
    add_tracks(2);
    app->view.key_map.key_map_mode = true;
    struct Case {
        const char* label;
        view_state::ClipAction target;
    };
    // In this mode a click only records the action that a key will be bound to. The target keeps
    // its last value between rounds, so the comparison with this round's own action is what shows
    // that the click replaced it.
    for (const auto& c : {Case{"slot 1 3", view_state::clip_action::TriggerClip{1, 3}}, Case{"stop 0", view_state::clip_action::StopTrack{0}},
                          Case{"scene 5", view_state::clip_action::TriggerScene{5}}, Case{"\u25a0 STOP", view_state::clip_action::StopAll{}}}) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(click(c.label, grid()));
        EXPECT_TRUE(sent().empty());
        ASSERT_TRUE(app->view.key_map.key_map_target.has_value());
        EXPECT_EQ(*app->view.key_map.key_map_target, c.target);
    }
    // The first round picked slot 3 of track 1, and that pick must not have launched it.
    EXPECT_FALSE(app->document.state.tracks[1].data.active_clip_index.has_value());
}

TEST_F(SessionGrid, SceneClickLaunchesItsRowOnEveryTrack) {
    add_tracks(3);
    app->document.state.tracks[2].slots.resize(2);  // no slot at row 4
    // Immediate mode makes the launches go out as LaunchClipNow and sets the active indices within
    // the click, so both can be checked without running a loop.
    app->document.state.clip_launch_mode = model::ClipLaunchMode::Immediate;
    ASSERT_TRUE(click("scene 4", grid()));
    const auto launches = of<cmd::LaunchClipNow>(sent());
    ASSERT_EQ(launches.size(), 3u) << "the command goes to every track";
    EXPECT_EQ(app->document.state.tracks[0].data.active_clip_index, 4u);
    EXPECT_EQ(app->document.state.tracks[1].data.active_clip_index, 4u);
    // The last track is sent the command like the others, but row 4 lies beyond its two slots, so
    // its record must not claim an active slot that doesn't exist.
    EXPECT_FALSE(app->document.state.tracks[2].data.active_clip_index.has_value());
    EXPECT_GE(app->document.state.scenes.size(), 8u) << "the column grows the scene list to eight rows";
}

TEST_F(SessionGrid, DoubleClickOnAClipAsksForTheEditor) {
    add_tracks(1);
    ui->frame(grid());
    const ui::WidgetRecord* s = widget("slot 0 2");
    ASSERT_NE(s, nullptr);
    ui->move_pointer(s->center());
    // Press and release each get a frame of their own, because ImGui finds clicks by comparing the
    // button state from one frame to the next. Two such pairs at the same spot, close together in
    // time, make a double click.
    for (int i = 0; i < 2; ++i) {
        ui->press(true);
        ui->frame(grid());
        ui->press(false);
        ui->frame(grid());
    }
    EXPECT_TRUE(app->view.panels.open_clip_editor_request);
    EXPECT_EQ(app->document.state.selected_track, 0u);
    EXPECT_EQ(app->document.state.selected_clip, 2u);
}

TEST_F(SessionGrid, ReleasingAMidiClipOverASlotLeavesADropForThatSlot) {
    add_tracks(3);
    // The selection is put on track 0, slot 0, away from the drop target, so the 2 and 3 expected
    // below can only come from the slot under the pointer.
    app->document.state.selected_track = 0;
    app->document.state.selected_clip = 0;
    model::Note n;
    n.duration = 1;
    n.key = 60;
    ui->frame([&] { app::set_drag_payload(app::drag::Chords{4.0, {n}, "Prog"}); });
    ui->frame(grid());
    const ui::WidgetRecord* s = widget("slot 2 3");
    ASSERT_NE(s, nullptr);
    ui->move_pointer(s->center());
    ui->press(true);
    ui->frame(grid());
    ui->press(false);
    ui->frame(grid());
    ASSERT_TRUE(app->view.session.pending_session_drop.has_value());
    const auto* d = std::get_if<view_state::launcher_drop::MidiClipOnSlot>(&*app->view.session.pending_session_drop);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->track, 2u);
    EXPECT_EQ(d->slot, 3u);
    // The note travels inside the drop request itself, so whoever handles the request later
    // doesn't need the payload, which is gone by then.
    EXPECT_EQ(d->notes.size(), 1u);
    EXPECT_FALSE(app::get_drag_payload().has_value()) << "one target took it";
}

TEST_F(SessionGrid, HeaderClickSelectsTheTrackAndOpensItsDeviceChain) {
    add_tracks(2);
    // The selection starts on the other track so that the click has to move it. The header's label
    // holds the track's name, so "Track 2" is the track at index 1.
    app->document.state.selected_track = 0;
    ASSERT_TRUE(click("header Track 2", view()));
    EXPECT_EQ(app->document.state.selected_track, 1u);
    EXPECT_TRUE(app->view.panels.bottom_panel_open);
    EXPECT_EQ(app->view.panels.bottom_view, view_state::BottomView::DeviceChain);
}

TEST_F(SessionGrid, TheLoadButtonPutsAPickedInstrumentOnItsTrack) {
    add_tracks(2);
    ASSERT_TRUE(click(ui::icons::text(0xE256), grid())) << "the first track's load button";
    // A menu entry is logged as its icon, a space and its name, and the click needs that whole
    // text.
    const std::string polysynth = ui::icons::text(0xE9C8) + " Polysynth";
    ASSERT_TRUE(click(polysynth, grid())) << "the menu lists the built-in instruments";
    const auto cmds = sent();
    const auto replaced = of<cmd::ReplaceTrackInstrument>(cmds);
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0]->track, 0u);
    EXPECT_EQ(app->document.state.tracks[0].data.plugin_path, "builtin://polysynth");
}

TEST_F(SessionGrid, MuteSoloArmAndSourceSendTheirCommands) {
    add_tracks(1);
    ASSERT_TRUE(click("mute 0", grid()));
    ASSERT_TRUE(click("solo 0", grid()));
    ASSERT_TRUE(click("arm 0", grid()));
    // Each click moves the source one step on and sends one command, so three clicks pass through
    // Session, Arrangement and Auto in that order.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(click("source 0", grid()));
    const auto cmds = sent();
    ASSERT_EQ(of<cmd::SetTrackMute>(cmds).size(), 1u);
    EXPECT_TRUE(of<cmd::SetTrackMute>(cmds)[0]->muted);
    ASSERT_EQ(of<cmd::SetTrackSolo>(cmds).size(), 1u);
    ASSERT_EQ(of<cmd::SetTrackRecordArm>(cmds).size(), 1u);
    const auto sources = of<cmd::SetTrackPlaybackSource>(cmds);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0]->source, model::PlaybackSource::Session);
    EXPECT_EQ(sources[1]->source, model::PlaybackSource::Arrangement);
    EXPECT_EQ(sources[2]->source, model::PlaybackSource::Auto);
    EXPECT_TRUE(app->document.state.tracks[0].data.mute);
    EXPECT_TRUE(app->document.state.tracks[0].data.solo);
    EXPECT_TRUE(app->document.state.tracks[0].data.record_armed);
}

TEST_F(SessionGrid, LearnModeMuteArmsLearningAndChangesNothing) {
    add_tracks(1);
    app->windows.frame_logic.shared.midi_learn.learn_mode = true;
    ASSERT_TRUE(click("mute 0", grid()));
    EXPECT_TRUE(of<cmd::SetTrackMute>(sent()).empty());
    EXPECT_FALSE(app->document.state.tracks[0].data.mute);
}

}  // namespace
}  // namespace plix::session::test

namespace plix::session::test {
namespace {

// Adds to the fixture the gesture that opens a cell's or header's menu. The tests then click
// entries by label like any other widget, and follow an edit through the record, the engine queue
// and the undo history.
class SessionSlotMenu : public SessionFixture {
protected:
    // A secondary click on a logged widget, then one frame for the menu to appear.
    void right_click(const std::string& label) {
        // Drawing first puts the label in the widget log. The macro below returns from this helper
        // only, so after a missing label the test itself runs on to its next check.
        ui->frame(grid());
        const ui::WidgetRecord* w = widget(label);
        ASSERT_NE(w, nullptr) << label;
        ui->move_pointer(w->center());
        ui->frame(grid());
        // The secondary button is written straight into ImGui's input state, index 1 being the
        // right button. It stays down for one whole frame, so that ImGui sees both the press and
        // the release.
        ImGui::GetIO().MouseDown[1] = true;
        ui->frame(grid());
        ImGui::GetIO().MouseDown[1] = false;
        ui->frame(grid());
        ui->frame(grid());
    }
};

TEST_F(SessionSlotMenu, CopyPasteAndClearEachLeaveAnUndoStep) {
    add_tracks(2);
    auto& source = app->document.state.tracks[0].slots[0].clip;
    source.name = "Groove";
    source.color = std::array<std::uint8_t, 3>{10, 20, 30};
    source.notes.resize(3);
    right_click("slot 0 0");
    ASSERT_TRUE(click(ui::icons::text(0xE1CA) + " Copy Clip", grid()));
    ASSERT_TRUE(app->view.session.clip_clipboard.has_value());
    right_click("slot 1 5");
    ASSERT_TRUE(click(ui::icons::text(0xE3E2) + " Paste Clip", grid()));
    const auto& pasted = app->document.state.tracks[1].slots[5].clip;
    EXPECT_EQ(pasted.name, "Groove");
    EXPECT_EQ(pasted.notes.size(), 3u);
    auto cmds = sent();
    auto sets = of<commands::cmd::SetClip>(cmds);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->clip->name, "Groove") << "the engine holds the clip the slot shows";
    // One step after copying and pasting together: the copy fills the clipboard and changes
    // nothing in the project, so only the paste is there to undo.
    EXPECT_EQ(app->document.history.undo_count(), 1u);
    EXPECT_TRUE(app->document.state.project_dirty);

    // Two keys are bound, one to the slot about to be cleared and one to a slot that keeps its
    // clip. Clearing must take the first away and leave the second, so the count goes from 2 to 1.
    app->prefs.key_bindings.clip_launches[settings::KeyChord{false, false, false, settings::Key::Q}] = view_state::clip_action::TriggerClip{1, 5};
    app->prefs.key_bindings.clip_launches[settings::KeyChord{false, false, false, settings::Key::W}] = view_state::clip_action::TriggerClip{0, 0};
    right_click("slot 1 5");
    ASSERT_TRUE(click(ui::icons::text(0xE4A6) + " Clear Clip", grid()));
    // A cleared slot still has a clip record, reset to the default name and a length of four
    // beats.
    EXPECT_EQ(app->document.state.tracks[1].slots[5].clip.name, "New Clip");
    EXPECT_DOUBLE_EQ(app->document.state.tracks[1].slots[5].clip.length, 4.0);
    EXPECT_EQ(app->prefs.key_bindings.clip_launches.size(), 1u) << "only the cleared clip's key goes";
    EXPECT_EQ(app->document.history.undo_count(), 2u);
    ASSERT_TRUE(app::undo(*app));
    EXPECT_EQ(app->document.state.tracks[1].slots[5].clip.name, "Groove") << "a mis-click is taken back";
}

// A track's colour picked from its header is one step: undo gives the old colour back to the
// record and the engine, redo the new one.
TEST_F(SessionSlotMenu, ATracksColourPickedFromItsHeaderIsOneStep) {
    add_tracks(1);
    auto& track = app->document.state.tracks[0].data;
    // This is a copy, because track is a reference and will show the new colour after the pick.
    const auto before = track.color;
    right_click("header " + track.name);
    (void)sent();
    ASSERT_TRUE(click("swatch 1,11", grid()));
    const std::array<std::uint8_t, 3> picked{0x3c, 0xd2, 0xc8};
    EXPECT_EQ(track.color, picked);
    // Collects the colour commands sent since the last look and empties the queue in doing so. The
    // list after the undo therefore holds the old colour alone, without the one from the pick.
    auto colours = [&] {
        std::vector<std::array<std::uint8_t, 3>> out;
        for (const auto& c : sent())
            if (const auto* x = c.get_if<cmd::SetTrackColor>()) out.push_back({x->r, x->g, x->b});
        return out;
    };
    EXPECT_EQ(colours(), (std::vector<std::array<std::uint8_t, 3>>{picked}));
    EXPECT_EQ(app->document.history.undo_count(), 1u);
    EXPECT_TRUE(app->document.state.project_dirty);
    ASSERT_TRUE(app::undo(*app));
    EXPECT_EQ(track.color, before);
    EXPECT_EQ(colours(), (std::vector<std::array<std::uint8_t, 3>>{before}));
    ASSERT_TRUE(app::redo(*app));
    EXPECT_EQ(track.color, picked);
}

TEST_F(SessionSlotMenu, PickingAColourClosesTheMenu) {
    add_tracks(1);
    right_click("slot 0 2");
    // The menu has to be seen open first, or finding its entries gone at the end would prove
    // nothing.
    ASSERT_NE(widget(ui::icons::text(0xE1CA) + " Copy Clip"), nullptr);
    ASSERT_TRUE(click("swatch 0,3", grid()));
    EXPECT_TRUE(app->document.state.tracks[0].slots[2].clip.color.has_value());
    ui->frame(grid());
    ui->frame(grid());
    EXPECT_EQ(widget("swatch 0,3"), nullptr);
    EXPECT_EQ(widget(ui::icons::text(0xE1CA) + " Copy Clip"), nullptr) << "the menu closed with the pick";
}

TEST_F(SessionSlotMenu, EveryLauncherMenuListsTheMidiSectionAndArmsLearnFromIt) {
    add_tracks(2);
    namespace t = midi_learn::target;
    const struct {
        const char* cell;
        midi_learn::LearnTarget target;
    } cases[] = {{"stop 0", t::TrackStop{0}},
                 {"slot 1 3", t::ClipLaunch{1, 3}},
                 {"scene 5", t::SceneLaunch{5}},
                 {"\u25a0 STOP", t::StopAllClips{}}};
    // This has to match the entry's full text, with its icon and the long dash, and it is the same
    // for all four menus.
    const std::string learn_button = ui::icons::text(0xE228) + " MIDI Learn \u2014 next CC";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        right_click(c.cell);
        EXPECT_NE(widget("MIDI \u00b7 " + devices::learnable::short_label(c.target)), nullptr);
        ASSERT_TRUE(click(learn_button, grid()));
        auto* list = ui->shared().memory.get_persisted<std::shared_ptr<std::vector<midi_learn::MidiLearnRequest>>>(
            ui::memory_id("midi_learn.requests"));
        ASSERT_TRUE(list && *list);
        // The list is emptied for the next cell, so one request per round means one arming per
        // click.
        const auto requests = std::exchange(**list, {});
        ASSERT_EQ(requests.size(), 1u);
        const auto* arm = std::get_if<midi_learn::request::Arm>(&requests[0]);
        ASSERT_NE(arm, nullptr);
        EXPECT_EQ(arm->target, c.target);
        ui->frame(grid());
        ui->frame(grid());
        // A menu left open would still show this same button when the next cell is tried, and the
        // click could land in the wrong menu.
        EXPECT_EQ(widget(learn_button), nullptr) << "the menu closes";
    }
    EXPECT_TRUE(sent().empty()) << "arming learn sends the engine nothing";
}

}  // namespace
}  // namespace plix::session::test

namespace plix::session::test {
namespace {

TEST_F(SessionGrid, TheProgressBarOfAPlayingPatternClipFollowsTheBeat) {
    add_tracks(1);
    app->document.state.tracks[0].data.active_clip_index = 1;
    // The launch beat is kept outside the document, in the engine link's mirror for the track, and
    // is looked up by track id and not by index.
    app->engine_link.track_mirrors.of(app->document.state.tracks[0].id).launch_beat = 2.0;
    app->windows.frame_logic.shared.playhead_beat = 3.0;  // one beat into a four-beat clip
    app->transport.playing = true;
    ui->frame(grid());
    ui->frame(grid());
    const ui::WidgetRecord* s = widget("slot 0 1");
    ASSERT_NE(s, nullptr);
    const ImU32 bar = IM_COL32(255, 255, 255, 40);
    // The clip started at beat 2 and the playhead is at 3, so (3 - 2) / 4 = 0.25 of it has played.
    // In a cell 120 pixels wide the bar would be 30 pixels long.
    const float quarter = (s->max.x - s->min.x) * 0.25f;
    EXPECT_TRUE(ui->has_fill(bar, s->min, ImVec2(s->min.x + quarter + 0.5f, s->max.y)));
    // The search starts one pixel past the expected end, so that rounding at the bar's edge isn't
    // mistaken for a bar that is too long.
    EXPECT_FALSE(ui->has_fill(bar, ImVec2(s->min.x + quarter + 1.0f, s->min.y), s->max));
    // Only the transport changes here. The slot stays active and the beats stay as they were, so
    // the bar must depend on playing as well as on the position.
    app->transport.playing = false;
    ui->frame(grid());
    EXPECT_FALSE(ui->has_colour(bar)) << "no bar while the transport stands";
}

}  // namespace
}  // namespace plix::session::test
