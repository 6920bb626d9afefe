#pragma once
// How the engine hears of a track's automation lanes: the timeline's edits and the undo history's
// putting back send them alike.

#include "commands/command_channel.hpp"
#include "commands/engine_command.hpp"
#include "project/project_state.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plix::document {

// Sends the lane's segments to the engine, which replaces its lane of the same parameter.
void send_lane_segments(std::span<const project::TrackState> tracks, std::size_t track, std::size_t lane,
                        commands::CommandSender& tx);

// What puts an effect lane's parameter back to `value` once the lane is gone: the value edit of
// the track's slot at the index where the effect saves that parameter.
commands::cmd::SetTrackEffectParam effect_lane_reset(const project::TrackState& track, std::uint64_t track_index,
                                                     const model::autom_target::FxParam& target, float value);

}  // namespace plix::document
