#pragma once
// The timeline's way into the window's one undo history and into the document, which the owner
// lends the view for each frame. Without a history lent, edits are not recorded; without the
// document's inlet, the clip edits do nothing.

#include "view_state/arrangement_state.hpp"
#include "arrangement/row_layout.hpp"
#include "document/lane_sends.hpp"

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace plix::arrangement {

// Records one finished edit: the redo list empties.
void push_arrangement_undo(view_state::ArrangementViewState& state, view_state::ArrangementUndo entry);
// An edit the document makes and records as one step (a track's lanes, say), through the history
// lent; without one, nothing changes. False when nothing changed.
bool apply_edit(view_state::ArrangementViewState& state, document::action::RecordChanges edit);
// Steps the whole history back or forward (see `TimelineHistory`). False when there was nothing
// to take back or apply again.
bool undo(view_state::ArrangementViewState& state);
bool redo(view_state::ArrangementViewState& state);

// One edit of the timeline's clips, over one track or several: the edit changes copies of the
// tracks' lists, and the document writes them, tells the engine what changed and records the
// step. A clip whose warp markers change takes the launcher slot it shares them with along.
class ClipEdit {
public:
    ClipEdit(view_state::ArrangementViewState& state, Tracks tracks) : state_(state), tracks_(tracks) {}
    // The track's list as the edit leaves it, begun from the record; null past the last track.
    // The lists stay where they are while others join.
    std::vector<model::ArrangementClip>* clips(std::uint64_t track);
    model::ArrangementClip* clip(std::uint64_t track, std::uint64_t clip);
    // One step of the history for every list changed. False when none changed.
    bool apply();
    // A drag's frame: written and told as `apply` does, with no step.
    bool live();

private:
    struct List {
        std::uint64_t track{};
        std::vector<model::ArrangementClip> clips;
    };
    view_state::ArrangementViewState& state_;
    Tracks tracks_;
    std::deque<List> lists_;
};

// The press of a drag that will move the clips of `rows`: their lists are kept as they are now,
// in place of what an earlier press kept.
void keep_clips_at_press(view_state::ArrangementViewState& state, Tracks tracks, std::span<const std::uint64_t> rows);
// A drag that reaches more tracks on its way: those of `rows` not kept yet are kept as they are now.
void keep_also_at_press(view_state::ArrangementViewState& state, Tracks tracks, std::span<const std::uint64_t> rows);
// The drag's release: one step back to the lists at its press, from the record as the drag left
// it. False when the drag changed nothing (no step then).
bool finish_clip_drag(view_state::ArrangementViewState& state, Tracks tracks);

}  // namespace plix::arrangement
