#include "arrangement/arrangement_undo.hpp"

#include <utility>

namespace plix::arrangement {

void push_arrangement_undo(view_state::ArrangementViewState& s, view_state::ArrangementUndo entry) {
    if (s.history) s.history->record(std::move(entry));
}

void push_clip_edit(view_state::ArrangementViewState& s, const std::vector<model::ArrangementClip>& clips,
                    std::uint64_t track, std::uint64_t clip, model::ArrangementClip before) {
    if (clip >= clips.size() || clips[clip] == before) return;
    push_arrangement_undo(s, view_state::undo_entry::ClipsReplaced{{{track, clip, std::move(before), clips[clip]}}});
}

bool apply_edit(view_state::ArrangementViewState& s, document::action::RecordChanges edit) {
    return s.history && s.history->apply(std::move(edit));
}

bool undo(view_state::ArrangementViewState& s) { return s.history && s.history->undo(); }
bool redo(view_state::ArrangementViewState& s) { return s.history && s.history->redo(); }

}  // namespace plix::arrangement
