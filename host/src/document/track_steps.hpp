#pragma once
// Edits of a track's place in the mix that reach past one field of it: a bus that stops being one
// lets go of the tracks routed into it, and a track taken back from its frozen audio keeps that
// audio for undo to freeze it again. Each is one step of the history, whichever panel makes it.

#include "commands/command_channel.hpp"
#include "document/undo_history.hpp"
#include "project/project_state.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace plix::commands {
class TrackRoomMaker;
}

namespace plix::document {

// A track the user adds, after the last: its record goes in and the engine makes the track, named
// and coloured as the record says (an engine track starts with a colour of its own, which a save
// would not keep). `rooms` is the engine's maker of new tracks' records; null: the engine makes
// them. The step that takes the track away is the caller's (`added_track_step`), since a drop that
// makes a track records what lands on it in the same step. Returns the track's index.
std::size_t append_track(std::vector<project::TrackState>& tracks, commands::CommandSender& tx,
                         const commands::TrackRoomMaker* rooms, project::TrackState track);

// The track at `index` made a group bus (`is_group`) or a plain track again; a plain one lets go
// of every track whose audio went to it, in the same step. Empty when there is no such track.
action::RecordChanges group_bus_step(std::span<const project::TrackState> tracks, std::size_t index, bool is_group);

// The track plays live again.
action::RecordChange unfreeze_step(const project::TrackState& track);

}  // namespace plix::document
