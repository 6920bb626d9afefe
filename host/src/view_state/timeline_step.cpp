#include "view_state/timeline_step.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <tuple>
#include <utility>

namespace plix::view_state {

namespace {

using namespace undo_entry;
using Clips = std::vector<model::ArrangementClip>;
using Lanes = std::vector<model::AutomationLane>;
using Tracks = std::span<const project::TrackState>;

// One track's clips and lanes as the edit found them, each begun from the track as the edit left it once
// the description names it.
struct Found {
    std::size_t track{};
    std::optional<Clips> clips{};
    std::optional<Lanes> lanes{};
    // The session clips whose samplers share the warp markers of timeline clips made from them.
    std::vector<document::SlotWarpMarkers> warps_before{};
    std::vector<document::SlotWarpMarkers> warps_after{};
};

// Takes the described edit back on copies of the tracks' lists.
struct TakeBack {
    Tracks tracks;
    // Kept where they are as other tracks join: a description may hold the lists of two at once.
    std::deque<Found> found{};

    Found* of(std::uint64_t t) {
        if (t >= tracks.size()) return nullptr;
        const auto it = std::find_if(found.begin(), found.end(), [&](const Found& f) { return f.track == t; });
        return it != found.end() ? &*it : &found.emplace_back(Found{static_cast<std::size_t>(t)});
    }
    Clips* clips(std::uint64_t t) {
        Found* f = of(t);
        if (!f) return nullptr;
        if (!f->clips) f->clips = tracks[t].data.arrangement.clips;
        return &*f->clips;
    }
    Lanes* lanes(std::uint64_t t) {
        Found* f = of(t);
        if (!f) return nullptr;
        if (!f->lanes) f->lanes = tracks[t].data.automation.lanes;
        return &*f->lanes;
    }
    model::ArrangementClip* clip(std::uint64_t t, std::uint64_t c) {
        Clips* list = clips(t);
        return list && c < list->size() ? &(*list)[c] : nullptr;
    }

    // Takes out the listed clips, highest index first, so that the lower indices still hold.
    template <class Entries>
    void remove(Entries entries) {
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return std::tie(a.track, a.clip) > std::tie(b.track, b.clip); });
        for (const auto& e : entries)
            if (Clips* list = clips(e.track); list && e.clip < list->size())
                list->erase(list->begin() + static_cast<std::ptrdiff_t>(e.clip));
    }
    // Puts the clips back at their indices, lowest first (past the end: at the end).
    void insert(std::vector<DeletedClip> entries) {
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return std::tie(a.track, a.clip) < std::tie(b.track, b.clip); });
        for (const auto& e : entries)
            if (Clips* list = clips(e.track))
                list->insert(list->begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(e.clip, list->size())), e.data);
    }

    void operator()(const ClipsMoved& e) {
        for (const auto& m : e.moves)
            if (auto* c = clip(m.track, m.clip)) c->start_time.samples = m.old_start;
    }
    void operator()(const ClipBounds& e) {
        if (auto* c = clip(e.track, e.clip)) {
            c->start_time.samples = e.old_start;
            c->length.samples = e.old_length;
            c->start_offset.samples = e.old_offset;
        }
    }
    // The right half was appended at `right_index`.
    void operator()(const Split& e) {
        Clips* list = clips(e.track);
        if (!list) return;
        if (e.right_index < list->size()) list->erase(list->begin() + static_cast<std::ptrdiff_t>(e.right_index));
        if (e.clip < list->size()) (*list)[e.clip] = e.whole;
    }
    void operator()(const ClipsDeleted& e) { insert(e.clips); }
    void operator()(const RangeCleared& e) {
        for (const auto& t : e.tracks)
            if (Clips* list = clips(t.track)) *list = t.before;
    }
    void operator()(const ClipAdded& e) { remove(std::vector<DeletedClip>{DeletedClip{e.track, e.clip, {}}}); }
    void operator()(const FadeTimes& e) {
        if (auto* c = clip(e.track, e.clip)) {
            c->fade_in_samples = e.old_in;
            c->fade_out_samples = e.old_out;
        }
    }
    void operator()(const FadeCurveChanged& e) {
        if (auto* c = clip(e.track, e.clip)) c->fade_curve = e.old_curve;
    }
    // The session clip the timeline clip was made from keeps the same markers, each way.
    void operator()(const WarpMarkerMoved& e) {
        auto* c = clip(e.track, e.clip);
        if (!c) return;
        if (e.marker < c->warp_markers.size()) c->warp_markers[e.marker].timeline_beat = e.beat_before;
        const auto& source = c->source_clip_index;
        if (!source || *source >= tracks[e.track].slots.size()) return;
        Found& f = *of(e.track);
        f.warps_before.push_back({*source, c->warp_markers});
        f.warps_after.push_back({*source, tracks[e.track].data.arrangement.clips[e.clip].warp_markers});
    }
    void operator()(const SegmentsChanged& e) {
        if (Lanes* list = lanes(e.track); list && e.lane < list->size()) (*list)[e.lane].segments = e.before;
    }
    void operator()(const LaneRemoved& e) {
        if (Lanes* list = lanes(e.track))
            list->insert(list->begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(e.lane_index, list->size())), e.lane);
    }
    void operator()(const ClipsAdded& e) { remove(e.clips); }
    void operator()(const ClipsReplaced& e) {
        for (const auto& r : e.clips)
            if (auto* c = clip(r.track, r.clip)) *c = r.before;
    }
    // The clip was appended to the other track at `to_clip`; it goes back to its place with its start.
    void operator()(const ClipMovedToTrack& e) {
        Clips* to = clips(e.to_track);
        Clips* from = clips(e.from_track);
        if (!from || !to) return;
        if (e.to_clip < to->size()) to->erase(to->begin() + static_cast<std::ptrdiff_t>(e.to_clip));
        model::ArrangementClip back = e.data;
        back.start_time.samples = e.old_start;
        from->insert(from->begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(e.from_clip, from->size())), back);
    }
};

}  // namespace

document::action::RecordChanges timeline_step(const ArrangementUndo& edit, Tracks tracks) {
    TakeBack back{tracks};
    std::visit(back, edit);
    document::action::RecordChanges step;
    for (auto& f : back.found) {
        const project::TrackState& t = tracks[f.track];
        document::RecordFields before, after;
        if (f.clips && *f.clips != t.data.arrangement.clips) {
            after.timeline_clips = t.data.arrangement.clips;
            before.timeline_clips = std::move(f.clips);
        }
        if (f.lanes && *f.lanes != t.data.automation.lanes) {
            after.lanes = t.data.automation.lanes;
            before.lanes = std::move(f.lanes);
        }
        if (f.warps_before != f.warps_after) {
            before.warp_markers = std::move(f.warps_before);
            after.warp_markers = std::move(f.warps_after);
        }
        if (!before.timeline_clips && !before.lanes && before.warp_markers.empty()) continue;
        step.changes.push_back({t.id, std::move(before), std::move(after)});
    }
    return step;
}

}  // namespace plix::view_state
