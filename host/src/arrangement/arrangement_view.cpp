/*
 * Runs one frame of the timeline and keeps what the view state names by row or clip index in line
 * with the tracks. A frame copies its inputs into the state, sets the screen areas, takes
 * shortcuts and wheel, then draws the lanes, reads the pointer and draws the overlays, headers and
 * playhead on top. Between frames the caller pairs `remember_rows`, after the view, with
 * `follow_rows`, before the next: the first stores track ids and clip marks, the second uses them
 * to move or drop selections, drags and pending jobs when rows or clips changed.
 */
#include "arrangement/arrangement_view.hpp"

#include "arrangement/arrangement_send.hpp"
#include "arrangement/auto_lane.hpp"
#include "arrangement/clip_edits.hpp"
#include "arrangement/clip_menu.hpp"
#include "arrangement/clip_zones.hpp"
#include "arrangement/edit_shortcuts.hpp"
#include "arrangement/pointer_tool.hpp"
#include "arrangement/timeline_drop.hpp"
#include "arrangement/timeline_tools.hpp"
#include "arrangement/paint.hpp"
#include "arrangement/time_grid.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

namespace plix::arrangement {

namespace {

// True when either input source reports the key; Super and Command count as Ctrl, so the same
// gestures work with a Mac keyboard.
bool ctrl_held() {
    const ImGuiIO& io = ImGui::GetIO();
    const auto& m = ui::input().modifiers;
    return io.KeyCtrl || io.KeySuper || m.ctrl || m.command;
}
bool shift_held() { return ImGui::GetIO().KeyShift || ui::input().modifiers.shift; }

// Wheel notches to the pixels a scroll moves.
constexpr float kScrollPixelsPerNotch = 40.0f;

// The drawing and tool functions take most timing from the state rather than from `in`, so this
// has to run before them in the frame.
void copy_inputs(view_state::ArrangementViewState& s, const ViewInputs& in) {
    s.frame_bpm = in.bpm;
    s.frame_sample_rate = in.sample_rate;
    // At least 1, because lengths are divided by it to count bars.
    s.beats_per_bar = static_cast<double>(std::max<std::uint8_t>(in.numerator, 1));
    s.tempo_map_copy = in.tempo_map;
    s.time_sig_map_copy = in.time_sig_map;
    s.ts_numerator = in.ts_numerator;
    s.ts_denominator = in.ts_denominator;
    s.playhead_beats = in.playhead_beats;
    // The song's loop, unless a handle's drag shows its own.
    if (in.loop_region && s.loop_drag == view_state::LoopDrag::None) {
        s.loop_enabled = in.loop_region->enabled;
        s.loop_start = in.loop_region->start_beats;
        s.loop_end = in.loop_region->end_beats;
    }
}

// Fixed bands from the top: 32 pixels of toolbar, the ruler down to 60, the lanes from 78. With
// the region's top at 100, the ruler covers 132 to 160 and the lanes begin at 178. `view_min`
// takes in the track headers, `lanes_min` starts to the right of them.
void layout(view_state::ArrangementViewState& s, ImVec2 min, ImVec2 max) {
    s.lane_click_position.reset();
    s.region_min = min;
    s.region_max = max;
    s.ruler_min = ImVec2(min.x, min.y + 32);
    s.ruler_max = ImVec2(max.x, min.y + 60);
    s.view_min = ImVec2(min.x, min.y + 78);
    s.view_max = max;
    s.lanes_min = ImVec2(min.x + s.header_width, min.y + 78);
    s.lanes_max = max;
}

}  // namespace

void handle_wheel(view_state::ArrangementViewState& s) {
    const ImGuiIO& io = ImGui::GetIO();
    // ImGui gives an absent mouse a position far outside any window, which must not be compared
    // with the lanes.
    const bool known = ImGui::IsMousePosValid(&io.MousePos);
    const ImVec2 p = io.MousePos;
    const bool inside = known && p.x >= s.lanes_min.x && p.x <= s.lanes_max.x && p.y >= s.lanes_min.y &&
                        p.y <= s.lanes_max.y && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    // This return covers the middle-button pan below as well: it moves the view only while the
    // pointer is over the lanes.
    if (!inside) return;
    if (!ctrl_held()) {
        // Turning the wheel up or left lowers the scroll, 40 pixels a notch, and stops at zero; no
        // upper end is set here.
        if (io.MouseWheelH != 0) s.scroll_x = std::max(0.0f, s.scroll_x - io.MouseWheelH * kScrollPixelsPerNotch);
        if (io.MouseWheel != 0) s.scroll_y = std::max(0.0f, s.scroll_y - io.MouseWheel * kScrollPixelsPerNotch);
    } else {
        const float d = io.MouseWheel;
        if (d != 0) {
            const float old_zoom = s.pixels_per_beat;
            // The second factor is 1 / 1.12, so a notch in and a notch out return to the same zoom
            // unless a limit was hit between them.
            const float factor = d > 0 ? 1.12f : 0.8928571f;
            s.pixels_per_beat = std::clamp(old_zoom * factor, 0.5f, 2000.0f);
            const float px = p.x - s.lanes_min.x;
            // Keeps the beat under the pointer in place. With scroll 100, pointer 300 pixels into
            // the lanes and zoom 40, the beat is 400 / 40 = 10; at zoom 44.8 it lies at 448, so
            // the scroll becomes 148. The clamped zoom is used, so nothing shifts at the limits.
            s.scroll_x = std::max(0.0f, (s.scroll_x + px) / old_zoom * s.pixels_per_beat - px);
            // Ctrl and Shift together change the row height along with the zoom, in the direction
            // of the wheel.
            if (shift_held())
                s.default_track_height = std::clamp(s.default_track_height * (d > 0 ? 1.1f : 0.9090909f), 24.0f, 200.0f);
        }
    }
    // Button 2 is the middle one; the content moves with the pointer, so the scroll goes against
    // it.
    if (ImGui::IsMouseDown(2) && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
        s.scroll_x = std::max(0.0f, s.scroll_x - io.MouseDelta.x);
        s.scroll_y = std::max(0.0f, s.scroll_y - io.MouseDelta.y);
    }
}

void draw_playhead(view_state::ArrangementViewState& s, ImDrawList* painter, bool playing) {
    const float p = static_cast<float>(s.playhead_beats);
    const float x = s.pixels_per_beat * p + s.lanes_min.x - s.scroll_x;
    const ImU32 colour = ui::rgb(255, 255, 100);
    // Out of sight nothing is drawn, but the code below still runs, as that is the case in which
    // the view may have to follow.
    if (x >= s.lanes_min.x && x <= s.lanes_max.x) {
        painter->AddLine(ImVec2(x, s.lanes_min.y), ImVec2(x, s.lanes_max.y), colour, 2.0f);
        painter->AddLine(ImVec2(x, s.ruler_min.y), ImVec2(x, s.ruler_max.y), colour, 2.0f);
        painter->AddTriangleFilled(ImVec2(x - 4, s.ruler_max.y), ImVec2(x + 4, s.ruler_max.y),
                                   ImVec2(x, s.ruler_max.y + 6), colour);
        paint::log_region("playhead", ImVec2(x - 1, s.lanes_min.y), ImVec2(x + 1, s.lanes_max.y));
    }
    const float width = s.lanes_max.x - s.lanes_min.x;
    const bool jumped = s.playhead_beats != s.followed_playhead_beats;
    // Stored whether or not the view follows, so switching following on while stopped does not
    // count an old move as a jump.
    s.followed_playhead_beats = s.playhead_beats;
    // Playing, the view turns its page before the playhead reaches the edge; stopped, it follows
    // only a playhead that moved out of sight, and leaves a view the user scrolled alone.
    const bool out_of_view = playing ? x > s.lanes_max.x - 0.1f * width || x < s.lanes_min.x
                                     : x > s.lanes_max.x || x < s.lanes_min.x;
    // In lanes 1000 pixels wide, the page turns once the playhead passes 900 and puts it at 200.
    // The lanes of this frame are drawn already, so the new scroll shows in the next one.
    if (s.follow_playhead && (playing || jumped) && out_of_view)
        s.scroll_x = std::max(0.0f, p * s.pixels_per_beat - 0.2f * width);
}

namespace {

// What a clip is recognised by, as clips have no id here: its place, length, offset, source and
// numbers of notes and takes. Changes to anything else, such as its name or gain, leave the mark
// as it was.
view_state::ClipMark clip_mark(const model::ArrangementClip& c) {
    return {c.start_time, c.length, c.start_offset, c.source_id, c.midi_notes.size(), c.takes.size()};
}

// Where each clip the last frame left on a track stands now, when clips came or went: the ones
// left alone are found again in order; one that went maps to nothing.
std::vector<std::optional<std::uint64_t>> follow_clips(const std::vector<view_state::ClipMark>& was,
                                                       const std::vector<model::ArrangementClip>& now) {
    std::vector<std::optional<std::uint64_t>> to(was.size());
    std::size_t k = 0;
    for (std::size_t old = 0; old < was.size(); ++old) {
        // The search starts after the last match, so equal marks pair up in order. From A, B, C to
        // A, C the result is 0, nothing, 1: the miss on B leaves `k` where it was, and C is still
        // found.
        std::size_t found = k;
        while (found < now.size() && !(clip_mark(now[found]) == was[old])) ++found;
        if (found == now.size()) continue;
        to[old] = found;
        k = found + 1;
    }
    return to;
}

}  // namespace

// Fills two lists parallel to the tracks. It must see the tracks in the order the view's indices
// refer to, or the next `follow_rows` would map from the wrong rows.
void remember_rows(view_state::ArrangementViewState& s, Tracks tracks) {
    s.row_ids.resize(tracks.size());
    s.row_clips.resize(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        s.row_ids[i] = tracks[i].id;
        const auto& clips = tracks[i].data.arrangement.clips;
        auto& marks = s.row_clips[i];
        marks.resize(clips.size());
        for (std::size_t c = 0; c < clips.size(); ++c) marks[c] = clip_mark(clips[c]);
    }
}

// Works through two maps, `to` from old rows to present ones and `clip_to` from old clips to
// present ones. Both are finished before any index is rewritten. The rewriting happens in place,
// so each stored reference must pass through once only: a second pass would read a new index as an
// old one. A new field that names a row or clip needs its own line here.
void follow_rows(view_state::ArrangementViewState& s, Tracks tracks) {
    // Before the first frame nothing was drawn by row: what is selected names the rows as they are.
    if (s.row_ids.empty()) return remember_rows(s, tracks);
    // An added track counts as a change even when the old rows all stand where they were.
    bool changed = s.row_ids.size() != tracks.size();
    std::vector<std::optional<std::uint64_t>> to(s.row_ids.size());
    for (std::size_t old = 0; old < s.row_ids.size(); ++old) {
        if (old < tracks.size() && tracks[old].id == s.row_ids[old]) {
            to[old] = old;
            continue;
        }
        changed = true;
        // The loop ends at the first match; a track that is gone leaves its entry empty.
        for (std::size_t now = 0; now < tracks.size() && !to[old]; ++now)
            if (tracks[now].id == s.row_ids[old]) to[old] = now;
    }
    // A track whose clips were edited in place keeps its clips' places; only one whose clips
    // came or went has them found again. Empty: every clip stays where it was.
    std::vector<std::vector<std::optional<std::uint64_t>>> clip_to(s.row_ids.size());
    for (std::size_t old = 0; old < s.row_ids.size() && old < s.row_clips.size(); ++old) {
        if (!to[old]) continue;
        const auto& clips = tracks[*to[old]].data.arrangement.clips;
        if (clips.size() == s.row_clips[old].size()) continue;
        clip_to[old] = follow_clips(s.row_clips[old], clips);
        changed = true;
    }
    // The marks are taken afresh even so, since clips edited in place may have a new start or
    // length.
    if (!changed) return remember_rows(s, tracks);
    // False means that the track is gone, and leaves the index as it was.
    auto follow = [&](std::uint64_t& row) {
        if (row >= to.size() || !to[row]) return false;
        row = *to[row];
        return true;
    };
    auto follow_clip = [&](std::uint64_t& row, std::uint64_t& clip) {
        // `follow` overwrites the row, while `clip_to` is indexed by the old one.
        const std::uint64_t old = row;
        if (!follow(row)) return false;
        if (!clip_to[old].empty()) {
            if (clip >= clip_to[old].size() || !clip_to[old][clip]) return false;
            clip = *clip_to[old][clip];
        }
        // Checks the bound also for rows without a clip map. After a false result the row may
        // already be rewritten, so callers drop the whole reference.
        return clip < tracks[row].data.arrangement.clips.size();
    };
    auto follow_ref = [&](view_state::ClipRef& c) { return follow_clip(c.track, c.clip); };
    std::erase_if(s.selected_clips, [&](view_state::ClipRef& c) { return !follow_ref(c); });
    std::erase_if(s.selected_tracks, [&](std::uint64_t& t) { return !follow(t); });
    std::erase_if(s.selected_segments, [&](view_state::SegmentRef& r) { return !follow(r.track); });
    if (s.segment_anchor && !follow(s.segment_anchor->track)) s.segment_anchor.reset();
    if (s.renaming_track) {
        // Goes through a local because `follow` takes a reference to a 64-bit index and the field
        // holds a `std::size_t`.
        std::uint64_t row = *s.renaming_track;
        if (follow(row)) s.renaming_track = static_cast<std::size_t>(row);
        else s.renaming_track.reset();
    }
    if (s.range_selection && s.range_selection->tracks) {
        auto& [a, b] = *s.range_selection->tracks;
        // A range over tracks keeps its two end tracks, and goes when either does.
        if (!follow(a) || !follow(b) || a > b) s.range_selection.reset();
    }
    // A stretch or a warp detection under way lands on its clip, or nowhere once the clip is
    // gone; dropping the stretch's receiver tells its worker that nobody waits.
    decltype(s.stretch_pending) stretches;
    // The clip reference is the key of each entry, so the table is built anew under the new keys
    // instead of being changed in place.
    for (auto& [ref, reply] : s.stretch_pending) {
        auto r = ref;
        if (follow_ref(r)) stretches.emplace(r, std::move(reply));
    }
    s.stretch_pending = std::move(stretches);
    // The clip and its receiver go together; a receiver left alone would deliver an answer with no
    // clip to land on.
    if (s.auto_warp_pending && !follow_ref(*s.auto_warp_pending)) {
        s.auto_warp_pending.reset();
        s.auto_warp_rx.reset();
    }
    if (s.duplicate_request) {
        std::erase_if(s.duplicate_request->clips, [&](view_state::ClipRef& c) { return !follow_ref(c); });
        if (s.duplicate_request->clips.empty()) s.duplicate_request.reset();
    }
    if (s.clip_field_drag && !follow_ref(*s.clip_field_drag)) s.clip_field_drag.reset();
    // Clearing `kind` alone is what marks a hit as none; its row and clip are not read here
    // without it.
    if (s.press_hit.kind && !follow_clip(s.press_hit.track, s.press_hit.clip)) s.press_hit.kind.reset();
    if (s.hover_hit.kind && !follow_clip(s.hover_hit.track, s.hover_hit.clip)) s.hover_hit.kind.reset();
    // A drag whose clip went ends where it stands; what it did so far stays.
    const bool drag_holds = std::visit(
        [&](auto& d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, std::monostate>) return true;
            else if constexpr (std::is_same_v<D, view_state::clip_drag::MoveClips>) {
                // All the clips of the move must still be there: one that is gone ends the whole
                // drag, not just its own part.
                for (auto& o : d.origins)
                    if (!follow_clip(o.track, o.clip)) return false;
                return follow(d.anchor_track);
            } else return follow_clip(d.track, d.clip);
        },
        s.clip_drag);
    if (!drag_holds) s.clip_drag = std::monostate{};
    remember_rows(s, tracks);
}

