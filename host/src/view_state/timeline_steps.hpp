#pragma once
// What a timeline entry of the undo history changes: the interface's tracks, and what brings the
// engine's copy to the same clips in the same order.

#include "view_state/timeline_entries.hpp"

#include "commands/command_channel.hpp"
#include "commands/engine_command.hpp"
#include "project/project_state.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plix::view_state {

// Makes the edit again (`forward`) or takes it back. Entries whose tracks or clips are gone change
// what is still there; a split made again splits at the given rate and tempo.
void apply_timeline_entry(const ArrangementUndo& entry, bool forward, std::vector<project::TrackState>& tracks,
                          commands::CommandSender& tx, float sample_rate, float bpm);

// Sends the lane's segments to the engine, which replaces its lane of the same parameter.
void send_lane_segments(std::span<const project::TrackState> tracks, std::size_t track, std::size_t lane,
                        commands::CommandSender& tx);

// What puts an effect lane's parameter back to `value` once the lane is gone: the value edit of
// the track's slot at the index where the effect saves that parameter.
commands::cmd::SetTrackEffectParam effect_lane_reset(const project::TrackState& track, std::uint64_t track_index,
                                                     const model::autom_target::FxParam& target, float value);

}  // namespace plix::view_state
