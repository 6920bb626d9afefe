// automation::value_at and the CC lane edits and lookup.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "model/automation.hpp"
#include "model/cc_lane.hpp"

namespace plix::model {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

AutomationPoint pt(double t, float v, CurveKind kind = CurveKind::Linear, float curve = 0.0f) {
    return {t, v, curve, kind, false};
}

TEST(AutomationValueAt, CaseTable) {
    using K = CurveKind;
    struct Case {
        const char* what;
        std::vector<AutomationPoint> points;
        double beat;
        float expected;
    };
    const std::vector<Case> cases = {
        {"empty list", {}, 3.0, 1.0f},
        {"single point", {pt(2, 0.3f)}, 9.0, 0.3f},
        {"linear inside", {pt(0, 0.0f), pt(4, 1.0f)}, 1.0, 0.25f},
        {"before first", {pt(0, 0.0f), pt(4, 1.0f)}, -1.0, 0.0f},
        {"after last", {pt(0, 0.0f), pt(4, 1.0f)}, 9.0, 1.0f},
        {"step holds", {pt(0, 0.0f, K::Step), pt(4, 1.0f)}, 3.99, 0.0f},
        {"step at next point", {pt(0, 0.0f, K::Step), pt(4, 1.0f)}, 4.0, 1.0f},
        {"sine midpoint", {pt(0, 0.2f, K::Sine), pt(2, 0.6f)}, 1.0, 0.4f},
        {"bezier +1 at half", {pt(0, 0.0f, K::Bezier, 1.0f), pt(1, 1.0f)}, 0.5, 0.0078125f},
        {"bezier -1 at half", {pt(0, 0.0f, K::Bezier, -1.0f), pt(1, 1.0f)}, 0.5, 0.9921875f},
        {"bezier tiny curve is linear", {pt(0, 0.0f, K::Bezier, 0.00005f), pt(1, 1.0f)}, 0.25, 0.25f},
        {"bezier curve 3 acts as 1", {pt(0, 0.0f, K::Bezier, 3.0f), pt(1, 1.0f)}, 0.5, 0.0078125f},
        {"on an inner point", {pt(0, 0.0f), pt(1, 0.5f, K::Step), pt(2, 1.0f)}, 1.0, 0.5f},
        // two points at one time then a third: between the second and third the second one's shape
        {"duplicate time", {pt(0, 0.0f), pt(1, 0.2f, K::Linear), pt(1, 0.4f, K::Step), pt(3, 1.0f)}, 2.0, 0.4f},
        // a degenerate segment gives its left value
        {"degenerate segment", {pt(0, 0.0f), pt(1, 0.2f), pt(1 + 1e-12, 0.9f), pt(3, 1.0f)}, 1.0 + 5e-13, 0.2f},
        // non-finite positions read as at or before the first point
        {"NaN beat", {pt(0, 0.1f), pt(4, 1.0f)}, kNaN, 0.1f},
        {"+inf beat", {pt(0, 0.1f), pt(4, 1.0f)}, kInf, 0.1f},
        {"-inf beat", {pt(0, 0.1f), pt(4, 1.0f)}, -kInf, 0.1f},
        // a NaN point time must not send the search outside the list
        {"NaN first time", {pt(kNaN, 0.1f), pt(1, 0.5f), pt(4, 1.0f)}, 2.0, 0.5f + 0.5f / 3.0f},
        // the search lands on the segment that starts at the NaN point: its own value
        {"NaN inner time", {pt(0, 0.1f), pt(kNaN, 0.5f), pt(4, 1.0f)}, 2.0, 0.5f},
        {"non-finite result", {pt(0, 0.0f), pt(1, std::numeric_limits<float>::infinity())}, 0.5, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(automation::value_at(c.points, c.beat), c.expected, 1e-6f) << c.what;
    }
}

TEST(CcLaneEdits, SetPointSnapsAndMerges) {
    MidiCCLane lane;
    lane.set_point(10, 1.0004);
    ASSERT_EQ(lane.points.size(), 1u);
    EXPECT_EQ(lane.points[0].time_beats, 1.0);
    lane.set_point(20, 1.0015);  // one tick away: overwrites, keeps time
    ASSERT_EQ(lane.points.size(), 1u);
    EXPECT_EQ(lane.points[0], (MidiCCPoint{1.0, 20}));
    lane.set_point(30, 1.003);   // three ticks away: new point
    lane.set_point(40, 0.5);     // inserted in order
    ASSERT_EQ(lane.points.size(), 3u);
    EXPECT_EQ(lane.points[0].time_beats, 0.5);
    EXPECT_EQ(lane.points[2].time_beats, 963.0 / 960.0);
    // a non-finite beat would break the ordering: ignored
    lane.set_point(50, kNaN);
    lane.set_point(50, kInf);
    EXPECT_EQ(lane.points.size(), 3u);
}

TEST(CcLaneEdits, RemoveNearest) {
    MidiCCLane lane;
    lane.points = {{1.5, 1}, {2.5, 2}};
    auto copy = lane;
    copy.remove_point_near(2.0, 0.49);
    EXPECT_EQ(copy.points.size(), 2u);
    copy.remove_point_near(2.0, 0.5);  // equal distance: the first goes; exactly at tolerance counts
    ASSERT_EQ(copy.points.size(), 1u);
    EXPECT_EQ(copy.points[0].time_beats, 2.5);
    MidiCCLane empty;
    empty.remove_point_near(0.0, 10.0);
    EXPECT_TRUE(empty.points.empty());
}

TEST(CcLaneLookup, ValuesAndNonFinitePositions) {
    MidiCCLane lane;
    lane.interpolation = CcInterpolation::Linear;
    lane.points = {{0.0, 0}, {1.0, 127}};
    EXPECT_EQ(cc_value_at(lane, 0.5), 64);  // 63.5 rounds away from zero
    EXPECT_EQ(cc_value_at(lane, -3.0), 0);
    EXPECT_EQ(cc_value_at(lane, 7.0), 127);
    EXPECT_EQ(cc_value_at(lane, kNaN), 0);
    EXPECT_EQ(cc_value_at(lane, kInf), 0);
    lane.interpolation = CcInterpolation::Step;
    EXPECT_EQ(cc_value_at(lane, 0.99), 0);
    lane.points = {{kNaN, 5}, {1.0, 7}, {2.0, 9}};
    EXPECT_EQ(cc_value_at(lane, 1.5), 7);
    EXPECT_EQ(cc_value_at(MidiCCLane{}, 1.0), 0);
}

}  // namespace
}  // namespace plix::model