// Moves a track through the owner's callback and then shifts the view's own indices to match.
// Nothing happens without a callback, with a row out of range or when the track stays put.
void move_track_in_view(view_state::ArrangementViewState& s, Tracks tracks, const TrackMove& move, std::size_t from,
                        std::size_t to) {
    if (!move || from >= tracks.size() || to >= tracks.size() || from == to) return;
    // From 1 to 3: 1 becomes 3, 2 becomes 1, 3 becomes 2, and rows 0 and 4 stay.
    auto moved_index = [&](std::uint64_t i) -> std::uint64_t {
        if (i == from) return to;
        if (from < to && i > from && i <= to) return i - 1;
        if (to < from && i >= to && i < from) return i + 1;
        return i;
    };
    move(from, to);
    for (auto& c : s.selected_clips) c.track = moved_index(c.track);
    for (auto& t2 : s.selected_tracks) t2 = moved_index(t2);
    if (s.renaming_track) s.renaming_track = moved_index(*s.renaming_track);
    if (s.range_selection && s.range_selection->tracks) {
        auto& [a, b] = *s.range_selection->tracks;
        a = moved_index(a), b = moved_index(b);
        // The ends can cross: rows 1 to 2 with track 1 moved to 3 give 3 and 1, which are put back
        // in order as 1 to 3.
        if (a > b) std::swap(a, b);
    }
    // Row geometry is rebuilt next frame; its entries move along so this frame stays consistent.
    if (from < s.row_tops.size() && to < s.row_tops.size()) {
        // The insertion index counts after the removal, so the entry ends up exactly at `to` in
        // both directions.
        auto rotate = [&](auto& v) {
            auto x = v[from];
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(from));
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(to), x);
        };
        rotate(s.row_hidden);
        rotate(s.clip_order);
    }
    // `take_view_requests` reads this after the view and shifts the selected row and the MIDI
    // target. `remember_rows` has stored the new order by then, so the next `follow_rows` does not
    // shift the same indices again.
    s.moved_track = std::make_pair(from, to);
}

