/*
 * Turns a pointer position into a clip zone, a tool and zone into a cursor shape, and a shape into
 * a cursor call. The hit test and the cursor choice depend on their arguments alone, while the
 * hover is kept in the view state: `record_hover` writes `hover_hit`, and `draw_tool_preview`
 * reads it to mark the clip under the Eraser or Scissors. The previews also take row tops, tempo
 * and sample rate from that state, so these must be those of the current frame. Hits name tracks
 * and clips by position, so the preview checks each index before use.
 */
#include "arrangement/clip_zones.hpp"

#include "arrangement/paint.hpp"
#include "arrangement/time_grid.hpp"
#include "frame_io/drawn_cursor.hpp"

#include <algorithm>
#include <cmath>

namespace plix::arrangement {

// The borders count as inside on all four sides, so the shared x of two abutting clips hits both.
std::optional<view_state::ClipHitKind> clip_zone(const ClipRect& r, const ClipZoneFacts& f, ImVec2 p) {
    if (p.x < r.x0 || p.x > r.x1 || p.y < r.y0 || p.y > r.y1) return std::nullopt;
    const float h = r.y1 - r.y0;
    // Tested after the outer rectangle, so a part of the button that sticks out of the clip does
    // not react.
    if (f.takes_toggle && p.x >= f.takes_toggle->first.x && p.x <= f.takes_toggle->second.x &&
        p.y >= f.takes_toggle->first.y && p.y <= f.takes_toggle->second.y)
        return view_state::ClipHitKind::TakesToggle;
    const bool top = p.y < r.y0 + 8;
    // Left is tried before right, which decides very narrow clips: on one 12 points wide, offsets
    // below 10 are the left edge and only the rest is the right edge.
    if (p.x - r.x0 < 10 && p.y > r.y0 + 8) return view_state::ClipHitKind::LeftEdge;
    if (r.x1 - p.x < 10 && p.y > r.y0 + 8) return view_state::ClipHitKind::RightEdge;
    const bool upper_half = p.y < r.y0 + h / 2;
    // A fade of zero length has no handle and is reached through its corner instead. With `x0` at
    // 100 and a fade of 30 points, the handle answers between 122 and 138. Where both handles
    // overlap, the fade-in wins.
    if (f.fade_in_px > 0 && std::fabs(p.x - (r.x0 + f.fade_in_px)) < 8 && upper_half) return view_state::ClipHitKind::FadeInHandle;
    if (f.fade_out_px > 0 && std::fabs(p.x - (r.x1 - f.fade_out_px)) < 8 && upper_half) return view_state::ClipHitKind::FadeOutHandle;
    if (p.x - r.x0 < 8 && top) return view_state::ClipHitKind::FadeInCorner;
    if (r.x1 - p.x < 8 && top) return view_state::ClipHitKind::FadeOutCorner;
    // Comes after the edges and fades, so those keep their places over the band.
    if (f.has_visible_lane && p.y > r.y0 + 16) return view_state::ClipHitKind::AutomationBand;
    return view_state::ClipHitKind::Body;
}

// The span reaches 9 points either way from the dot: with the bottom at 200 the dot is at 192 and
// y runs from 183 to 201, one point past the clip.
bool warp_handle_hit(float x, float bottom, ImVec2 p) {
    return std::fabs(p.x - x) <= 9 && p.y >= bottom - 17 && p.y <= bottom + 1;
}

CursorShape clip_cursor(view_state::ArrangementTool tool, view_state::ClipHitKind zone, bool copy) {
    using K = view_state::ClipHitKind;
    switch (tool) {
        case view_state::ArrangementTool::Pointer:
            switch (zone) {
                case K::Body: return copy ? CursorShape::Copy : CursorShape::Grab;
                case K::TakesToggle:
                case K::TakeRow: return CursorShape::PointingHand;
                case K::AutomationBand: return CursorShape::Crosshair;
                // Edges, fade handles, fade corners and warp markers end up here.
                default: return CursorShape::ResizeHorizontal;
            }
        case view_state::ArrangementTool::Pencil:
            return zone == K::LeftEdge || zone == K::RightEdge ? CursorShape::ResizeHorizontal : CursorShape::Grab;
        case view_state::ArrangementTool::Scissors:
        case view_state::ArrangementTool::Range: return CursorShape::Crosshair;
        case view_state::ArrangementTool::Eraser: return CursorShape::NotAllowed;
    }
    return CursorShape::Arrow;
}

void set_cursor(CursorShape shape) {
    switch (shape) {
        case CursorShape::Grab: frame_io::set_drawn_cursor(frame_io::DrawnCursor::Grab); break;
        case CursorShape::Copy: frame_io::set_drawn_cursor(frame_io::DrawnCursor::Copy); break;
        case CursorShape::Crosshair: frame_io::set_drawn_cursor(frame_io::DrawnCursor::Crosshair); break;
        case CursorShape::ResizeHorizontal: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
        case CursorShape::PointingHand: ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); break;
        case CursorShape::NotAllowed: ImGui::SetMouseCursor(ImGuiMouseCursor_NotAllowed); break;
        case CursorShape::Arrow: ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow); break;
    }
}

