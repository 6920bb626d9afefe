/*
 * Converts between a value and its position along a slider, and runs and paints both slider
 * directions through one shared routine. In each frame the routine reserves the item, writes the
 * pointer's position into the caller's value, then paints from that value, so the cap follows the
 * pointer without a frame's delay. The logarithmic mapping needs a minimum above zero; otherwise
 * both conversions fall back to the linear one, which keeps them matched.
 */
#include "ui/sliders.hpp"

#include "ui/painting.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plix::ui {

float slider_fraction(float value, bool log, float min, float max) {
    float t;
    // Raising the value to `min` keeps the logarithm defined for zero and negative values. From 20
    // to 20000, a logarithmic 200 gives ln 10 / ln 1000, one third; linearly it would be 180 /
    // 19980, about 0.009.
    if (log && min > 0) t = (std::log(std::max(value, min)) - std::log(min)) / (std::log(max) - std::log(min));
    else t = (value - min) / (max - min);
    // An empty range divides zero by zero when the value equals `min`. std::clamp would pass the
    // NaN through, so it becomes the minimum end first.
    if (std::isnan(t)) return 0.0f;
    return std::clamp(t, 0.0f, 1.0f);
}

float slider_value(float t, bool log, float min, float max) {
    // Equal steps of `t` multiply the value by equal factors: from 20 to 20000, a third gives 200
    // and two thirds give 2000.
    if (log && min > 0) return std::exp(std::log(min) + t * (std::log(max) - std::log(min)));
    return t * max + (1 - t) * min;
}

namespace {

// The slider drawn along one axis: `vertical` lays the value axis along y (minimum at the bottom).
Response slider(float& value, bool log, const char* id, float min, float max, float width, float height,
                bool vertical) {
    const float z = panel_zoom();
    // Declared outside the block because `id` may point into it until the item has been reserved.
    // The generated id stays the same between frames only while the slider keeps its whole-pixel
    // position.
    char auto_id[32];
    if (!id) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        std::snprintf(auto_id, sizeof auto_id, "##slider%d_%d", static_cast<int>(at.x), static_cast<int>(at.y));
        id = auto_id;
    }
    Response r = interact(id, ImVec2(width, height), id);
    // The usable range along the value axis: from the minimum end to the maximum end, 5z inside.
    const float lo = vertical ? r.max.y - 5 * z : r.min.x + 5 * z;
    // Vertically `lo` is the larger coordinate, as y grows downwards: between y 0 and 100 at zoom
    // 1, `lo` is 95 and `hi` is 5, so a pointer at y 50 gives 45 / 90 = 0.5.
    const float hi = vertical ? r.min.y + 5 * z : r.max.x - 5 * z;
    const ImGuiIO& io = ImGui::GetIO();
    // The toolkit marks a missing pointer with -FLT_MAX. A keyboard activation also counts as a
    // click, and without this test it would then set the value from that position.
    const bool pointer_known = io.MousePos.x > -FLT_MAX / 2;
    if ((r.dragged || r.clicked) && pointer_known) {
        // A slider no longer than the cap has no usable range: its ends cross, and it sits in the middle.
        const float length = vertical ? lo - hi : hi - lo;
        float t = 0.5f;
        if (length > 0) {
            const float along = vertical ? lo - io.MousePos.y : io.MousePos.x - lo;
            t = std::clamp(along / length, 0.0f, 1.0f);
        }
        // Taking the exponential of a logarithm can round just past an end, hence the second
        // clamp. It requires `min` to be no greater than `max`.
        value = std::clamp(slider_value(t, log, min, max), min, max);
        r.changed = true;
    }
    // Only the painting is skipped for a clipped slider; a drag has already set the value above.
    if (!r.visible) return r;

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float t = slider_fraction(value, log, min, max);
    const float pos = lo + (hi - lo) * t;
    const float across_c = vertical ? (r.min.x + r.max.x) * 0.5f : (r.min.y + r.max.y) * 0.5f;
    // Points given as (along, across) in the slider's own axes.
    auto P = [&](float along, float across) { return vertical ? ImVec2(across, along) : ImVec2(along, across); };
    // Sorts the corners into upper left and lower right, since the ends of a vertical range arrive
    // in reverse order.
    auto rect = [&](float a0, float a1, float c0, float c1, ImVec2& mn, ImVec2& mx) {
        const ImVec2 p = P(a0, c0), q = P(a1, c1);
        mn = ImVec2(std::min(p.x, q.x), std::min(p.y, q.y));
        mx = ImVec2(std::max(p.x, q.x), std::max(p.y, q.y));
    };

    ImVec2 tmin, tmax;
    rect(lo, hi, across_c - 2 * z, across_c + 2 * z, tmin, tmax);
    dl->AddRectFilled(tmin, tmax, IM_COL32(12, 13, 16, 255), corner_radius(1.5f * z));
    line(dl, tmin, ImVec2(tmin.x, tmax.y), IM_COL32(0, 0, 0, 180), 0.8f * z);
    line(dl, tmin, ImVec2(tmax.x, tmin.y), IM_COL32(0, 0, 0, 180), 0.8f * z);
    line(dl, ImVec2(tmax.x, tmin.y), tmax, IM_COL32(255, 255, 255, 25), 0.8f * z);
    line(dl, ImVec2(tmin.x, tmax.y), tmax, IM_COL32(255, 255, 255, 25), 0.8f * z);

