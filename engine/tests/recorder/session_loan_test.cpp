// The recorder reads the session material from the track list the audio thread lends it: the
// takes of a stop and the loop lengths of a start equal those built from a copy made beforehand,
// and a loan ends with its message.

#include "recorder/recorder.hpp"

#include "commands/recording_commands.hpp"
#include "model/drum_pattern.hpp"
#include "rt/reply.hpp"
#include "sampler/sample_source.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace plix::recorder {
namespace {

namespace msg = core::recorder;
using commands::command_processor::arm_recorder;
using commands::command_processor::build_session_snapshot;
using commands::command_processor::drum_loop_beats;

constexpr float kRate = 48000.0f;
constexpr float kBpm = 120.0f;
constexpr uint64_t kSpb = 24000;
constexpr uint64_t S = 480'000;

// Track 0 plays slot 1 (named, a CC lane, a step parameter lane); track 1 is the drum synthesizer
// whose pattern (8 beats) outlasts its 4-beat clip.
std::vector<model::Track> session() {
    std::vector<model::Track> tracks(2, model::Track::make_default());
    auto& melodic = tracks[0];
    melodic.clips.assign(2, model::Clip::make_default());
    auto& clip = melodic.clips[1];
    clip.name = "Bassline with a name longer than any short-string buffer";
    clip.length = 2.0;
    auto lane = model::MidiCCLane::make_default();
    lane.cc_number = 74;
    lane.points.push_back({});
    clip.cc_lanes.push_back(lane);
    model::ModulationTarget target;
    target.param_id = 9;
    target.name = "Cutoff";
    target.lane.steps = {0, 64, 127, 32};
    target.lane.loop_start = 0;
    target.lane.loop_end = 4;
    clip.step_sequencer.modulation_targets.push_back(target);
    melodic.active_clip_index = 1;

    auto& drums = tracks[1];
    drums.plugin_path = std::string(sampler::drum_synth_uri);
    drums.clips.assign(1, model::Clip::make_default());
    zirkan::Pattern pattern;
    pattern.channels[0].length = 32;
    pattern.channels[0].step_rate = zirkan::StepRate::Sixteenth;
    drums.clips[0].zirka_pattern_bytes = zirkan::encode_zirka_pattern(pattern);
    drums.active_clip_index = 0;
    return tracks;
}

// Two MIDI tracks with notes over their session slots, finished by `stop`.
core::RecordedTakes record(msg::Stop stop) {
    RecorderState state = RecorderState::make({}, std::make_shared<assets::SharedAudioPool>(), kRate);
    std::vector<rt::RingProducer<core::RecordedEvent>> rings;
    for (size_t t = 0; t < 2; ++t) {
        auto [w, r] = rt::spsc_ring<core::RecordedEvent>(4096);
        handle(state, msg::SetMidiConsumer{std::move(r), t});
        handle(state, msg::SetRecordsMidi{t, true});
        rings.push_back(std::move(w));
    }
    handle(state, msg::ClearBuffers{});
    handle(state, msg::Start{});
    handle(state, msg::Marker{1, 0, S});
    handle(state, msg::Marker{0, 1, S});
    for (uint64_t pass = 0; pass < 4; ++pass) {
        for (size_t t = 0; t < 2; ++t) {
            const uint64_t at = S + pass * 2 * kSpb + t * kSpb / 2;
            EXPECT_TRUE(rings[t].try_push({static_cast<int64_t>(at), static_cast<uint8_t>(60 + t), 100}));
            EXPECT_TRUE(rings[t].try_push({static_cast<int64_t>(at + kSpb / 4), static_cast<uint8_t>(60 + t), 0}));
        }
    }
    auto [tx, rx] = rt::reply_channel<core::RecordedTakes>();
    stop.reply = std::move(tx);
    stop.start_sample = S;
    stop.bpm = kBpm;
    handle(state, core::RecorderMessage(std::move(stop)));
    auto takes = rx.try_recv();
    EXPECT_TRUE(takes.has_value());
    return takes ? std::move(*takes) : core::RecordedTakes{};
}

TEST(SessionLoan, AStopBuildsTheSnapshotFromTheLentTracksAsACopyMadeBeforehandWould) {
    const auto tracks = session();

    msg::Stop copied;
    copied.clips = build_session_snapshot(tracks);
    const auto expected = record(std::move(copied));

    auto gate = core::SessionReadGate::make();
    ASSERT_TRUE(gate->lend(tracks));
    msg::Stop lent;
    lent.session = core::SessionLoan(gate);
    lent.build = &build_session_snapshot;
    const auto takes = record(std::move(lent));

    EXPECT_FALSE(gate->is_lent()) << "the loan ends with the stop";
    ASSERT_EQ(takes.size(), 2u);
    EXPECT_EQ(takes, expected);
    const auto& melodic = takes[0].second;
    EXPECT_EQ(melodic.name, tracks[0].clips[1].name);
    EXPECT_EQ(melodic.cc_lanes, tracks[0].clips[1].cc_lanes);
    ASSERT_EQ(melodic.automation_lanes.size(), 1u);
    EXPECT_EQ(melodic.automation_lanes[0].param_id, 9u);
    EXPECT_EQ(melodic.loop_length, 2 * kSpb);
    EXPECT_EQ(takes[1].second.length.samples, 8 * kSpb) << "the drum pattern's longer channel sets the loop";
}

TEST(SessionLoan, StartLengthensDrumLoopsFromTheLentTracksAndEndsTheLoan) {
    const auto tracks = session();
    const std::vector<double> positions{0.5, 1.5};
    auto loops_of = [&](const std::shared_ptr<core::SessionReadGate>& gate) {
        auto [tx, rx] = rt::bounded<core::RecorderMessage>(64);
        arm_recorder(tx, tracks, positions, S, gate);
        if (gate) EXPECT_TRUE(gate->is_lent()) << "a drum pattern is read by the recorder";
        RecorderState state = RecorderState::make({}, std::make_shared<assets::SharedAudioPool>(), kRate);
        while (auto m = rx.try_recv()) handle(state, std::move(*m));
        std::vector<std::pair<double, double>> loops;
        for (const auto& l : state.loop_info) loops.emplace_back(l.phase_beats, l.loop_beats);
        return loops;
    };
    const auto here = loops_of(nullptr);
    ASSERT_EQ(here.size(), 2u);
    EXPECT_EQ(here[0], std::make_pair(0.5, 2.0));
    EXPECT_EQ(here[1], std::make_pair(1.5, 8.0));
    EXPECT_DOUBLE_EQ(drum_loop_beats(tracks, 1, 0, 4.0), 8.0);

    auto gate = core::SessionReadGate::make();
    EXPECT_EQ(loops_of(gate), here);
    EXPECT_FALSE(gate->is_lent()) << "the start message ends the loan";

    // Without a drum pattern nothing is lent: the commands need not wait.
    auto plain = tracks;
    plain.pop_back();
    auto [tx, rx] = rt::bounded<core::RecorderMessage>(64);
    arm_recorder(tx, plain, positions, S, gate);
    EXPECT_FALSE(gate->is_lent());
}

TEST(SessionLoan, ALoanEndsWithItsMessageAndARevokedListIsNeverRead) {
    const auto tracks = session();
    auto gate = core::SessionReadGate::make();
    ASSERT_TRUE(gate->lend(tracks));
    EXPECT_FALSE(gate->lend(tracks)) << "one loan at a time";
    {
        msg::Stop dropped;
        dropped.session = core::SessionLoan(gate);
        core::RecorderMessage m(std::move(dropped));  // released unread, as a failed send releases it
    }
    EXPECT_FALSE(gate->is_lent());

    ASSERT_TRUE(gate->lend(tracks));
    core::SessionLoan loan(gate);
    gate->revoke();  // the owner goes away while the message is still queued
    bool read = false;
    EXPECT_FALSE(loan.read([&](const std::vector<model::Track>&) { read = true; }));
    EXPECT_FALSE(read);
    loan.end();
    EXPECT_FALSE(gate->lend(tracks)) << "a revoked gate lends nothing again";
}

}  // namespace
}  // namespace plix::recorder
