/*
 * Edits arrangement clips: splitting, warp markers and the automation drawn over them. User edits
 * open a `ClipEdit`, change the clip it hands out and finish with `apply`, or with `live` during a
 * drag; the marker syncing and the auto-warp answer write the tracks directly and send their own
 * commands. Warp markers exist both in a clip and in the launcher slot it came from, and several
 * functions here keep the two alike. Placing, finding and drawing automation points share one band
 * geometry, so a point is found where it is seen.
 */
#include "arrangement/clip_edits.hpp"

#include "arrangement/arrangement_send.hpp"
#include "arrangement/arrangement_undo.hpp"
#include "arrangement/paint.hpp"
#include "arrangement/time_grid.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/automation.hpp"
#include "commands/areas/clip_slot.hpp"
#include "ui/context.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace plix::arrangement {

namespace {

// Null when either index is out of range. The pointer goes into the track's clip vector, so it is
// good only until that list is changed or replaced.
model::ArrangementClip* find_clip(Tracks tracks, std::uint64_t t, std::uint64_t c) {
    if (t >= tracks.size()) return nullptr;
    auto& clips = tracks[t].data.arrangement.clips;
    return c < clips.size() ? &clips[c] : nullptr;
}

// The command gets its own heap copy of the clip, so later edits here don't reach it.
void send_replace(commands::CommandSender& tx, const model::ArrangementClip& clip, std::uint64_t t, std::uint64_t c) {
    send(tx, commands::cmd::ReplaceArrangementClip{std::make_unique<model::ArrangementClip>(clip), t, c});
}

void send_slot_sampler(commands::CommandSender& tx, const model::SamplerData& sampler, std::uint64_t t, std::uint64_t slot) {
    send(tx, commands::cmd::SetClipSampler{std::make_unique<model::SamplerData>(sampler), t, slot, nullptr});
}

// Compares exactly and in order, with no tolerance; lists that were copied from one another match.
// A NaN beat makes the lists unequal.
bool same_markers(const std::vector<model::WarpMarker>& a, const std::vector<model::WarpMarker>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].source_sample != b[i].source_sample || !(a[i].timeline_beat == b[i].timeline_beat)) return false;
    return true;
}

// Converts with the tempo and sample rate held for the frame, as the other conversions here do, so
// lengths and positions agree with each other.
double clip_beats(const view_state::ArrangementViewState& s, std::uint64_t samples) {
    return samples_to_beats(samples, s.frame_bpm, s.frame_sample_rate);
}

}  // namespace

// The new list is prepared aside and put in only if it changed, so a split that does nothing opens
// no edit. A locked clip is left alone.
void split_clip_at(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&, std::uint64_t t,
                   std::uint64_t c, std::uint64_t position) {
    model::ArrangementClip* clip = find_clip(tracks, t, c);
    if (!clip || clip->locked) return;
    // The left part stays in the clip's place and the right part is appended.
    model::PreparedClipList prepared =
        model::prepare_split(tracks[t].data.arrangement.clips, c, position, s.frame_sample_rate, s.frame_bpm);
    if (!prepared.changed) return;
    ClipEdit edit(s, tracks);
    *edit.clips(t) = std::move(prepared.clips);
    (void)edit.apply();
}

void split_selected_at_playhead(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender& tx) {
    const std::uint64_t at = beats_to_samples(s.playhead_beats, s.frame_bpm, s.frame_sample_rate);
    // Loops over a copy, so an edit that alters the selection can't upset the loop. The indices
    // still ahead stay right because a split appends its right part instead of inserting it.
    const auto selection = s.selected_clips;
    for (const auto& r : selection) split_clip_at(s, tracks, tx, r.track, r.clip, at);
}

// Copies from clip to slot in memory and sends nothing. Slices are passed over, and so are clips
// whose slot index is unset or out of range.
void sync_warp_markers_to_source(project::TrackState& track, std::uint64_t c) {
    auto& clips = track.data.arrangement.clips;
    if (c >= clips.size() || clips[c].is_slice) return;
    const auto& clip = clips[c];
    if (clip.source_clip_index && *clip.source_clip_index < track.slots.size())
        track.slots[*clip.source_clip_index].clip.sampler.warp_markers = clip.warp_markers;
}

