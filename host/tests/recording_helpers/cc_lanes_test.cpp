// Recorded CC lanes become looping automation segments of their tracks.
#include "commands/engine_command.hpp"
#include "recording_helpers/cc_lanes.hpp"

#include <gtest/gtest.h>

namespace plix::recording_helpers {
namespace {

// Builds a take with a single controller lane. Start and length are in samples, while the points
// hold a beat within the take and a raw controller value from 0 to 127.
model::ArrangementClip midi_take(std::uint64_t start, std::uint64_t length, std::uint8_t cc,
                                 std::vector<model::MidiCCPoint> points) {
    model::ArrangementClip c;
    c.clip_type = model::ArrangementClipType::Midi;
    c.start_time.samples = start;
    c.length.samples = length;
    model::MidiCCLane lane;
    lane.cc_number = cc;
    lane.points = std::move(points);
    lane.interpolation = model::CcInterpolation::Linear;
    c.cc_lanes.push_back(lane);
    return c;
}

// Owns the data that a CcLaneTarget points into. The target holds pointers to these members and
// its callback captures this object, so the App must stay in place while the target is used.
struct App {
    std::vector<model::Track> tracks = std::vector<model::Track>(2);
    std::map<std::size_t, bool> expanded;
    // Starting at 7 makes it visible that segment ids are drawn from this counter.
    std::uint64_t next_id = 7;
    std::vector<commands::cmd::SetTrackAutomationLane> sent;
    CcLaneTarget target() {
        // The empty optional stands for a missing engine sample rate, and the tempo is 120 BPM.
        CcLaneTarget t{&tracks, &expanded, &next_id, std::nullopt, 120.0f, {}};
        t.send = [this](commands::EngineCommand c) {
            if (auto* lane = c.get_if<commands::cmd::SetTrackAutomationLane>()) sent.push_back(std::move(*lane));
        };
        return t;
    }
};

// Both takes use controller 1 on the same track, so the second adds a segment to the first one's
// lane.
TEST(RecordedCcLanes, TakesBecomeLoopingSegmentsOnOneLanePerController) {
    App app;
    auto t = app.target();
    // Without an engine 48 kHz: 24000 samples a beat at 120 BPM.
    const std::vector<std::pair<std::uint64_t, model::ArrangementClip>> takes = {
        {1, midi_take(48000, 96000, 1, {{0.0, 0}, {1.0, 127}})},
        {1, midi_take(144000, 96000, 1, {{0.5, 64}})},
    };
    record_midi_to_cc_lanes(t, takes);
    ASSERT_EQ(app.tracks[1].automation.lanes.size(), 1u);
    const auto& lane = app.tracks[1].automation.lanes[0];
    EXPECT_EQ(lane.param_name, "CC1 – Modulation");
    // The parameter id is 5000 plus the controller number: 5001 here and 5020 for controller 20.
    EXPECT_EQ(lane.param_id, 5001u);
    EXPECT_EQ(lane.value_max, 127.0f);
    EXPECT_EQ(lane.default_value, 64.0f);
    EXPECT_EQ(lane.color, (std::array<std::uint8_t, 3>{220, 160, 60}));
    ASSERT_EQ(lane.segments.size(), 2u);
    // 48000 samples / 24000 is beat 2, and 96000 / 24000 is 4 beats.
    EXPECT_EQ(lane.segments[0].start_beat, 2.0);
    EXPECT_EQ(lane.segments[0].length_beats, 4.0);
    EXPECT_TRUE(lane.segments[0].looping);
    EXPECT_EQ(lane.segments[0].id, 7u);
    EXPECT_EQ(lane.segments[1].id, 8u);
    // Point values are scaled to the lane's range: 127 / 127 gives 1.
    EXPECT_FLOAT_EQ(lane.segments[0].points[1].value, 1.0f);
    EXPECT_EQ(lane.segments[0].points[1].curve_kind, model::CurveKind::Linear);
    EXPECT_TRUE(app.expanded[1]);
    ASSERT_EQ(app.sent.size(), 2u) << "the lane goes to the engine after each take";
    EXPECT_EQ(app.sent[1].segments.size(), 2u);
    EXPECT_EQ(app.sent[1].track, 1u);
    EXPECT_EQ(app.sent[1].param_id, 5001u);
}

TEST(RecordedCcLanes, WhatChangesNothing) {
    App app;
    auto t = app.target();
    auto audio = midi_take(0, 1000, 1, {{0.0, 1}});
    // A source id marks the clip as audio, even though its type still says Midi and it has a lane
    // with a point.
    audio.source_id = 3;
    auto no_points = midi_take(0, 1000, 2, {});
    auto no_lanes = midi_take(0, 1000, 2, {});
    no_lanes.cc_lanes.clear();
    // The third take names track 5 where there are two tracks; it has to be passed over without
    // touching either.
    record_midi_to_cc_lanes(t, {{0, audio}, {0, no_lanes}, {5, midi_take(0, 1000, 1, {{0.0, 1}})}, {0, no_points}});
    EXPECT_TRUE(app.tracks[0].automation.lanes.empty());
    EXPECT_TRUE(app.sent.empty());

    // The same target accepts a usable take afterwards. Controller 20 has no name of its own, so
    // the general "CC" is used.
    record_midi_to_cc_lanes(t, {{0, midi_take(0, 48000, 20, {{0.0, 1}})}});
    ASSERT_EQ(app.tracks[0].automation.lanes.size(), 1u);
    EXPECT_EQ(app.tracks[0].automation.lanes[0].param_name, "CC20 – CC");
    EXPECT_EQ(app.tracks[0].automation.lanes[0].param_id, 5020u);
    EXPECT_EQ(midi_cc_name(64), "Sustain");
    EXPECT_EQ(midi_cc_name(127), "CC");
}

}  // namespace
}  // namespace plix::recording_helpers
