/*
 * Turns pointer movement into parameter values and draws the two knob kinds from them. Both knobs
 * take a response for their rectangle, apply the drag to the caller's value, map the value to a
 * 0..1 position, then paint over a sweep of 270 degrees. The value is updated before painting, so
 * a drag shows in the same frame. Painting order matters, as later shapes cover earlier ones.
 */
#include "ui/knobs.hpp"

#include "ui/painting.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace plix::ui {

namespace {

constexpr float deg = static_cast<float>(M_PI) / 180.0f;

// Angle 0 points up and angles grow clockwise, because screen y runs downwards: 90 gives the point
// (c.x + radius, c.y).
ImVec2 polar(ImVec2 c, float radius, float angle_deg) {
    return ImVec2(c.x + radius * std::sin(angle_deg * deg), c.y - radius * std::cos(angle_deg * deg));
}

float clamp_range(float v, float min, float max) { return std::max(min, std::min(v, max)); }

}  // namespace

// Upward movement is negative in y, hence the subtraction. With a linear range of 0..1, 10 right
// and 5 up give d = 15 and add 0.09; with `fine`, d is 3.75 and adds 0.0225.
float knob_drag(float value, float dx, float dy, bool fine, bool log, float min, float max) {
    float d = dx - dy;
    if (fine) d *= 0.25f;
    // Multiplying makes equal movements equal ratios wherever the value stands: d = 15 scales it
    // by about 1.25. A range that starts at zero or below takes the linear branch even with `log`
    // set.
    if (log && min > 0) value *= std::exp(0.015f * d);
    else value += 0.006f * d * (max - min);
    return clamp_range(value, min, max);
}

float knob_position(float value, bool log, float min, float max) {
    float t;
    // Raising the value to at least `min` keeps the logarithm's argument positive. On a range of
    // 20..20000, a value of about 632 sits at 0.5.
    if (log && min > 0) t = (std::log(std::max(value, min)) - std::log(min)) / (std::log(max) - std::log(min));
    else t = (value - min) / (max - min);
    // An empty range with the value on it divides 0 by 0. The clamp would let NaN through to the
    // drawing angles, so such a knob rests at its start.
    if (std::isnan(t)) return 0.0f;
    return std::clamp(t, 0.0f, 1.0f);
}

// Circles take as many segments as their radius needs: a panel of two hundred knobs is drawn
// every frame, and fixed fine circles would cost it tens of thousands of vertices.
void paint_ring(ImDrawList* painter, ImVec2 centre, float radius, ImU32 colour, float width) {
    // The fast arc counts in twelfths of a circle. It ends at 11, not 12, because the closed
    // stroke joins the last point back to the first.
    painter->PathArcToFast(centre, radius, 0, 11);
    painter->PathStroke(colour, ImDrawFlags_Closed, width);
}

namespace {
void disc(ImDrawList* painter, ImVec2 centre, float radius, ImU32 colour) {
    painter->PathArcToFast(centre, radius, 0, 11);
    painter->PathFillConvex(colour);
}
}  // namespace

void paint_arc(ImDrawList* painter, ImU32 colour, ImVec2 centre, float radius, float from_deg, float to_deg,
               float width) {
    // 33 points, 32 straight segments between neighbours, stroked as one open line.
    for (int i = 0; i <= 32; ++i)
        painter->PathLineTo(polar(centre, radius, from_deg + static_cast<float>(i) * (to_deg - from_deg) / 32.0f));
    // Stroking also empties the painter's path, so the next shape starts afresh; without the
    // closed flag the arc's ends stay apart.
    painter->PathStroke(colour, 0, width);
}