void draw_marquee(const view_state::ArrangementViewState& s, ImDrawList* painter) {
    if (!s.marquee.active) return;
    // The drag may run in any direction, so the corners are sorted for the rectangle.
    const ImVec2 a(std::min(s.marquee.start.x, s.marquee.end.x), std::min(s.marquee.start.y, s.marquee.end.y));
    const ImVec2 b(std::max(s.marquee.start.x, s.marquee.end.x), std::max(s.marquee.start.y, s.marquee.end.y));
    painter->PushClipRect(s.lanes_min, s.lanes_max, true);
    // The painter blends unmultiplied colours: the overlays' bytes are taken as such, which keeps
    // their blue (as premultiplied bytes they would need an adding blend).
    painter->AddRectFilled(a, b, ui::rgba(100, 150, 255, 30));
    painter->AddRect(a, b, ui::rgba(100, 150, 255, 120));
    painter->PopClipRect();
}

// Why the Pencil drew nothing, on a dark plate beside the click, kept inside the lanes.
void draw_pencil_refusal(const view_state::ArrangementViewState& s, ImDrawList* painter) {
    if (!s.pencil_refusal) return;
    constexpr float size = 12.0f, pad = 6.0f;
    const std::string& text = s.pencil_refusal->text;
    const ImVec2 t = paint::text_size(size, text);
    // `std::clamp` needs its lower bound not to exceed the upper; on lanes narrower than the plate
    // the inner maximum makes them equal, and the plate sits at the left edge.
    const float x = std::clamp(s.pencil_refusal->at.x + 12.0f, s.lanes_min.x, std::max(s.lanes_min.x, s.lanes_max.x - t.x - 2 * pad));
    const float y = std::clamp(s.pencil_refusal->at.y + 12.0f, s.lanes_min.y, std::max(s.lanes_min.y, s.lanes_max.y - t.y - 2 * pad));
    const ImVec2 a(x, y), b(x + t.x + 2 * pad, y + t.y + 2 * pad);
    painter->AddRectFilled(a, b, ui::rgb(0x24, 0x26, 0x2c), 4);
    painter->AddRect(a, b, ui::rgb(255, 190, 90), 4);
    paint::text(painter, ImVec2(x + pad, y + pad), paint::Anchor::LeftTop, size, ui::rgb(255, 190, 90), text);
    ui::current_window().widgets.record(0, text, ImVec2(x + pad, y + pad), ImVec2(x + pad + t.x, y + pad + t.y), false, false);
}

