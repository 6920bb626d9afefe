#pragma once
// The tools other than the Pointer over the clip area: the Pencil (deleting with a secondary
// click, drawing new clips on empty lanes, the Pointer's drags otherwise), the Scissors, the
// Eraser and the Range. Locked clips are never deleted by a tool.

#include "view_state/arrangement_state.hpp"
#include "arrangement/pointer_tool.hpp"
#include "arrangement/row_layout.hpp"
#include "commands/command_channel.hpp"

#include <cstdint>
#include <optional>

namespace plix::arrangement {

// Routes the frame's pointer to the current tool; `selected_slot` is the launcher slot a new
// clip is filled from.
void timeline_tools_input(view_state::ArrangementViewState& state, Tracks tracks, const PointerFrame& in, commands::CommandSender& tx,
                          const assets::AudioPool* pool, std::uint64_t selected_slot);

// The new clip from slot `slot` of the track over [start, start + length) beats, or none when
// the slot can fill no clip. `drawn`: the length was drawn, not the one-bar default.
std::optional<model::ArrangementClip> new_clip_from_slot(const view_state::ArrangementViewState& state,
                                                         const project::TrackState& track, std::uint64_t slot,
                                                         double start_beat, double length_beats, bool drawn);

}  // namespace plix::arrangement
