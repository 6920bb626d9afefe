// Recording and capture commands: arming messages, the cycle snap, deferred stops, captures.
#include "commands/recording_commands.hpp"

#include <gtest/gtest.h>

namespace plix::commands {
namespace {

using namespace command_processor;


// Builds short track lists by hand and checks what the recording commands derive from them: a
// snapped start position, a message sequence for the recorder, a session snapshot and automation
// lanes. The tracks with a clip come from track_with_clip, which sets up slot 1 and makes it
// active, so slot 1 is what the expected marker and snapshot keys name. Nothing is recorded here;
// the messages are read back from a channel in the order they were sent.
model::Track track_with_clip(double clip_beats, model::RecordMode mode = model::RecordMode::Auto) {
    auto t = model::Track::make_default();
    t.record_mode = mode;
    t.clips.resize(2);
    t.clips[1].length = clip_beats;
    t.active_clip_index = 1;
    return t;
}

TEST(RecordingCommands, CycleSnapTable) {
    struct Case {
        std::uint64_t position;
        std::vector<double> clips;  // active clip lengths
        std::uint64_t expected;
    };
    // At 48 kHz and 120 bpm a beat is 24000 samples, and the position rounds down to the grid. In
    // the last row the 1-beat clip gives a grid of 24000, so 60000 becomes 48000, while the 3-beat
    // clip's 72000 would give 0. The 8-beat row proves the cap: an uncapped grid of 192000 would
    // give 0 too.
    const Case cases[] = {
        {0, {}, 0},                           // at 0 stays at 0
        {100000, {}, 96000},                  // no session clip: multiples of 4 beats (96000 samples)
        {100000, {2.0}, 96000},               // 2-beat clip: multiples of 48000
        {100000, {8.0}, 96000},               // never more than 4 beats
        {60000, {1.0, 3.0}, 48000},           // the shortest active clip
    };
    for (const auto& c : cases) {
        std::vector<model::Track> tracks;
        for (double len : c.clips) tracks.push_back(track_with_clip(len));
        EXPECT_EQ(cycle_start_position(c.position, 48000.0f, 120.0f, tracks), c.expected) << c.position;
    }
}

TEST(RecordingCommands, ArmingMessagesInOrder) {
    std::vector<model::Track> tracks;
    tracks.push_back(track_with_clip(4.0));                            // plain MIDI track
    tracks.push_back(track_with_clip(2.0, model::RecordMode::Bounce));  // audio
    tracks.push_back(model::Track::make_default());
    auto [tx, rx] = rt::bounded<core::RecorderMessage>(64);
    // One position for three tracks: the list may be shorter than the track list.
    const std::vector<double> positions{1.5};
    arm_recorder(tx, tracks, positions, 96000);
    std::vector<core::RecorderMessage> msgs;
    while (auto m = rx.try_recv()) msgs.push_back(std::move(*m));
    // Three setup messages per track, then ClearBuffers and Start, then one marker for each of the
    // two tracks with an active clip. The fixed indices here rest on that order, which configures
    // the tracks before recording starts.
    ASSERT_EQ(msgs.size(), 3u * 3 + 2 + 2);
    EXPECT_TRUE(std::get<core::recorder::SetRecordsMidi>(msgs[0]).value);
    EXPECT_FALSE(std::get<core::recorder::SetCaptureNotes>(msgs[1]).value);
    EXPECT_EQ(std::get<core::recorder::SetLoop>(msgs[2]).phase_beats, 1.5);
    EXPECT_FALSE(std::get<core::recorder::SetRecordsMidi>(msgs[3]).value);
    EXPECT_TRUE(std::get<core::recorder::SetCaptureNotes>(msgs[4]).value);
    EXPECT_EQ(std::get<core::recorder::SetLoop>(msgs[5]).loop_beats, tracks[1].clips[1].length_beats());
    EXPECT_EQ(std::get<core::recorder::SetLoop>(msgs[8]).loop_beats, 4.0);  // no active clip
    EXPECT_TRUE(std::holds_alternative<core::recorder::ClearBuffers>(msgs[9]));
    EXPECT_TRUE(std::holds_alternative<core::recorder::Start>(msgs[10]));
    const auto& launch = std::get<core::recorder::Marker>(msgs[11]);
    EXPECT_EQ(launch.slot, std::optional<std::size_t>(1));
    EXPECT_EQ(launch.track, 0u);
    EXPECT_EQ(launch.position, 96000u);
}

TEST(RecordingCommands, SessionSnapshotKeepsEnabledLanesWithPoints) {
    std::vector<model::Track> tracks{track_with_clip(2.0)};
    model::MidiCCLane on;
    on.points.push_back({});
    // Copied after the point was added, so it differs from the first lane in its enabled flag
    // alone; the default lane in the list has no points.
    model::MidiCCLane off = on;
    off.enabled = false;
    tracks[0].clips[1].cc_lanes = {on, off, model::MidiCCLane{}};
    const auto snapshot = build_session_snapshot(tracks);
    ASSERT_EQ(snapshot.size(), 2u);
    EXPECT_EQ(snapshot.at(core::SlotKey{0, 1}).cc_lanes.size(), 1u);
    EXPECT_EQ(snapshot.at(core::SlotKey{0, 1}).loop_length_beats, tracks[0].clips[1].length_beats());
}

TEST(RecordingCommands, StepLaneAutomationShape) {
    model::ModulationTarget target;
    target.param_id = 7;
    target.name = "Cutoff";
    target.lane.steps = {0, 127, 64};
    target.lane.loop_start = 0;
    target.lane.loop_end = 4;
    model::ModulationTarget inactive = target;
    inactive.lane.active = false;
    model::ModulationTarget degenerate = target;
    degenerate.lane.loop_start = 5;
    degenerate.lane.loop_end = 5;
    // Steps last 0.25 beats, so the loop 0..4 gives four points and a length of 1.0. Values are
    // the steps divided by 127. The inactive target yields no lane, which makes lanes[1] the
    // degenerate one.
    const auto lanes = build_step_lane_automation({target, inactive, degenerate}, 0.25, 0.5);
    ASSERT_EQ(lanes.size(), 2u);
    const auto& seg = lanes[0].segments.at(0);
    ASSERT_EQ(seg.points.size(), 4u);
    EXPECT_FLOAT_EQ(seg.points[1].value, 1.0f);
    EXPECT_FLOAT_EQ(seg.points[3].value, 0.0f);  // past the lane's data
    EXPECT_DOUBLE_EQ(seg.points[2].time_beats, 0.5);
    EXPECT_EQ(seg.points[0].curve_kind, model::CurveKind::Step);
    EXPECT_DOUBLE_EQ(seg.length_beats, 1.0);
    EXPECT_EQ(std::get<model::autom_target::PluginParam>(lanes[0].target).id, 7u);
    EXPECT_EQ(lanes[1].segments.at(0).points.size(), 1u);  // end not after first: one point
}

}  // namespace
}  // namespace plix::commands
