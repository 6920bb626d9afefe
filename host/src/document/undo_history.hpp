#pragma once
// One linear undo history of the main window. An entry describes a change still to be made;
// applying it makes the change in the user-interface state, brings the engine's copy in line
// and yields the entry that reverses it, which goes onto the opposite stack. Tracks are named
// by their identifier, not by their position, so that an entry still finds its track after
// other tracks were deleted or restored before it.

#include "base/uuid.hpp"
#include "devices/param_gestures.hpp"
#include "document/edit_target.hpp"
#include "document/record_difference.hpp"
#include "project/project_state.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace plix::document {

namespace action {
// An edit of fields of the record, the project's or one track's (`track` nil: the project's):
// applying it puts `before` back where it differs from `after`.
struct RecordChange {
    Uuid track;
    RecordFields before;
    RecordFields after;
};
// One edit of several tracks (a clip dragged onto another track, a range cleared over many),
// taken back and made again as one step. Its changes are applied as single ones are: those whose
// track is gone are dropped, and the step with them once none is left.
struct RecordChanges {
    std::vector<RecordChange> changes;
};
}  // namespace action

using UndoAction = std::variant<action::RecordChange, action::RecordChanges>;

inline constexpr std::size_t history_limit = 200;
// Each note step copies a whole clip's notes: beyond this many the oldest of them goes, whatever
// other entries lie between.
inline constexpr std::size_t note_step_limit = 50;

class UndoHistory {
public:
    // Records an entry: the project is dirty, redo is emptied, the oldest beyond the limit go.
    void push(UndoAction action, const std::function<void()>& mark_dirty);
    // Moves what panels recorded during a frame into the history, oldest first.
    void drain(std::vector<UndoAction>& pending, const std::function<void()>& mark_dirty);
    // False when there was nothing to undo (the project is then left as it was).
    bool undo(EditTarget& target);
    bool redo(EditTarget& target);
    void clear();

    std::size_t undo_count() const { return undo_.size(); }
    std::size_t redo_count() const { return redo_.size(); }
    // What undo would take back, oldest first.
    const std::deque<UndoAction>& undo_entries() const { return undo_; }

private:
    void record(UndoAction action);
    std::deque<UndoAction> undo_;  // oldest first
    std::deque<UndoAction> redo_;
};

// The step that takes back the addition of the track `id`: it takes that very track out again.
action::RecordChange added_track_step(const Uuid& id);
// The step that takes back the deletion of `removed` from `index`: it puts the whole track back.
action::RecordChange removed_track_step(project::TrackState removed, std::size_t index);

// The step that takes back a finished gesture: its value before and after, its track named by
// identity; none when the track is gone.
std::optional<action::RecordChange> parameter_step(const devices::ParamGesture& gesture,
                                                const std::vector<project::TrackState>& tracks);

// Applies one entry; its reverse goes onto `opposite`. An entry whose track is gone is dropped.
void apply_action(UndoAction action, std::deque<UndoAction>& opposite, EditTarget& target);

}  // namespace plix::document
