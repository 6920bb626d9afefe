// The timeline's entries in the window's one history: its limit, redo after undo, and that what
// undo puts back reaches the engine in the view's order.

#include "view_fixture.hpp"

#include "arrangement/arrangement_undo.hpp"
#include "arrangement/clip_menu.hpp"

#include <functional>
#include <string>
#include <vector>

namespace plix::arrangement::test {
namespace {

class ArrangementUndo : public ViewFixture {
protected:
    void SetUp() override {
        add("a");
        add("b");
        engine.tracks.resize(2);
    }
    void to_engine() {
        for (auto& c : sent()) engine.apply(c);
    }
    std::vector<model::ArrangementClip>& clips(std::size_t t = 0) { return tracks[t].data.arrangement.clips; }
    EngineClips engine;
};

TEST_F(ArrangementUndo, KeepsTheNewest200EntriesAndANewEditEmptiesRedo) {
    clips() = {clip_at(0, 100)};
    for (std::uint64_t i = 0; i < 201; ++i) {
        clips()[0].start_time.samples = i + 1;
        push_arrangement_undo(state, view_state::undo_entry::ClipsMoved{{{0, 0, i, i + 1}}});
    }
    ASSERT_EQ(history.undo_count(), 200u);
    EXPECT_EQ(starts(undo_stack().front(), tracks[0].id, true), (std::vector<std::uint64_t>{1}))
        << "the first edit can no longer be undone";
    clips() = {clip_at(0, 100)};
    EXPECT_TRUE(undo(state));
    EXPECT_EQ(history.redo_count(), 1u);
    push_arrangement_undo(state, view_state::undo_entry::ClipsMoved{});
    EXPECT_EQ(history.redo_count(), 0u);
    history.clear();
    EXPECT_FALSE(undo(state));
    EXPECT_FALSE(redo(state));
}

TEST_F(ArrangementUndo, RedoAfterUndoAfterRedoReturnsToTheSameState) {
    // Each kind that changes clips, recorded as the edit left them.
    clips() = {clip_at(0, 1000, "x"), clip_at(2000, 1000, "y")};
    engine.tracks[0] = clips();
    const auto before = clips();
    // A range clear of [500, 2500) and an added clip.
    auto after = clips();
    model::TrackArrangement::clear_range(after, 500, 2500, 48000, 120);
    clips() = after;
    push_arrangement_undo(state, view_state::undo_entry::RangeCleared{{{0, before, after}}});
    clips().push_back(clip_at(5000, 10, "added"));
    push_arrangement_undo(state, view_state::undo_entry::ClipAdded{0, clips().size() - 1, clips().back()});
    clips()[0].fade_in_samples = 50;
    push_arrangement_undo(state, view_state::undo_entry::FadeTimes{0, 0, 0, 0, 50, 0});
    const auto edited = clips();
    for (int round = 0; round < 2; ++round) {
        while (undo(state)) {}
        EXPECT_EQ(clips(), before);
        while (redo(state)) {}
        EXPECT_EQ(clips(), edited) << "redo applies every change again";
    }
    to_engine();
    EXPECT_EQ(engine.tracks[0], clips());
}

TEST_F(ArrangementUndo, FadeTimesReachTheEngine) {
    clips() = {clip_at(0, 1000)};
    clips()[0].fade_out_samples = 70;
    push_arrangement_undo(state, view_state::undo_entry::FadeTimes{0, 0, 0, 0, 0, 70});
    engine.tracks[0] = clips();
    undo(state);
    to_engine();
    EXPECT_EQ(clips()[0].fade_out_samples, 0u);
    EXPECT_EQ(engine.tracks[0], clips());
}

TEST_F(ArrangementUndo, UndoOfASplitRestoresTheClipWhole) {
    auto whole = clip_at(0, 96000, "verse");
    whole.fade_in_samples = 100;
    whole.fade_out_samples = 200;
    whole.takes = {clip_at(0, 96000, "take")};
    clips() = {clip_at(500000, 10, "other"), whole};
    engine.tracks[0] = clips();
    auto right = clips()[1].split_at(48000, 48000, 120);
    ASSERT_TRUE(right);
    clips().push_back(*right);
    engine.tracks[0] = clips();
    push_arrangement_undo(state, view_state::undo_entry::Split{whole, 0, 1, 2, 48000});
    undo(state);
    ASSERT_EQ(clips().size(), 2u);
    EXPECT_EQ(clips()[1], whole);
    to_engine();
    EXPECT_EQ(engine.tracks[0], clips());
    redo(state);
    ASSERT_EQ(clips().size(), 3u);
    EXPECT_EQ(clips()[1].length.samples, 48000u);
}

TEST_F(ArrangementUndo, AfterUndoOfADeletionTheEngineListEqualsTheView) {
    clips() = {clip_at(0, 10, "0"), clip_at(100, 10, "1"), clip_at(200, 10, "2"), clip_at(300, 10, "3")};
    engine.tracks[0] = clips();
    const auto full = clips();
    view_state::undo_entry::ClipsDeleted del{{{0, 3, full[3]}, {0, 1, full[1]}}};
    clips() = {full[0], full[2]};
    engine.tracks[0] = clips();
    push_arrangement_undo(state, del);
    undo(state);
    EXPECT_EQ(clips(), full) << "the clips return to their places in the list";
    to_engine();
    EXPECT_EQ(engine.tracks[0], clips());
    redo(state);
    to_engine();
    EXPECT_EQ(clips(), (std::vector<model::ArrangementClip>{full[0], full[2]}));
    EXPECT_EQ(engine.tracks[0], clips());
}

TEST_F(ArrangementUndo, EntriesWhoseClipsAreGoneStillChangeStacks) {
    push_arrangement_undo(state, view_state::undo_entry::ClipBounds{5, 9, 1, 2, 3, 4, 5, 6});
    push_arrangement_undo(state, view_state::undo_entry::LaneRemoved{model::AutomationLane{}, 0, 7});
    EXPECT_TRUE(undo(state));
    EXPECT_EQ(tracks[0].data.automation.lanes.size(), 1u) << "a lane past the end is appended";
    EXPECT_TRUE(undo(state));
    EXPECT_EQ(history.redo_count(), 2u);
}

// A lane edit sends that lane alone; an effect's lane that goes is taken out of the engine and
// its effect's value put back to the lane's resting value, and comes back whole.
TEST_F(ArrangementUndo, ALaneEditSendsItsLaneAndAnEffectLaneThatGoesPutsItsValueBack) {
    model::FxSlotData reverb;
    reverb.fx_type = "Reverb";
    reverb.values = {0.1f, 0.2f, 0.3f};
    tracks[0].data.fx_slots = {reverb};
    model::AutomationLane volume;
    volume.segments = {model::AutomSegment{}};
    model::AutomationLane wet;
    wet.target = model::autom_target::FxParam{0, 1};
    wet.default_value = 0.5f;
    auto& lanes = tracks[0].data.automation.lanes;
    lanes = {volume, wet};
    const auto heard = [&] {
        std::vector<std::string> out;
        for (auto& c : sent()) {
            if (auto* l = c.get_if<commands::cmd::SetTrackAutomationLane>())
                out.push_back(std::holds_alternative<model::autom_target::FxParam>(l->target) ? "wet lane" : "volume lane");
            else if (c.get_if<commands::cmd::RemoveTrackAutomationLane>()) out.push_back("lane out");
            else if (auto* p = c.get_if<commands::cmd::SetTrackEffectParam>())
                out.push_back("value " + std::to_string(p->param) + "=" + std::to_string(p->value));
        }
        return out;
    };

    const auto drawn = lanes;
    lanes[1].segments.push_back(model::AutomSegment{});
    push_arrangement_undo(state, view_state::undo_entry::SegmentsChanged{{}, lanes[1].segments, 0, 1});
    const auto edited = lanes;
    ASSERT_TRUE(undo(state));
    EXPECT_EQ(lanes, drawn);
    EXPECT_EQ(heard(), std::vector<std::string>{"wet lane"}) << "the volume lane did not change";
    ASSERT_TRUE(redo(state));
    EXPECT_EQ(lanes, edited);
    EXPECT_EQ(heard(), std::vector<std::string>{"wet lane"});

    const model::AutomationLane gone = lanes[1];
    lanes.erase(lanes.begin() + 1);
    push_arrangement_undo(state, view_state::undo_entry::LaneRemoved{gone, 0, 1});
    ASSERT_TRUE(undo(state));
    EXPECT_EQ(lanes, edited);
    EXPECT_EQ(heard(), std::vector<std::string>{"wet lane"});
    ASSERT_TRUE(redo(state));
    ASSERT_EQ(lanes.size(), 1u);
    EXPECT_EQ(heard(), (std::vector<std::string>{"lane out", "value 1=" + std::to_string(0.5f)}));
}

// The session clip a timeline clip was made from shares its warp markers: a marker moved on the
// timeline goes back and comes again in both, and the engine's list follows the view's.
TEST_F(ArrangementUndo, AMovedWarpMarkerComesBackInTheSessionClipItWasMadeFrom) {
    tracks[0].slots.resize(4);
    auto warped = clip_at(0, 96000);
    warped.source_clip_index = 3;
    warped.warp_markers = {{0, 0.0}, {24000, 1.0}};
    clips() = {warped};
    engine.tracks[0] = clips();
    auto& shared = tracks[0].slots[3].clip.sampler.warp_markers;
    clips()[0].warp_markers[1].timeline_beat = 1.5;
    shared = clips()[0].warp_markers;
    push_arrangement_undo(state, view_state::undo_entry::WarpMarkerMoved{0, 0, 1, 1.0, 1.5});
    ASSERT_TRUE(undo(state));
    EXPECT_EQ(clips()[0].warp_markers, warped.warp_markers);
    EXPECT_EQ(shared, warped.warp_markers);
    to_engine();
    EXPECT_EQ(engine.tracks[0], clips());
    ASSERT_TRUE(redo(state));
    EXPECT_DOUBLE_EQ(clips()[0].warp_markers[1].timeline_beat, 1.5);
    EXPECT_EQ(shared, clips()[0].warp_markers);
    to_engine();
    EXPECT_EQ(engine.tracks[0], clips());
}

// A track that comes or goes outside the history (as a load or another window's edit makes it)
// moves the tracks below it; an edit recorded before still reaches its own track, and the engine
// hears of it at the track's place now.
TEST_F(ArrangementUndo, AnEditFindsItsTrackAfterATrackAboveItCameOrWent) {
    struct Case {
        const char* what;
        std::function<void(std::vector<project::TrackState>&)> change;
        std::size_t b_now;
    };
    const std::vector<Case> cases = {
        {"a track above went", [](std::vector<project::TrackState>& t) { t.erase(t.begin()); }, 0},
        {"a track came above", [](std::vector<project::TrackState>& t) { t.insert(t.begin(), track("new")); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tracks = {track("a"), track("b")};
        history.clear();
        clips(0) = {clip_at(0, 10, "on a")};
        clips(1) = {clip_at(100, 10, "on b")};
        const Uuid b = tracks[1].id;
        clips(1)[0].start_time.samples = 400;
        push_arrangement_undo(state, view_state::undo_entry::ClipsMoved{{{1, 0, 100, 400}}});
        c.change(tracks);
        (void)sent();
        ASSERT_EQ(tracks[c.b_now].id, b);

        ASSERT_TRUE(undo(state));
        EXPECT_EQ(clips(c.b_now)[0].start_time.samples, 100u);
        for (const auto& t : tracks)
            if (t.id != b) EXPECT_EQ(t.data.arrangement.clips.size(), t.data.name == "a" ? 1u : 0u) << "other tracks are left alone";
        // The engine hears the clip's place on the track where it is now.
        auto moves = sent_of<commands::cmd::SetArrangementClipStart>();
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].track, c.b_now);
        EXPECT_EQ(moves[0].start_sample, clips(c.b_now)[0].start_time.samples);

        ASSERT_TRUE(redo(state));
        EXPECT_EQ(clips(c.b_now)[0].start_time.samples, 400u);
        moves = sent_of<commands::cmd::SetArrangementClipStart>();
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].track, c.b_now);
        EXPECT_EQ(moves[0].start_sample, clips(c.b_now)[0].start_time.samples);
    }
}

