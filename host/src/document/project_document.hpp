#pragma once
// The open project as the workstation edits it: its records, the one undo history every panel
// records into, what panels recorded this frame, and the marks that tell the title, the close
// guard and autosave that it changed. One object, so that nothing keeps a second copy of a field
// that a later open or undo would leave behind.

#include "document/chain_edits.hpp"
#include "document/note_sends.hpp"
#include "document/param_address.hpp"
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
    // The scratch deck editors' curve edits of a frame, one bank slot's curve each; they follow
    // the panels' entries into the history.
    CurveSteps curve_steps;
    // The effect-chain views' moves and removals, whose references elsewhere in the project the
    // frame renumbers at its start.
    ChainEdits chain_edits;
    // The controls' finished drags and clicks of a frame, one value each; each becomes a step.
    std::vector<ParamGesture> param_gestures;
    // What the engine's copy of each clip has room for, which every note edit and undo of one
    // reads and moves.
    NoteRooms note_rooms;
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
    // What the panels handed over and the frame has not taken yet belongs to the project being
    // replaced: none of it may become a step or an edit of the next one.
    void forget_pending() {
        pending_undo.clear();
        curve_steps.clear();
        chain_edits.clear();
        param_gestures.clear();
    }
};

}  // namespace plix::document