namespace {

// Paints from back to front: hover halo, well, drop shadow, cap, face, ticks, pointer, hub. `t` is
// the position in 0..1; `z` scales line widths and small offsets, while the main radii follow the
// widget's width.
void paint_rotary(ImDrawList* dl, const Response& r, float t, float z) {
    const float w = r.max.x - r.min.x;
    const ImVec2 c = r.center();
    const float ro = 0.44f * w, rc = 0.35f * w, rf = rc - 1.4f * z;
    // The halo's radius is about 0.59 of the width, so it reaches past the widget's own rectangle.
    if (r.hovered || r.dragged) paint_ring(dl, c, 1.35f * ro, IM_COL32(0x4c, 0xd9, 0x64, 25), z);
    disc(dl, c, ro, IM_COL32(0x0c, 0x0d, 0x10, 255));
    paint_ring(dl, c, ro, IM_COL32(0, 0, 0, 180), z);
    paint_ring(dl, c, ro - 0.5f * z, IM_COL32(255, 255, 255, 10), 0.5f * z);
    const ImVec2 shadow(c.x + 1.2f * z, c.y + 1.8f * z);
    // Three translucent discs of shrinking radius and growing opacity overlap to give the shadow a
    // soft edge.
    disc(dl, shadow, rc + 2 * z, IM_COL32(0, 0, 0, 18));
    disc(dl, shadow, rc + z, IM_COL32(0, 0, 0, 45));
    disc(dl, shadow, rc, IM_COL32(0, 0, 0, 90));
    disc(dl, c, rc, IM_COL32(0x44, 0x47, 0x4e, 255));
    disc(dl, ImVec2(c.x + 0.5f * z, c.y + 0.7f * z), rc - 0.6f * z, IM_COL32(0x1a, 0x1b, 0x1f, 255));
    disc(dl, c, rf, IM_COL32(0x22, 0x24, 0x2a, 255));
    paint_ring(dl, c, rf, IM_COL32(0x3a, 0x3c, 0x44, 255), 0.8f * z);
    // The eleven tick directions are the same for every knob: worked out once, not per frame.
    struct Direction {
        float sin, cos;
    };
    static const std::array<Direction, 11> ticks = [] {
        std::array<Direction, 11> d{};
        for (int i = 0; i <= 10; ++i) {
            const float a = (-135.0f + 270.0f * (static_cast<float>(i) / 10.0f)) * deg;
            d[static_cast<std::size_t>(i)] = {std::sin(a), std::cos(a)};
        }
        return d;
    }();
    auto along = [&](Direction d, float radius) { return ImVec2(c.x + radius * d.sin, c.y - radius * d.cos); };
    for (int i = 0; i <= 10; ++i) {
        const float at = static_cast<float>(i) / 10.0f;
        // The small tolerance lights a tick that rounding would leave just out of reach, such as
        // 0.3 at t = 0.2995. The first tick is lit even at t = 0.
        const bool lit = t + 0.001f >= at;
        const Direction d = ticks[static_cast<std::size_t>(i)];
        line(dl, along(d, ro + 1.2f * z), along(d, ro + 3 * z), lit ? colours::accent_green : IM_COL32(0x41, 0x44, 0x4b, 110),
             lit ? 1.2f * z : 0.8f * z);
    }
    // The same sweep as the ticks, so the pointer meets tick i at t = i / 10; t = 0.5 points
    // straight up.
    const float pa = (-135.0f + 270.0f * t) * deg;
    const Direction pointer{std::sin(pa), std::cos(pa)};
    const ImVec2 p0 = along(pointer, 0.2f * rf), p1 = along(pointer, 0.85f * rf);
    line(dl, p0, p1, IM_COL32(0x4c, 0xd9, 0x64, 40), 2.8f * z);
    line(dl, p0, p1, IM_COL32(255, 255, 255, 255), 1.2f * z);
    disc(dl, along(pointer, 0.75f * rf), 1.5f * z, IM_COL32(0x82, 0xff, 0x96, 255));
    disc(dl, c, 0.18f * rf, IM_COL32(0x12, 0x13, 0x15, 255));
}

}  // namespace

Response rotary_knob(const char* id, float& value, bool log, float min, float max, float side) {
    const float z = panel_zoom();
    Response r = interact(id, ImVec2(side, side), id);
    if (r.dragged) {
        value = knob_drag(value, r.drag_delta.x, r.drag_delta.y, ImGui::GetIO().KeyShift, log, min, max);
        r.changed = true;
    }
    // Only the painting depends on visibility; a drag has already been applied above.
    if (r.visible) paint_rotary(ImGui::GetWindowDrawList(), r, knob_position(value, log, min, max), z);
    return r;
}

Response mini_knob(const char* id, float& value, float min, float max) {
    Response r = interact(id, ImVec2(32, 32), id);
    if (r.dragged) {
        const float d = r.drag_delta.x - r.drag_delta.y;
        // The whole range takes 200 units of movement, whatever its size: on 0..10, a d of 20 adds
        // 1.
        value = clamp_range(value + d * (max - min) / 200.0f, min, max);
        r.changed = true;
    }
    if (r.visible) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 c = r.center();
        const float radius = (r.max.x - r.min.x) / 2 - 1;
        const float t = knob_position(value, false, min, max);
        const float theta = 270.0f * t - 135.0f;
        if (r.hovered || r.dragged) disc(dl, c, radius + 2, IM_COL32(0x4c, 0xd9, 0x64, 20));
        disc(dl, c, radius, IM_COL32(0x1c, 0x1e, 0x23, 255));
        paint_ring(dl, c, radius, colours::outline, 1);
        paint_arc(dl, IM_COL32(0x37, 0x3a, 0x41, 60), c, radius - 2, -135, 135, 1.5f);
        // Close to the minimum the coloured arc and its end dot are left out, so only the grey
        // track shows.
        if (t > 0.005f) {
            const float tc = std::min(t, 1.0f);
            auto channel = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 255.0f)); };
            const ImU32 colour =
                IM_COL32(channel(76 + 179 * tc), channel(217 - 13 * tc), channel(100 - 100 * tc), 255);
            paint_arc(dl, colour, c, radius - 2, -135, theta, r.dragged ? 3.0f : 2.5f);
            disc(dl, polar(c, radius - 2, theta), 2.5f, colour);
        }
        line(dl, polar(c, 0.35f * radius, theta), polar(c, 0.6f * radius, theta), colours::light_text, 2);
    }
    if (r.hovered || r.dragged) ImGui::SetTooltip("%.2f", static_cast<double>(value));
    return r;
}

}  // namespace plix::ui