// A clip dragged onto another track changes two tracks: one undo takes both back and one redo
// makes both again, found by identity after the track above them went.
TEST_F(ArrangementUndo, AnEditOfTwoTracksIsOneStepEachWay) {
    tracks.push_back(track("c"));
    clips(1) = {clip_at(0, 10, "stays"), clip_at(100, 10, "moved")};
    const auto b_before = clips(1);
    auto landed = clips(1)[1];
    landed.start_time.samples = 300;
    clips(1).erase(clips(1).begin() + 1);
    clips(2).push_back(landed);
    const auto b_after = clips(1), c_after = clips(2);
    push_arrangement_undo(state, view_state::undo_entry::ClipMovedToTrack{1, 1, 2, 0, 100, landed});
    ASSERT_EQ(history.undo_count(), 1u);
    tracks.erase(tracks.begin());
    (void)sent();

    ASSERT_TRUE(undo(state));
    EXPECT_EQ(history.undo_count(), 0u);
    EXPECT_EQ(history.redo_count(), 1u);
    EXPECT_EQ(clips(0), b_before) << "the clip is back at its place and its start";
    EXPECT_TRUE(clips(1).empty());
    engine.tracks = {b_after, c_after};
    to_engine();
    EXPECT_EQ(engine.tracks, (std::vector<std::vector<model::ArrangementClip>>{clips(0), clips(1)}));

    ASSERT_TRUE(redo(state));
    EXPECT_EQ(history.undo_count(), 1u);
    EXPECT_EQ(clips(0), b_after);
    EXPECT_EQ(clips(1), c_after);
    to_engine();
    EXPECT_EQ(engine.tracks, (std::vector<std::vector<model::ArrangementClip>>{clips(0), clips(1)}));
}

