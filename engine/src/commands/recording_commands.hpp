#pragma once
// The Record button, the export job and the live bounce drive the engine through these commands:
// starting a recording arms the recorder thread track by track and marks the engine as recording;
// stopping it hands the session material to the recorder, which answers the user interface on the
// reply channel the command carries. The capture commands arm and disarm the mix bus's export
// capture (the master output) and its single-track capture.

#include "commands/areas/recording.hpp"
#include "commands/engine_context.hpp"
#include "engine_base/recorder_message.hpp"
#include "engine_base/block_events.hpp"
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
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace plix::commands {

using core::SessionSnapshot;

using RecorderSender = rt::Sender<core::RecorderMessage>;

namespace command_processor {

// Messages 8, 9 and 10 per track in list order, then 12 and 3, then 11 for every track with an
// active clip. A send that fails releases its message and goes on. With a gate (the audio thread)
// a drum track's pattern is decoded by the recorder from the lent track list; without one, here.
void arm_recorder(RecorderSender& recorder_tx, const std::vector<model::Track>& tracks,
                  std::span<const double> session_positions, std::uint64_t start_position,
                  const std::shared_ptr<core::SessionReadGate>& gate = {});

SessionSnapshot build_session_snapshot(const std::vector<model::Track>& tracks);

// The clip's loop length for `track` playing `slot`: `quantum`, or the drum pattern's longest
// channel when that is longer.
double drum_loop_beats(const std::vector<model::Track>& tracks, std::size_t track, std::size_t slot, double quantum);

// The stop message; when it cannot be sent it is released with its reply. With a gate (the audio
// thread) the recorder builds the session snapshot from the lent track list; without one the
// snapshot is built here.
void send_stop(RecorderSender& tx, core::TakesReply reply, const std::vector<model::Track>& tracks,
               std::uint64_t record_start, float tempo, const std::shared_ptr<core::SessionReadGate>& gate = {});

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
