#pragma once
// A finished edit of the timeline as the one undo history keeps it: the clips and lanes of each
// track it touched, as it found them and as it left them, so that taking it back and making it
// again puts back fields of the record as every other edit does. The timeline describes its edit
// once it is made; what the edit found is read back from that description and from the tracks as
// the edit left them.

#include "document/undo_history.hpp"
#include "project/project_state.hpp"
#include "view_state/timeline_entries.hpp"

#include <span>
#include <vector>

namespace plix::view_state {

// One step for the whole edit, however many tracks it touched; a track the description names that
// is not in `tracks`, or whose clips and lanes the edit left as they were, is left out of it.
document::action::RecordChanges timeline_step(const ArrangementUndo& edit, std::span<const project::TrackState> tracks);

}  // namespace plix::view_state
