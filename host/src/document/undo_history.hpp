#pragma once
// One linear undo history of the main window. An entry describes a change still to be made;
// applying it makes the change in the user-interface state, brings the engine's copy in line
// and yields the entry that reverses it, which goes onto the opposite stack. Tracks are named
// by their identifier, not by their position, so that an entry still finds its track after
// other tracks were deleted or restored before it.

#include "base/uuid.hpp"
#include "document/param_address.hpp"
#include "document/edit_target.hpp"
#include "document/record_difference.hpp"
#include "project/project_state.hpp"

#include <cstddef>
#include <cstdint>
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
    // Takes the newest step out without applying it, when `is_it` says it is the one: an edit that
    // came to nothing after it was recorded leaves no step to take back. False when redo holds
    // steps (the newest place is not the project as it stands) or the newest is another.
    bool withdraw_newest(const std::function<bool(const UndoAction&)>& is_it);
    // Empties both stacks. A project never saved has no saved place: opened from a file, the
    // project as it stands is marked saved after this.
    void clear();

    std::size_t undo_count() const { return undo_.size(); }
    std::size_t redo_count() const { return redo_.size(); }
    // What undo would take back, oldest first.
    const std::deque<UndoAction>& undo_entries() const { return undo_; }

    // The project as it stands is the one last saved: an undo or redo that comes back to this
    // place in the history tells its target that the project is unchanged.
    void mark_saved() { saved_ = place(); }
    bool at_saved() const { return saved_ == place(); }
    // The project was changed by an edit that no step takes back (one its control keeps out of the
    // history): coming back to the saved place would show a project with that change unsaved as
    // the saved one, so no place in the history is the saved project any more.
    void forget_saved() { saved_ = never_saved; }

private:
    void record(UndoAction action);
    // Each entry is known by a number of its own, and each place in the history by the newest
    // entry behind it (`base_` when there is none): the same number is the same project.
    std::uint64_t place() const { return undo_ids_.empty() ? base_ : undo_ids_.back(); }
    void after_step(EditTarget& target) const;
    std::deque<UndoAction> undo_;  // oldest first
    std::deque<UndoAction> redo_;
    std::deque<std::uint64_t> undo_ids_;  // beside `undo_`, one each
    std::deque<std::uint64_t> redo_ids_;
    std::uint64_t next_id_ = 1;
    static constexpr std::uint64_t never_saved = ~std::uint64_t{0};
    std::uint64_t base_ = 0;
    std::uint64_t saved_ = never_saved;
};

// The step that takes back the addition of the track `id`: it takes that very track out again.
action::RecordChange added_track_step(const Uuid& id);
// The step that takes back the deletion of `removed` from `index`: it puts the whole track back.
action::RecordChange removed_track_step(project::TrackState removed, std::size_t index);

// The scratch deck editors' curve edits of a frame, each one bank slot's curve on the deck of
// the track `track` names, waiting to follow the panels' entries into the history.
using CurveSteps = std::vector<action::RecordChange>;
// Notes that the deck of `track` had `before` in `slot` and now has `after`; without a list (an
// editor drawn with nowhere to record) the edit is not recorded.
void record_curve_step(CurveSteps* steps, const Uuid& track, std::uint8_t slot,
                       std::optional<model::ScratchCurveSpec> before, model::ScratchCurveSpec after);

// The step that takes back a finished gesture: its value before and after, its track (or return
// bus) named by identity; none when it is gone.
std::optional<action::RecordChange> parameter_step(const ParamGesture& gesture,
                                                const std::vector<project::TrackState>& tracks,
                                                const std::vector<project::ReturnBusState>& buses = {});

// Applies one entry; its reverse goes onto `opposite`. An entry whose track is gone is dropped.
void apply_action(UndoAction action, std::deque<UndoAction>& opposite, EditTarget& target);

}  // namespace plix::document