    for (int i = 0; i <= 8; ++i) {
        const float a = lo + (hi - lo) * static_cast<float>(i) / 8.0f;
        // Ticks start 8z from the centre line and run inwards: long ones, at the ends and the
        // middle, stop at 3z and short ones at 5z, all clear of the track's half width of 2z.
        const float len = (i == 0 || i == 4 || i == 8) ? 5 * z : 3 * z;
        const ImU32 tick = IM_COL32(155, 160, 170, 110);
        line(dl, P(a, across_c - 8 * z), P(a, across_c - 8 * z + len), tick, 0.7f * z);
        line(dl, P(a, across_c + 8 * z), P(a, across_c + 8 * z - len), tick, 0.7f * z);
    }

    const float cross = vertical ? (r.max.x - r.min.x) : (r.max.y - r.min.y);
    ImVec2 cmin, cmax;
    // The cap reaches 5z to each side of `pos`, matching the inset of the range, so at either end
    // it meets the item's edge without crossing it.
    rect(pos - 5 * z, pos + 5 * z, across_c - 0.475f * cross, across_c + 0.475f * cross, cmin, cmax);
    if (r.hovered || r.dragged)
        stroke_rect(dl, ImVec2(cmin.x - z, cmin.y - z), ImVec2(cmax.x + z, cmax.y + z), IM_COL32(76, 217, 100, 35),
                    corner_radius(1.5f * z), z, StrokePlace::Inside);
    // The shadows go down before the cap, whose faces then cover all but their lower right rim.
    const ImVec2 sh(1.5f * z, 2 * z);
    dl->AddRectFilled(ImVec2(cmin.x + sh.x - z, cmin.y + sh.y - z), ImVec2(cmax.x + sh.x + z, cmax.y + sh.y + z),
                      IM_COL32(0, 0, 0, 35), corner_radius(2 * z));
    dl->AddRectFilled(ImVec2(cmin.x + sh.x, cmin.y + sh.y), ImVec2(cmax.x + sh.x, cmax.y + sh.y), IM_COL32(0, 0, 0, 85),
                      corner_radius(2 * z));
    paint_rounded_gradient(dl, cmin, cmax, IM_COL32(68, 71, 78, 255), IM_COL32(32, 34, 38, 255), 1.5f * z);
    stroke_rect(dl, cmin, cmax, IM_COL32(255, 255, 255, 60), corner_radius(1.5f * z), 0.8f * z, StrokePlace::Inside);
    stroke_rect(dl, ImVec2(cmin.x + 0.8f * z, cmin.y + 0.8f * z), ImVec2(cmax.x + 0.8f * z, cmax.y + 0.8f * z),
                IM_COL32(0, 0, 0, 200), corner_radius(1.5f * z), 0.8f * z, StrokePlace::Inside);
    paint_rounded_gradient(dl, ImVec2(cmin.x + 1.2f * z, cmin.y + 1.2f * z), ImVec2(cmax.x - 1.2f * z, cmax.y - 1.2f * z),
                           IM_COL32(46, 48, 54, 255), IM_COL32(26, 27, 31, 255), z);
    const float cap_width = 0.95f * cross;
    const float half_grip = 0.25f * cap_width;
    for (float off : {-2 * z, 2 * z}) {
        line(dl, P(pos + off, across_c - half_grip), P(pos + off, across_c + half_grip), IM_COL32(18, 19, 21, 255),
             0.7f * z);
        // The highlight sits lower on screen whichever way the slider runs.
        const ImVec2 a = P(pos + off, across_c - half_grip), b = P(pos + off, across_c + half_grip);
        line(dl, ImVec2(a.x, a.y + 0.8f * z), ImVec2(b.x, b.y + 0.8f * z), IM_COL32(255, 255, 255, 20), 0.7f * z);
    }
    const float half_value = 0.35f * cap_width;
    // The wide translucent stroke forms a glow under the narrow opaque one, so it is painted
    // first.
    line(dl, P(pos, across_c - half_value), P(pos, across_c + half_value), IM_COL32(76, 217, 100, 60), 1.8f * z);
    line(dl, P(pos, across_c - half_value), P(pos, across_c + half_value), IM_COL32(76, 217, 100, 255), 0.9f * z);
    return r;
}

}  // namespace

Response vertical_slider(float& value, bool log, const char* id, float min, float max, float width, float height) {
    return slider(value, log, id, min, max, width, height, true);
}

Response mixer_fader(float& value, bool log, const char* id, float min, float max, float width, float height) {
    return slider(value, log, id, min, max, width, height, false);
}

}  // namespace plix::ui
