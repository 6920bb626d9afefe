// Song position through the tempo map, loop ends in samples, and effect automation lanes.
#include "mixbus/song_time.hpp"

#include <gtest/gtest.h>

#include <cmath>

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

// One rule for a Linear point: the tempo ramps from the tempo before it to its own, and notes fall
// where that tempo puts them. Beats move on at the tempo shown at every moment (the walk's slope),
// the two walks invert each other, and a steady stretch still steps.
TEST(SongTime, NotesFollowTheTempoShownThroughARamp) {
    model::TempoMap map;
    map.points = {{2.0, 90.0, model::TempoCurve::Linear}, {6.0, 150.0, model::TempoCurve::Step},
                  {9.0, 100.0, model::TempoCurve::Linear}, {12.0, 60.0, model::TempoCurve::Step}};
    for (double seconds = 0.05; seconds < 12.0; seconds += 0.25) {
        SCOPED_TRACE(seconds);
        const double beat = beats_at_seconds(seconds, 120.0, map);
        const double h = 1e-5;
        const double slope = (beats_at_seconds(seconds + h, 120.0, map) - beats_at_seconds(seconds - h, 120.0, map)) / (2 * h);
        if (std::fabs(beat - 2.0) > 1e-3 && std::fabs(beat - 6.0) > 1e-3 && std::fabs(beat - 9.0) > 1e-3 &&
            std::fabs(beat - 12.0) > 1e-3)
            EXPECT_NEAR(slope * 60.0, tempo_at_beat(beat, 120.0, map), 1e-4);
        EXPECT_NEAR(seconds_at_beats(beat, 120.0, map), seconds, 1e-9);
    }
    // 2 beats ramping 120 to 90 (60 * 2 / 30 * ln(120 / 90) s), 4 beats at 90, then 3 beats
    // ramping 150 to 100 (60 * 3 / 50 * ln(150 / 100) s) and 3 at 100.
    const double first = 4.0 * std::log(120.0 / 90.0);
    EXPECT_NEAR(seconds_at_beats(2.0, 120.0, map), first, 1e-12);
    EXPECT_NEAR(seconds_at_beats(6.0, 120.0, map), first + 4.0 * 60.0 / 90.0, 1e-12);
    EXPECT_NEAR(seconds_at_beats(9.0, 120.0, map), first + 4.0 * 60.0 / 90.0 + 3.6 * std::log(1.5), 1e-12);
    EXPECT_NEAR(seconds_at_beats(12.0, 120.0, map), first + 4.0 * 60.0 / 90.0 + 3.6 * std::log(1.5) + 1.8, 1e-12);
    EXPECT_NEAR(tempo_at_beat(1.0, 120.0, map), 105.0, 1e-12);
    EXPECT_NEAR(tempo_at_beat(4.0, 120.0, map), 90.0, 1e-12);
    EXPECT_NEAR(tempo_at_beat(7.5, 120.0, map), 125.0, 1e-12);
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
