#pragma once
// The timeline's way into the window's one undo history, which the owner lends the view for each
// frame. Without one lent, edits are not recorded.

#include "view_state/arrangement_state.hpp"
#include "document/lane_sends.hpp"

namespace plix::arrangement {

// Records one finished edit: the redo list empties.
void push_arrangement_undo(view_state::ArrangementViewState& state, view_state::ArrangementUndo entry);
// Records an edit of one clip's own fields, given the clip as it was before: nothing when the clip
// is gone or unchanged.
void push_clip_edit(view_state::ArrangementViewState& state, const std::vector<model::ArrangementClip>& clips,
                    std::uint64_t track, std::uint64_t clip, model::ArrangementClip before);
// An edit the document makes and records as one step (a track's lanes, say), through the history
// lent; without one, nothing changes. False when nothing changed.
bool apply_edit(view_state::ArrangementViewState& state, document::action::RecordChanges edit);
// Steps the whole history back or forward (see `TimelineHistory`). False when there was nothing
// to take back or apply again.
bool undo(view_state::ArrangementViewState& state);
bool redo(view_state::ArrangementViewState& state);

}  // namespace plix::arrangement