// Evens out each clip and its slot. A slot that has markers overrides the clip, and an empty one
// takes the clip's. If two clips share an empty slot, the first with markers fills it and the
// second, if it differs, is then overwritten from the slot, so clip order decides.
void sync_linked_warp_markers(Tracks tracks, commands::CommandSender& tx) {
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        auto& track = tracks[t];
        auto& clips = track.data.arrangement.clips;
        for (std::size_t c = 0; c < clips.size(); ++c) {
            auto& clip = clips[c];
            if (clip.is_slice || !clip.source_clip_index || *clip.source_clip_index >= track.slots.size()) continue;
            const std::uint64_t slot = *clip.source_clip_index;
            auto& sampler = track.slots[slot].clip.sampler;
            if (same_markers(sampler.warp_markers, clip.warp_markers)) continue;
            if (!sampler.warp_markers.empty()) {
                clip.warp_markers = sampler.warp_markers;
                // Whichever side was changed is the side that is sent.
                send_replace(tx, clip, t, c);
            } else {
                sampler.warp_markers = clip.warp_markers;
                send_slot_sampler(tx, sampler, t, slot);
            }
        }
    }
}

void apply_auto_warp_answer(view_state::ArrangementViewState& s, Tracks tracks, float project_bpm, commands::CommandSender& tx) {
    if (!s.auto_warp_rx) return;
    auto markers = s.auto_warp_rx->try_recv();
    if (!markers) return;  // not yet (or never: the next request replaces the receiver)
    // Receiver and pending request are both cleared before anything is checked, so an answer is
    // used once even if its track no longer exists.
    s.auto_warp_rx.reset();
    const auto pending = std::exchange(s.auto_warp_pending, std::nullopt);
    if (!pending || pending->track >= tracks.size()) return;
    auto& track = tracks[pending->track];
    model::ArrangementClip* clip = find_clip(tracks, pending->track, pending->clip);
    // A copy, because the same markers are moved into the slot further down.
    if (clip) clip->warp_markers = *markers;
    if (track.data.sampler) {
        track.data.sampler->tempo_sync = true;
        track.data.sampler->original_bpm = project_bpm;
        track.data.sampler->playback_mode = model::PlaybackMode::Warp;
    }
    if (clip && clip->source_clip_index && *clip->source_clip_index < track.slots.size()) {
        auto& sampler = track.slots[*clip->source_clip_index].clip.sampler;
        sampler.warp_markers = std::move(*markers);
        send_slot_sampler(tx, sampler, pending->track, *clip->source_clip_index);
    }
}

// `rel` is in beats from the clip's start, and the marker ties that beat to the source frame found
// below.
void add_warp_marker(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&, std::uint64_t t,
                     std::uint64_t c, double rel) {
    ClipEdit edit(s, tracks);
    model::ArrangementClip* clip = edit.clip(t, c);
    if (!clip) return;
    // Beats become frames at the current tempo, counted from the clip's offset into its source.
    // Two beats at 120 BPM and 48000 Hz are 48000 frames, so an offset of 1000 gives 49000.
    const double frames = static_cast<double>(clip->start_offset.samples) +
                          rel * static_cast<double>(s.frame_sample_rate) * 60.0 / static_cast<double>(s.frame_bpm);
    clip->warp_markers.push_back({saturate_samples(frames), rel});
    // `move_warp_marker` takes its limits from the entries before and after, which works only
    // while the list is in beat order.
    std::stable_sort(clip->warp_markers.begin(), clip->warp_markers.end(),
                     [](const auto& a, const auto& b) { return a.timeline_beat < b.timeline_beat; });
    // The launcher slot the clip came from takes the same markers in the same step.
    (void)edit.apply();
}

