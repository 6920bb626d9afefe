// Automation lanes under their tracks: where they lie, the pencil, line and eraser strokes, the
// pointer tool's deletes and curve bends, the segment menu, the lane headers and the chooser.
// Every edit must end with one lane undo record and the whole lane sent to the engine.

#include "view_fixture.hpp"

#include "arrangement/arrangement_undo.hpp"
#include "arrangement/auto_lane.hpp"
#include "arrangement/lane_headers.hpp"
#include "arrangement/lane_targets.hpp"
#include "frame_io/drawn_cursor.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"

namespace plix::arrangement::test {
namespace {

// 50 points per beat from x 180. Track 0's row is 78..158; its automation strip 158..180 and its
// first lane (60 high) 180..240, whose value band runs from y 184 (1) to 228 (0).
float x_of(double beat) { return 180 + static_cast<float>(beat) * 50; }
constexpr float kLaneTop = 180, kLaneBottom = 240;
// The value axis runs downward on the screen, so a higher value gives a smaller y: 0.5 lies at 206
// and 0.9 at 188.4. The factor 44 is the height of the value band, not that of the 60-point lane.
float y_of(float value) { return 228 - value * 44; }

// The time counts from the start of the segment that holds the point, not from the song's start. A
// point at 1.0 in a segment that starts at beat 4 lies at beat 5.
model::AutomationPoint point(double t, float v, model::CurveKind k = model::CurveKind::Linear) {
    model::AutomationPoint p;
    p.time_beats = t;
    p.value = v;
    p.curve_kind = k;
    return p;
}

// The caller picks the id, because selections, the menu and the edit functions name a segment by
// id rather than by its place in the list. Ids must differ within a lane, or a reference would be
// ambiguous.
model::AutomSegment segment(double start, double length, std::uint64_t id, std::vector<model::AutomationPoint> points = {}) {
    model::AutomSegment g;
    g.start_beat = start;
    g.length_beats = length;
    g.id = id;
    g.points = std::move(points);
    return g;
}

// Gives each test one track with its automation shown and no lanes yet. Pointer positions come
// from x_of and y_of, and the results are read from three places: the model through segments(),
// the undo entries through lane_records() and the engine's commands through sent_of.
class AutomationLanes : public ViewFixture {
protected:
    void SetUp() override {
        add("a");
        state.automation_shown.of(tracks[0].id) = true;
        // The tests check positions off the grid, such as a click at beat 1.35 or a length of 5.5,
        // so snapping stays off. The paste test turns it on for itself.
        state.snap_enabled = false;
    }
    // The returned reference points into the track's vector of lanes, and the next call may move
    // that vector's elements. Finish setting up one lane before adding another.
    model::AutomationLane& lane(std::vector<model::AutomSegment> segments = {}, float lo = 0, float hi = 1) {
        model::AutomationLane l;
        l.visible = true;
        l.param_name = "Volume";
        l.value_min = lo;
        l.value_max = hi;
        l.segments = std::move(segments);
        for (const auto& s : l.segments) project::note_segment_id(s.id);  // as a load does
        return tracks[0].data.automation.lanes.emplace_back(std::move(l));
    }
    // Looks the lane up anew on each call, which matters after an undo or a removal, when a
    // reference kept from before may no longer be valid. The lane index must exist.
    std::vector<model::AutomSegment>& segments(std::size_t l = 0) { return tracks[0].data.automation.lanes[l].segments; }
    // The keys stay held for the clicks that follow until this is called again; several tests set
    // Alt once and click twice.
    void modifiers(frame_io::Modifiers m) { ui.window().input.modifiers = m; }
    // Counts undo entries, not the changes inside them: an entry counts once if at least one of
    // its changes kept the lanes from before the edit. Entries without such a change, as from a
    // clip edit, are left out.
    std::size_t lane_records() {
        const auto entries = undo_stack();
        return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& e) {
            return std::any_of(e.changes.begin(), e.changes.end(), [](const auto& c) { return c.before.lanes.has_value(); });
        }));
    }
};

TEST_F(AutomationLanes, LanesLieUnderTheirTrackBelowTheToolStrip) {
    // Four lanes cover the cases in order: open, collapsed, invisible, open. Their space adds up
    // from y 180: the first ends at 240, the collapsed one at 258, the invisible one adds nothing,
    // and so the last begins at 258.
    lane();
    auto& folded = lane();
    // Must be set before the next lane() call, which may move the lanes and leave this reference
    // dangling.
    folded.collapsed = true;
    lane().visible = false;
    lane();
    frame();
    const auto* first = widget("auto_lane_interact:0:0");
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->min.y, kLaneTop);
    EXPECT_FLOAT_EQ(first->max.y, kLaneBottom);
    EXPECT_EQ(widget("auto_lane_interact:0:1"), nullptr) << "a collapsed lane is drawn by the view itself";
    EXPECT_EQ(widget("auto_lane_interact:0:2"), nullptr) << "an invisible lane takes no space";
    const auto* last = widget("auto_lane_interact:0:3");
    ASSERT_NE(last, nullptr);
    EXPECT_FLOAT_EQ(last->min.y, kLaneBottom + 18) << "the collapsed lane takes 18 points";
    EXPECT_NE(widget("lane_header:0:0:Volume"), nullptr);
    EXPECT_NE(widget("add_lane:0"), nullptr);
}

