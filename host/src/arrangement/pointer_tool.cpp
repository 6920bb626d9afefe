/*
 * Turns the pointer's state in each frame into selection changes and clip edits on the timeline.
 * The frame is first reduced to a PointerFrame, which then runs through click, double click, drag
 * start, drag update and release in that order. A drag lives in the view state's clip_drag variant
 * with the values found at the press, and the updates work from those instead of adding up frame
 * by frame. While the button is held the edits go through live; the release closes them as one
 * step of the history. The hit under the pointer is read from the view state and has to be current
 * before the input is handled.
 */
#include "arrangement/pointer_tool.hpp"

#include "arrangement/arrangement_send.hpp"
#include "arrangement/arrangement_undo.hpp"
#include "arrangement/clip_edits.hpp"
#include "arrangement/clip_menu.hpp"
#include "arrangement/time_grid.hpp"
#include "assets/audio_pool.hpp"
#include "commands/areas/arrangement.hpp"
#include "ui/context.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plix::arrangement {

namespace {

using namespace view_state::clip_drag;

// Gives null for a track or clip index out of range, since selections and drags keep indices that
// an edit of the lists can outdate. The pointer goes into the track's vector, so it must not be
// kept across an insertion or removal there.
model::ArrangementClip* find_clip(Tracks tracks, std::uint64_t t, std::uint64_t c) {
    if (t >= tracks.size()) return nullptr;
    auto& clips = tracks[t].data.arrangement.clips;
    return c < clips.size() ? &clips[c] : nullptr;
}

bool is_selected(const view_state::ArrangementViewState& s, view_state::ClipRef r) {
    return std::find(s.selected_clips.begin(), s.selected_clips.end(), r) != s.selected_clips.end();
}

double beats_of(const view_state::ArrangementViewState& s, std::uint64_t samples) {
    return samples_to_beats(samples, s.frame_bpm, s.frame_sample_rate);
}

// The pointer's travel since the press, in samples (truncated, saturating, NaN giving 0).
std::int64_t delta_samples(const view_state::ArrangementViewState& s, float pointer_x, float press_x) {
    // Pixels per sample. At 100 pixels per beat, 120 BPM and 48000 Hz a beat is 24000 samples, so
    // a travel of 50 pixels comes to about 12000.
    const double per_sample = static_cast<double>(s.pixels_per_beat) * s.frame_bpm / (s.frame_sample_rate * 60.0);
    const double d = (static_cast<double>(pointer_x) - press_x) / per_sample;
    if (std::isnan(d)) return 0;
    // The bounds sit just inside the 64-bit range, because converting a double beyond it to an
    // integer is undefined.
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// Adds a signed distance to a sample position, stopping at 0 and at the largest value instead of
// wrapping. From 1000, a delta of -300 gives 700 and -1500 gives 0.
std::uint64_t offset_by(std::uint64_t base, std::int64_t delta) {
    if (delta < 0) {
        // Negating after adding one keeps the smallest 64-bit value from overflowing, as it has no
        // positive counterpart.
        const auto back = static_cast<std::uint64_t>(-(delta + 1)) + 1;
        return back >= base ? 0 : base - back;
    }
    const auto fwd = static_cast<std::uint64_t>(delta);
    return fwd > std::numeric_limits<std::uint64_t>::max() - base ? std::numeric_limits<std::uint64_t>::max() : base + fwd;
}

// The grid is in beats, so the position goes to beats, is snapped there and comes back to samples.
std::uint64_t snap_samples(const view_state::ArrangementViewState& s, std::uint64_t samples) {
    return beats_to_samples(snap_beats(s, beats_of(s, samples)), s.frame_bpm, s.frame_sample_rate);
}

std::uint64_t px_to_samples(const view_state::ArrangementViewState& s, float px) {
    return beats_to_samples(static_cast<double>(px) / s.pixels_per_beat, s.frame_bpm, s.frame_sample_rate);
}

// The length beyond which a trimmed clip has to loop. An existing loop length wins, then the
// pool's audio for the clip's source, then the track's sampler cache, and last the clip's present
// length. The audio sizes are halved because two stored values make up one sample position here.
std::uint64_t content_length(const project::TrackState& track, const model::ArrangementClip& clip,
                             const assets::AudioPool* pool) {
    if (clip.loop_length != 0) return clip.loop_length;
    // The clip's own audio first: the track's sampler may hold another file than the clip plays.
    if (clip.source_id != 0) {
        if (pool)
            if (const auto* a = pool->find(clip.source_id); a && a->samples) return a->samples->size() / 2;
        if (track.sampler_cache && !track.sampler_cache->empty()) return track.sampler_cache->size() / 2;
    }
    return clip.length.samples;
}

// Swaps the chosen take's content with the clip's and puts the former content back at the same
// index, so nothing is lost and choosing that row again undoes the swap. Start time, length, fades
// and warp markers are not exchanged. A null clip or an index past the list does nothing.
void activate_take(model::ArrangementClip* clip, std::uint64_t k) {
    if (!clip || k >= clip->takes.size()) return;
    model::ArrangementClip take = std::move(clip->takes[k]);
    clip->takes.erase(clip->takes.begin() + static_cast<std::ptrdiff_t>(k));
    std::swap(clip->start_offset, take.start_offset);
    std::swap(clip->name, take.name);
    std::swap(clip->color, take.color);
    std::swap(clip->source_id, take.source_id);
    std::swap(clip->gain, take.gain);
    std::swap(clip->muted, take.muted);
    clip->takes.insert(clip->takes.begin() + static_cast<std::ptrdiff_t>(k), std::move(take));
}

// Acts on the hit under the pointer at the release. Sets done when the click was on a control
// inside the clip, which tells the caller to leave out the rest of the frame's input; plain
// selection clicks leave it false.
void click(view_state::ArrangementViewState& s, Tracks tracks, const PointerFrame& in, commands::CommandSender& tx, bool& done) {
    const view_state::ClipHit h = s.hover_hit;
    if (!h.kind) {
        // A click on empty space clears the selection, but not with a modifier held, so a missed
        // click while gathering clips costs nothing.
        if (!in.ctrl && !in.shift) s.selected_clips.clear();
        return;
    }
    switch (*h.kind) {
        case view_state::ClipHitKind::TakesToggle:
            if (model::ArrangementClip* c = find_clip(tracks, h.track, h.clip)) {
                c->show_takes = !c->show_takes;
                for (auto& o : s.clip_order) o.clear();
            }
            done = true;
            return;
        case view_state::ClipHitKind::TakeRow:
            {
                // Choosing a take is a clip edit like any other, and so one step of the history.
                ClipEdit edit(s, tracks);
                activate_take(edit.clip(h.track, h.clip), h.sub);
                (void)edit.apply();
            }
            done = true;
            return;
        case view_state::ClipHitKind::AutomationBand:
            add_automation_point(s, tracks, tx, h.track, h.clip, *in.pos);
            done = true;
            return;
        default: break;
    }
    const view_state::ClipRef r{h.track, h.clip};
    // Ctrl is tested before Shift, so with both held the click toggles the clip; Shift alone only
    // adds.
    if (in.ctrl) {
        auto it = std::find(s.selected_clips.begin(), s.selected_clips.end(), r);
        if (it != s.selected_clips.end()) s.selected_clips.erase(it);
        else s.selected_clips.push_back(r);
    } else if (in.shift) {
        select_clip_add(s, r.track, r.clip);
    } else {
        s.selected_clips = {r};
        // A plain click on a clip that came from a launcher slot also asks for that slot to be
        // shown as its source.
        if (const model::ArrangementClip* c = find_clip(tracks, r.track, r.clip); c && c->source_clip_index)
            s.source_clip_request = view_state::ClipRef{r.track, *c->source_clip_index};
    }
}

// Works on the clip body only. A clip with a source gets a warp marker under the pointer, or has
// its markers synced if it is a slice; an audio clip with neither source nor notes is synced too.
// Other clips ask for their launcher slot to be opened, if that slot still exists.
void double_click(view_state::ArrangementViewState& s, Tracks tracks, const PointerFrame& in, commands::CommandSender& tx) {
    const view_state::ClipHit h = s.hover_hit;
    if (h.kind != view_state::ClipHitKind::Body) return;
    model::ArrangementClip* c = find_clip(tracks, h.track, h.clip);
    if (!c) return;
    if (c->source_id != 0) {
        if (c->is_slice) sync_warp_markers_to_source(tracks[h.track], h.clip);
        else add_warp_marker(s, tracks, tx, h.track, h.clip, x_to_beat(s, in.pos->x) - beats_of(s, c->start_time.samples));
        return;
    }
    if (c->clip_type == model::ArrangementClipType::Audio && c->midi_notes.empty()) {
        sync_warp_markers_to_source(tracks[h.track], h.clip);
        return;
    }
    if (c->source_clip_index && *c->source_clip_index < tracks[h.track].slots.size())
        s.open_source_clip_request = std::make_pair(h.track, *c->source_clip_index);
}

void start_drag(view_state::ArrangementViewState& s, Tracks tracks, const PointerFrame& in, commands::CommandSender&,
                const assets::AudioPool* pool) {
    // ImGui reports a drag only after the pointer has moved some distance, by which time it may
    // have left a narrow edge or handle. The hit and position of the press therefore come first.
    const view_state::ClipHit h = s.press_hit.kind ? s.press_hit : s.hover_hit;
    const ImVec2 p = in.press_pos.value_or(*in.pos);
    if (!h.kind) {
        if (!in.lane_drag_active && !in.lane_tool_changed) s.marquee = view_state::Marquee{true, p, p};
        return;
    }
    const view_state::ClipRef r{h.track, h.clip};
    // Dragging a clip outside the selection selects it first, alone or beside the others with a
    // modifier. A clip already selected leaves the selection alone, so the whole group moves.
    if (!is_selected(s, r)) {
        if (in.ctrl || in.shift) s.selected_clips.push_back(r);
        else s.selected_clips = {r};
    }
    model::ArrangementClip* c = find_clip(tracks, h.track, h.clip);
    // The lists of the tracks the drag moves as the press finds them: its release is one step back
    // to them.
    std::vector<std::uint64_t> rows{h.track};
    // Only a body drag touches other selected clips; the other kinds change just the clip that was
    // hit.
    if (*h.kind == view_state::ClipHitKind::Body)
        for (const auto& sel : s.selected_clips) rows.push_back(sel.track);
    // Has to run before the copy branch below adds clips, or the kept lists would already contain
    // the copies.
    keep_clips_at_press(s, tracks, rows);
    switch (*h.kind) {
        case view_state::ClipHitKind::Body: {
            // Ctrl copies, as in other workstations; window managers take Alt-drags for moving
            // windows, so Alt only copies where it reaches the program at all.
            const bool copy = in.ctrl || in.alt;
            MoveClips m{copy, p.x, h.track, {}};
            // The copies go to the end of their own tracks and become what the drag moves, while
            // the originals stay put. Copying clip 1 of a track with three clips makes clip 3, and
            // both the origin and the new selection name index 3.
            if (copy) {
                std::vector<view_state::ClipRef> copies;
                ClipEdit edit(s, tracks);
                for (const auto& sel : s.selected_clips) {
                    const model::ArrangementClip* src = edit.clip(sel.track, sel.clip);
                    if (!src) continue;
                    // Taken by value first, since growing the list may move the clip that src
                    // points to.
                    model::ArrangementClip copy = *src;
                    auto& list = *edit.clips(sel.track);
                    list.push_back(std::move(copy));
                    m.origins.push_back({sel.track, list.size() - 1, list.back().start_time.samples});
                    copies.push_back({sel.track, list.size() - 1});
                }
                (void)edit.live();
                // Replaced only after the loop, which walks the old selection.
                s.selected_clips = std::move(copies);
            } else {
                for (const auto& sel : s.selected_clips)
                    if (const model::ArrangementClip* src = find_clip(tracks, sel.track, sel.clip))
                        m.origins.push_back({sel.track, sel.clip, src->start_time.samples});
            }
            s.clip_drag = std::move(m);
            return;
        }
        case view_state::ClipHitKind::LeftEdge:
            if (c) s.clip_drag = TrimStart{p.x, c->start_time.samples, c->length.samples, c->start_offset.samples, h.track, h.clip};
            return;
        case view_state::ClipHitKind::RightEdge:
            // The content length is worked out once, at the press. It reads the clip's loop length
            // and may fall back on its length, and the drag changes both.
            if (c) s.clip_drag = TrimEnd{p.x, c->length.samples, content_length(tracks[h.track], *c, pool), h.track, h.clip};
            return;
        case view_state::ClipHitKind::FadeInCorner:
        case view_state::ClipHitKind::FadeOutCorner:
        case view_state::ClipHitKind::FadeInHandle:
        case view_state::ClipHitKind::FadeOutHandle: {
            if (!c) return;
            Fade f;
            f.track = h.track, f.clip = h.clip;
            f.fade_in_before = c->fade_in_samples, f.fade_out_before = c->fade_out_samples;
            const float x0 = beat_to_x(s, beats_of(s, c->start_time.samples));
            const float x1 = beat_to_x(s, beats_of(s, c->start_time.samples + c->length.samples));
            // A corner measures the fade as the travel since the press, so it starts from nothing.
            // A handle measures from the clip's own edge, so the fade ends under the pointer from
            // the first frame.
            if (*h.kind == view_state::ClipHitKind::FadeInCorner) f.kind = Fade::Kind::InCorner, f.anchor_x = p.x;
            else if (*h.kind == view_state::ClipHitKind::FadeOutCorner) f.kind = Fade::Kind::OutCorner, f.anchor_x = p.x;
            else if (*h.kind == view_state::ClipHitKind::FadeInHandle) f.kind = Fade::Kind::InHandle, f.anchor_x = x0;
            else f.kind = Fade::Kind::OutHandle, f.anchor_x = x1;
            s.clip_drag = f;
            return;
        }
        case view_state::ClipHitKind::WarpMarker:
            // The marker is held by index along with its beat at the press, which later serves
            // both for the new position and to tell a real move from a tremor.
            if (c && h.sub < c->warp_markers.size())
                s.clip_drag = WarpMarkerDrag{p.x, h.sub, c->warp_markers[h.sub].timeline_beat, h.track, h.clip};
            return;
        case view_state::ClipHitKind::AutomationBand: {
            if (!c) return;
            // The band's top and height are stored with the drag, so a given pointer height keeps
            // meaning the same value until the release. A press with no point near enough starts
            // no drag.
            const AutomationBand band = automation_band(s, tracks, h.track);
            if (auto i = automation_point_near(s, band, *c, p, 12.0f))
                s.clip_drag = AutomationPointDrag{band.top, band.height, *i, beats_of(s, c->start_time.samples),
                                                  beats_of(s, c->length.samples), h.track, h.clip, *c};
            return;
        }
        case view_state::ClipHitKind::TakesToggle:
        case view_state::ClipHitKind::TakeRow: return;
    }
}

// Applies the drag in progress for one frame, with one overload per kind of drag; the empty state
// does nothing. Runs in every frame that the button is held over a known position, including the
// one in which the drag starts.
struct Update {
    view_state::ArrangementViewState& s;
    Tracks tracks;
    commands::CommandSender& tx;
    ImVec2 p;

    void operator()(std::monostate) {}
    // Each frame goes through the document with no step of its own: the release makes the drag one.
    void operator()(MoveClips& m) {
        // Every clip is offset from its start at the press and snapped by itself. Clips lying
        // differently against the grid can therefore change their distance from each other, and
        // each one stops at 0 on its own.
        const std::int64_t d = delta_samples(s, p.x, m.press_x);
        ClipEdit edit(s, tracks);
        for (const auto& o : m.origins)
            if (model::ArrangementClip* c = edit.clip(o.track, o.clip)) c->start_time.samples = snap_samples(s, offset_by(o.start, d));
        (void)edit.live();
    }
    void operator()(TrimEnd& e) {
        ClipEdit edit(s, tracks);
        model::ArrangementClip* c = edit.clip(e.track, e.clip);
        if (!c) return;
        std::uint64_t len = std::max<std::uint64_t>(offset_by(e.length, delta_samples(s, p.x, e.press_x)), 100);
        // The minimum of 100 samples is applied again because snapping can bring a short length
        // down to 0. It is the length that is snapped, not the end, so a clip starting off the
        // grid also ends off it.
        len = std::max<std::uint64_t>(snap_samples(s, len), 100);
        c->length.samples = len;
        // With 48000 samples of content, a length of 60000 sets a loop of 48000, and 40000 sets 0,
        // which means no loop.
        c->loop_length = len > e.content_length ? e.content_length : 0;
        (void)edit.live();
    }
    void operator()(TrimStart& e) {
        ClipEdit edit(s, tracks);
        model::ArrangementClip* c = edit.clip(e.track, e.clip);
        if (!c) return;
        const std::uint64_t start = snap_samples(s, offset_by(e.start, delta_samples(s, p.x, e.press_x)));
        // Taken from the snapped start, so that start, length and offset all change by the same
        // amount. A clip at 48000 with length 96000 and offset 0, trimmed by 24000, gets start
        // 72000, length 72000 and offset 24000, and its end stays at 144000.
        const auto shift = static_cast<std::int64_t>(start) - static_cast<std::int64_t>(e.start);
        c->start_time.samples = start;
        const std::uint64_t len = offset_by(e.length, -shift);
        c->length.samples = len <= 100 ? 100 : len;
        c->start_offset.samples = offset_by(e.offset, shift);
        (void)edit.live();
    }
    void operator()(Fade& f) {
        ClipEdit edit(s, tracks);
        model::ArrangementClip* c = edit.clip(f.track, f.clip);
        if (!c) return;
        float px = 0;
        switch (f.kind) {
            case Fade::Kind::InCorner: px = std::max(0.0f, p.x - f.anchor_x); break;
            case Fade::Kind::InHandle: px = p.x - f.anchor_x; break;
            case Fade::Kind::OutCorner: px = std::max(0.0f, f.anchor_x - p.x); break;
            case Fade::Kind::OutHandle: px = f.anchor_x - p.x; break;
        }
        // A pointer on the wrong side of the anchor gives no fade. The cap at half the clip keeps
        // the two fades from overlapping: in a clip of 48000 samples each reaches 24000 at most.
        const std::uint64_t len = std::min(px > 0 ? px_to_samples(s, px) : 0, c->length.samples / 2);
        if (f.kind == Fade::Kind::InCorner || f.kind == Fade::Kind::InHandle) c->fade_in_samples = len;
        else c->fade_out_samples = len;
        (void)edit.live();
    }
    void operator()(WarpMarkerDrag& w) {
        // A marker at beat 2 at the press, dragged 50 pixels at 100 pixels per beat, goes to 2.5
        // before snapping.
        const double beat = snap_beats(s, (p.x - w.press_x) / s.pixels_per_beat + w.beat_at_press);
        move_warp_marker(s, tracks, tx, w.track, w.clip, w.marker, beat);
    }
    void operator()(AutomationPointDrag& a) {
        ClipEdit edit(s, tracks);
        model::ArrangementClip* c = edit.clip(a.track, a.clip);
        model::AutomationLane* lane = c ? shown_lane(*c) : nullptr;
        // The index from the press holds only while the lane keeps its order, which is why the
        // points are not sorted until the release.
        if (!lane || a.point >= lane->points.size()) return;
        place_automation_point(s, lane->points[a.point], a.clip_start_beats, a.clip_length_beats, a.band_top, a.band_height, p);
        (void)edit.live();
    }
};

// A single clip let go over another track's row goes there (a copy lives on that track only);
// the others stay on their tracks where the drag left them.
void finish_move(view_state::ArrangementViewState& s, Tracks tracks, const PointerFrame& in, MoveClips& m) {
    std::optional<std::uint64_t> row;
    if (in.pos) row = track_at_y(s, tracks, in.pos->y);
    // Stays put if the pointer is over no row or still over the track of the press, and a group
    // never changes tracks.
    if (!row || *row == m.anchor_track || m.origins.size() != 1 || *row >= tracks.size()) return;
    const Origin o = m.origins.front();
    if (!find_clip(tracks, o.track, o.clip)) return;
    // The track it lands on, as the press found it: the drag did not touch it before.
    const std::uint64_t landing[] = {*row};
    keep_also_at_press(s, tracks, landing);
    ClipEdit edit(s, tracks);
    auto& from = *edit.clips(o.track);
    // Moving the clip out lowers the index of every later clip on the old track by one, and on the
    // new track the clip goes last. The selection is therefore set to the new place: clip 1
    // dropped on a track with two clips becomes clip 2 there.
    model::ArrangementClip moved = std::move(from[o.clip]);
    from.erase(from.begin() + static_cast<std::ptrdiff_t>(o.clip));
    auto& to = *edit.clips(*row);
    to.push_back(std::move(moved));
    s.selected_clips = {view_state::ClipRef{*row, to.size() - 1}};
    (void)edit.live();
}

void release(view_state::ArrangementViewState& s, Tracks tracks, const PointerFrame& in) {
    // The drag is taken out of the state first, so it is over whichever way this function returns
    // and the next frame cannot release it twice.
    view_state::ClipDrag drag = std::exchange(s.clip_drag, std::monostate{});
    if (auto* m = std::get_if<MoveClips>(&drag)) finish_move(s, tracks, in, *m);
    else if (auto* a = std::get_if<AutomationPointDrag>(&drag)) {
        // The points in time order once the dragged one is let go.
        ClipEdit edit(s, tracks);
        if (auto* c = edit.clip(a->track, a->clip)) sort_clip_automation(*c);
        (void)edit.live();
    } else if (auto* w = std::get_if<WarpMarkerDrag>(&drag)) {
        // A marker nudged by a hand's tremor stays where it went, with no step of its own.
        const model::ArrangementClip* c = find_clip(tracks, w->track, w->clip);
        if (c && w->marker < c->warp_markers.size() && std::fabs(c->warp_markers[w->marker].timeline_beat - w->beat_at_press) <= 0.001) {
            // This path leaves before finish_clip_drag, so it drops the lists kept at the press
            // itself.
            s.clips_at_press.clear();
            return;
        }
    }
    (void)finish_clip_drag(s, tracks);
}

void finish_marquee(view_state::ArrangementViewState& s, const Tracks& tracks, const PointerFrame& in) {
    if (!s.marquee.active) return;
    s.marquee.active = false;
    const ImVec2 a = s.marquee.start, b = s.marquee.end;
    const float left = std::min(a.x, b.x), right = std::max(a.x, b.x), top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    // A rectangle of at most 3 pixels both ways counts as no marquee and leaves the selection as
    // it is.
    if (right - left <= 3 && bottom - top <= 3) return;
    if (!in.ctrl && !in.shift) s.selected_clips.clear();
    // The rows where they are drawn: stacking heights anew would miss the automation areas and
    // folded groups between them.
    for (std::size_t t = 0; t < tracks.size() && t < s.row_tops.size(); ++t) {
        if (s.row_hidden[t]) continue;
        const float row_top = s.row_tops[t];
        const float h = lane_height(s, tracks[t]);
        // The marquee has to reach 2 pixels into the lane: for one from 100 to 160, its bottom
        // must be at 102 or lower on screen and its top at 158 or higher. The lane height is used
        // here, not the full row height.
        if (bottom < row_top + 2 || top > row_top + h - 2) continue;
        const auto& clips = tracks[t].data.arrangement.clips;
        for (std::size_t c = 0; c < clips.size(); ++c) {
            const float x0 = beat_to_x(s, beats_of(s, clips[c].start_time.samples));
            const float x1 = x0 + static_cast<float>(beats_of(s, clips[c].length.samples)) * s.pixels_per_beat;
            // Touching a clip is enough; it need not be enclosed.
            if (right >= x0 && left <= x1) select_clip_add(s, t, c);
        }
    }
}

}  // namespace

// Keeps each clip in the selection once. A body drag makes one origin, and with Ctrl one copy, per
// entry, so a duplicate would copy the clip twice.
void select_clip_add(view_state::ArrangementViewState& s, std::uint64_t track, std::uint64_t clip) {
    if (!is_selected(s, {track, clip})) s.selected_clips.push_back({track, clip});
}

std::optional<std::uint64_t> track_at_y(const view_state::ArrangementViewState& s, const Tracks& tracks, float y) {
    // The rows as drawn, with their takes strips and automation areas: heights stacked anew
    // would put a drop low in a tall row onto the track below it.
    for (std::size_t t = 0; t < tracks.size() && t < s.row_tops.size(); ++t) {
        if (s.row_hidden[t]) continue;
        const float top = s.row_tops[t];
        // The lower bound belongs to the row and the upper one does not, so a pointer exactly on
        // the border between two rows gets the lower row only. Hidden rows never match.
        if (y >= top && y < top + track_row_height(s, tracks, t)) return t;
    }
    return std::nullopt;
}

// Reads the mouse and modifiers into a PointerFrame and tracks across frames whether the present
// press began in the clip area. To be called once per frame, since drag_started and clicked come
// from changes in that state.
PointerFrame read_clip_area(view_state::ArrangementViewState& s) {
    const ImGuiIO& io = ImGui::GetIO();
    const auto& m = ui::input().modifiers;
    PointerFrame f;
    const bool known = ImGui::IsMousePosValid(&io.MousePos);
    if (known) f.pos = io.MousePos;
    // An open popup anywhere takes the area out of play, so a click that closes a menu does not
    // also reach a clip.
    const bool over = known && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                      !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) && io.MousePos.x >= s.lanes_min.x &&
                      io.MousePos.x <= s.lanes_max.x && io.MousePos.y >= s.lanes_min.y && io.MousePos.y <= s.lanes_max.y;
    f.alt = io.KeyAlt || m.alt;
    // Super and Command count as Ctrl, so the same gestures work with a Mac keyboard.
    f.ctrl = io.KeyCtrl || io.KeySuper || m.ctrl || m.command;
    f.shift = io.KeyShift || m.shift;
    f.down = ImGui::IsMouseDown(0);
    // Presses elsewhere (a header, the ruler, a popup) are not the clip area's.
    f.pressed = ImGui::IsMouseClicked(0) && over;
    if (f.pressed) s.area_pressed = true, s.area_dragging = false;
    if (s.area_pressed) f.press_pos = io.MouseClickedPos[0];
    // Reported for one frame per press, and only for a press that began in this area.
    if (s.area_pressed && f.down && !s.area_dragging && ImGui::IsMouseDragging(0)) {
        s.area_dragging = true;
        f.drag_started = true;
    }
    if (s.area_pressed && ImGui::IsMouseReleased(0)) {
        // A press that turned into a drag does not end as a click, nor does one released outside
        // the area.
        f.clicked = !s.area_dragging && over;
        s.area_pressed = false;
        s.area_dragging = false;
    }
    // Covers a button that is up without its release having been seen in this frame, so an old
    // press cannot turn into a later drag.
    if (!f.down && !ImGui::IsMouseReleased(0)) s.area_pressed = false, s.area_dragging = false;
    f.double_clicked = ImGui::IsMouseDoubleClicked(0) && over;
    f.secondary_clicked = ImGui::IsMouseClicked(1) && over;
    return f;
}