// A step puts a track's whole clip and lane lists back, so what the user did after it must either
// be a step of its own (a clip's mute, its warp mode) or be kept as it stands (a lane's shown,
// armed and folded flags): taking back a move must not unmute the clip muted after it, nor disarm
// the lane armed after its drawing.
TEST_F(ArrangementUndo, WhatTheUserDidAfterAStepIsNotTakenBackWithIt) {
    clips() = {clip_at(0, 1000, "x")};
    engine.tracks[0] = clips();
    clips()[0].start_time.samples = 500;
    push_arrangement_undo(state, view_state::undo_entry::ClipsMoved{{{0, 0, 0, 500}}});
    state.selected_clips = {{0, 0}};
    toggle_mute_selection(state, tracks, tx);
    ASSERT_TRUE(choose_warp_mode(state, tracks, tx, {0, 0}, model::WarpMode::Complex));
    to_engine();

    ASSERT_TRUE(undo(state));
    EXPECT_EQ(clips()[0].warp_mode, model::WarpMode::Repitch);
    EXPECT_TRUE(clips()[0].muted) << "the warp mode's step took the mute back with it";
    ASSERT_TRUE(undo(state));
    EXPECT_FALSE(clips()[0].muted);
    EXPECT_EQ(clips()[0].start_time.samples, 500u) << "the mute's step took the move back with it";
    ASSERT_TRUE(undo(state));
    EXPECT_EQ(clips()[0].start_time.samples, 0u);
    to_engine();
    EXPECT_EQ(engine.tracks[0], clips());

    auto& lanes = tracks[0].data.automation.lanes;
    lanes = {model::AutomationLane{}};
    lanes[0].segments.push_back(model::AutomSegment{});
    push_arrangement_undo(state, view_state::undo_entry::SegmentsChanged{{}, lanes[0].segments, 0, 0});
    lanes[0].armed = true;
    lanes[0].collapsed = true;
    ASSERT_TRUE(undo(state));
    EXPECT_TRUE(lanes[0].segments.empty());
    EXPECT_TRUE(lanes[0].armed);
    EXPECT_TRUE(lanes[0].collapsed);
    ASSERT_TRUE(redo(state));
    EXPECT_EQ(lanes[0].segments.size(), 1u);
    EXPECT_TRUE(lanes[0].armed);
}