TEST_F(AutomationLanes, APencilStrokeMakesASegmentAndSendsItOnceAtTheEnd) {
    lane();
    state.automation_tool = view_state::AutomationTool::Pencil;
    frame();
    // The pointer is in place for a whole frame before the button goes down, so the press and the
    // later move are separate steps whose results can be checked one by one.
    ui.move_pointer(ImVec2(x_of(2), y_of(0.5f)));
    frame();
    ui.press(true);
    frame();
    ASSERT_EQ(segments().size(), 1u);
    EXPECT_DOUBLE_EQ(segments()[0].start_beat, 2.0);
    // A press alone already makes a segment four beats long, here from beat 2 to beat 6, with one
    // point at its start.
    EXPECT_DOUBLE_EQ(segments()[0].length_beats, 4.0);
    ASSERT_EQ(segments()[0].points.size(), 1u);
    EXPECT_DOUBLE_EQ(segments()[0].points[0].time_beats, 0.0);
    // The new segment becomes the anchor, named by track 0, lane 0 and the id it was just given.
    EXPECT_EQ(state.segment_anchor, (view_state::SegmentRef{0, 0, segments()[0].id}));
    ui.move_pointer(ImVec2(x_of(7), y_of(1.0f)));
    frame();
    // Beat 7 is 5 beats after the segment's start and past its first end at 6. The segment
    // therefore grows to 5 + 0.5 = 5.5 beats; without the growth the new point would lie outside
    // it.
    EXPECT_DOUBLE_EQ(segments()[0].length_beats, 5.5) << "half a beat beyond the pointer";
    EXPECT_TRUE(sent_of<commands::cmd::SetTrackAutomationLane>().empty()) << "nothing is sent during a stroke";
    ui.press(false);
    frame();
    EXPECT_EQ(sent_of<commands::cmd::SetTrackAutomationLane>().size(), 1u);
    EXPECT_EQ(lane_records(), 1u);
    EXPECT_TRUE(tracks[0].data.arrangement.clips.empty()) << "the clip area's Pencil did not act as well";
    // The record holds the lane from before the press, so one undo takes away the segment itself
    // and not just the last point drawn.
    undo(state);
    EXPECT_TRUE(segments().empty());
}

TEST_F(AutomationLanes, SetPointOverwritesAPointWithinAHundredthOfABeat) {
    lane({segment(4, 4, 1, {point(1.0, 0.2f)})});
    const struct {
        double beat;
        std::size_t points;
        float first_value;
    } cases[] = {{5.009, 1, 0.9f}, {5.011, 2, 0.2f}, {3.0, 2, 0.9f} /* before the start: relative time 0 */};
    // The segment starts at beat 4, so its point lies at beat 5. Beat 5.009 is 0.009 away and
    // overwrites it; 5.011 is 0.011 away and adds a second point behind it. Beat 3 would be at
    // time -1, is held at 0, and so becomes the first of two points.
    for (const auto& c : cases) {
        // Each case starts again from the single point, since the call before may have changed its
        // value or added another.
        segments()[0].points = {point(1.0, 0.2f)};
        auto_lane::set_point(tracks, 0, 0, 1, c.beat, 0.9f);
        EXPECT_EQ(segments()[0].points.size(), c.points) << c.beat;
        EXPECT_FLOAT_EQ(segments()[0].points[0].value, c.first_value) << c.beat;
    }
    auto_lane::set_point(tracks, 0, 0, 99, 5.0, 0.1f);  // no such segment
    // The two points are those the last case left, at times 0 and 1. An unknown id changes
    // nothing.
    EXPECT_EQ(segments()[0].points.size(), 2u);
}

TEST_F(AutomationLanes, AltClickWithThePencilRemovesTheNearestPointWithinAThirdOfABeat) {
    lane({segment(0, 4, 1, {point(1.0, 0.5f), point(2.0, 0.5f)})});
    state.automation_tool = view_state::AutomationTool::Pencil;
    modifiers({.alt = true});
    // Beat 1.35 is 0.35 from the nearer point, just over a third, so both points stay. Beat 1.25
    // is 0.25 away and removes the point at 1.0. The order matters: the miss must come while both
    // points are there.
    for (const auto& [beat, left] : {std::pair{1.35, 2u}, std::pair{1.25, 1u}}) {
        click_at(ImVec2(x_of(beat), y_of(0.5f)));
        EXPECT_EQ(segments()[0].points.size(), left) << beat;
        // Reading the commands also empties them, so each round sees what its own click sent.
        EXPECT_EQ(sent_of<commands::cmd::SetTrackAutomationLane>().size(), 1u) << "sent whether or not a point went";
    }
    EXPECT_EQ(lane_records(), 1u) << "a record only for the click that removed a point";
    EXPECT_DOUBLE_EQ(segments()[0].points[0].time_beats, 2.0);
}

