#pragma once
// The Record button, the export job and the live bounce drive the engine through these commands:
// starting a recording arms the recorder thread track by track and marks the engine as recording;
// stopping it hands the session material to the recorder, which answers the user interface on the
// reply channel the command carries. The capture commands arm and disarm the mix bus's export
// capture (the master output) and its single-track capture.

#include "commands/engine_command.hpp"
#include "core/block_events.hpp"
#include "model/cc_lane.hpp"
#include "model/drum_pattern.hpp"
#include "model/track.hpp"
#include "rt/channel.hpp"
#include "rt/reply.hpp"
#include "rt/spsc_ring.hpp"

#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace plix::commands {

// What the session played in one clip slot, for the recorder to turn into arrangement material.
struct SessionClipEntry {
    double length_beats = 0.0;
    std::vector<model::MidiCCLane> cc_lanes;             // enabled lanes that hold points
    std::vector<model::AutomationLane> step_automation;  // the clip's active step parameter lanes
    std::optional<zirkan::Pattern> drum_pattern;          // drum-synthesizer clips
};

struct SlotKey {
    std::size_t track = 0;
    std::size_t clip = 0;
    bool operator==(const SlotKey&) const = default;
};
struct SlotKeyHash {
    std::size_t operator()(const SlotKey& k) const noexcept {
        return std::hash<std::size_t>()(k.track) * 0x9e3779b97f4a7c15ull ^ std::hash<std::size_t>()(k.clip);
    }
};
using SessionSnapshot = std::unordered_map<SlotKey, SessionClipEntry, SlotKeyHash>;

// The messages of the recorder channel that the engine sends (the recorder's kind numbers).
namespace recorder_msg {
struct Begin {};  // 3
struct AudioRing {  // 5
    rt::RingConsumer<float> ring;
    std::uint64_t track = 0;
};
struct EventRing {  // 6
    rt::RingConsumer<core::RecordedEvent> ring;
    std::uint64_t track = 0;
};
struct RecordMidi {  // 8
    std::uint64_t track = 0;
    bool enabled = false;
};
struct RecordAudio {  // 9
    std::uint64_t track = 0;
    bool enabled = false;
};
struct Quantum {  // 10
    std::uint64_t track = 0;
    double session_position = 0.0;
    double quantum_beats = 4.0;
};
struct ClipLaunch {  // 11
    std::uint8_t launched = 1;
    std::uint64_t clip_slot = 0;
    std::uint64_t track = 0;
    std::uint64_t position = 0;
};
struct ArmDone {};  // 12
struct Stop {
    rt::ReplySender<std::any> reply;
    SessionSnapshot snapshot;
    std::uint64_t record_start_position = 0;
    float tempo = 120.0f;
};
}  // namespace recorder_msg

using RecorderMessage =
    std::variant<recorder_msg::Begin, recorder_msg::AudioRing, recorder_msg::EventRing, recorder_msg::RecordMidi,
                 recorder_msg::RecordAudio, recorder_msg::Quantum, recorder_msg::ClipLaunch, recorder_msg::ArmDone,
                 recorder_msg::Stop>;
using RecorderSender = rt::Sender<RecorderMessage>;

// Capture request A (the export of the master) with its buffer, and capture request B (one track).
struct ExportCaptureState {
    SharedCaptureBuffer buffer;
    bool active = false;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};
struct TrackCaptureState {
    std::uint64_t track = 0;
    std::uint64_t end = 0;
    SharedCaptureBuffer buffer;
};

// The engine state the recording and capture commands touch (references into the command links
// and the audio-thread state).
struct RecordingContext {
    RecorderSender* recorder_tx = nullptr;
    std::atomic<bool>& record_pending;
    std::atomic<std::uint64_t>& sample_position;
    std::atomic<std::uint64_t>& record_start_position;
    std::optional<rt::ReplySender<std::any>>& pending_record_stop;
    const std::vector<model::Track>& tracks;
    std::span<const double> session_positions;  // per track; missing entries count as 0
    float tempo = 120.0f;
    float sample_rate = 48000.0f;
    ExportCaptureState& export_capture;
    std::atomic<bool>& capture_done;
    TrackCaptureState& track_capture;
};

namespace command_processor {

// Messages 8, 9 and 10 per track in list order, then 12 and 3, then 11 for every track with an
// active clip. A send that fails releases its message and goes on.
void arm_recorder(RecorderSender& recorder_tx, const std::vector<model::Track>& tracks,
                  std::span<const double> session_positions, std::uint64_t start_position);

SessionSnapshot build_session_snapshot(const std::vector<model::Track>& tracks);

// One automation lane per active step-sequencer parameter lane (step-shaped, values / 127).
std::vector<model::AutomationLane> build_step_lane_automation(const std::vector<model::ModulationTarget>& lanes,
                                                              double step_beats, double clip_beats);

// The start of the current cycle: the shortest active session clip, never more than 4 beats.
std::uint64_t cycle_start_position(std::uint64_t sample_position, float sample_rate, float tempo,
                                   const std::vector<model::Track>& tracks);

// The recording and capture commands, one by one.
void apply(RecordingContext& ctx, cmd::StartRecording& command);
void apply(RecordingContext& ctx, cmd::StartRecordingAtCycle& command);
void apply(RecordingContext& ctx, cmd::StopRecording& command);
void apply(RecordingContext& ctx, cmd::StopRecordingAtBoundary& command);
void apply(RecordingContext& ctx, cmd::StartExportCapture& command);
void apply(RecordingContext& ctx, cmd::StopExportCapture& command);
void apply(RecordingContext& ctx, cmd::StartTrackCapture& command);
void apply(RecordingContext& ctx, cmd::StopTrackCapture& command);

// Handles the recording and capture commands; false for any other command (left untouched).
bool apply_recording_command(RecordingContext& ctx, EngineCommand& command);

}  // namespace command_processor
}  // namespace plix::commands
