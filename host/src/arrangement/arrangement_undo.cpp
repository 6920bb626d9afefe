/*
 * Builds the record changes behind the timeline's clip edits and passes them to the document or
 * the history lent in the view state. A `ClipEdit` hands out copies of track lists, then compares
 * each with the record and writes those that differ, as one step or as a drag's frame. A drag also
 * keeps the lists at its press, and its release records the difference from them to the record.
 * Both ways meet in `clip_change`, which adds the warp markers of launcher slots to the clip
 * lists.
 */
#include "arrangement/arrangement_undo.hpp"

#include "document/edit_inlet.hpp"
#include "document/undo_history.hpp"

#include <algorithm>
#include <utility>

namespace plix::arrangement {

namespace {

using Clips = std::vector<model::ArrangementClip>;
using SlotMarkers = std::vector<std::pair<std::size_t, std::vector<model::WarpMarker>>>;

// The launcher slot a clip shares its warp markers with (a slice shares none).
std::optional<std::size_t> shared_slot(const project::TrackState& track, const model::ArrangementClip& clip) {
    // An index past the track's slots counts as no slot, so callers may index `slots` with the
    // result unchecked.
    if (clip.is_slice || !clip.source_clip_index || *clip.source_clip_index >= track.slots.size()) return std::nullopt;
    return static_cast<std::size_t>(*clip.source_clip_index);
}

SlotMarkers slot_markers_of(const project::TrackState& track, const Clips& clips) {
    // Each slot is listed once, however many clips share it.
    SlotMarkers out;
    for (const auto& clip : clips)
        if (const auto slot = shared_slot(track, clip))
            if (std::none_of(out.begin(), out.end(), [&](const auto& m) { return m.first == *slot; }))
                out.emplace_back(*slot, track.slots[*slot].clip.sampler.warp_markers);
    return out;
}

// The change of one track from `before` to `after`: its clips, and the markers of each slot whose
// clip's markers moved, from what `slots_before` held.
document::action::RecordChange clip_change(const project::TrackState& track, Clips before, Clips after,
                                           const SlotMarkers& slots_before) {
    document::action::RecordChange change{track.id, {}, {}};
    // Clips are compared by position, which pairs them only while both lists have the same length;
    // an edit that adds or removes clips carries no slot markers.
    if (before.size() == after.size())
        for (std::size_t c = 0; c < after.size(); ++c) {
            const auto slot = shared_slot(track, after[c]);
            if (!slot || after[c].warp_markers == before[c].warp_markers) continue;
            // The first changed clip decides for its slot: if clips 0 and 2 share slot 1 and both
            // changed, slot 1 takes the markers of clip 0.
            if (std::any_of(change.after.warp_markers.begin(), change.after.warp_markers.end(),
                            [&](const auto& m) { return m.slot == *slot; }))
                continue;
            // A clip that came to this slot during the edit may find no entry in `slots_before`;
            // the slot's present markers then stand as the old ones.
            const auto was = std::find_if(slots_before.begin(), slots_before.end(), [&](const auto& m) { return m.first == *slot; });
            change.before.warp_markers.push_back(
                {*slot, was != slots_before.end() ? was->second : track.slots[*slot].clip.sampler.warp_markers});
            change.after.warp_markers.push_back({*slot, after[c].warp_markers});
        }
    // Moved only now, because the loop above still reads both lists.
    change.before.timeline_clips = std::move(before);
    change.after.timeline_clips = std::move(after);
    return change;
}

}  // namespace

void push_arrangement_undo(view_state::ArrangementViewState& s, view_state::ArrangementUndo entry) {
    if (s.history) s.history->record(std::move(entry));
}

bool apply_edit(view_state::ArrangementViewState& s, document::action::RecordChanges edit) {
    return s.history && s.history->apply(std::move(edit));
}

bool undo(view_state::ArrangementViewState& s) { return s.history && s.history->undo(); }
bool redo(view_state::ArrangementViewState& s) { return s.history && s.history->redo(); }

Clips* ClipEdit::clips(std::uint64_t t) {
    if (t >= tracks_.size()) return nullptr;
    const auto it = std::find_if(lists_.begin(), lists_.end(), [&](const List& l) { return l.track == t; });
    if (it != lists_.end()) return &it->clips;
    // The first request copies the list from the record. Growing a deque at its end leaves
    // references to its elements valid, so pointers handed out earlier still hold.
    return &lists_.emplace_back(List{t, tracks_[t].data.arrangement.clips}).clips;
}

model::ArrangementClip* ClipEdit::clip(std::uint64_t t, std::uint64_t c) {
    Clips* list = clips(t);
    // The pointer reaches into the copy: inserting or erasing in that list can invalidate it, and
    // `apply` or `live` ends it.
    return list && c < list->size() ? &(*list)[c] : nullptr;
}

bool ClipEdit::apply() {
    if (!state_.edits) return false;
    document::action::RecordChanges step;
    for (auto& l : lists_) {
        const auto& track = tracks_[l.track];
        // A list that was asked for but left as it was adds nothing to the step.
        if (l.clips == track.data.arrangement.clips) continue;
        step.changes.push_back(
            clip_change(track, track.data.arrangement.clips, std::move(l.clips), slot_markers_of(track, track.data.arrangement.clips)));
    }
    // The copies are moved from by now; clearing them lets the next request begin from the record
    // again.
    lists_.clear();
    return !step.changes.empty() && state_.edits->apply(std::move(step));
}

bool ClipEdit::live() {
    if (!state_.edits) return false;
    bool changed = false;
    for (auto& l : lists_) {
        const auto& track = tracks_[l.track];
        if (l.clips == track.data.arrangement.clips) continue;
        // The call stands left of `||` so that it runs for each changed list; the other way round,
        // the first success would skip the writes of the tracks after it.
        changed = state_.edits->live(clip_change(track, track.data.arrangement.clips, std::move(l.clips),
                                                 slot_markers_of(track, track.data.arrangement.clips))) ||
                  changed;
    }
    lists_.clear();
    return changed;
}

void keep_clips_at_press(view_state::ArrangementViewState& s, Tracks tracks, std::span<const std::uint64_t> rows) {
    s.clips_at_press.clear();
    keep_also_at_press(s, tracks, rows);
}

void keep_also_at_press(view_state::ArrangementViewState& s, Tracks tracks, std::span<const std::uint64_t> rows) {
    for (const std::uint64_t t : rows) {
        if (t >= tracks.size()) continue;
        const auto& track = tracks[t];
        // A track already kept holds its state from the press; keeping it again would replace that
        // with a half-dragged list.
        if (std::any_of(s.clips_at_press.begin(), s.clips_at_press.end(), [&](const auto& p) { return p.track == track.id; }))
            continue;
        s.clips_at_press.push_back({track.id, track.data.arrangement.clips, slot_markers_of(track, track.data.arrangement.clips)});
    }
}

bool finish_clip_drag(view_state::ArrangementViewState& s, Tracks tracks) {
    // Emptied before any return, so a later release cannot take up the lists of this press.
    auto pressed = std::exchange(s.clips_at_press, {});
    if (!s.edits) return false;
    document::action::RecordChanges step;
    for (auto& p : pressed) {
        // Found by id, since the rows may have changed order since the press; a track that went is
        // left out of the step.
        const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const project::TrackState& t) { return t.id == p.track; });
        if (it == tracks.end() || it->data.arrangement.clips == p.clips) continue;
        // The slots in the record may already hold the dragged markers, so the old ones come from
        // the press.
        step.changes.push_back(clip_change(*it, std::move(p.clips), it->data.arrangement.clips, p.slot_markers));
    }
    if (step.changes.empty()) return false;
    // The drag wrote each frame through the document: the record holds the release already.
    s.edits->push(std::move(step));
    return true;
}

}  // namespace plix::arrangement
