/*
 * Replays one timeline entry on the interface's tracks, forward or back, and sends the engine the
 * commands that follow from it. apply_timeline_entry visits the entry with Apply, whose overloads
 * change the track data first and then send what they wrote: a command for one clip or lane where
 * that is enough, the whole clip list where clips go back at their old places. Indices in an entry
 * mean the lists as that edit left them, so they name the right clips only while entries are
 * stepped through in order.
 */
#include "view_state/timeline_steps.hpp"

#include "builtin_fx/factory.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace plix::view_state {

namespace {

using namespace undo_entry;
using Clips = std::vector<model::ArrangementClip>;
using Tracks = std::vector<project::TrackState>;

// Forwarding lets commands that own a clip through a unique_ptr be moved into the EngineCommand,
// since they can't be copied.
template <class C>
void send(commands::CommandSender& tx, C&& command) {
    // A refused send is dropped; the interface keeps its change.
    (void)tx.try_send(commands::EngineCommand(std::forward<C>(command)));
}

// Null for a track that is gone. The pointer is into the track's own list, so an insert or erase
// there ends the use of clip pointers taken before it.
Clips* clips_of(Tracks& tracks, std::uint64_t t) { return t < tracks.size() ? &tracks[t].data.arrangement.clips : nullptr; }
model::ArrangementClip* clip_at(Tracks& tracks, std::uint64_t t, std::uint64_t c) {
    Clips* list = clips_of(tracks, t);
    return list && c < list->size() ? &(*list)[c] : nullptr;
}

// After clips were put back the engine gets the whole list, so that its order is the view's.
void send_list(Tracks& tracks, std::uint64_t t, commands::CommandSender& tx) {
    if (Clips* list = clips_of(tracks, t)) send(tx, commands::cmd::SetArrangementClips{*list, t});
}

// Moving a clip in time leaves its index alone, so the moves of one entry can be made in any
// order.
void set_start(Tracks& tracks, const ClipMove& m, bool forward, commands::CommandSender& tx) {
    const std::uint64_t v = forward ? m.new_start : m.old_start;
    model::ArrangementClip* c = clip_at(tracks, m.track, m.clip);
    if (c) c->start_time.samples = v;
    if (c || !forward) send(tx, commands::cmd::SetArrangementClipStart{m.track, m.clip, v});
}

void apply_bounds(Tracks& tracks, const ClipBounds& e, bool forward, commands::CommandSender& tx) {
    model::ArrangementClip* c = clip_at(tracks, e.track, e.clip);
    const std::uint64_t start = forward ? e.new_start : e.old_start;
    const std::uint64_t length = forward ? e.new_length : e.old_length;
    const std::uint64_t offset = forward ? e.new_offset : e.old_offset;
    std::uint64_t loop = 0;
    if (c) {
        c->start_time.samples = start, c->length.samples = length, c->start_offset.samples = offset;
        // The entry records no loop length, so the command carries the one the clip already has.
        loop = c->loop_length;
    }
    send(tx, commands::cmd::SetArrangementClipBounds{e.track, e.clip, start, length, offset, loop});
}

// Reads the fades back from the clip, so callers write their change first. The command holds both
// times and the curve together; a change of curve alone therefore sends the times again as they
// stand.
void apply_fades(Tracks& tracks, std::uint64_t t, std::uint64_t ci, commands::CommandSender& tx) {
    if (const model::ArrangementClip* c = clip_at(tracks, t, ci))
        send(tx, commands::cmd::SetArrangementClipFades{t, ci, c->fade_in_samples, c->fade_out_samples, c->fade_curve});
}

void warp_marker(Tracks& tracks, const WarpMarkerMoved& e, double beat, commands::CommandSender& tx) {
    model::ArrangementClip* c = clip_at(tracks, e.track, e.clip);
    if (!c) return;
    if (e.marker < c->warp_markers.size()) c->warp_markers[e.marker].timeline_beat = beat;
    // The engine gets its own copy of the whole clip, made after the beat was written.
    send(tx, commands::cmd::ReplaceArrangementClip{std::make_unique<model::ArrangementClip>(*c), e.track, e.clip});
    // The session clip this one was made from keeps the same markers, so the full list is copied
    // to its sampler as well.
    auto& slots = tracks[e.track].slots;
    if (c->source_clip_index && *c->source_clip_index < slots.size())
        slots[*c->source_clip_index].clip.sampler.warp_markers = c->warp_markers;
}

void set_segments(Tracks& tracks, std::uint64_t t, std::uint64_t lane, const std::vector<model::AutomSegment>& segs,
                  commands::CommandSender& tx) {
    if (t >= tracks.size() || lane >= tracks[t].data.automation.lanes.size()) return;
    // Must come before the send, which reads the segments from the track.
    tracks[t].data.automation.lanes[lane].segments = segs;
    send_lane_segments(tracks, t, lane, tx);
}

// Takes out the listed clips, highest index first, so the lower indices still hold.
template <class Entries>
void remove_clips(Tracks& tracks, Entries entries, commands::CommandSender& tx) {
    // With A, B, C, D and entries 1 and 3, taking 3 first removes D and then B. Lowest first would
    // remove B, find index 3 past the end and leave D.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(a.track, a.clip) > std::tie(b.track, b.clip);
    });
    for (const auto& e : entries) {
        Clips* list = clips_of(tracks, e.track);
        if (!list || e.clip >= list->size()) continue;
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(e.clip));
        // Sent in the same descending order, so each index also fits a list from which the higher
        // clips have gone.
        send(tx, commands::cmd::RemoveArrangementClip{e.track, e.clip});
    }
}