// Changes the marker's beat and leaves its source sample, which is what stretches the audio around
// it. The marker can't pass its neighbours, so `m` stays valid from one frame of a drag to the
// next.
void move_warp_marker(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&, std::uint64_t t,
                      std::uint64_t c, std::uint64_t m, double beat) {
    ClipEdit edit(s, tracks);
    model::ArrangementClip* clip = edit.clip(t, c);
    if (!clip || m >= clip->warp_markers.size()) return;
    auto& wm = clip->warp_markers;
    // Stays 0.01 beat clear of each neighbour: between markers at 1 and 2 the range is 1.01 to
    // 1.99. The first marker may go down to 0 and the last up to the clip's end.
    const double lower = m == 0 ? 0.0 : wm[m - 1].timeline_beat + 0.01;
    const double upper = m + 1 < wm.size() ? wm[m + 1].timeline_beat - 0.01 : clip_beats(s, clip->length.samples);
    // Neighbours at 1 and 1.015 leave no room, as 1.01 is above 1.005, and `std::clamp` needs
    // ordered limits. Written as a negation, the test also stops on NaN.
    if (!(lower <= upper)) return;
    wm[m].timeline_beat = std::clamp(std::max(beat, 0.0), lower, upper);
    // Each frame of the marker's drag, whose release is the one step.
    (void)edit.live();
}

// The strip of a track's row that automation uses. A row at 100 with height 80 gives 118 to 178,
// so 60 high. Height is at least 1 because `place_automation_point` divides by it.
AutomationBand automation_band(const view_state::ArrangementViewState& s, const Tracks& tracks, std::uint64_t t) {
    const float row_top = t < s.row_tops.size() ? s.row_tops[t] : 0.0f;
    const float h = t < tracks.size() ? lane_height(s, tracks[t]) : s.default_track_height;
    AutomationBand b;
    b.top = row_top + 18;
    b.bottom = row_top + h - 2;
    b.height = std::max(b.bottom - b.top, 1.0f);
    return b;
}

// The first visible lane in list order is the one that is drawn and edited; any other visible lane
// is ignored.
const model::AutomationLane* shown_lane(const model::ArrangementClip& clip) {
    for (const auto& l : clip.automation_lanes)
        if (l.visible) return &l;
    return nullptr;
}
model::AutomationLane* shown_lane(model::ArrangementClip& clip) {
    // Casting const away is allowed because the clip came in as non-const.
    return const_cast<model::AutomationLane*>(shown_lane(static_cast<const model::ArrangementClip&>(clip)));
}

// Point times count from the clip's start, and value 0 lies at the bottom of the band. With a
// bottom of 178 and height 60, value 0.25 is at y 163. Nothing is clamped here, unlike in the
// drawing below.
ImVec2 automation_point_pos(const view_state::ArrangementViewState& s, const AutomationBand& band, const model::ArrangementClip& clip,
                            const model::AutomationPoint& point) {
    const double start = clip_beats(s, clip.start_time.samples);
    return ImVec2(beat_to_x(s, point.time_beats + start), band.bottom - point.value * band.height);
}

// Gives the nearest point strictly inside the radius, or nothing if the clip shows no lane; on a
// tie the lower index stays.
std::optional<std::size_t> automation_point_near(const view_state::ArrangementViewState& s, const AutomationBand& band,
                                                 const model::ArrangementClip& clip, ImVec2 p, float radius) {
    const model::AutomationLane* lane = shown_lane(clip);
    if (!lane) return std::nullopt;
    std::optional<std::size_t> best;
    float best_d = radius;
    for (std::size_t i = 0; i < lane->points.size(); ++i) {
        const ImVec2 q = automation_point_pos(s, band, clip, lane->points[i]);
        const float d = std::hypot(q.x - p.x, q.y - p.y);
        if (d < best_d) best = i, best_d = d;
    }
    return best;
}