// The order of the steps matters: a drag begun in step 4 already gets its first update in step 5,
// and the release comes after both.
void pointer_tool_input(view_state::ArrangementViewState& s, Tracks tracks, const PointerFrame& in, commands::CommandSender& tx,
                        const assets::AudioPool* pool) {
    // 1. The hit under the press is kept for the drag that may follow.
    if (in.pressed) s.press_hit = s.hover_hit;
    // A drag already under way carries its own track, clip and index, so dropping the hit here
    // does not disturb the release below.
    if (!in.down) s.press_hit.kind.reset();
    // 2. Click.
    if (in.clicked && in.pos) {
        bool done = false;
        click(s, tracks, in, tx, done);
        if (done) return;
    }
    // 3. Double click.
    if (in.double_clicked && in.pos) double_click(s, tracks, in, tx);
    // 4. Drag start.
    if (in.drag_started && in.down && in.pos) start_drag(s, tracks, in, tx, pool);
    // 5. Drag update.
    if (in.down && in.pos) {
        // A lane tool that takes over the pointer cancels the marquee, so its drag does not also
        // select clips.
        if (in.lane_tool_changed || in.lane_drag_active) s.marquee.active = false;
        else if (s.marquee.active) s.marquee.end = *in.pos;
        std::visit(Update{s, tracks, tx, *in.pos}, s.clip_drag);
    }
    // 6. Release.
    if (!in.down) {
        // Depends on the button being up, not on a release event, so a drag also ends if the
        // pointer's position is unknown.
        if (!std::holds_alternative<std::monostate>(s.clip_drag)) release(s, tracks, in);
        finish_marquee(s, tracks, in);
    }
    // 7. A secondary click keeps a selection that holds the clip, else selects the clip alone.
    if (in.secondary_clicked && s.hover_hit.kind) {
        const view_state::ClipRef r{s.hover_hit.track, s.hover_hit.clip};
        if (!is_selected(s, r)) s.selected_clips = {r};
    }
    // 8. The context menu of the clip area.
    if (!in.lane_tool_changed) {
        if (in.secondary_clicked) ImGui::OpenPopup(kClipMenuId);
        // Asked every frame, not just on the click, because the menu stays open over many frames.
        // EndPopup may only follow a BeginPopup that returned true.
        if (ImGui::BeginPopup(kClipMenuId)) {
            clip_context_menu(s, tracks, tx);
            ImGui::EndPopup();
        }
    }
}

}  // namespace plix::arrangement
