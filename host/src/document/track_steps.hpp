#pragma once
// Edits of a track's place in the mix that reach past one field of it: a bus that stops being one
// lets go of the tracks routed into it, and a track taken back from its frozen audio keeps that
// audio for undo to freeze it again. Each is one step of the history, whichever panel makes it.

#include "document/undo_history.hpp"
#include "project/project_state.hpp"

#include <cstddef>
#include <span>

namespace plix::document {

// The track at `index` made a group bus (`is_group`) or a plain track again; a plain one lets go
// of every track whose audio went to it, in the same step. Empty when there is no such track.
action::RecordChanges group_bus_step(std::span<const project::TrackState> tracks, std::size_t index, bool is_group);

// The track plays live again.
action::RecordChange unfreeze_step(const project::TrackState& track);

}  // namespace plix::document
