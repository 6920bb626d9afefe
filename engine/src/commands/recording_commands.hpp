#pragma once
// The Record button, the export job and the live bounce drive the engine through these commands:
// starting a recording arms the recorder thread track by track and marks the engine as recording;
// stopping it hands the session material to the recorder, which answers the user interface on the
// reply channel the command carries. The capture commands arm and disarm the mix bus's export
// capture (the master output) and its single-track capture.

#include "commands/engine_context.hpp"
#include "core/recorder_message.hpp"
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

using RecorderSender = rt::Sender<core::RecorderMessage>;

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

}  // namespace command_processor

// The recording and capture commands (found by the command processor's dispatch).
void handle(EngineContext& ctx, cmd::StartRecording& c);
void handle(EngineContext& ctx, cmd::StartRecordingAtCycle& c);
void handle(EngineContext& ctx, cmd::StopRecording& c);
void handle(EngineContext& ctx, cmd::StopRecordingAtBoundary& c);
void handle(EngineContext& ctx, cmd::StartExportCapture& c);
void handle(EngineContext& ctx, cmd::StopExportCapture& c);
void handle(EngineContext& ctx, cmd::StartTrackCapture& c);
void handle(EngineContext& ctx, cmd::StopTrackCapture& c);

}  // namespace plix::commands
