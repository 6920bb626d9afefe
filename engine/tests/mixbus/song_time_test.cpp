// Song position through the tempo map, loop ends in samples, and effect automation lanes.
#include "mixbus/song_time.hpp"

#include <gtest/gtest.h>

namespace plix::mixbus {
namespace {

TEST(SongTime, ConstantTempoAndTempoMapWalk) {
    model::TempoMap none;
    EXPECT_DOUBLE_EQ(beats_at_sample(48000, 48000, 120.0, none), 2.0);
    EXPECT_DOUBLE_EQ(beats_at_sample(0, 48000, 120.0, none), 0.0);
    // 120 bpm for the first 4 beats (2 s), then 60 bpm.
    model::TempoMap map;
    map.points.push_back({4.0, 60.0, model::TempoCurve::Step});
    EXPECT_DOUBLE_EQ(beats_at_sample(48000, 48000, 120.0, map), 2.0);
    EXPECT_DOUBLE_EQ(beats_at_sample(3 * 48000, 48000, 120.0, map), 5.0);
    EXPECT_DOUBLE_EQ(seconds_at_beats(5.0, 120.0, map), 3.0);
    EXPECT_DOUBLE_EQ(seconds_at_beats(2.0, 120.0, map), 1.0);
}

TEST(SongTime, LoopEndsInSamples) {
    model::LoopRegion loop{4.0, 8.0, true};
    const auto s = loop_in_samples(loop, 48000, 120.0, model::TempoMap{});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->first, 96000u);
    EXPECT_EQ(s->second, 192000u);
    loop.enabled = false;
    EXPECT_FALSE(loop_in_samples(loop, 48000, 120.0, model::TempoMap{}));
    EXPECT_FALSE(loop_in_samples(model::LoopRegion{8.0, 4.0, true}, 48000, 120.0, model::TempoMap{}));
}

TEST(LaneValue, SegmentsLoopEndAndFallBackToLanePoints) {
    model::AutomationLane lane;
    lane.value_min = 20.0f;
    lane.value_max = 220.0f;
    lane.points = {{0.0, 0.5f}};
    model::AutomSegment seg;
    seg.start_beat = 4.0;
    seg.length_beats = 4.0;
    seg.points = {{0.0, 0.0f}, {2.0, 1.0f}};
    lane.segments.push_back(seg);
    EXPECT_FLOAT_EQ(lane_value(lane, 1.0), 0.5f);  // before the segment: lane points
    EXPECT_FLOAT_EQ(lane_value(lane, 5.0), 0.5f);  // inside: linear 0 -> 1 over 2 beats
    EXPECT_FLOAT_EQ(lane_value(lane, 7.0), 1.0f);  // after the last point
    EXPECT_FLOAT_EQ(lane_value(lane, 9.0), 0.5f);  // past its length, not looping
    EXPECT_FLOAT_EQ(lane_parameter(lane, 5.0), 120.0f);
    lane.segments[0].looping = true;
    EXPECT_FLOAT_EQ(lane_value(lane, 9.0), 0.5f);  // (9 - 4) mod 2 = 1 -> 0.5
    EXPECT_FLOAT_EQ(lane_value(lane, 9.5), 0.75f);
    // Hold keeps its value until the next point.
    lane.segments[0].points[0].curve_kind = model::CurveKind::Step;
    EXPECT_FLOAT_EQ(lane_value(lane, 5.9), 0.0f);
}

}  // namespace
}  // namespace plix::mixbus
