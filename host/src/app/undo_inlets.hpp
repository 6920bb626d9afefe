#pragma once
// Undo entries recorded by code that holds only the toolkit's context (a track header's rename,
// the scratch deck's curve edits): kept in the memory every window shares until the frame moves
// them behind what the panels recorded, before the history takes both.

#include "document/undo_history.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace plix::app::undo_steps {

void record_in_gui_memory(document::UndoAction action);
void take_gui_memory_entries(std::vector<document::UndoAction>& into);

}  // namespace plix::app::undo_steps
