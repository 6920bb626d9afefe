#pragma once
// Which part of a clip lies under the pointer, the cursor each part shows for each tool, and the
// previews the Eraser and Scissors draw over the hovered clip. The clip-lane pass records the hit;
// the tools read it when a button goes down.

#include "view_state/arrangement_state.hpp"
#include "arrangement/row_layout.hpp"

#include <imgui.h>

#include <optional>

namespace plix::arrangement {

struct ClipRect {
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// What of the clip the zone test needs beyond its rectangle.
struct ClipZoneFacts {
    float fade_in_px = 0, fade_out_px = 0;
    std::optional<std::pair<ImVec2, ImVec2>> takes_toggle;  // the button's square, when drawn
    bool has_visible_lane = false;
};

// The zone of `p` on the clip, or none when `p` lies outside it. The first matching rule wins:
// toggle, edges (below the top 8 points), fade handles, fade corners, automation band, body.
std::optional<view_state::ClipHitKind> clip_zone(const ClipRect& r, const ClipZoneFacts& facts, ImVec2 p);

// A warp-marker handle at x with its dot 8 points above the clip's bottom.
bool warp_handle_hit(float handle_x, float clip_bottom, ImVec2 p);

enum class CursorShape : std::uint8_t { Arrow, Grab, Copy, ResizeHorizontal, PointingHand, Crosshair, NotAllowed };
CursorShape clip_cursor(view_state::ArrangementTool tool, view_state::ClipHitKind zone, bool copy);
// Shows the shape with the nearest cursor the toolkit has.
void set_cursor(CursorShape shape);

// Records `zone` for the clip unless the clip is already hit on one of its warp markers.
void record_hover(view_state::ArrangementViewState& state, std::uint64_t track, std::uint64_t clip, view_state::ClipHitKind zone,
                  std::uint64_t sub = 0);

// The Eraser's and Scissors' marks over the hovered clip, drawn after the lanes.
void draw_tool_preview(view_state::ArrangementViewState& state, ImDrawList* painter, const Tracks& tracks);

}  // namespace plix::arrangement
