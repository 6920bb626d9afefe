#pragma once
// The piano roll's way into the one undo history. A step it records names its clip by the track's
// identifier; its undo and redo wait for `settle`, which the owner calls once the editor has
// finished its frame: the newest entry may be another panel's, and taking it back may add, remove
// or replace tracks and clips, the one the editor is drawing among them.

#include "document/undo_history.hpp"
#include "view_state/note_ops.hpp"

#include <functional>
#include <vector>

namespace plix::undo {

class EditorNoteSteps final : public piano_roll::NoteHistory {
public:
    EditorNoteSteps(UndoHistory& history, std::function<EditTarget()> target);

    // A step for a track that is not there is dropped.
    void record(piano_roll::ClipRef clip, std::vector<model::Note> notes) override;
    bool undo() override;
    bool redo() override;

    // Carries out the undo and redo steps asked for since the last call, in the order asked.
    void settle();

private:
    bool ask(bool redo);

    UndoHistory& history_;
    std::function<EditTarget()> target_;
    std::vector<bool> asked_;  // true: redo
};

// The step before an edit of the clip at (`track`, `slot`), which `tracks` holds; none when the
// track is not there.
std::optional<action::ClipNotes> clip_notes_step(const std::vector<project::TrackState>& tracks, std::size_t track,
                                                 std::size_t slot, std::vector<model::Note> notes);

}  // namespace plix::undo