void place_automation_point(const view_state::ArrangementViewState& s, model::AutomationPoint& point, double clip_start,
                            double clip_length, float band_top, float band_height, ImVec2 p) {
    // The timeline beat is snapped before the clip's start is taken off, so points land on the
    // timeline's grid even if the clip begins between grid lines. On a one-beat grid, pointer 3.1
    // and start 1.5 give 3, stored as 1.5.
    const double beat = snap_beats(s, std::max(0.0, x_to_beat(s, p.x)));
    // A negative length is raised to 0, since `std::clamp` needs its upper limit no lower than its
    // lower one.
    point.time_beats = std::clamp(beat - clip_start, 0.0, std::max(clip_length, 0.0));
    // Screen y grows downwards, hence the inversion: 15 pixels below the top of a 60 pixel band is
    // 0.75. Above or below the band it stops at 1 or 0.
    point.value = 1.0f - std::clamp((p.y - band_top) / band_height, 0.0f, 1.0f);
}

// Touches only the shown lane. Point indices taken before this call may name other points after
// it.
void sort_clip_automation(model::ArrangementClip& clip) {
    if (model::AutomationLane* lane = shown_lane(clip))
        std::stable_sort(lane->points.begin(), lane->points.end(),
                         [](const auto& a, const auto& b) { return a.time_beats < b.time_beats; });
}

// False when the clip has no visible lane or a point is already within 12 pixels; the edit is then
// left without `apply`.
bool add_automation_point(view_state::ArrangementViewState& s, Tracks tracks, commands::CommandSender&, std::uint64_t t,
                          std::uint64_t c, ImVec2 pointer) {
    ClipEdit edit(s, tracks);
    model::ArrangementClip* clip = edit.clip(t, c);
    model::AutomationLane* lane = clip ? shown_lane(*clip) : nullptr;
    if (!lane) return false;
    const AutomationBand band = automation_band(s, tracks, t);
    // A second click of a double click on the new point adds nothing.
    if (automation_point_near(s, band, *clip, pointer, 12.0f)) return false;
    model::AutomationPoint point;
    place_automation_point(s, point, clip_beats(s, clip->start_time.samples), clip_beats(s, clip->length.samples), band.top,
                           band.height, pointer);
    lane->points.push_back(point);
    // The new point went on at the end, while the drawing joins points in list order, so an
    // unsorted list would make the line run backwards.
    sort_clip_automation(*clip);
    // A point added is a clip edit like any other, and so one step of the history.
    return edit.apply();
}

// Value 0.5 at beat 1.25 reads `50% b:1.25`.
std::string automation_point_label(const model::AutomationPoint& p) {
    return fmt::format("{:.0f}% b:{:.2f}", static_cast<double>(p.value) * 100.0, p.time_beats);
}

