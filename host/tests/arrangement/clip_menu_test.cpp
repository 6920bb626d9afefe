// The clip context menu and its submenus, acting on the selection: duplicates, mute, delete with
// its undo, auto-warp answers, default fades, takes, and the "Duplicate N Times" window.

#include "view_fixture.hpp"

#include "arrangement/arrangement_undo.hpp"
#include "arrangement/clip_edits.hpp"
#include "arrangement/clip_menu.hpp"

namespace plix::arrangement::test {
namespace {

constexpr std::uint64_t kBeat = 24000;  // 120 BPM at 48 kHz
constexpr std::uint64_t kBar = 4 * kBeat;

class ClipMenu : public ViewFixture {
protected:
    // Tempo, sample rate and meter must agree with kBeat and kBar. At 120 BPM a beat lasts half a
    // second, 24000 samples, and four of them make a bar of 96000; with other values here the
    // expected positions would be wrong.
    void SetUp() override {
        add("a");
        add("b");
        state.frame_bpm = 120;
        state.frame_sample_rate = 48000;
        state.beats_per_bar = 4;
    }
    std::vector<model::ArrangementClip>& clips(std::size_t t = 0) { return tracks[t].data.arrangement.clips; }
    // Appends the clip, so its index is the order of the calls and not its place in time. The
    // reference may dangle after the next put on the same track; set what is needed before that.
    model::ArrangementClip& put(std::size_t t, std::uint64_t start, std::uint64_t length, std::string name = "c") {
        clips(t).push_back(clip_at(start, length, std::move(name)));
        return clips(t).back();
    }
};

TEST_F(ClipMenu, AnEmptySelectionShowsOnlyItsNote) {
    right_click_at(ImVec2(700, 120));
    EXPECT_NE(widget("No clip selected"), nullptr);
    EXPECT_EQ(widget("Delete (Del)"), nullptr);
    EXPECT_EQ(widget("Split at Playhead"), nullptr);
}

TEST_F(ClipMenu, ASecondaryClickOnASelectedClipKeepsTheSelectionAndOffersOnlyItsSharedItems) {
    put(0, 0, kBar);
    put(0, 2 * kBar, kBar);
    put(1, 0, kBar);
    // Both clips of the first track are selected and the one on the second is not. The click at x
    // 205 is half a beat in, so it meets a clip on either track, and y picks the row.
    state.selected_clips = {{0, 0}, {0, 1}};
    right_click_at(ImVec2(180 + 25, 120));
    EXPECT_EQ(state.selected_clips.size(), 2u);
    for (const char* shared : {"Toggle Mute", "Automation", "Delete (Del)"}) EXPECT_NE(widget(shared), nullptr) << shared;
    // These act on one clip, so they must be absent while two are selected.
    for (const char* single : {"Bounce to New Audio Track", "Fade Curve", "clip_gain", "Time Stretch"})
        EXPECT_EQ(widget(single), nullptr) << single;
    right_click_at(ImVec2(180 + 25, 200));  // closes the open menu
    right_click_at(ImVec2(180 + 25, 200));
    EXPECT_EQ(state.selected_clips, (std::vector<view_state::ClipRef>{{1, 0}})) << "an unselected clip becomes the selection";
    EXPECT_NE(widget("Fade Curve"), nullptr);
}

// Warping and stretching act on an audio clip's samples: a MIDI clip's menu does not offer them.
TEST_F(ClipMenu, OnlyAnAudioClipOffersWarpAndStretch) {
    put(0, 0, kBar, "midi");
    // The source id is what makes this an audio clip; the clip on the first track has none and
    // counts as MIDI.
    put(1, 0, kBar, "audio").source_id = 5;
    const char* audio_only[] = {"Auto-Warp (detect transients)", "Warp: Repitch", "Time Stretch", "orig_bpm"};
    const struct {
        float y;
        bool audio;
    } cases[] = {{120, false}, {200, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audio ? "audio clip" : "MIDI clip");
        if (c.audio) right_click_at(ImVec2(180 + 25, c.y));  // closes the open menu
        right_click_at(ImVec2(180 + 25, c.y));
        ASSERT_EQ(state.selected_clips.size(), 1u);
        EXPECT_NE(widget("clip_gain"), nullptr) << "both kinds have a gain";
        for (const char* item : audio_only) EXPECT_EQ(widget(item) != nullptr, c.audio) << item;
    }
}

TEST_F(ClipMenu, SplitAtPlayheadSplitsTheSelectedClips) {
    put(0, 0, kBar);
    put(1, 0, kBar);
    // Locked now for the check at the end, where a split in its middle must be refused.
    clips(1)[0].locked = true;
    state.selected_clips = {{0, 0}};
    right_click_at(ImVec2(180 + 25, 120));
    ASSERT_NE(widget("Split at Playhead"), nullptr);
    // Set after the menu has opened: the split uses the playhead at the time of the click. Beat 2
    // cuts the four-beat clip into two halves of 48000 samples.
    playhead = 2.0;
    ui.click("Split at Playhead", body());
    ASSERT_EQ(clips().size(), 2u);
    EXPECT_EQ(clips()[0].length.samples, 2 * kBeat);
    EXPECT_EQ(clips()[1].start_time.samples, 2 * kBeat);
    // The engine makes the same cut: the left part shortened, the right part added.
    const auto heard = sent();
    // Shortening the left part may arrive as a change of bounds or as a replaced clip. Both are
    // gathered in one list, which must hold exactly one length, so a cut sent twice would fail.
    std::vector<std::uint64_t> bounds, added;
    for (const auto& c : heard) {
        if (const auto* b = c.get_if<commands::cmd::SetArrangementClipBounds>()) bounds.push_back(b->length);
        if (const auto* r = c.get_if<commands::cmd::ReplaceArrangementClip>(); r && r->clip_index == 0)
            bounds.push_back(r->clip->length.samples);
        if (const auto* a = c.get_if<commands::cmd::AddArrangementClip>()) added.push_back(a->clip->start_time.samples);
    }
    EXPECT_EQ(bounds, std::vector<std::uint64_t>{2 * kBeat});
    EXPECT_EQ(added, std::vector<std::uint64_t>{2 * kBeat});
    ASSERT_EQ(history.undo_count(), 1u);
    undo(state);
    ASSERT_EQ(clips().size(), 1u);
    EXPECT_EQ(clips()[0].length.samples, kBar);
    // A locked clip, or a position at its edge, is never split.
    split_clip_at(state, tracks, tx, 1, 0, 2 * kBeat);
    split_clip_at(state, tracks, tx, 0, 0, 0);
    EXPECT_EQ(clips(1).size(), 1u);
    EXPECT_EQ(clips(0).size(), 1u);
    // The undo above emptied the history, so a count of 0 shows that the refused splits recorded
    // nothing.
    EXPECT_EQ(history.undo_count(), 0u);
}

TEST_F(ClipMenu, DuplicatePlacesCopiesWholeBarsLaterAndSelectsThem) {
    put(0, 0, kBar);
    put(1, kBar / 2, kBar);  // the selection spans 1.5 bars
    state.selected_clips = {{0, 0}, {1, 0}};
    duplicate_selection(state, tracks, tx);
    ASSERT_EQ(clips(0).size(), 2u);
    // The selection reaches from 0 to 1.5 bars, which is rounded up to 2 whole bars. Both copies
    // move by that same distance, so the second lands at 2.5 bars and the two keep their offset.
    EXPECT_EQ(clips(0)[1].start_time.samples, 2 * kBar);
    EXPECT_EQ(clips(1)[1].start_time.samples, 2 * kBar + kBar / 2);
    // The copies are appended to their tracks, so each has index 1, and they take over the
    // selection.
    EXPECT_EQ(state.selected_clips, (std::vector<view_state::ClipRef>{{0, 1}, {1, 1}}));
    EXPECT_EQ(sent_of<commands::cmd::AddArrangementClip>().size(), 2u);
    ASSERT_EQ(history.undo_count(), 1u) << "one undo takes both copies back";
    undo(state);
    EXPECT_EQ(clips(0).size(), 1u);
    EXPECT_EQ(clips(1).size(), 1u);
}

TEST_F(ClipMenu, TheMenuNamesTheCopyGesture) {
    put(0, 0, kBar);
    right_click_at(ImVec2(180 + 25, 120));
    ASSERT_NE(widget("Toggle Mute"), nullptr) << "the clip's menu is open";
    EXPECT_NE(widget("Ctrl+Drag: Copy"), nullptr);
}

// A clip whose left edge was trimmed into its content gets its copy right after its end: the
// whole bars are counted from where its content begins, not from the trimmed edge.
TEST_F(ClipMenu, ATrimmedClipsCopyFollowsItWithoutAGap) {
    // The content begins at start minus offset. In the second case that is bar 2, and the content
    // lasts one bar up to the clip's end, so the copy starts at bar 3. The distance from the
    // trimmed edge is then 3.5 beats and not a whole bar.
    const struct {
        const char* name;
        std::uint64_t start, length, offset, copy_at;
    } cases[] = {
        {"a beat trimmed off a bar", kBeat, 3 * kBeat, kBeat, 4 * kBeat},
        {"half a beat trimmed, the clip later on", 2 * kBar + kBeat / 2, kBar - kBeat / 2, kBeat / 2, 3 * kBar},
        {"a bar and a beat trimmed off two bars", kBar + kBeat, kBar - kBeat, kBar + kBeat, 2 * kBar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clips(0).clear();
        put(0, c.start, c.length).start_offset.samples = c.offset;
        state.selected_clips = {{0, 0}};
        open_duplicate_window(state, tracks);
        ASSERT_TRUE(state.duplicate_request);
        // The window and the direct duplicate must agree on the distance. In the third case it is
        // 2 bars minus 5 beats, which is 3 beats.
        EXPECT_EQ(state.duplicate_request->span_samples, c.copy_at - c.start) << "the copies of Duplicate N times";
        state.duplicate_request.reset();
        duplicate_selection(state, tracks, tx);
        ASSERT_EQ(clips(0).size(), 2u);
        EXPECT_EQ(clips(0)[1].start_time.samples, c.copy_at);
        EXPECT_EQ(clips(0)[1].start_offset.samples, c.offset) << "the copy plays what the clip plays";
    }
}

TEST_F(ClipMenu, ToggleMuteInvertsEachClip) {
    put(0, 0, 100).muted = true;
    put(0, 200, 100);
    // The last reference names a track that does not exist, as a stale selection might. It is
    // passed over, so two commands are sent and not three.
    state.selected_clips = {{0, 0}, {0, 1}, {5, 0}};
    toggle_mute_selection(state, tracks, tx);
    EXPECT_FALSE(clips()[0].muted);
    EXPECT_TRUE(clips()[1].muted);
    EXPECT_EQ(sent_of<commands::cmd::SetArrangementClipMuted>().size(), 2u);
}

TEST_F(ClipMenu, DeleteRemovesExactlyTheSelectedClipsAndUndoBringsThemBack) {
    for (int i = 0; i < 5; ++i) put(0, i * 1000, 500, "c" + std::to_string(i));
    EngineClips engine;
    engine.tracks = {clips(), {}};
    // Two indices in one track: once clip 1 is gone, c3 has moved to index 2. Removing index 3
    // after index 1 would take c4 and leave c3, so the deletion has to allow for the shift.
    state.selected_clips = {{0, 1}, {0, 3}};
    delete_selection(state, tracks, tx);
    std::vector<std::string> names;
    for (const auto& c : clips()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"c0", "c2", "c4"}));
    ASSERT_EQ(history.undo_count(), 1u) << "the deletion is recorded";
    undo(state);
    ASSERT_EQ(clips().size(), 5u);
    EXPECT_EQ(clips()[1].name, "c1");
    EXPECT_EQ(clips()[3].name, "c3");
    // The commands are read once, after the undo, and so hold the deletion and the return in
    // order. Clips put back at a wrong index would show as a different order.
    for (auto& c : sent()) engine.apply(c);
    EXPECT_EQ(engine.tracks[0], clips()) << "the engine ends with the same clips in the same order";
}

TEST_F(ClipMenu, AutoWarpAnswersReplaceTheMarkersAndTheSlotsComeBack) {
    auto& c = put(0, 0, kBar);
    c.source_id = 3;
    c.warp_markers = {{0, 0.0}};
    request_auto_warp(state, tx, {0, 0});
    auto asks = sent_of<commands::cmd::DetectArrangementClipWarpMarkers>();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_FLOAT_EQ(asks[0].sensitivity, 0.5f);
    // Called before an answer exists, as happens in frames while the engine is still working. It
    // must keep the receiver, or the answer would be lost.
    apply_auto_warp_answer(state, tracks, 120, tx);
    EXPECT_TRUE(state.auto_warp_rx) << "nothing yet: the receiver waits";
    ASSERT_TRUE(asks[0].reply && *asks[0].reply);
    asks[0].reply->send({{100, 0.5}, {2000, 1.5}});
    apply_auto_warp_answer(state, tracks, 120, tx);
    EXPECT_FALSE(state.auto_warp_rx);
    // The answer replaces the list: the marker set at the start is gone and not merged with the
    // two new ones.
    ASSERT_EQ(clips()[0].warp_markers.size(), 2u);
    EXPECT_EQ(clips()[0].warp_markers[1].source_sample, 2000u);

    // Linked to a slot that has markers: an empty answer clears the clip's, the sync brings the
    // slot's back.
    tracks[0].slots.resize(1);
    tracks[0].slots[0].clip.sampler.warp_markers = {{7, 0.25}};
    // This index links the clip to the track's slot 0. From here on an answer for the clip is also
    // written to the slot and sent to the engine.
    clips()[0].source_clip_index = 0;
    request_auto_warp(state, tx, {0, 0});
    auto second = sent_of<commands::cmd::DetectArrangementClipWarpMarkers>();
    second[0].reply->send({});
    apply_auto_warp_answer(state, tracks, 120, tx);
    EXPECT_TRUE(clips()[0].warp_markers.empty());
    EXPECT_TRUE(tracks[0].slots[0].clip.sampler.warp_markers.empty()) << "the slot takes the answer too";
    EXPECT_EQ(sent_of<commands::cmd::SetClipSampler>().size(), 1u);
    // The answer has emptied the slot as well, so its marker is put back by hand. The sync then
    // copies from the slot to the linked clip.
    tracks[0].slots[0].clip.sampler.warp_markers = {{7, 0.25}};
    sync_linked_warp_markers(tracks, tx);
    ASSERT_EQ(clips()[0].warp_markers.size(), 1u);
    EXPECT_EQ(clips()[0].warp_markers[0].source_sample, 7u);
}

TEST_F(ClipMenu, ACurveOnAFadelessClipGivesDefaultFades) {
    struct Case {
        std::uint64_t length, fade;
    };
    // The fades fit the lesser of 12000 samples and a quarter of the clip: 100000 / 4 = 25000 is
    // held at 12000, 20000 gives 5000, and 3 gives 0 in whole numbers. Even the clip with no room
    // for a fade takes the curve, with one record and one command.
    for (const Case c : {Case{100000, 12000}, Case{20000, 5000}, Case{3, 0}}) {
        clips().clear();
        // The history is emptied so that each case can expect a count of one.
        history.clear();
        put(0, 0, c.length);
        choose_fade_curve(state, tracks, tx, {0, 0}, false, model::FadeCurve::Linear, model::FadeCurve::SCurve);
        EXPECT_EQ(clips()[0].fade_in_samples, c.fade) << c.length;
        EXPECT_EQ(clips()[0].fade_out_samples, c.fade);
        EXPECT_EQ(clips()[0].fade_curve, model::FadeCurve::SCurve);
        EXPECT_EQ(history.undo_count(), 1u);
        EXPECT_EQ(sent_of<commands::cmd::SetArrangementClipFades>().size(), 1u);
    }
    // The curve already set on a clip with fades changes nothing: neither sent nor recorded.
    choose_fade_curve(state, tracks, tx, {0, 0}, true, model::FadeCurve::SCurve, model::FadeCurve::SCurve);
    // The count of 1 is left from the last round of the loop.
    EXPECT_EQ(history.undo_count(), 1u);
    EXPECT_EQ(sent_of<commands::cmd::SetArrangementClipFades>().size(), 0u);
}

TEST_F(ClipMenu, DuplicateToNewTakeNamesTheTakeByItsNumberAndCanBeUndone) {
    auto& c = put(0, 0, kBar, "Bass");
    c.takes = {clip_at(0, kBar, "one"), clip_at(0, kBar, "two")};
    // The existing takes, nested ones included, are there to show that the new take is made
    // without takes of its own. Otherwise every further take would carry copies of the earlier
    // ones.
    c.takes[0].takes = {clip_at(0, 1, "nested")};
    put(0, kBar, kBar, "Lead");
    state.selected_clips = {{0, 0}, {0, 1}, {3, 0}};
    duplicate_to_new_take(state, tracks, tx);
    ASSERT_EQ(clips()[0].takes.size(), 3u);
    // The number is the count of takes plus one: two exist, so this is Take 3, while the clip
    // without takes begins at Take 1.
    EXPECT_EQ(clips()[0].takes[2].name, "Bass (Take 3)");
    EXPECT_TRUE(clips()[0].takes[2].takes.empty());
    EXPECT_EQ(clips()[1].takes.at(0).name, "Lead (Take 1)");
    EXPECT_TRUE(clips()[0].show_takes);
    // Both clips share one step, and the reference to the missing track 3 is passed over.
    ASSERT_EQ(history.undo_count(), 1u);
    undo(state);
    EXPECT_EQ(clips()[0].takes.size(), 2u);
    EXPECT_TRUE(clips()[1].takes.empty());
}

TEST_F(ClipMenu, TheClipAutomationTargetsShowOneLaneAtATime) {
    put(0, 0, kBar);
    choose_clip_automation(tracks, {0, 0}, 0);
    ASSERT_EQ(clips()[0].automation_lanes.size(), 1u);
    EXPECT_EQ(clips()[0].automation_lanes[0].param_name, "Volume");
    EXPECT_TRUE(clips()[0].automation_lanes[0].visible);
    choose_clip_automation(tracks, {0, 0}, 0);
    // The lane is hidden and not removed, so its points would survive being switched off.
    EXPECT_FALSE(clips()[0].automation_lanes[0].visible) << "the shown target again hides every lane";
    choose_clip_automation(tracks, {0, 0}, 1);
    // Another target adds its own lane behind the first, which stays in the list but hidden.
    ASSERT_EQ(clips()[0].automation_lanes.size(), 2u);
    EXPECT_FALSE(clips()[0].automation_lanes[0].visible);
    EXPECT_TRUE(clips()[0].automation_lanes[1].visible);
}

TEST_F(ClipMenu, TheOriginalTempoFieldAsksForOneStretchAndANewerRequestReplacesIt) {
    auto& c = put(0, 0, kBar);
    c.source_id = 4;
    c.stretch = true;
    request_time_stretch(state, tracks, tx, {0, 0});
    // A second request for the same clip replaces the first one still pending. Its receiver is
    // dropped with it, so a late answer to the older request has nowhere to arrive.
    request_time_stretch(state, tracks, tx, {0, 0});
    auto asks = sent_of<commands::cmd::StretchArrangementClip>();
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(state.stretch_pending.size(), 1u);
    EXPECT_TRUE(asks[0].reply->receiver_gone()) << "nobody waits for the older rendering";
    asks[1].reply->send({0, 0, 99});
    // Takes the finished rendering into the clip and ends the wait, which leaves the pending list
    // empty.
    take_time_stretch_answers(state, tracks);
    EXPECT_EQ(clips()[0].rendered_asset, 99u);
    EXPECT_TRUE(state.stretch_pending.empty());
}

// A drag of the clip's gain in its menu, and its "Remove All Automation", are steps of the history
// that reach the engine each way.
TEST_F(ClipMenu, TheGainDragAndRemovingTheAutomationAreUndoneInOneStepEach) {
    put(0, 0, kBar);
    clips()[0].automation_lanes.resize(1);
    clips()[0].automation_lanes[0].points.push_back({0.5, 0.25f});
    // A copy and not a reference, since the clip is changed below and the undone lanes are
    // compared with this state.
    const auto original = clips()[0];
    right_click_at(ImVec2(180 + 25, 120));
    const ImVec2 gain = centre_of("clip_gain");
    drag(gain, ImVec2(gain.x + 60, gain.y), 6);
    ASSERT_GT(clips()[0].gain, 1.0f);
    EXPECT_EQ(history.undo_count(), 1u) << "the drag is one step, not one per frame";
    const float dragged = clips()[0].gain;

    remove_clip_automation(state, tracks, tx, {0, 0});
    EXPECT_TRUE(clips()[0].automation_lanes.empty());
    auto replaced = sent_of<commands::cmd::ReplaceArrangementClip>();
    ASSERT_FALSE(replaced.empty()) << "the engine went on playing the automation";
    EXPECT_TRUE(replaced.back().clip->automation_lanes.empty());

    // The steps come back in reverse order: the automation first, then the gain. The redo at the
    // end therefore brings back the gain and not the removal.
    ASSERT_TRUE(undo(state));
    EXPECT_EQ(clips()[0].automation_lanes, original.automation_lanes);
    ASSERT_TRUE(undo(state));
    EXPECT_EQ(clips()[0].gain, 1.0f);
    auto gains = sent_of<commands::cmd::SetArrangementClipGain>();
    ASSERT_FALSE(gains.empty());
    // The last command counts, because the engine keeps the value it heard last.
    EXPECT_EQ(gains.back().gain, 1.0f);
    ASSERT_TRUE(redo(state));
    EXPECT_EQ(clips()[0].gain, dragged);
}

TEST_F(ClipMenu, TheDuplicateWindowShowsBarsKeepsItsCountInRangeAndConfirmsWithEnter) {
    // Two copies and the original of 3 beats each make 9 beats, or 2.25 bars of 4, shown as 2. In
    // the next line four times 4 beats make exactly 4 bars.
    EXPECT_EQ(duplicate_summary(2, 3, 4), "\u2192 original + 2 copies = 2 bars total");
    EXPECT_EQ(duplicate_summary(3, 4, 4), "\u2192 original + 3 copies = 4 bars total");
    put(0, 0, 3 * kBeat);
    state.selected_clips = {{0, 0}};
    open_duplicate_window(state, tracks);
    ASSERT_TRUE(state.duplicate_request);
    // The clip is 3 beats long, and the distance is rounded up to a whole bar of 4, which leaves a
    // beat of silence between copies.
    EXPECT_EQ(state.duplicate_request->span_samples, kBar);
    EXPECT_EQ(state.duplicate_request->copies, 7u);
    // Set past the limit directly, as typing into the field could do. Drawing the window brings
    // the count back to 999 before it can be used.
    state.duplicate_request->copies = 5000;
    frame();
    ASSERT_TRUE(state.duplicate_request) << "the window stays open";
    EXPECT_EQ(state.duplicate_request->copies, 999u);
    state.duplicate_request->copies = 2;
    ui.key(SDLK_RETURN);
    frame();
    EXPECT_FALSE(state.duplicate_request);
    ASSERT_EQ(clips().size(), 3u);
    // The copies start one and two spans after the original. They are selected without it, and a
    // single undo removes them both.
    EXPECT_EQ(clips()[1].start_time.samples, kBar);
    EXPECT_EQ(clips()[2].start_time.samples, 2 * kBar);
    EXPECT_EQ(state.selected_clips, (std::vector<view_state::ClipRef>{{0, 1}, {0, 2}}));
    ASSERT_EQ(history.undo_count(), 1u);
    undo(state);
    EXPECT_EQ(clips().size(), 1u);
}

}  // namespace
}  // namespace plix::arrangement::test
