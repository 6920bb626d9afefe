#include "app/note_steps.hpp"

#include <utility>

namespace plix::undo {

std::optional<action::ClipNotes> clip_notes_step(const std::vector<project::TrackState>& tracks, std::size_t track,
                                                 std::size_t slot, std::vector<model::Note> notes) {
    if (track >= tracks.size()) return std::nullopt;
    return action::ClipNotes{tracks[track].id, slot, std::move(notes)};
}

EditorNoteSteps::EditorNoteSteps(UndoHistory& history, std::function<EditTarget()> target)
    : history_(history), target_(std::move(target)) {}

void EditorNoteSteps::record(piano_roll::ClipRef clip, std::vector<model::Note> notes) {
    auto step = clip_notes_step(target_().tracks, clip.track, clip.slot, std::move(notes));
    // The edit that follows marks the project when it changes a note; a step alone does not.
    if (step) history_.push(std::move(*step), {});
}

bool EditorNoteSteps::undo() {
    asked_.push_back(false);
    return history_.undo_count() > 0;
}

bool EditorNoteSteps::redo() {
    asked_.push_back(true);
    return history_.redo_count() > 0;
}

void EditorNoteSteps::settle() {
    if (asked_.empty()) return;
    auto target = target_();
    for (bool redo : asked_) (void)(redo ? history_.redo(target) : history_.undo(target));
    asked_.clear();
}

}  // namespace plix::undo