// Puts the clips back at their indices, lowest first, and gives the engine the lists.
void insert_clips(Tracks& tracks, std::vector<DeletedClip> entries, commands::CommandSender& tx) {
    // With only C left and A, B due at 0 and 1, lowest first gives A, B, C. The other way round, B
    // would land after C and the result would be A, C, B.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return std::tie(a.track, a.clip) < std::tie(b.track, b.clip); });
    // A set, so a track that gets several clips back has its list sent once, after the last
    // insert.
    std::set<std::uint64_t> touched;
    for (const auto& e : entries) {
        Clips* list = clips_of(tracks, e.track);
        if (!list) continue;
        const auto at = std::min<std::size_t>(e.clip, list->size());
        list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), e.data);
        touched.insert(e.track);
    }
    for (std::uint64_t t : touched) send_list(tracks, t, tx);
}

// One overload for each kind in ArrangementUndo; std::visit won't compile if a kind has none. It
// holds references, so it must not outlive the call that builds it.
struct Apply {
    Tracks& tracks;
    commands::CommandSender& tx;
    // Used only to make a split again.
    float sample_rate, bpm;
    bool forward;

    void operator()(const ClipsMoved& e) {
        for (const auto& m : e.moves) set_start(tracks, m, forward, tx);
    }
    void operator()(const ClipBounds& e) { apply_bounds(tracks, e, forward, tx); }
    void operator()(const Split& e) {
        Clips* list = clips_of(tracks, e.track);
        if (!list) return;
        if (!forward) {
            // The right half was appended, so its index is above the left's and erasing it doesn't
            // shift `clip`. Splitting clip 0 of three puts the right half at 3; undo erases 3,
            // then writes the whole clip over 0.
            if (e.right_index < list->size()) list->erase(list->begin() + static_cast<std::ptrdiff_t>(e.right_index));
            if (e.clip < list->size()) (*list)[e.clip] = e.whole;
            send_list(tracks, e.track, tx);
        } else if (e.clip < list->size()) {
            // The entry keeps no halves, so redo cuts the clip afresh: split_at leaves the left
            // part in place and hands back the right. With no right part, nothing is appended or
            // sent.
            if (auto right = (*list)[e.clip].split_at(e.position, sample_rate, bpm)) {
                list->push_back(std::move(*right));
                send_list(tracks, e.track, tx);
            }
        }
    }
    void operator()(const ClipsDeleted& e) {
        if (forward) remove_clips(tracks, e.clips, tx);
        else insert_clips(tracks, e.clips, tx);
    }
    void operator()(const RangeCleared& e) {
        for (const auto& t : e.tracks) {
            Clips* list = clips_of(tracks, t.track);
            if (!list) continue;
            *list = forward ? t.after : t.before;
            // Both lists were kept whole, so no index in them needs adjusting.
            send_list(tracks, t.track, tx);
        }
    }
    void operator()(const ClipAdded& e) {
        // Redo needs the clip's content; removal looks only at the track and index, so an empty
        // clip will do.
        if (forward) insert_clips(tracks, {DeletedClip{e.track, e.clip, e.data}}, tx);
        else remove_clips(tracks, std::vector<DeletedClip>{DeletedClip{e.track, e.clip, {}}}, tx);
    }
    void operator()(const FadeTimes& e) {
        if (model::ArrangementClip* c = clip_at(tracks, e.track, e.clip)) {
            c->fade_in_samples = forward ? e.new_in : e.old_in;
            c->fade_out_samples = forward ? e.new_out : e.old_out;
            apply_fades(tracks, e.track, e.clip, tx);
        }
    }
    void operator()(const FadeCurveChanged& e) {
        if (model::ArrangementClip* c = clip_at(tracks, e.track, e.clip)) c->fade_curve = forward ? e.new_curve : e.old_curve;
        apply_fades(tracks, e.track, e.clip, tx);
    }
    void operator()(const WarpMarkerMoved& e) { warp_marker(tracks, e, forward ? e.beat_after : e.beat_before, tx); }
    void operator()(const SegmentsChanged& e) { set_segments(tracks, e.track, e.lane, forward ? e.after : e.before, tx); }
    void operator()(const LaneRemoved& e) {
        if (e.track >= tracks.size()) return;
        auto& lanes = tracks[e.track].data.automation.lanes;
        if (!forward) {
            // If fewer lanes are left than before, the lane goes at the end: index 5 among three
            // lanes becomes 3. The send must use this adjusted index.
            const auto at = std::min<std::size_t>(e.lane_index, lanes.size());
            lanes.insert(lanes.begin() + static_cast<std::ptrdiff_t>(at), e.lane);
            send_lane_segments(tracks, e.track, at, tx);
            return;
        }
        if (e.lane_index >= lanes.size()) return;
        // A copy, because the key, target and default value are still needed after the erase.
        const model::AutomationLane lane = lanes[e.lane_index];
        lanes.erase(lanes.begin() + static_cast<std::ptrdiff_t>(e.lane_index));
        send(tx, commands::cmd::RemoveTrackAutomationLane{e.track, commands::LaneKey::of(lane)});
        // A lane on an effect parameter also has that parameter put back to the lane's default;
        // lanes with other targets send just the removal.
        if (const auto* fx = std::get_if<model::autom_target::FxParam>(&lane.target))
            send(tx, effect_lane_reset(tracks[e.track], e.track, *fx, lane.default_value));
    }
    void operator()(const ClipsAdded& e) {
        if (forward) insert_clips(tracks, e.clips, tx);
        else remove_clips(tracks, e.clips, tx);
    }
    void operator()(const ClipMovedToTrack& e) {
        Clips* from = clips_of(tracks, e.from_track);
        Clips* to = clips_of(tracks, e.to_track);
        if (!from || !to) return;
        if (!forward) {
            // If the clip is no longer on the other track, it is still put back on its first one.
            if (e.to_clip < to->size()) {
                to->erase(to->begin() + static_cast<std::ptrdiff_t>(e.to_clip));
                send(tx, commands::cmd::RemoveArrangementClip{e.to_track, e.to_clip});
            }
            // The kept data is the clip as it landed, so its start has to be set back to where it
            // was before the drag.
            model::ArrangementClip back = e.data;
            back.start_time.samples = e.old_start;
            from->insert(from->begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(e.from_clip, from->size())), back);
            // The clip may return to the middle of the list, so the whole list is sent.
            send_list(tracks, e.from_track, tx);
            return;
        }
        // Checked before either list changes, so a missing source clip doesn't put a second copy
        // on the other track.
        if (e.from_clip >= from->size()) return;
        from->erase(from->begin() + static_cast<std::ptrdiff_t>(e.from_clip));
        send(tx, commands::cmd::RemoveArrangementClip{e.from_track, e.from_clip});
        // Redo appends as the drag did, which brings the clip back to `to_clip` when the other
        // track is as it was then.
        to->push_back(e.data);
        send(tx, commands::cmd::AddArrangementClip{std::make_unique<model::ArrangementClip>(e.data), e.to_track});
    }
    // Each clip is overwritten in place, so order and indices hold and one command per clip is
    // enough.
    void operator()(const ClipsReplaced& e) {
        for (const auto& r : e.clips) {
            model::ArrangementClip* c = clip_at(tracks, r.track, r.clip);
            if (!c) continue;
            *c = forward ? r.after : r.before;
            send(tx, commands::cmd::ReplaceArrangementClip{std::make_unique<model::ArrangementClip>(*c), r.track, r.clip});
        }
    }
};

}  // namespace