// The Range tool's selection: a band over its beats (and its tracks' rows, when it has tracks)
// with its length written above it.
void draw_range_selection(const view_state::ArrangementViewState& s, ImDrawList* painter, Tracks tracks) {
    // The negated comparison turns away an empty range, a reversed one and NaN alike.
    if (!s.range_selection || !(s.range_selection->start < s.range_selection->end)) return;
    const auto& r = *s.range_selection;
    const float x0 = s.pixels_per_beat * static_cast<float>(r.start) + s.lanes_min.x - s.scroll_x;
    const float x1 = s.pixels_per_beat * static_cast<float>(r.end) + s.lanes_min.x - s.scroll_x;
    float top = s.lanes_min.y, bottom = s.lanes_max.y;
    if (r.tracks) {
        // Adds up row heights from the scrolled top: `y_top` is caught at the first track of the
        // range, `y_bottom` at its last. If the last lies past the tracks, the band ends with the
        // final row.
        float y = s.lanes_min.y - s.scroll_y, y_top = y, y_bottom = y;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (i == r.tracks->first) y_top = y;
            y += track_row_height(s, tracks, i);
            y_bottom = y;
            if (i >= r.tracks->second) break;
        }
        top = std::max(y_top, s.lanes_min.y);
        bottom = std::min(y_bottom, s.lanes_max.y);
    }
    const float a = std::max(x0, s.lanes_min.x), b = std::min(x1, s.lanes_max.x);
    if (a < b && top < bottom) {
        painter->AddRectFilled(ImVec2(a, top), ImVec2(b, bottom), ui::rgba(80, 140, 255, 35));
        const ImU32 edge = ui::rgba(100, 170, 255, 180), rim = ui::rgba(100, 170, 255, 100);
        painter->AddLine(ImVec2(a, top), ImVec2(a, bottom), edge, 2.0f);
        painter->AddLine(ImVec2(b, top), ImVec2(b, bottom), edge, 2.0f);
        painter->AddLine(ImVec2(a, top), ImVec2(b, top), rim, 1.0f);
        painter->AddLine(ImVec2(a, bottom), ImVec2(b, bottom), rim, 1.0f);
    }
    const double length = r.end - r.start;
    // Whole bars, with NaN as none; the next line caps the count, since a double beyond 64 bits
    // cannot be converted.
    const double bars = std::isnan(length / s.beats_per_bar) ? 0.0 : std::trunc(length / s.beats_per_bar);
    const auto n = bars >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(std::max(bars, 0.0));
    // With 4 beats to a bar, 2.5 beats read "2.5 bt" and 9.5 beats read "2b 1bt": from one bar up,
    // the remaining beats lose their fraction.
    const std::string label =
        n < 1 ? fmt::format("{:.1f} bt", length)
              : fmt::format("{}b {}bt", n, static_cast<std::int64_t>(length - static_cast<double>(n) * s.beats_per_bar));
    // Centred between the unclipped edges, so the label keeps to the middle of the range while
    // part of it is scrolled away.
    const ImVec2 at((x0 + x1) * 0.5f, top - 2);
    paint::text(painter, at, paint::Anchor::CenterBottom, 10, ui::rgb(150, 200, 255), label);
    paint::log_region(label, ImVec2(at.x - 1, at.y - 10), ImVec2(at.x + 1, at.y));
}

