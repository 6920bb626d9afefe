// Editing clips on the timeline with the Pointer tool: the zones under the pointer, selection,
// moves, copies, trims and fades with one undo entry per gesture, warp markers and the points of
// a clip's own automation lane.

#include "view_fixture.hpp"

#include "arrangement/arrangement_undo.hpp"
#include "arrangement/clip_edits.hpp"
#include "arrangement/clip_zones.hpp"
#include "frame_io/drawn_cursor.hpp"
#include "ui/context.hpp"

namespace plix::arrangement::test {
namespace {

// 120 BPM at 48 kHz, 50 points per beat: one beat is 24,000 samples and 50 points. Track 0's row
// runs from y 78 to 158, its clips from y 80 to 156; track 1's from 158 to 238.
constexpr std::uint64_t kBeat = 24000;
// Beat 0 lies at this x as long as the view isn't scrolled.
constexpr float kLanesX = 180;
// Holds only at 50 points per beat and without scrolling: beat 4 gives 380. Tests that change the
// zoom or the scroll position write their x values out instead.
float x_of(double beat) { return kLanesX + static_cast<float>(beat) * 50; }

// Gives each test two empty tracks and helpers that speak in beats. Clips are put straight into
// the document, so setting them up leaves no undo record and sends no command.
class ArrangementEdit : public ViewFixture {
protected:
    void SetUp() override {
        add("a");
        add("b");
    }
    std::vector<model::ArrangementClip>& clips(std::size_t t = 0) { return tracks[t].data.arrangement.clips; }
    // The returned reference points into the track's vector, so a further put on the same track
    // may invalidate it. Tests with several clips go through clips() and an index.
    model::ArrangementClip& put(std::size_t t, double beat, double beats, std::string name = "c") {
        clips(t).push_back(clip_at(static_cast<std::uint64_t>(beat * kBeat), static_cast<std::uint64_t>(beats * kBeat), name));
        return clips(t).back();
    }
    // The modifiers stay held until they are set again, so a test that goes on to plain gestures
    // has to clear them itself.
    void modifiers(frame_io::Modifiers m) { ui.window().input.modifiers = m; }
    view_state::ClipHit hover_at(ImVec2 p) {
        ui.move_pointer(p);
        // The hit is written while a frame is drawn, so the pointer needs frames at its new place
        // before the result is read.
        frames(2);
        return state.hover_hit;
    }
};

// Zones overlap, so their order decides: a point in the top left corner is also within the left
// edge's reach, yet it must count as the fade corner.
TEST(ArrangementEditZones, TheFirstMatchingZoneWins) {
    // A clip from x 100 to 300 and y 50 to 130, fades of 40 points at both ends.
    const ClipRect r{100, 300, 50, 130};
    ClipZoneFacts fades;
    // With fades of 40 points the handles lie at x 140 and 260. The case at 262 shows that a
    // handle is caught from a little way off.
    fades.fade_in_px = 40;
    fades.fade_out_px = 40;
    ClipZoneFacts plain;
    ClipZoneFacts lanes;
    lanes.has_visible_lane = true;
    // The toggle's box is 2 to 14 points in from the right edge and at the top of the clip, the
    // place where a later test clicks to show the takes.
    lanes.takes_toggle = std::make_pair(ImVec2(286, 52), ImVec2(298, 64));
    struct Case {
        const ClipZoneFacts* facts;
        ImVec2 p;
        // Empty means the point is outside the clip, as with x 99, one point left of the edge.
        std::optional<view_state::ClipHitKind> zone;
    };
    const Case cases[] = {
        {&plain, {104, 54}, view_state::ClipHitKind::FadeInCorner},   // top 8 points, within 8 of the left edge
        {&plain, {109, 54}, view_state::ClipHitKind::Body},           // 9 in: neither corner nor edge
        {&plain, {104, 100}, view_state::ClipHitKind::LeftEdge},
        {&plain, {296, 100}, view_state::ClipHitKind::RightEdge},
        {&plain, {296, 54}, view_state::ClipHitKind::FadeOutCorner},
        {&plain, {140, 60}, view_state::ClipHitKind::Body},           // no fades: no handles
        {&fades, {140, 60}, view_state::ClipHitKind::FadeInHandle},
        {&fades, {140, 100}, view_state::ClipHitKind::Body},          // handles live in the upper half
        {&fades, {262, 60}, view_state::ClipHitKind::FadeOutHandle},
        {&lanes, {290, 58}, view_state::ClipHitKind::TakesToggle},
        {&lanes, {200, 60}, view_state::ClipHitKind::Body},           // the header strip is not the band
        {&lanes, {200, 100}, view_state::ClipHitKind::AutomationBand},
        {&plain, {99, 100}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(clip_zone(r, *c.facts, c.p), c.zone) << c.p.x << "," << c.p.y;
}

// Over a clip's body the pointer tool shows the open hand, the copy arrow while a copy modifier is
// held, and the range tool the crosshair; the edges keep the resize cursor. Over an empty lane the
// drawing and cutting tools show the crosshair.
TEST_F(ArrangementEdit, AClipShowsTheCursorOfItsToolAndZone) {
    using frame_io::DrawnCursor;
    // The clip covers x 180 to 380, so beat 2 is well inside its body, x 182 is in the left-edge
    // zone and beat 8 is empty lane.
    put(0, 0, 4);
    struct Case {
        const char* what;
        view_state::ArrangementTool tool;
        bool alt;
        float x;
        DrawnCursor cursor;
    };
    const Case cases[] = {
        {"pointer over the body", view_state::ArrangementTool::Pointer, false, x_of(2), DrawnCursor::Grab},
        {"pointer with Alt", view_state::ArrangementTool::Pointer, true, x_of(2), DrawnCursor::Copy},
        {"pointer over the left edge", view_state::ArrangementTool::Pointer, false, x_of(0) + 2, DrawnCursor::None},
        {"pencil over the body", view_state::ArrangementTool::Pencil, false, x_of(2), DrawnCursor::Grab},
        {"range over the body", view_state::ArrangementTool::Range, false, x_of(2), DrawnCursor::Crosshair},
        {"pencil over an empty lane", view_state::ArrangementTool::Pencil, false, x_of(8), DrawnCursor::Crosshair},
        {"scissors over an empty lane", view_state::ArrangementTool::Scissors, false, x_of(8), DrawnCursor::Crosshair},
        {"pointer over an empty lane", view_state::ArrangementTool::Pointer, false, x_of(8), DrawnCursor::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.current_tool = c.tool;
        frame_io::Modifiers m;
        m.alt = c.alt;
        modifiers(m);
        (void)hover_at(ImVec2(c.x, 120));
        // This asks only for cursors the program draws itself. None over the edge therefore
        // doesn't contradict the resize cursor shown there.
        EXPECT_EQ(frame_io::drawn_cursor_asked(), c.cursor);
    }
    modifiers({});
}

TEST_F(ArrangementEdit, AWarpMarkerOverTheRightEdgeStaysAWarpMarkerHit) {
    auto& c = put(0, 0, 4);
    c.source_id = 1;
    // Beat 3.9 is x 375, only 5 points from the clip's right edge at 380, so both zones claim that
    // column.
    c.warp_markers = {{0, 1.0}, {kBeat * 4 - 10, 3.9}};  // the second handle sits in the right-edge zone
    const auto hit = hover_at(ImVec2(x_of(3.9), 148));
    EXPECT_EQ(hit.kind, view_state::ClipHitKind::WarpMarker);
    EXPECT_EQ(hit.sub, 1u);
    // At the same x but higher up, away from the marker handles near the clip's bottom, the edge
    // wins again.
    EXPECT_EQ(hover_at(ImVec2(x_of(3.9), 120)).kind, view_state::ClipHitKind::RightEdge);
    tracks[0].data.collapsed = true;
    EXPECT_FALSE(hover_at(ImVec2(x_of(1), 90)).kind) << "a collapsed track records no hover";
}

// A ClipRef is a track index followed by a clip index. Shift adds just the clicked clip, even on
// another track, and doesn't fill in a range between the two.
TEST_F(ArrangementEdit, ClicksSelectWithShiftAndCtrl) {
    put(0, 0, 2);
    put(0, 4, 2);
    put(1, 0, 2);
    const ImVec2 c0(x_of(1), 120), c1(x_of(5), 120), c2(x_of(1), 200);
    click_at(c0);
    modifiers({.shift = true});
    click_at(c1);
    click_at(c2);
    EXPECT_EQ(state.selected_clips, (std::vector<view_state::ClipRef>{{0, 0}, {0, 1}, {1, 0}}));
    modifiers({.ctrl = true});
    click_at(c1);
    EXPECT_EQ(state.selected_clips, (std::vector<view_state::ClipRef>{{0, 0}, {1, 0}})) << "Ctrl takes a selected clip out";
    click_at(ImVec2(x_of(10), 120));
    EXPECT_EQ(state.selected_clips.size(), 2u) << "empty space with Ctrl keeps the selection";
    modifiers({});
    click_at(c2);
    EXPECT_EQ(state.selected_clips, (std::vector<view_state::ClipRef>{{1, 0}})) << "a plain click selects the clip alone";
    // The same click on empty space that kept the selection under Ctrl clears it without a
    // modifier.
    click_at(ImVec2(x_of(10), 120));
    EXPECT_TRUE(state.selected_clips.empty());
}

TEST_F(ArrangementEdit, ADragMovesTheSelectionOrTheUnselectedClipAloneAndStopsAtZero) {
    put(0, 4, 2);
    put(0, 8, 2);
    state.selected_clips = {{0, 0}, {0, 1}};
    // The pointer takes the second clip and moves 2 beats, and both selected clips shift by that
    // same amount: 4 to 6 and 8 to 10.
    drag(ImVec2(x_of(9), 120), ImVec2(x_of(11), 120));
    EXPECT_EQ(clips()[0].start_time.samples, 6 * kBeat) << "a drag on a selected clip moves the whole selection";
    EXPECT_EQ(clips()[1].start_time.samples, 10 * kBeat);
    ASSERT_EQ(history.undo_count(), 1u) << "one record for the gesture";
    // The record must hold the starts from before the gesture, not those of some frame during the
    // drag.
    EXPECT_EQ(starts(undo_stack().back(), tracks[0].id, true), (std::vector<std::uint64_t>{4 * kBeat, 8 * kBeat}))
        << "both clips move back";

    put(0, 16, 2);
    // The new clip has index 2 and is not in the selection. The drag selects it first, which is
    // why the other two stay put.
    drag(ImVec2(x_of(17), 120), ImVec2(x_of(19), 120));
    EXPECT_EQ(state.selected_clips, (std::vector<view_state::ClipRef>{{0, 2}})) << "an unselected clip is dragged alone";
    EXPECT_EQ(clips()[2].start_time.samples, 18 * kBeat);
    EXPECT_EQ(clips()[0].start_time.samples, 6 * kBeat);

    // 2000 points are 40 beats, far more than the 18 in front of the clip, so the start has to be
    // held at 0 instead of going negative.
    drag(ImVec2(x_of(19), 120), ImVec2(x_of(19) - 2000, 120));
    EXPECT_EQ(clips()[2].start_time.samples, 0u) << "never before the timeline's start";
    // From here on this local name hides the starts helper used above. The last command must carry
    // the clamped value, so that engine and document agree.
    const auto starts = sent_of<commands::cmd::SetArrangementClipStart>();
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back().start_sample, 0u) << "the engine follows every frame of the drag";
    EXPECT_EQ(history.undo_count(), 3u);
    undo(state);
    EXPECT_EQ(clips()[2].start_time.samples, 18 * kBeat);
}

TEST_F(ArrangementEdit, OneClipDraggedOntoAnotherRowChangesTrackAndUndoBringsItBack) {
    put(0, 0, 2, "x");
    put(0, 4, 2, "y");
    // The drag goes down one row and 2 beats to the right at once, so track and start both change
    // in a single gesture.
    drag(ImVec2(x_of(1), 120), ImVec2(x_of(3), 200));
    ASSERT_EQ(clips(0).size(), 1u);
    ASSERT_EQ(clips(1).size(), 1u);
    EXPECT_EQ(clips(1)[0].name, "x");
    EXPECT_EQ(clips(1)[0].start_time.samples, 2 * kBeat);
    // Moving the clip out changes indices in both tracks, so the selection has to be rewritten to
    // the clip's new place.
    EXPECT_EQ(state.selected_clips, (std::vector<view_state::ClipRef>{{1, 0}}));
    undo(state);
    // Undo has to insert the clip at its old index, in front of "y"; appending it would restore
    // the count but not the order.
    ASSERT_EQ(clips(0).size(), 2u);
    EXPECT_EQ(clips(0)[0].name, "x") << "back at its place in its own track";
    EXPECT_EQ(clips(0)[0].start_time.samples, 0u);
    EXPECT_TRUE(clips(1).empty());
}

TEST_F(ArrangementEdit, AltDragLeavesTheOriginalsAndMovesSelectedCopies) {
    put(0, 0, 2, "x");
    put(1, 4, 2, "y");
    state.selected_clips = {{0, 0}, {1, 0}};
    modifiers({.alt = true});
    // The pointer drags one clip by 8 beats, and the selected clip on the other track is copied
    // along with it by the same distance, from 4 to 12.
    drag(ImVec2(x_of(1), 120), ImVec2(x_of(9), 120));
    ASSERT_EQ(clips(0).size(), 2u);
    ASSERT_EQ(clips(1).size(), 2u);
    EXPECT_EQ(clips(0)[0].start_time.samples, 0u);
    EXPECT_EQ(clips(1)[0].start_time.samples, 4 * kBeat);
    EXPECT_EQ(clips(0)[1].start_time.samples, 8 * kBeat);
    EXPECT_EQ(clips(1)[1].start_time.samples, 12 * kBeat);
    // Copies are appended, so the originals keep index 0 and the selection moves to the copies at
    // index 1.
    EXPECT_EQ(state.selected_clips, (std::vector<view_state::ClipRef>{{0, 1}, {1, 1}}));
    ASSERT_EQ(history.undo_count(), 1u);
    ASSERT_EQ(undo_stack().back().changes.size(), 2u) << "both tracks' copies go in one step";
    // The state to return to holds only the original, so undoing takes the copy away rather than
    // moving it back.
    EXPECT_EQ(starts(undo_stack().back(), tracks[0].id, true), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(starts(undo_stack().back(), tracks[1].id, true), (std::vector<std::uint64_t>{4 * kBeat}));
    undo(state);
    EXPECT_EQ(clips(0).size(), 1u);
    EXPECT_EQ(clips(1).size(), 1u);
}

// Ctrl is the copy modifier, as in other workstations (window managers take Alt-drags for
// themselves); a drag without it moves the clip.
TEST_F(ArrangementEdit, CtrlDragCopiesAndAPlainDragMoves) {
    const struct {
        const char* name;
        frame_io::Modifiers held;
        bool copies;
    } gestures[] = {{"a plain drag", {}, false}, {"a Ctrl-drag", {.ctrl = true}, true}};
    for (const auto& g : gestures) {
        SCOPED_TRACE(g.name);
        // Each round starts afresh. The selection is cleared together with the clips because its
        // entries are indices, and the frame lets the view take in the new state.
        clips(0).clear();
        put(0, 0, 2, "x");
        state.selected_clips.clear();
        frame();
        modifiers(g.held);
        drag(ImVec2(x_of(1), 120), ImVec2(x_of(9), 120));
        modifiers({});
        ASSERT_EQ(clips(0).size(), g.copies ? 2u : 1u);
        // The last clip is the right one in both rounds: it is the appended copy after a Ctrl-drag
        // and the only clip after a plain one.
        EXPECT_EQ(clips(0).back().start_time.samples, 8 * kBeat) << "the dragged clip lands where it was let go";
        if (g.copies) EXPECT_EQ(clips(0)[0].start_time.samples, 0u) << "the original stays";
    }
}

TEST_F(ArrangementEdit, RightEdgeTrimLoopsTheContentAndNeverGoesBelow100Samples) {
    put(0, 0, 4);
    // Grabbing 4 points inside the edge and releasing 4 points short of beat 6 makes the movement
    // exactly 100 points, or 2 beats. The loop length becomes the 4 beats of content.
    drag(ImVec2(x_of(4) - 4, 120), ImVec2(x_of(6) - 4, 120));
    EXPECT_EQ(clips()[0].length.samples, 6 * kBeat);
    EXPECT_EQ(clips()[0].loop_length, 4 * kBeat) << "past its content the clip loops it";
    drag(ImVec2(x_of(6) - 4, 120), ImVec2(x_of(3) - 4, 120));
    EXPECT_EQ(clips()[0].length.samples, 3 * kBeat);
    // At 3 beats the clip is shorter than its content again, so there is nothing to loop and the
    // loop length returns to 0.
    EXPECT_EQ(clips()[0].loop_length, 0u);
    // The pointer goes almost 12 beats left, far past the clip's start, so the length is held at
    // 100 samples instead of passing below zero.
    drag(ImVec2(x_of(3) - 4, 120), ImVec2(x_of(3) - 600, 120));
    EXPECT_EQ(clips()[0].length.samples, 100u);
    EXPECT_EQ(history.undo_count(), 3u) << "one record per trim";
    const auto bounds = sent_of<commands::cmd::SetArrangementClipBounds>();
    ASSERT_FALSE(bounds.empty());
    EXPECT_EQ(bounds.back().length, 100u);
}

TEST_F(ArrangementEdit, LeftEdgeTrimMovesTheStartAndKeepsAtLeast100Samples) {
    put(0, 4, 4);
    drag(ImVec2(x_of(4) + 4, 120), ImVec2(x_of(5) + 4, 120));
    EXPECT_EQ(clips()[0].start_time.samples, 5 * kBeat);
    EXPECT_EQ(clips()[0].length.samples, 3 * kBeat);
    // The offset into the content grows by the beat that was cut from the front, so what remains
    // still sounds at its old time.
    EXPECT_EQ(clips()[0].start_offset.samples, kBeat);
    // The right edge lies at beat 8 and the pointer ends at 12. There is no length left to take,
    // so the clip keeps its 100 samples and the start alone follows.
    drag(ImVec2(x_of(5) + 4, 120), ImVec2(x_of(12), 120));
    EXPECT_EQ(clips()[0].length.samples, 100u) << "dragged past the right edge";
    EXPECT_EQ(clips()[0].start_time.samples, 12 * kBeat) << "and it keeps moving with the pointer";
    // The two trims are two records, so two undos are needed to return to 4 beats starting at beat
    // 4.
    undo(state);
    undo(state);
    EXPECT_EQ(clips()[0].start_time.samples, 4 * kBeat);
    EXPECT_EQ(clips()[0].length.samples, 4 * kBeat);
}

TEST_F(ArrangementEdit, FadesStopAtHalfTheClipAndUndoGivesBackTheFormerFade) {
    auto& c = put(0, 0, 4);
    c.fade_out_samples = kBeat / 2;
    // The press lands in the fade-in corner, 3 points in and 3 down. The drag asks for 3 beats,
    // but half of a 4-beat clip is 2.
    drag(ImVec2(x_of(0) + 3, 83), ImVec2(x_of(3), 83));
    EXPECT_EQ(clips()[0].fade_in_samples, 2 * kBeat) << "at most half the clip";
    EXPECT_EQ(clips()[0].fade_out_samples, kBeat / 2);
    const auto fades = sent_of<commands::cmd::SetArrangementClipFades>();
    ASSERT_FALSE(fades.empty()) << "the engine hears the fade as it is drawn";
    EXPECT_EQ(fades.back().fade_in, 2 * kBeat);
    // The command carries both fades, so the untouched fade-out must be sent with its present
    // value or the engine would lose it.
    EXPECT_EQ(fades.back().fade_out, kBeat / 2);
    // The fade-out handle sits 25 points in from the right edge: drag it out to 1 beat.
    drag(ImVec2(x_of(4) - 25, 100), ImVec2(x_of(3), 100));
    EXPECT_EQ(clips()[0].fade_out_samples, kBeat);
    ASSERT_EQ(history.undo_count(), 2u);
    undo(state);
    EXPECT_EQ(clips()[0].fade_out_samples, kBeat / 2) << "the fade the clip had before the drag";
    EXPECT_EQ(clips()[0].fade_in_samples, 2 * kBeat);
}

TEST_F(ArrangementEdit, TheTakesToggleShowsTakesAndAClickOnATakeActivatesIt) {
    auto& c = put(0, 0, 4, "main");
    c.takes = {clip_at(0, 4 * kBeat, "alt")};
    // The click is 8 points in from the right edge and 6 below the top, inside the toggle's box.
    click_at(ImVec2(x_of(4) - 8, 86));
    ASSERT_TRUE(clips()[0].show_takes);
    // The take row exists only once the view has been laid out with takes shown; until then y 172
    // belongs to the next track.
    frame();
    // The take row starts 4 points under the clip.
    click_at(ImVec2(x_of(1), 172));
    EXPECT_EQ(clips()[0].name, "alt");
    // Activating a take swaps it with the clip, so the former clip stays available as the take.
    // The engine gets the whole clip once.
    EXPECT_EQ(clips()[0].takes[0].name, "main");
    EXPECT_EQ(sent_of<commands::cmd::ReplaceArrangementClip>().size(), 1u);
}

TEST_F(ArrangementEdit, ARubberBandSelectsAcrossTracksOnlyPastThreePoints) {
    put(0, 2, 2);
    put(1, 2, 2);
    put(1, 10, 2);
    // A clip that neither band touches is selected beforehand, so the test can tell a selection
    // left alone from one replaced by an empty band.
    state.selected_clips = {{1, 1}};
    // Out past the drag threshold and back to a 3-point square.
    ui.move_pointer(ImVec2(x_of(1), 100));
    frame();
    ui.press(true);
    frame();
    ui.move_pointer(ImVec2(x_of(1) + 20, 120));
    frame();
    ui.move_pointer(ImVec2(x_of(1) + 3, 103));
    frame();
    ui.press(false);
    frame();
    EXPECT_EQ(state.selected_clips, (std::vector<view_state::ClipRef>{{1, 1}})) << "3 points is no band";
    // The band spans beats 1 to 3 on both rows, so it crosses the two clips at beat 2. The earlier
    // selection at beat 10 is replaced, not added to.
    drag(ImVec2(x_of(1), 100), ImVec2(x_of(3), 200));
    EXPECT_EQ(state.selected_clips, (std::vector<view_state::ClipRef>{{0, 0}, {1, 0}}));
    EXPECT_FALSE(state.marquee.active);
}

TEST_F(ArrangementEdit, AWarpMarkerStopsShortOfItsNeighbourAndTinyMovesRecordNothing) {
    auto& c = put(0, 0, 4);
    c.source_id = 7;
    c.warp_markers = {{0, 1.0}, {48000, 2.0}};
    drag(ImVec2(x_of(1), 148), ImVec2(x_of(3), 148));
    // The marker at beat 2 blocks the way to 3: the dragged one stops 0.01 beat before it, which
    // keeps the markers in order.
    EXPECT_DOUBLE_EQ(clips()[0].warp_markers[0].timeline_beat, 1.99);
    ASSERT_EQ(history.undo_count(), 1u);
    EXPECT_FALSE(sent_of<commands::cmd::ReplaceArrangementClip>().empty());

    // At 2000 points per beat one point is 0.0005 beat (the toolkit keeps the pointer on whole
    // points); the view scrolled so that beat 1 lies at x 280.
    state.snap_enabled = false;
    state.pixels_per_beat = 2000;
    state.scroll_x = 1900;
    clips()[0].warp_markers[0].timeline_beat = 1.0;
    ui.move_pointer(ImVec2(280, 148));
    frame();
    ui.press(true);
    frame();
    // The pointer first goes 10 points out so that a drag really begins, then returns to one point
    // from where it started.
    ui.move_pointer(ImVec2(290, 148));
    frame();
    ui.move_pointer(ImVec2(281, 148));
    frame();
    ui.press(false);
    frame();
    EXPECT_NEAR(clips()[0].warp_markers[0].timeline_beat, 1.0005, 1e-6);
    // The marker did move, but the count still shows only the earlier drag: the change is measured
    // from the gesture's start to its end.
    EXPECT_EQ(history.undo_count(), 1u) << "a move of 0.0005 beat records nothing";
}

TEST_F(ArrangementEdit, ADoubleClickOnAnAudioClipPinsAMarkerUnderThePointer) {
    auto& c = put(0, 4, 4);
    c.source_id = 5;
    c.start_offset.samples = 1000;
    tracks[0].slots.resize(1);
    // This ties the clip to the track's first slot, so a marker added on the timeline must also
    // appear in that slot's own list.
    c.source_clip_index = 0;
    state.scroll_x = 100;  // beat 4 now lies at x 280
    double_click_at(ImVec2(300, 120));
    ASSERT_EQ(clips()[0].warp_markers.size(), 1u);
    // The marker's beat counts from the clip's start: x 300 is 20 points past 280, and 20 / 50 is
    // 0.4.
    EXPECT_NEAR(clips()[0].warp_markers[0].timeline_beat, 0.4, 1e-6) << "not snapped";
    // The source position is the clip's offset plus the distance into it, 0.4 × 24000 = 9600
    // samples, so the marker pins the audio heard at that spot.
    EXPECT_EQ(clips()[0].warp_markers[0].source_sample, 1000u + 9600u);
    EXPECT_EQ(tracks[0].slots[0].clip.sampler.warp_markers, clips()[0].warp_markers) << "the slot it came from follows";
}

TEST_F(ArrangementEdit, AWarpMarkerBetweenCloseNeighboursStaysWhereItWas) {
    auto& c = put(0, 0, 4);
    // With 0.01 beat kept from each neighbour, the middle marker would have to be at least at 1.01
    // and at most at 1.0. That range is empty, so it must not move.
    c.warp_markers = {{0, 1.0}, {10, 1.005}, {20, 1.01}};
    move_warp_marker(state, tracks, tx, 0, 0, 1, 3.0);
    EXPECT_DOUBLE_EQ(clips()[0].warp_markers[1].timeline_beat, 1.005);
    // The last marker has no neighbour on its right, so the clip's length of 4 beats is its limit.
    move_warp_marker(state, tracks, tx, 0, 0, 2, 9.0);
    EXPECT_DOUBLE_EQ(clips()[0].warp_markers[2].timeline_beat, 4.0) << "the last marker stops at the clip's end";
}

TEST_F(ArrangementEdit, AnAutomationPointIsAddedTwelvePointsFromAnotherButNotEleven) {
    auto& c = put(0, 0, 4);
    model::AutomationLane lane;
    lane.param_id = 0;
    lane.param_name = "Volume";
    lane.visible = true;
    // The band runs from y 96 to 156: value 0.5 lies at y 126, beat 1 at x 230.
    lane.points = {{1.0, 0.5f, 0, model::CurveKind::Linear, false}};
    c.automation_lanes = {lane};
    state.snap_enabled = false;
    // Eleven points away still counts as the existing point, so the click adds none. One point
    // further is free space, and 12 / 50 puts the new point at beat 1.24.
    click_at(ImVec2(x_of(1) + 11, 126));
    EXPECT_EQ(clips()[0].automation_lanes[0].points.size(), 1u);
    click_at(ImVec2(x_of(1) + 12, 126));
    const auto& points = clips()[0].automation_lanes[0].points;
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[1].time_beats, 1.24, 1e-6);
    EXPECT_NEAR(points[1].value, 0.5f, 1e-6);
    // The engine plays the clip's automation from its own copy of the clip.
    const auto sent = sent_of<commands::cmd::ReplaceArrangementClip>();
    // Exactly one command has gone out, so the first click, which added nothing, sent nothing
    // either.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].clip->automation_lanes.at(0).points.size(), 2u);

    // Dragged above the band and past the clip's end: pinned to 1 and to the clip length, and
    // sorted only at the release.
    drag(ImVec2(x_of(1), 126), ImVec2(x_of(9), 40));
    const auto& after = clips()[0].automation_lanes[0].points;
    // The point that began at beat 1 now lies behind the one at 1.24, and sorting makes it the
    // last.
    EXPECT_DOUBLE_EQ(after.back().time_beats, 4.0);
    EXPECT_FLOAT_EQ(after.back().value, 1.0f);
    EXPECT_EQ(history.undo_count(), 2u) << "the added point and the drag are a step each";
}

TEST(ArrangementEditLabels, APointLabelShowsPercentAndBeats) {
    model::AutomationPoint p;
    p.value = 0.754f;
    p.time_beats = 1.5;
    // 0.754 is 75.4 percent and is shown as a whole number, while the beat keeps two decimals.
    EXPECT_EQ(automation_point_label(p), "75% b:1.50");
}

}  // namespace
}  // namespace plix::arrangement::test