// What came after a step and is no step of its own (a gain dragged before the drag was a step, an
// automation point drawn, a rendering the engine sent back) stays as it is when the step is taken
// back or made again: a step gives back only the fields and clips it changed.
TEST_F(ArrangementUndo, AStepGivesBackOnlyWhatItChangedOfTheClips) {
    const auto later = [](model::ArrangementClip& c) {
        c.gain = 2.0f;
        c.automation_lanes.resize(1);
        c.automation_lanes[0].points.push_back({0.5, 0.25f});
    };
    const struct {
        const char* edit;
        std::function<void()> make;
        std::uint64_t changed_later;  // index of the clip changed afterwards, as the step left the list
    } cases[] = {
        {"a move of the first clip",
         [this] {
             clips()[0].start_time.samples = 500;
             push_arrangement_undo(state, view_state::undo_entry::ClipsMoved{{{0, 0, 0, 500}}});
         },
         0},
        {"a move of the first clip, the second changed after it",
         [this] {
             clips()[0].start_time.samples = 500;
             push_arrangement_undo(state, view_state::undo_entry::ClipsMoved{{{0, 0, 0, 500}}});
         },
         1},
        {"a delete of the first clip",
         [this] {
             const auto gone = clips()[0];
             clips().erase(clips().begin());
             push_arrangement_undo(state, view_state::undo_entry::ClipsDeleted{{{0, 0, gone}}});
         },
         0},
        {"an added clip",
         [this] {
             clips().insert(clips().begin(), clip_at(9000, 10, "new"));
             push_arrangement_undo(state, view_state::undo_entry::ClipsAdded{{{0, 0, clips()[0]}}});
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        history.clear();
        clips() = {clip_at(0, 1000, "x"), clip_at(2000, 1000, "y")};
        engine.tracks[0] = clips();
        const auto before = clips();
        c.make();
        const std::string name = clips()[c.changed_later].name;
        later(clips()[c.changed_later]);
        clips()[c.changed_later].rendered_asset = 7;
        const auto with_later = [&](std::vector<model::ArrangementClip> list) {
            for (auto& clip : list)
                if (clip.name == name) later(clip), clip.rendered_asset = 7;
            return list;
        };
        const auto edited = clips();
        // The engine heard the edit and what came after it as the panels tell it.
        (void)sent();
        engine.tracks[0] = edited;

        ASSERT_TRUE(undo(state));
        EXPECT_EQ(clips(), with_later(before)) << "the step took back what came after it";
        ASSERT_TRUE(redo(state));
        EXPECT_EQ(clips(), edited);
        to_engine();
        EXPECT_EQ(engine.tracks[0], clips());
    }

    // A stretch turned off takes the engine's rendering of it along, even though it came later.
    history.clear();
    clips() = {clip_at(0, 1000, "x")};
    clips()[0].source_id = 3;
    auto unstretched = clips()[0];
    clips()[0].stretch = true;
    // The stretch's step, as the clip menu's edit records it.
    edits.push(document::action::RecordChange{tracks[0].id, {.timeline_clips = std::vector{unstretched}}, {.timeline_clips = clips()}});
    clips()[0].rendered_asset = 9;
    ASSERT_TRUE(undo(state));
    EXPECT_FALSE(clips()[0].stretch);
    EXPECT_EQ(clips()[0].rendered_asset, std::nullopt) << "the unstretched clip plays the stretched audio";
}

}  // namespace
}  // namespace plix::arrangement::test