// Draws and edits in one pass: the point found under the pointer while drawing is also the one
// that Delete or an Alt click removes.
void draw_clip_envelopes(view_state::ArrangementViewState& s, ImDrawList* painter, Tracks tracks, commands::CommandSender&) {
    const paint::Pointer p = paint::read_pointer();
    const bool alt = ImGui::GetIO().KeyAlt || ui::input().modifiers.alt;
    // A Delete the timeline's keys acted on (a clip selection) is not the hovered point's too.
    bool delete_pressed = false;
    const auto& keys = ui::input();
    // Each press is checked by its own index, as one may have been handled and another not. Delete
    // with Ctrl or Command is left out.
    for (std::size_t i = 0; i < keys.key_presses.size(); ++i)
        if (const auto& k = keys.key_presses[i];
            k.key == SDLK_DELETE && !k.modifiers.ctrl && !k.modifiers.command && !keys.key_handled(i))
            delete_pressed = true;
    const ImU32 line = paint::pm(100, 160, 255, 255);
    // Stops at the shorter of tracks and row tops. `row_hidden` is indexed without a check, so it
    // must cover each row that has a top.
    for (std::size_t t = 0; t < tracks.size() && t < s.row_tops.size(); ++t) {
        if (s.row_hidden[t] || tracks[t].data.collapsed) continue;
        const AutomationBand band = automation_band(s, tracks, t);
        if (band.bottom - band.top < 8) continue;
        // The height of the track's volume, used as a flat line for a lane that has no points yet.
        const float y_vol = band.bottom - std::clamp(tracks[t].data.volume, 0.0f, 1.0f) * band.height;
        auto& clips = tracks[t].data.arrangement.clips;
        for (std::size_t c = 0; c < clips.size(); ++c) {
            auto& clip = clips[c];
            model::AutomationLane* lane = shown_lane(clip);
            if (!lane) continue;
            const double start = clip_beats(s, clip.start_time.samples);
            const float x0 = beat_to_x(s, start);
            const float x1 = x0 + s.pixels_per_beat * static_cast<float>(clip_beats(s, clip.length.samples));
            if (x0 > s.lanes_max.x || x1 < s.lanes_min.x) continue;
            painter->AddRectFilled(ImVec2(x0, band.top), ImVec2(x1, band.bottom), paint::pm(30, 60, 140, 35));
            paint::text(painter, ImVec2(x0 + 4, band.top + 2), paint::Anchor::LeftTop, 9, paint::pm(130, 180, 255, 255),
                        lane->param_name);
            auto& pts = lane->points;
            if (pts.empty()) {
                painter->AddLine(ImVec2(x0, y_vol), ImVec2(x1, y_vol), line, 1.5f);
                continue;
            }
            std::vector<ImVec2> at(pts.size());
            for (std::size_t i = 0; i < pts.size(); ++i) {
                at[i] = automation_point_pos(s, band, clip, pts[i]);
                // Drawn positions are held inside the clip's rectangle, so a point beyond the
                // clip's end shows on its edge. The hover test uses these same positions and so
                // matches what is seen.
                at[i].y = band.bottom - std::clamp(pts[i].value, 0.0f, 1.0f) * band.height;
                at[i].x = std::clamp(at[i].x, x0, x1);
            }
            // The first and last values are carried flat to the clip's edges.
            if (at.front().x > x0) painter->AddLine(ImVec2(x0, at.front().y), at.front(), line, 1.5f);
            if (at.back().x < x1) painter->AddLine(at.back(), ImVec2(x1, at.back().y), line, 1.5f);
            if (at.size() >= 2) painter->AddPolyline(at.data(), static_cast<int>(at.size()), paint::pm(100, 150, 255, 255), 0, 1.5f);
            for (const ImVec2& q : at) painter->AddCircleFilled(q, 3.5f, paint::pm(150, 200, 255, 255));
            if (!p.known || !p.over_view || p.pos.x < x0 || p.pos.x > x1 || p.pos.y < band.top || p.pos.y > band.bottom)
                continue;
            std::optional<std::size_t> hovered;
            // Takes the first point within 10 pixels, not the nearest, so of two close points the
            // earlier in the list is hovered.
            for (std::size_t i = 0; i < at.size() && !hovered; ++i)
                if (std::hypot(at[i].x - p.pos.x, at[i].y - p.pos.y) < 10) hovered = i;
            if (!hovered) continue;
            const ImVec2 q = at[*hovered];
            painter->AddCircle(q, 6, paint::pm(255, 255, 255, 255), 0, 1.5f);
            const std::string label = automation_point_label(pts[*hovered]);
            const ImVec2 size = paint::text_size(9, label);
            paint::text(painter, ImVec2(q.x + 8, q.y - 10 - size.y), paint::Anchor::LeftTop, 9, paint::pm(255, 255, 255, 255), label);
            paint::log_region(label, ImVec2(q.x + 8, q.y - 10 - size.y), ImVec2(q.x + 8 + size.x, q.y - 10));
            if (delete_pressed || (alt && p.clicked)) {
                // The edit opens only once a deletion is certain; merely hovering never starts
                // one.
                ClipEdit edit(s, tracks);
                if (auto* shown = shown_lane(*edit.clip(t, c)))
                    shown->points.erase(shown->points.begin() + static_cast<std::ptrdiff_t>(*hovered));
                (void)edit.apply();
                // `clips`, `clip` and `pts` refer into the list that was just edited, so this
                // track's loop ends here without reading them again.
                break;
            }
        }
    }
}

}  // namespace plix::arrangement
