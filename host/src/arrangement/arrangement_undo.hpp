#pragma once
// The timeline's own history of clip, fade and automation edits, separate from the application's.
// Undo and redo change the interface's tracks and send what brings the engine's copy to the same
// clips in the same order.

#include "view_state/arrangement_state.hpp"
#include "arrangement/row_layout.hpp"
#include "commands/command_channel.hpp"

namespace plix::arrangement {

// Records one finished edit: the redo list empties and at most 200 entries stay.
void push_arrangement_undo(ArrangementViewState& state, ArrangementUndo entry);
// False when there was nothing to take back or apply again.
bool undo(ArrangementViewState& state, Tracks& tracks, commands::CommandSender& tx);
bool redo(ArrangementViewState& state, Tracks& tracks, commands::CommandSender& tx);

// Sends the lane's segments to the engine, which replaces its lane of the same parameter.
void send_lane_segments(const Tracks& tracks, std::size_t track, std::size_t lane, commands::CommandSender& tx);

}  // namespace plix::arrangement