TEST_F(AutomationLanes, TheLineToolNeedsAHundredthOfABeatAndIgnoresDirection) {
    state.automation_tool = view_state::AutomationTool::Line;
    lane();
    drag(ImVec2(x_of(1), y_of(0.5f)), ImVec2(x_of(1) + 0.4f, y_of(0.9f)));  // 0.008 beat
    EXPECT_TRUE(segments().empty());
    EXPECT_EQ(lane_records(), 0u);
    // Drawn from right to left and downward. The segment still starts at the smaller beat, and
    // each end keeps its own value: 0 at time 0 for beat 1, and 1 at time 2 for beat 3. Points
    // stay in time order whichever way the stroke goes.
    drag(ImVec2(x_of(3), y_of(1.0f)), ImVec2(x_of(1), y_of(0.0f)));
    ASSERT_EQ(segments().size(), 1u);
    EXPECT_DOUBLE_EQ(segments()[0].start_beat, 1.0);
    EXPECT_DOUBLE_EQ(segments()[0].length_beats, 2.0);
    ASSERT_EQ(segments()[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ(segments()[0].points[0].time_beats, 0.0);
    EXPECT_NEAR(segments()[0].points[0].value, 0.0f, 1e-6);
    EXPECT_DOUBLE_EQ(segments()[0].points[1].time_beats, 2.0);
    EXPECT_NEAR(segments()[0].points[1].value, 1.0f, 1e-6);
    EXPECT_EQ(lane_records(), 1u);
    // No command was read before this, so the count covers both drags: the stroke that was too
    // short sent nothing.
    EXPECT_EQ(sent_of<commands::cmd::SetTrackAutomationLane>().size(), 1u);
}

TEST_F(AutomationLanes, TheEraserRubsOutPointsNearThePointerAsOneUndoStep) {
    lane({segment(0, 8, 1, {point(1.0, 0.5f), point(1.05, 0.5f), point(3.0, 0.5f), point(5.0, 0.5f)})});
    state.automation_tool = view_state::AutomationTool::Eraser;
    // The stroke passes the points at 1.0, 1.05 and 3.0 at different moments, yet they must share
    // one undo record. The point at 5.0 lies two beats beyond the release and stays.
    drag(ImVec2(x_of(1), y_of(0.5f)), ImVec2(x_of(3), y_of(0.5f)), 8);
    ASSERT_EQ(segments()[0].points.size(), 1u);
    EXPECT_DOUBLE_EQ(segments()[0].points[0].time_beats, 5.0);
    EXPECT_EQ(lane_records(), 1u);
}

TEST_F(AutomationLanes, TheReadOutShowsTheLanesRangeAtThePointer) {
    lane({}, -60, 6);
    ui.move_pointer(ImVec2(x_of(3), y_of(0.5f)));
    frames(2);
    // The pointer's height is a share of the lane's range: halfway up from -60 to 6 is -60 + 0.5 *
    // 66 = -27. The text is part of the widget's name, so finding the widget also checks the
    // format with three decimals.
    EXPECT_NE(widget("lane_value:-27.000"), nullptr);
    model::AutomationLane unit;
    EXPECT_EQ(auto_lane::value_readout(unit, 0.5f), "0.500");
}

TEST_F(AutomationLanes, ASegmentCountsEightPointsOfSlackOnEachSide) {
    // The segment covers x 380 to 480. With 8 points of slack, 373 and 487 hit while 371 and 489
    // miss. The hit test is given a beat, so the slack must be turned into beats by the geometry's
    // own scale: 8 points are 0.16 beat at 50 points per beat.
    const LaneGeometry g{ImVec2(180, kLaneTop), ImVec2(1280, kLaneBottom), 180, 1280, 0, 50};
    const std::vector<model::AutomSegment> list = {segment(4, 2, 1)};
    const struct {
        float x;
        bool hit;
    } cases[] = {{x_of(4) - 7, true}, {x_of(4) - 9, false}, {x_of(6) + 7, true}, {x_of(6) + 9, false}};
    for (const auto& c : cases) EXPECT_EQ(g.hit_segment(list, g.beat_at(c.x)) != nullptr, c.hit) << c.x;
}

// Held on a segment, the pointer tool shows the open hand over its body and the resize cursor near
// its ends.
TEST_F(AutomationLanes, ASegmentShowsTheOpenHandAndItsEndsTheResizeCursor) {
    lane({segment(0, 4, 1)});
    const struct {
        float x;
        frame_io::DrawnCursor cursor;
    } cases[] = {{x_of(2), frame_io::DrawnCursor::Grab}, {x_of(4) - 3, frame_io::DrawnCursor::None}};
    // The segment ends at x 380, so 280 is well inside its body and 377 within reach of its end.
    // At the end the check is that no drawn hand is asked for. The button is released after each
    // case so that the next starts without a drag.
    for (const auto& c : cases) {
        ui.move_pointer(ImVec2(c.x, y_of(0.5f)));
        frame();
        ui.press(true);
        frames(2);
        EXPECT_EQ(frame_io::drawn_cursor_asked(), c.cursor) << c.x;
        ui.press(false);
        frame();
    }
}

TEST_F(AutomationLanes, AltClickWithThePointerDeletesAPointOrTheWholeSegment) {
    lane({segment(0, 4, 1, {point(1.0, 0.5f), point(3.0, 0.5f)}), segment(6, 4, 2, {point(0.0, 0.5f)})});
    modifiers({.alt = true});
    // The click lands right on the point at beat 1, which takes precedence over the segment below
    // it.
    click_at(ImVec2(x_of(1), y_of(0.5f)));
    ASSERT_EQ(segments().size(), 2u);
    EXPECT_EQ(segments()[0].points.size(), 1u) << "only the breakpoint";
    EXPECT_EQ(sent_of<commands::cmd::SetTrackAutomationLane>().size(), 1u);
    // Beat 8 is the middle of the second segment, whose only point is at beat 6, so the click
    // meets the body and not a point.
    click_at(ImVec2(x_of(8), y_of(0.9f)));
    ASSERT_EQ(segments().size(), 1u);
    EXPECT_EQ(segments()[0].id, 1u);
    // The engine is given the lane without the segment.
    auto told = sent_of<commands::cmd::SetTrackAutomationLane>();
    ASSERT_EQ(told.size(), 1u);
    ASSERT_EQ(told[0].segments.size(), 1u);
    // A lane command carries the whole list of segments, so a deletion reaches the engine as a
    // list in which the segment is no longer found.
    EXPECT_EQ(told[0].segments[0].id, 1u);
    EXPECT_EQ(lane_records(), 2u);
}

TEST_F(AutomationLanes, TheRubberBandSelectsTheSegmentsItSpansOnceItIsThreePointsWide) {
    lane({segment(0, 2, 1), segment(4, 2, 2), segment(8, 2, 3)});
    // The selection starts with a segment that neither drag touches, so its absence afterwards
    // shows that the click cleared it.
    state.selected_segments = {{0, 0, 3}};
    drag(ImVec2(x_of(3), y_of(0.5f)), ImVec2(x_of(3) + 2, y_of(0.5f) + 2));
    EXPECT_TRUE(state.selected_segments.empty()) << "a plain click on empty area clears the selection";
    // The band runs from beat 3 to beat 7 and covers the segment at 4 to 6, but not those that end
    // at 2 or start at 8. It is one point high: its width is enough to make it a band.
    drag(ImVec2(x_of(3), y_of(0.5f)), ImVec2(x_of(7), y_of(0.5f) + 1));
    EXPECT_EQ(state.selected_segments, (std::vector<view_state::SegmentRef>{{0, 0, 2}}));
    EXPECT_TRUE(segments()[1].start_beat == 4.0) << "the band moves nothing";
}

TEST_F(AutomationLanes, MovingASelectedGroupMovesItsOtherLaneAndRecordsEachLaneOnce) {
    lane({segment(2, 2, 1, {point(0, 0.5f)})});
    lane({segment(6, 2, 2, {point(0, 0.5f)})});
    state.selected_segments = {{0, 0, 1}, {0, 1, 2}};
    // The press is at beat 3, the middle of the first segment, and at value 0.9, away from its
    // point, so the segment moves and not the point. Two beats to the left take the starts from 2
    // to 0 and from 6 to 4.
    drag(ImVec2(x_of(3), y_of(0.9f)), ImVec2(x_of(1), y_of(0.9f)));
    EXPECT_DOUBLE_EQ(segments(0)[0].start_beat, 0.0);
    EXPECT_DOUBLE_EQ(segments(1)[0].start_beat, 4.0) << "the other lane's segment keeps the distance";
    // A record covers one lane, so a move across two lanes leaves two records, and undoing it
    // takes two steps.
    EXPECT_EQ(lane_records(), 2u);
    EXPECT_EQ(sent_of<commands::cmd::SetTrackAutomationLane>().size(), 2u);
}

TEST_F(AutomationLanes, DraggingASelectedPointMovesItsGroupAndStopsAtTheSegmentStart) {
    // Values whose heights are whole points: the toolkit keeps the pointer on whole points.
    auto a = point(1.0, 0.25f), b = point(2.0, 0.5f), c = point(3.0, 0.75f);
    // The selection of points is a flag on the points themselves, unlike that of segments, which
    // the view state holds as a list of references.
    a.selected = b.selected = true;
    lane({segment(2, 4, 1, {a, b, c})});
    // The segment starts at beat 2, so the grabbed point lies at beat 3. The drag asks for two
    // beats to the left, but that would put it at time -1, so the whole group moves by one beat: 1
    // to 0 and 2 to 1. The values rise by the full 0.25.
    drag(ImVec2(x_of(3), y_of(0.25f)), ImVec2(x_of(1), y_of(0.5f)));
    const auto& pts = segments()[0].points;
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_DOUBLE_EQ(pts[0].time_beats, 0.0) << "clamped at the segment's start";
    EXPECT_DOUBLE_EQ(pts[1].time_beats, 1.0) << "the group keeps its spacing";
    EXPECT_NEAR(pts[0].value, 0.5f, 1e-5);
    EXPECT_NEAR(pts[1].value, 0.75f, 1e-5);
    EXPECT_DOUBLE_EQ(pts[2].time_beats, 3.0) << "an unselected point stays";
    EXPECT_EQ(lane_records(), 1u);
    EXPECT_EQ(sent_of<commands::cmd::SetTrackAutomationLane>().size(), 1u) << "sent once, at the release";
}

TEST_F(AutomationLanes, TheLoopBoxTogglesLoopingUnlessAltIsHeld) {
    lane({segment(0, 4, 1, {point(0.0, 0.5f), point(2.0, 0.9f)})});
    // The box sits in the upper right corner of the segment, 10 points in from both edges, at x
    // 370 and y 190. It is clear of both points, the nearer of which is 90 points to the left.
    const ImVec2 box(x_of(4) - 10, kLaneTop + 10);
    click_at(box);
    EXPECT_TRUE(segments()[0].looping);
    EXPECT_EQ(lane_records(), 1u);
    // With Alt held the click must not reach the loop switch as well, and the segment goes even
    // though it is looping now.
    modifiers({.alt = true});
    click_at(box);
    EXPECT_TRUE(segments().empty()) << "Alt in the box deletes the segment instead";
}

TEST_F(AutomationLanes, ACurveDragBendsWithinMinusOneToOne) {
    lane({segment(0, 4, 1, {point(0.0, 0.0f, model::CurveKind::Bezier), point(4.0, 1.0f)})});
    state.selected_segments = {{0, 0, 1}};
    // 500 points are more than eleven times the height of the value band, so both drags ask for
    // far more bend than allowed. Dragging up ends at 1 and dragging down at -1.
    for (const float dy : {-500.0f, 500.0f}) {
        frame();
        // The handle lies on the curve at the middle of the span, beat 2. Its height is worked out
        // anew in each round, because the first drag bends the curve and so moves the handle.
        const float hy = y_of(automation::value_at(segments()[0].points, 2.0));
        drag(ImVec2(x_of(2), hy), ImVec2(x_of(2), hy + dy));
        EXPECT_FLOAT_EQ(segments()[0].points[0].curve, dy < 0 ? 1.0f : -1.0f);
        // The drag state must be gone after the release, or the next round would continue the old
        // drag.
        EXPECT_FALSE(state.curve_drag);
    }
    EXPECT_EQ(lane_records(), 2u);
    EXPECT_DOUBLE_EQ(segments()[0].points[0].time_beats, 0.0) << "the handle bends, it does not move points";
}

TEST_F(AutomationLanes, PastingAfterTheLastSegmentSnapsAndTakesNewIds) {
    lane({segment(8, 2, 1, {point(0, 0.5f)}), segment(12, 4, 2, {point(0, 0.5f)})});
    state.snap_enabled = true;
    state.grid_division = view_state::GridDivision::Beat;
    state.selected_segments = {{0, 0, 1}, {0, 0, 2}};
    tools::copy_segments(state, tracks, {0, 0, 1});
    ASSERT_EQ(state.segment_clipboard.size(), 2u);
    // The clipboard keeps starts relative to the earliest copied segment: 8 becomes 0 and 12
    // becomes 4. Pasting needs only to add the new position.
    EXPECT_DOUBLE_EQ(state.segment_clipboard[1].start_beat, 4.0);
    tools::paste_after_last(state, tracks, 0, 0, tx);
    ASSERT_EQ(segments().size(), 4u);
    // The last segment ends at 12 + 4 = 16, which is already on the beat grid, so snapping leaves
    // it there. The second copy follows at 16 + 4 = 20.
    EXPECT_DOUBLE_EQ(segments()[2].start_beat, 16.0);
    EXPECT_DOUBLE_EQ(segments()[3].start_beat, 20.0);
    EXPECT_NE(segments()[2].id, 1u);
    EXPECT_NE(segments()[3].id, segments()[2].id);
    // The copies replace the originals in the selection, so a further action applies to what was
    // just pasted. This depends on the new ids: with the old ones these references would also fit
    // the originals.
    EXPECT_EQ(state.selected_segments, (std::vector<view_state::SegmentRef>{{0, 0, segments()[2].id}, {0, 0, segments()[3].id}}));
    EXPECT_EQ(lane_records(), 1u);
}

TEST_F(AutomationLanes, TheMenuLabelsCarryTheSelectionCountAndItsActionsCloseIt) {
    lane({segment(0, 2, 1, {point(0, 0.5f)}), segment(4, 2, 2, {point(0, 0.5f)}), segment(8, 2, 3, {point(0, 0.5f)})});
    frame();
    right_click_at(ImVec2(x_of(1), y_of(0.2f)));
    EXPECT_EQ(state.segment_menu, (view_state::SegmentRef{0, 0, 1}));
    EXPECT_NE(widget("Copy"), nullptr);
    EXPECT_NE(widget("Delete segment"), nullptr);
    // Changes the selection while the menu is open. The labels are made again in each frame, so
    // the next frame shows the count without reopening the menu.
    state.selected_segments = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
    frame();
    EXPECT_NE(widget("Copy (3 selected)"), nullptr);
    EXPECT_NE(widget("Duplicate N times\u2026 (3 selected)"), nullptr);
    // The menu was opened on the first segment alone, but that segment belongs to the selection
    // now, so the action covers all three.
    ASSERT_TRUE(ui.click("Delete segment (3 selected)", body()));
    EXPECT_TRUE(segments().empty());
    EXPECT_FALSE(state.segment_menu);
    const auto told = sent_of<commands::cmd::SetTrackAutomationLane>();
    ASSERT_EQ(told.size(), 1u) << "the lane, once";
    EXPECT_TRUE(told[0].segments.empty()) << "without the three segments";
    EXPECT_EQ(lane_records(), 1u);
}

TEST_F(AutomationLanes, TheCurveRowSetsEveryPointOfOneSegment) {
    lane({segment(0, 2, 1, {point(0, 0.5f), point(1, 0.5f)}), segment(4, 2, 2, {point(0, 0.5f)})});
    // The first round changes both points from Linear to Step and records it; the second finds
    // nothing to change. That gives one record but two commands.
    for (int round = 0; round < 2; ++round)
        set_segment_curve_kind(tracks, 0, 0, 1, model::CurveKind::Step, state, tx);
    for (const auto& p : segments()[0].points) EXPECT_EQ(p.curve_kind, model::CurveKind::Step);
    EXPECT_EQ(segments()[1].points[0].curve_kind, model::CurveKind::Linear);
    EXPECT_EQ(lane_records(), 1u) << "choosing the kind the points have records nothing";
    EXPECT_EQ(sent_of<commands::cmd::SetTrackAutomationLane>().size(), 2u) << "but sends the lane";
}

TEST_F(AutomationLanes, RemovingALaneByItsHeaderDrawsTheRestFromTheShortenedList) {
    lane().param_name = "first";
    auto& fx = lane();
    fx.param_name = "Cutoff";
    // The effect target is what sets this lane apart from the first: removing it must also put the
    // parameter back, since the automation no longer drives it.
    fx.target = model::autom_target::FxParam{1, 2};
    fx.default_value = 0.25f;
    frame();
    click_at(centre_of("lane_remove:0:1"));
    ASSERT_EQ(tracks[0].data.automation.lanes.size(), 1u);
    const auto removed = sent_of<commands::cmd::SetTrackEffectParam>();
    ASSERT_EQ(removed.size(), 1u) << "the effect parameter returns to its default";
    EXPECT_FLOAT_EQ(removed[0].value, 0.25f);
    // The remaining lane is drawn under index 0, so its button is found there after the list has
    // become shorter.
    click_at(centre_of("lane_remove:0:0"));
    EXPECT_TRUE(tracks[0].data.automation.lanes.empty());
    EXPECT_TRUE(sent_of<commands::cmd::SetTrackEffectParam>().empty()) << "a volume lane sends only its removal";
    // One undo brings back the lane removed last and leaves the effect lane removed, as each
    // removal is a step of its own.
    undo(state);
    ASSERT_EQ(tracks[0].data.automation.lanes.size(), 1u);
    EXPECT_EQ(tracks[0].data.automation.lanes[0].param_name, "first");
}

// An effect lane's parameter goes back through the slot's value edit, at the index where the
// effect saves it: the multiband keeps its mid threshold (automation id 4) at saved index 23.
TEST_F(AutomationLanes, RemovingAnEffectLaneResetsItsParameterWhereTheEffectSavesIt) {
    auto& slots = tracks[0].data.fx_slots;
    slots.resize(2);
    slots[0].fx_type = "EQ";
    slots[1].fx_type = "MultibandDynamics";
    auto& fx = lane();
    fx.param_name = "Mid Threshold";
    // Slot 1 is the multiband; the EQ in slot 0 is there so that a reset sent to the wrong slot
    // would show.
    fx.target = model::autom_target::FxParam{1, 4};
    fx.default_value = -24.0f;
    frame();
    click_at(centre_of("lane_remove:0:0"));
    // The first pass checks the removal itself, then undoes and redoes it. The second pass reads
    // what both steps sent, so the count of one also shows that the undo sends no reset of its
    // own.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "redone" : "removed");
        const auto reset = sent_of<commands::cmd::SetTrackEffectParam>();
        ASSERT_EQ(reset.size(), 1u);
        EXPECT_EQ(reset[0].slot, 1u);
        EXPECT_EQ(reset[0].param, 23u);
        EXPECT_FLOAT_EQ(reset[0].value, -24.0f);
        if (pass == 0) {
            ASSERT_TRUE(undo(state));
            ASSERT_TRUE(redo(state));
        }
    }
}

// Adds the chooser's round trip to the lane fixture: a click on the header's button sends a
// request, the scripted answer comes back through its reply, and the chooser lists what the
// track's mirror then holds.
class AutomationChooserWindow : public AutomationLanes {
protected:
    // The "+ Lane" click and the engine's scripted answer to its request.
    void open_with(commands::ParamAnswer answer) {
        // The header must have been drawn once before its button has a place to click.
        frame();
        click_at(centre_of("add_lane:0"));
        auto asks = sent_of<commands::cmd::GetTrackParams>();
        ASSERT_EQ(asks.size(), 1u);
        (void)asks[0].reply.try_send(std::move(answer));
        // The frame logic's part: the answer into the track's mirror.
        link.keep_param_list_asks();
        auto& mirror = link.track_mirrors.of(tracks[0].id).params;
        ASSERT_TRUE(mirror.param_descriptors_rx);
        // The raw answer is turned into the list of automatable parameters here; without this step
        // the mirror would have no list for the chooser.
        if (auto got = mirror.param_descriptors_rx->try_recv()) mirror.param_descriptors = commands::automatable_params(*got);
        frame();
    }
    // An answer as the engine gives one: the track's levels, then the instrument's parameters,
    // every value at 0.7.
    static commands::ParamAnswer levels_and(std::vector<nodes::InstrumentParameter> instrument) {
        commands::ParamAnswer a;
        a.track_levels = true;
        a.instrument = std::make_shared<const nodes::ParameterTable>(nodes::ParameterTable{"Synth", std::move(instrument)});
        // The values follow the order of the targets: three for the track's levels, then one for
        // each instrument parameter. With one parameter that makes four.
        a.values.assign(3 + a.instrument->parameters.size(), 0.7f);
        return a;
    }
    // Builds an entry of the chooser's list directly, for tests that choose a target without going
    // through the window.
    static commands::AutomatableParam param(std::string name, std::string group, model::AutomTarget target) {
        commands::AutomatableParam p;
        p.name = std::move(name);
        p.group = std::move(group);
        p.target = target;
        p.value = 0.7f;
        return p;
    }
};

TEST_F(AutomationChooserWindow, ATrackTargetAddsAVisibleLaneAndCloses) {
    open_with(levels_and({{"Cutoff", 0.0, 1.0, 0.5, 4, 0}}));
    ASSERT_TRUE(state.lane_chooser.open);
    // A group's label begins with a caret that points right while it is closed and down while it
    // is open. Clicking the label with the right caret thus also checks that the group was closed.
    const std::string caret = ui::icons::text(ui::icons::caret_right) + " ";
    ASSERT_TRUE(ui.click(caret + "Track", body()));
    ASSERT_TRUE(ui.click("Volume", body()));
    EXPECT_FALSE(state.lane_chooser.open);
    ASSERT_EQ(tracks[0].data.automation.lanes.size(), 1u);
    const auto& l = tracks[0].data.automation.lanes[0];
    EXPECT_EQ(l.param_name, "Volume");
    EXPECT_TRUE(l.visible);
    // The lane takes the value from the engine's answer as its default, not the instrument table's
    // 0.5 or a fixed number.
    EXPECT_FLOAT_EQ(l.default_value, 0.7f);
}

TEST_F(AutomationChooserWindow, PerClipVolumeAndPanOfOneSlotAreTwoLanes) {
    tracks[0].slots.resize(3);
    open_with(levels_and({}));
    const std::string caret = ui::icons::text(ui::icons::caret_right) + " ";
    for (const char* name : {"Volume", "Pan"}) {
        // In the first round the chooser is still open from open_with, and another click on the
        // button would close it. Choosing a target closes it, so the second round has to open it
        // again.
        if (!state.lane_chooser.open) {
            click_at(centre_of("add_lane:0"));
            (void)sent();
        }
        ASSERT_TRUE(ui.click(caret + "Per-Clip (3 clips)", body()));
        ASSERT_TRUE(ui.click(caret + "Clip 3", body()));
        // The clip's group stays open from the first choice.
        if (!widget(ui::icons::text(ui::icons::caret_down) + " Track")) {
            ASSERT_TRUE(ui.click(caret + "Track", body()));
        }
        ASSERT_TRUE(ui.click(name, body()));
        EXPECT_FALSE(state.lane_chooser.open);
    }
    const auto& lanes = tracks[0].data.automation.lanes;
    ASSERT_EQ(lanes.size(), 2u);
    EXPECT_EQ(lanes[0].param_name, "[C3] Volume");
    EXPECT_EQ(lanes[1].param_name, "[C3] Pan");
    // The scope counts slots from 0 while the labels count from 1: "Clip 3" is scope 2.
    EXPECT_EQ(lanes[0].clip_scope, 2u);
    EXPECT_EQ(lanes[0].param_id, lanes[1].param_id) << "one number: the lane key keeps them apart";
}

// The engine knows a track's lanes by target and slot: a second lane of the same pair would be
// the first one to it, so choosing it again shows the lane it has.
TEST_F(AutomationChooserWindow, ChoosingATargetTheTrackHasShowsItsLaneAgain) {
    auto volume = param("Volume", "Track", model::autom_target::TrackVolume{});
    // No clip scope means a lane for the whole track. The call is repeated below after hiding the
    // lane, and must find the lane by its target instead of adding a second one.
    add_chosen_lane(state, tracks, 0, lane_for_param(volume, false, &tracks[0]), std::nullopt);
    tracks[0].data.automation.lanes[0].visible = false;
    add_chosen_lane(state, tracks, 0, lane_for_param(volume, false, &tracks[0]), std::nullopt);
    ASSERT_EQ(tracks[0].data.automation.lanes.size(), 1u);
    EXPECT_TRUE(tracks[0].data.automation.lanes[0].visible);
    // The same target with a clip scope is a different pair, so the list grows to two.
    add_chosen_lane(state, tracks, 0, lane_for_param(volume, true, &tracks[0]), 1);
    EXPECT_EQ(tracks[0].data.automation.lanes.size(), 2u) << "the per-clip lane is another lane";
}

// The chooser's levels read at their own sizes, smaller than the window's text: the headers at 11,
// a clip's header and the targets at 10.5 (drawn in the 11-point cut), a clip's controllers at 10.
TEST_F(AutomationChooserWindow, EachLevelOfTheListIsSetInItsOwnTextSize) {
    tracks[0].slots.resize(3);
    open_with(levels_and({}));
    const std::string caret = ui::icons::text(ui::icons::caret_right) + " ";
    const std::string open = ui::icons::text(ui::icons::caret_down) + " ";
    ASSERT_TRUE(ui.click(caret + "Per-Clip (3 clips)", body()));
    ASSERT_TRUE(ui.click(caret + "Clip 3", body()));
    ASSERT_TRUE(ui.click(caret + "Track", body()));
    ASSERT_TRUE(ui.click(caret + "MIDI CC", body()));
    frame();
    struct Case {
        std::string label;
        float size;
    };
    // The four groups carry the caret for open here, since the clicks above opened them; the other
    // two entries are targets inside them.
    const Case cases[] = {
        {open + "Per-Clip (3 clips)", 11}, {open + "Clip 3", 10.5f},       {open + "Track", 11},
        {"Volume", 10.5f},                 {open + "MIDI CC", 11},          {"CC  1 \u2013 Modulation", 10},
    };
    const float pad = ImGui::GetStyle().FramePadding.y;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto* w = widget(c.label);
        ASSERT_NE(w, nullptr);
        // The height is compared with the size of the font in use and not with the size asked for:
        // 10.5 is drawn in the 11-point cut, so its entries are 11 points plus padding high.
        const float text = ui.shared().fonts.font(c.size)->FontSize;
        EXPECT_NEAR(w->max.y - w->min.y, text + 2 * pad, 0.5f);
    }
}

TEST_F(AutomationChooserWindow, ASecondClickOnPlusLaneClosesWithoutAsking) {
    open_with({});
    click_at(centre_of("add_lane:0"));
    EXPECT_FALSE(state.lane_chooser.open);
    // open_with has already read the first request, so an empty list here means that the closing
    // click sent none.
    EXPECT_TRUE(sent_of<commands::cmd::GetTrackParams>().empty());
}

}  // namespace
}  // namespace plix::arrangement::test