// Sends what the track holds at the time of the call, so change the lane first. An index out of
// range sends nothing.
void send_lane_segments(std::span<const project::TrackState> tracks, std::size_t t, std::size_t l, commands::CommandSender& tx) {
    if (t >= tracks.size() || l >= tracks[t].data.automation.lanes.size()) return;
    const auto& lane = tracks[t].data.automation.lanes[l];
    send(tx, commands::cmd::SetTrackAutomationLane{lane.target, lane.segments,
                                                   std::make_pair<double, double>(lane.value_min, lane.value_max), t,
                                                   lane.param_id, lane.clip_scope,
                                                   commands::prepare_lane_room(tracks[t].data.automation.lanes.size())});
}

// Builds the command without sending it. The lane's parameter index is turned into the effect's
// value index through the type of the slot it targets, so the slot must still hold that effect.
commands::cmd::SetTrackEffectParam effect_lane_reset(const project::TrackState& track, std::uint64_t track_index,
                                                     const model::autom_target::FxParam& target, float value) {
    const auto& slots = track.data.fx_slots;
    const std::string_view kind = target.slot_index < slots.size() ? std::string_view(slots[target.slot_index].fx_type) : "";
    return {track_index, target.slot_index, builtin_fx::value_index_for_param(kind, target.param_index), value};
}

void apply_timeline_entry(const ArrangementUndo& entry, bool forward, Tracks& tracks, commands::CommandSender& tx,
                          float sample_rate, float bpm) {
    // Apply is chosen by the kind the entry holds; the direction is passed along, as each overload
    // handles both.
    std::visit(Apply{tracks, tx, sample_rate, bpm, forward}, entry);
}

}  // namespace plix::view_state
