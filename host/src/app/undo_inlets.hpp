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

// The scratch deck's curve edits of a frame (its preset menu, curve editor and recorder).
// Each is one bank slot's curve on the deck of the track `track` names.
struct ScratchUndoQueue {
    static void append(const Uuid& track, std::uint8_t slot, std::optional<model::ScratchCurveSpec> before,
                       model::ScratchCurveSpec after);
    static std::vector<document::action::RecordChange> take();
};

}  // namespace plix::app::undo_steps
