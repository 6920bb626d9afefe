#pragma once
// The timeline's description of one finished edit, as it hands it to the window's one undo
// history. The history reads it once, against the tracks as the edit left them, and keeps the
// clips and lanes of the tracks it touched as they were and as they are. Clip positions are samples, segment
// times beats; tracks, clips and lanes are named by their indices as the edit left them.

#include "document/undo_history.hpp"
#include "model/arrangement.hpp"
#include "model/automation.hpp"

#include <cstdint>
#include <variant>
#include <vector>

namespace plix::view_state {

namespace undo_entry {
struct ClipMove {
    std::uint64_t track = 0, clip = 0, old_start = 0, new_start = 0;
};
struct ClipsMoved {
    std::vector<ClipMove> moves;
};
struct ClipBounds {
    std::uint64_t track = 0, clip = 0;
    std::uint64_t old_start = 0, old_length = 0, old_offset = 0;
    std::uint64_t new_start = 0, new_length = 0, new_offset = 0;
};
struct Split {
    model::ArrangementClip whole;
    std::uint64_t track = 0, clip = 0, right_index = 0, position = 0;
};
struct DeletedClip {
    std::uint64_t track = 0, clip = 0;
    model::ArrangementClip data;
};
struct ClipsDeleted {
    std::vector<DeletedClip> clips;
};
// Both lists are kept, so that redo puts back exactly what the clear left.
struct TrackClips {
    std::uint64_t track = 0;
    std::vector<model::ArrangementClip> before;
    std::vector<model::ArrangementClip> after;
};
struct RangeCleared {
    std::vector<TrackClips> tracks;
};
// The added clip itself is kept, so that redo adds it again.
struct ClipAdded {
    std::uint64_t track = 0, clip = 0;
    model::ArrangementClip data;
};
struct FadeTimes {
    std::uint64_t track = 0, clip = 0;
    std::uint64_t old_in = 0, old_out = 0, new_in = 0, new_out = 0;
};
struct FadeCurveChanged {
    std::uint64_t track = 0, clip = 0;
    model::FadeCurve old_curve = model::FadeCurve::Linear, new_curve = model::FadeCurve::Linear;
};
struct WarpMarkerMoved {
    std::uint64_t track = 0, clip = 0, marker = 0;
    double beat_before = 0, beat_after = 0;
};
struct SegmentsChanged {
    std::vector<model::AutomSegment> before, after;
    std::uint64_t track = 0, lane = 0;
};
struct LaneRemoved {
    model::AutomationLane lane;
    std::uint64_t track = 0, lane_index = 0;
};
struct ClipsAdded {
    std::vector<DeletedClip> clips;  // each with the clip as it was added
};
// An edit of one clip's own content that the other kinds do not name (a new take): the clip as
// it was and as the edit left it.
struct ReplacedClip {
    std::uint64_t track = 0, clip = 0;
    model::ArrangementClip before, after;
};
struct ClipsReplaced {
    std::vector<ReplacedClip> clips;
};
// One clip dragged onto another track's row: removed from its track and appended to the other.
struct ClipMovedToTrack {
    std::uint64_t from_track = 0, from_clip = 0, to_track = 0, to_clip = 0;
    std::uint64_t old_start = 0;
    model::ArrangementClip data;  // as it landed
};
}  // namespace undo_entry

using ArrangementUndo =
    std::variant<undo_entry::ClipsMoved, undo_entry::ClipBounds, undo_entry::Split, undo_entry::ClipsDeleted,
                 undo_entry::RangeCleared, undo_entry::ClipAdded, undo_entry::FadeTimes, undo_entry::FadeCurveChanged,
                 undo_entry::WarpMarkerMoved, undo_entry::SegmentsChanged, undo_entry::LaneRemoved,
                 undo_entry::ClipsAdded, undo_entry::ClipsReplaced,
                 undo_entry::ClipMovedToTrack>;


// The window's one undo history as the timeline reaches it. Undo and redo step through the whole
// history in the order its entries were made, whichever panel made them; the owner may carry them
// out only once the view's frame is over, since they may reach other tracks than the timeline's.
class TimelineHistory {
public:
    virtual ~TimelineHistory() = default;
    // Records an edit once it is made: what the tracks hold now is what it left.
    virtual void record(ArrangementUndo entry) = 0;
    // An edit handed over as the fields before and after: the document writes the record, tells
    // the engine and records the step, as it does every panel's. False when nothing changed.
    virtual bool apply(document::action::RecordChanges edit) = 0;
    // False when there is nothing to take back or to do again.
    virtual bool undo() = 0;
    virtual bool redo() = 0;
};

}  // namespace plix::view_state
