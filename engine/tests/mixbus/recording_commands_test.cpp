// Recording and capture commands: arming messages, the cycle snap, deferred stops, captures.
#include "commands/recording_commands.hpp"

#include <gtest/gtest.h>

namespace plix::commands {
namespace {

using namespace command_processor;

bool closed(rt::ReplyReceiver<std::any>& rx) {
    rt::RecvError why = rt::RecvError::empty;
    rx.try_recv(&why);
    return why == rt::RecvError::disconnected;
}

struct Fixture {
    std::atomic<bool> record_pending{false};
    std::atomic<std::uint64_t> sample_position{0};
    std::atomic<std::uint64_t> record_start{0};
    std::optional<rt::ReplySender<std::any>> pending_stop;
    std::vector<model::Track> tracks;
    ExportCaptureState export_capture;
    std::atomic<bool> capture_done{false};
    TrackCaptureState track_capture;
    std::pair<RecorderSender, rt::Receiver<RecorderMessage>> recorder = rt::bounded<RecorderMessage>(1024);

    RecordingContext ctx() {
        return RecordingContext{&recorder.first, record_pending, sample_position, record_start, pending_stop, tracks, {},
                                120.0f, 48000.0f, export_capture, capture_done, track_capture};
    }
    std::vector<RecorderMessage> drain() {
        std::vector<RecorderMessage> out;
        while (auto m = recorder.second.try_recv()) out.push_back(std::move(*m));
        return out;
    }
};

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

TEST(RecordingCommands, StartAtCycleArmsTheRecorderInOrder) {
    Fixture f;
    f.tracks.push_back(track_with_clip(4.0));                            // plain MIDI track
    f.tracks.push_back(track_with_clip(4.0, model::RecordMode::Bounce));  // audio
    f.tracks.push_back(model::Track::make_default());
    f.sample_position = 100000;
    auto ctx = f.ctx();
    cmd::StartRecordingAtCycle start{};
    apply(ctx, start);
    EXPECT_EQ(f.sample_position.load(), 96000u);
    EXPECT_EQ(f.record_start.load(), 96000u);
    EXPECT_TRUE(f.record_pending.load());

    const auto msgs = f.drain();
    ASSERT_EQ(msgs.size(), 3u * 3 + 2 + 2);
    EXPECT_TRUE(std::get<recorder_msg::RecordMidi>(msgs[0]).enabled);
    EXPECT_FALSE(std::get<recorder_msg::RecordAudio>(msgs[1]).enabled);
    EXPECT_EQ(std::get<recorder_msg::Quantum>(msgs[2]).quantum_beats, 4.0);
    EXPECT_FALSE(std::get<recorder_msg::RecordMidi>(msgs[3]).enabled);
    EXPECT_TRUE(std::get<recorder_msg::RecordAudio>(msgs[4]).enabled);
    EXPECT_EQ(std::get<recorder_msg::Quantum>(msgs[8]).quantum_beats, 4.0);  // no active clip
    EXPECT_TRUE(std::holds_alternative<recorder_msg::ArmDone>(msgs[9]));
    EXPECT_TRUE(std::holds_alternative<recorder_msg::Begin>(msgs[10]));
    const auto& launch = std::get<recorder_msg::ClipLaunch>(msgs[11]);
    EXPECT_EQ(launch.clip_slot, 1u);
    EXPECT_EQ(launch.track, 0u);
    EXPECT_EQ(launch.position, 96000u);
}

TEST(RecordingCommands, StopHandsTheSnapshotToTheRecorderAndAGoneRecorderClosesTheReply) {
    Fixture f;
    auto t = track_with_clip(2.0);
    model::MidiCCLane on;
    on.points.push_back({});
    model::MidiCCLane off = on;
    off.enabled = false;
    t.clips[1].cc_lanes = {on, off, model::MidiCCLane{}};
    f.tracks.push_back(t);
    f.record_start = 1234;
    f.record_pending = true;
    auto ctx = f.ctx();
    auto [reply_tx, reply_rx] = rt::reply_channel<std::any>();
    cmd::StopRecording stop{std::move(reply_tx)};
    apply(ctx, stop);
    EXPECT_FALSE(f.record_pending.load());
    auto msgs = f.drain();
    ASSERT_EQ(msgs.size(), 1u);
    auto& s = std::get<recorder_msg::Stop>(msgs[0]);
    EXPECT_EQ(s.record_start_position, 1234u);
    ASSERT_EQ(s.snapshot.size(), 2u);
    EXPECT_EQ(s.snapshot.at(SlotKey{0, 1}).cc_lanes.size(), 1u);

    // With the recorder gone, the reply sender goes with the failed message.
    Fixture gone;
    { auto drop = std::move(gone.recorder.second); }
    auto ctx2 = gone.ctx();
    auto [tx2, rx2] = rt::reply_channel<std::any>();
    cmd::StopRecording stop2{std::move(tx2)};
    apply(ctx2, stop2);
    EXPECT_TRUE(closed(rx2));
}

TEST(RecordingCommands, SecondDeferredStopReplacesTheFirst) {
    Fixture f;
    auto ctx = f.ctx();
    auto [tx1, rx1] = rt::reply_channel<std::any>();
    auto [tx2, rx2] = rt::reply_channel<std::any>();
    cmd::StopRecordingAtBoundary a{std::move(tx1)};
    cmd::StopRecordingAtBoundary b{std::move(tx2)};
    apply(ctx, a);
    apply(ctx, b);
    EXPECT_TRUE(closed(rx1));
    EXPECT_FALSE(closed(rx2));
    EXPECT_TRUE(f.pending_stop.has_value());
}

TEST(RecordingCommands, CapturesArmAndDisarm) {
    Fixture f;
    auto ctx = f.ctx();
    cmd::StopExportCapture stop_first{};
    apply(ctx, stop_first);
    EXPECT_TRUE(f.capture_done.load());  // even without a start

    auto buffer = std::make_shared<CaptureBuffer>();
    cmd::StartExportCapture start{buffer, 100, 200};
    apply(ctx, start);
    EXPECT_FALSE(f.capture_done.load());
    EXPECT_TRUE(f.export_capture.active);
    EXPECT_EQ(f.export_capture.buffer, buffer);
    EXPECT_EQ(f.export_capture.end, 200u);
    cmd::StopExportCapture stop{};
    apply(ctx, stop);
    EXPECT_EQ(f.export_capture.buffer, nullptr);
    EXPECT_FALSE(f.export_capture.active);

    cmd::StartTrackCapture track{buffer, 3, 5000};
    apply(ctx, track);
    EXPECT_EQ(f.track_capture.track, 3u);
    EXPECT_EQ(f.track_capture.buffer, buffer);
    cmd::StopTrackCapture untrack{};
    apply(ctx, untrack);
    EXPECT_EQ(f.track_capture.buffer, nullptr);
    EXPECT_EQ(buffer.use_count(), 1);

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
