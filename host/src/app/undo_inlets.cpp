#include "app/undo_inlets.hpp"

#include "ui/context.hpp"

#include <memory>
#include <utility>

namespace plix::app::undo_steps {

namespace {

// Entries own their payloads and cannot be copied; the memory holds the list through a pointer.
using GuiUndoList = std::shared_ptr<std::vector<document::UndoAction>>;

ImGuiID gui_undo_id() { return ui::memory_id("gui_undo_list"); }

}  // namespace

void record_in_gui_memory(document::UndoAction action) {
    auto& list = ui::memory().persisted_or<GuiUndoList>(gui_undo_id(),
                                                         [] { return std::make_shared<std::vector<document::UndoAction>>(); });
    list->push_back(std::move(action));
}

void take_gui_memory_entries(std::vector<document::UndoAction>& into) {
    auto* list = ui::memory().get_persisted<GuiUndoList>(gui_undo_id());
    if (!list || !*list) return;
    for (auto& a : **list) into.push_back(std::move(a));
    (*list)->clear();
}

}  // namespace plix::app::undo_steps
