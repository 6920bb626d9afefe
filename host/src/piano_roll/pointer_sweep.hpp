#pragma once
// The way the pointer went in this frame. A fast drag jumps several cells from one frame to the
// next, and a stroke over step cells must still reach every cell it passed over on the way.

#include <imgui.h>

#include <algorithm>
#include <optional>

namespace plix::piano_roll {

struct PointerSweep {
    ImVec2 from;
    ImVec2 to;
};

// From where the pointer was in the last frame to where it is now; on the frame the primary
// button goes down only the point of the press, so that the way there paints nothing.
inline PointerSweep pointer_sweep() {
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) return {io.MousePos, io.MousePos};
    return {ImVec2(io.MousePos.x - io.MouseDelta.x, io.MousePos.y - io.MouseDelta.y), io.MousePos};
}

// Whether the way touches the rectangle (its edges included).
inline bool sweep_crosses(const PointerSweep& s, ImVec2 min, ImVec2 max) {
    float t0 = 0.0f, t1 = 1.0f;
    const auto clip = [&](float p, float q) {
        if (p == 0.0f) return q >= 0.0f;
        const float r = q / p;
        if (p < 0.0f) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    const float dx = s.to.x - s.from.x, dy = s.to.y - s.from.y;
    return clip(-dx, s.from.x - min.x) && clip(dx, max.x - s.from.x) && clip(-dy, s.from.y - min.y) &&
           clip(dy, max.y - s.from.y);
}

// The height the way had where it crossed the column [min_x, max_x] (at the column's middle,
// or at the way's end nearest to it); none when it did not reach the column.
inline std::optional<float> sweep_height_over(const PointerSweep& s, float min_x, float max_x) {
    const float lo = std::min(s.from.x, s.to.x), hi = std::max(s.from.x, s.to.x);
    if (hi < min_x || lo > max_x) return std::nullopt;
    if (hi - lo < 1e-4f) return s.to.y;
    const float x = std::clamp((min_x + max_x) * 0.5f, lo, hi);
    const float t = (x - s.from.x) / (s.to.x - s.from.x);
    return s.from.y + t * (s.to.y - s.from.y);
}

}  // namespace plix::piano_roll
