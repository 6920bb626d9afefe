#pragma once
// What a panel does to the open project beside editing its records: it hands over the undo entry
// of an edit, says that the project changed, and asks whether undo and redo have a step to take.
// The history itself, what opens and saves the project and the marks its title and autosave read
// stay with the workstation.

#include "document/undo_history.hpp"

#include <cstddef>

namespace plix::document {

struct Document;

class EditInlet {
public:
    explicit EditInlet(Document& document) : document_(&document) {}

    // Taken into the history at the start of the next frame, behind what was recorded before it.
    void record(UndoAction action) const;
    // Into the history at once, as an edit that ended this frame: redo is emptied now.
    void push(UndoAction action) const;
    void mark_dirty() const;

    std::size_t undo_count() const;
    std::size_t redo_count() const;

private:
    Document* document_;
};

}  // namespace plix::document
