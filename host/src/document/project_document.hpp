#pragma once
// The open project as the workstation edits it: its records, the one undo history every panel
// records into, what panels recorded this frame, and the marks that tell the title, the close
// guard and autosave that it changed. One object, so that nothing keeps a second copy of a field
// that a later open or undo would leave behind.

#include "document/undo_history.hpp"
#include "project/project_state.hpp"

#include <cstdint>
#include <vector>

namespace plix::document {

struct Document {
    project::ProjectState state;
    UndoHistory history;
    // Recorded by panels while drawing; moved into the history at the start of the next frame.
    std::vector<UndoAction> pending_undo;
    // Moves with every change; panels compare it across one frame.
    std::uint64_t change_stamp = 0;
    // Moves when another project is opened or started, so that a save ending later leaves it alone.
    std::uint64_t serial = 0;

    // Every writer of the project goes through here.
    void mark_dirty() {
        state.project_dirty = true;
        ++change_stamp;
    }
    bool dirty() const { return state.project_dirty; }
};

}  // namespace plix::document
