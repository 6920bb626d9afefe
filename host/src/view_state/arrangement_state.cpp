#include "view_state/arrangement_state.hpp"

namespace plix::arrangement {

void forget_project_history(ArrangementViewState& state) {
    state.undo_stack.clear();
    state.redo_stack.clear();
    state.selected_clips.clear();
    state.range_selection.reset();
}

}  // namespace plix::arrangement
