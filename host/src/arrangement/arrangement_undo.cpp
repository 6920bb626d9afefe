#include "arrangement/arrangement_undo.hpp"

namespace plix::arrangement {

void push_arrangement_undo(ArrangementViewState& s, ArrangementUndo entry) {
    if (s.history) s.history->record(std::move(entry));
}

bool undo(ArrangementViewState& s) { return s.history && s.history->undo(); }
bool redo(ArrangementViewState& s) { return s.history && s.history->redo(); }

}  // namespace plix::arrangement
