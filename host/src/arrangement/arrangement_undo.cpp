#include "arrangement/arrangement_undo.hpp"

namespace plix::arrangement {

void push_arrangement_undo(view_state::ArrangementViewState& s, view_state::ArrangementUndo entry) {
    if (s.history) s.history->record(std::move(entry));
}

bool undo(view_state::ArrangementViewState& s) { return s.history && s.history->undo(); }
bool redo(view_state::ArrangementViewState& s) { return s.history && s.history->redo(); }

}  // namespace plix::arrangement