void arrangement_view(view_state::ArrangementViewState& s, const ViewInputs& in) {
    copy_inputs(s, in);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 max(min.x + std::max(avail.x, 1.0f), min.y + std::max(avail.y, 1.0f));
    layout(s, min, max);
    // Shortcuts and wheel come before any drawing, so a zoom or scroll shows in this same frame.
    arrangement_shortcuts(s, in.tracks, in.command_tx, in.selected_track);
    handle_wheel(s);

    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(min, ImVec2(max.x, min.y + 32), ui::rgb(0x18, 0x1a, 0x1e));
    painter->AddLine(ImVec2(min.x, min.y + 32), ImVec2(max.x, min.y + 32), ui::rgb(0x37, 0x3a, 0x41));
    ImGui::SetCursorScreenPos(ImVec2(min.x + 4, min.y + 3));
    draw_toolbar(s, in.tracks, in.command_tx, in.edits);

    (void)draw_ruler_and_markers(s, painter, in.markers, in.command_tx, in.edits);
    // The row geometry is laid out before the lanes are drawn, which place clips by it.
    layout_rows(s, in.tracks);
    take_time_stretch_answers(s, in.tracks);
    painter->PushClipRect(s.lanes_min, s.lanes_max, true);
    draw_clip_lanes(s, painter, in);
    draw_automation_lanes(s, painter, in.tracks, in.command_tx);
    draw_clip_envelopes(s, painter, in.tracks, in.command_tx);
    draw_tool_preview(s, painter, in.tracks);
    painter->PopClipRect();
    // Read after the lanes, because the automation lanes have by then noted in the state whether
    // the pointer is theirs.
    PointerFrame pointer = read_clip_area(s);
    // A press that an automation lane took is not the clip area's as well.
    pointer.lane_tool_changed = s.pointer_on_lanes;
    pointer.lane_drag_active = s.auto_drag.has_value() || s.curve_drag.has_value() ||
                               s.lane_marquee.mode != view_state::LaneMarquee::Mode::None;
    // All the press flags go, and so does the area's own pressed state, before the tools see the
    // pointer; otherwise one click could edit an automation point and a clip together.
    if (pointer.lane_tool_changed) {
        pointer.pressed = pointer.clicked = pointer.double_clicked = pointer.drag_started = false;
        pointer.secondary_clicked = false;
        s.area_pressed = false;
    }
    timeline_tools_input(s, in.tracks, pointer, in.command_tx, in.audio_pool.get(), in.selected_slot);
    duplicate_clips_window(s, in.tracks, in.command_tx);
    duplicate_segments_window(s, in.tracks, in.command_tx);
    draw_marquee(s, painter);
    draw_pencil_refusal(s, painter);
    draw_range_selection(s, painter, in.tracks);
    draw_track_headers(s, painter, in.tracks, in.command_tx, in.engine, in.move_track, in.edits);
    // The clip area spans ruler and lanes because the playhead has a line in each and a triangle
    // just below the ruler.
    painter->PushClipRect(s.ruler_min, s.lanes_max, true);
    draw_playhead(s, painter, in.playing);
    painter->PopClipRect();
    timeline_drops(s, painter, in.tracks);
    // The view takes the whole region in the window's layout.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
}

}  // namespace plix::arrangement
