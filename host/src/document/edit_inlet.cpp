#include "document/edit_inlet.hpp"

#include "document/project_document.hpp"

#include <utility>

namespace plix::document {

void EditInlet::record(UndoAction action) const { document_->pending_undo.push_back(std::move(action)); }

void EditInlet::push(UndoAction action) const {
    Document& document = *document_;
    document.history.push(std::move(action), [&document] { document.mark_dirty(); });
}

void EditInlet::mark_dirty() const { document_->mark_dirty(); }

std::size_t EditInlet::undo_count() const { return document_->history.undo_count(); }
std::size_t EditInlet::redo_count() const { return document_->history.redo_count(); }

}  // namespace plix::document