void record_hover(view_state::ArrangementViewState& s, std::uint64_t track, std::uint64_t clip, view_state::ClipHitKind zone, std::uint64_t sub) {
    auto& h = s.hover_hit;
    // A marker hit survives a later, wider zone of the same clip, whatever order the two are
    // recorded in. Another clip, or another marker, still replaces it.
    if (zone != view_state::ClipHitKind::WarpMarker && h.kind == view_state::ClipHitKind::WarpMarker && h.track == track && h.clip == clip) return;
    h = view_state::ClipHit{track, clip, zone, sub};
}

namespace {

// The range of the new clip the Pencil is drawing, in its track's first sub-lane.
void draw_new_clip_range(const view_state::ArrangementViewState& s, ImDrawList* painter, const Tracks& tracks) {
    const ImGuiIO& io = ImGui::GetIO();
    // `row_tops` and `tracks` are separate lists, so the index is checked against both.
    if (!s.new_clip || !ImGui::IsMousePosValid(&io.MousePos) || s.new_clip->track >= s.row_tops.size() ||
        s.new_clip->track >= tracks.size())
        return;
    const double b = snap_beats(s, std::max(0.0, x_to_beat(s, io.MousePos.x)));
    // The drag may run backwards: from beat 4 to a pointer at beat 2 gives 2 to 4.
    const double lo = std::min(s.new_clip->start_beat, b), hi = std::max(s.new_clip->start_beat, b);
    if (!(hi - lo > 0.1)) return;
    const float top = s.row_tops[s.new_clip->track];
    const ImVec2 a(beat_to_x(s, lo), top + 2), z(beat_to_x(s, hi), top + lane_height(s, tracks[s.new_clip->track]) - 2);
    painter->AddRectFilled(a, z, s.new_clip->audio ? paint::pm(100, 200, 120, 80) : paint::pm(100, 160, 255, 80), 3);
    // The corners move out by half the line's thickness; the Eraser's frame does the same with
    // 0.75 for 1.5.
    painter->AddRect(ImVec2(a.x - 0.5f, a.y - 0.5f), ImVec2(z.x + 0.5f, z.y + 0.5f), paint::pm(255, 255, 255, 255), 3);
    painter->AddText(nullptr, 10.0f, ImVec2(a.x + 4, top + 4), paint::pm(255, 255, 255, 255), s.new_clip->audio ? "Audio" : "MIDI");
    paint::log_region("new_clip_range", a, z);
}

}  // namespace

void draw_tool_preview(view_state::ArrangementViewState& s, ImDrawList* painter, const Tracks& tracks) {
    draw_new_clip_range(s, painter, tracks);
    const auto& h = s.hover_hit;
    if (!h.kind || h.track >= tracks.size() || h.track >= s.row_tops.size()) return;
    if (s.current_tool != view_state::ArrangementTool::Eraser && s.current_tool != view_state::ArrangementTool::Scissors) return;
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsMousePosValid(&io.MousePos)) return;
    const auto& track = tracks[h.track];
    const auto& clips = track.data.arrangement.clips;
    if (h.clip >= clips.size()) return;
    const auto& clip = clips[h.clip];
    const float x0 = beat_to_x(s, samples_to_beats(clip.start_time.samples, s.frame_bpm, s.frame_sample_rate));
    // At least 2 points wide, so that a tiny clip still shows a mark; this also keeps `x0` below
    // `x1`, which the clamp for the Scissors needs.
    const float x1 = x0 + std::max(2.0f, static_cast<float>(samples_to_beats(clip.length.samples, s.frame_bpm,
                                                                              s.frame_sample_rate)) * s.pixels_per_beat);
    const float top = s.row_tops[h.track];
    const ImVec2 a(x0, top + 2), b(x1, top + lane_height(s, track) - 2);
    if (s.current_tool == view_state::ArrangementTool::Eraser) {
        painter->AddRectFilled(a, b, paint::pm(200, 50, 50, 90), 3);
        painter->AddRect(ImVec2(a.x - 0.75f, a.y - 0.75f), ImVec2(b.x + 0.75f, b.y + 0.75f), paint::pm(230, 80, 80, 255), 3, 0, 1.5f);
        return;
    }
    const double beat = snap_beats(s, std::max(0.0, x_to_beat(s, io.MousePos.x)));
    // Snapping can leave the clip, so the line is held on it: a snap at 190 on a clip from 100 to
    // 180 shows at 180.
    const float x = std::clamp(beat_to_x(s, beat), x0, x1);
    // Dashes of 4 points with gaps of 3, the last cut off at the clip's bottom.
    for (float y = a.y; y < b.y; y += 7)
        painter->AddLine(ImVec2(x, y), ImVec2(x, std::min(y + 4, b.y)), paint::pm(255, 190, 70, 255), 1.5f);
}

}  // namespace plix::arrangement
