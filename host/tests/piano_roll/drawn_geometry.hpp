#pragma once
// Reading back what a lane drew: the vertical extent of one colour's triangles inside a pixel
// column, and the round shapes (a handle, a dot) of one colour about a centre.

#include "../ui/headless_ui.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace plix::piano_roll::test {

struct Extent {
    float top, bottom;
};

// The triangles of one colour sorted into the pixel columns they reach, so that a test can ask
// for each column of a wide lane without scanning the whole frame every time.
class ColumnIndex {
public:
    ColumnIndex(const std::vector<ui::test::DrawnTriangle>& triangles, ImU32 colour, float left, float right)
        : left_(std::floor(left)), columns_(static_cast<std::size_t>(std::max(std::ceil(right) - std::floor(left), 0.0f))) {
        for (const auto& t : triangles) {
            if (!t.uniform || t.colour != colour) continue;
            const float lo = std::min({t.a.x, t.b.x, t.c.x}), hi = std::max({t.a.x, t.b.x, t.c.x});
            const auto first = static_cast<long>(std::floor(std::max(lo, left_) - left_));
            const auto last = static_cast<long>(std::floor(std::min(hi, right) - left_));
            for (long c = std::max(first, 0L); c <= last && c < static_cast<long>(columns_.size()); ++c)
                columns_[static_cast<std::size_t>(c)].push_back(t);
        }
    }
    // The triangles that reach the pixel column starting at x.
    const std::vector<ui::test::DrawnTriangle>& at(float x) const {
        static const std::vector<ui::test::DrawnTriangle> none;
        const auto c = static_cast<long>(std::floor(x - left_));
        return c >= 0 && c < static_cast<long>(columns_.size()) ? columns_[static_cast<std::size_t>(c)] : none;
    }

private:
    float left_;
    std::vector<std::vector<ui::test::DrawnTriangle>> columns_;
};

// The highest and lowest y of the triangles where they overlap x0..x1.
inline std::optional<Extent> column_extent(const std::vector<ui::test::DrawnTriangle>& triangles, float x0, float x1) {
    float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
    const auto take = [&](float y) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    };
    for (const auto& t : triangles) {
        const ImVec2 v[3] = {t.a, t.b, t.c};
        for (int i = 0; i < 3; ++i) {
            const ImVec2 p = v[i], q = v[(i + 1) % 3];
            if (p.x >= x0 && p.x <= x1) take(p.y);
            for (float edge : {x0, x1})
                if ((p.x - edge) * (q.x - edge) < 0) take(p.y + (q.y - p.y) * (edge - p.x) / (q.x - p.x));
        }
    }
    if (top > bottom) return std::nullopt;
    return Extent{top, bottom};
}

// How many vertices of `colour` lie `radius` (to within 0.05) from `centre`.
inline int ring_vertices(const std::vector<ui::test::DrawnTriangle>& triangles, ImU32 colour, ImVec2 centre, float radius) {
    int n = 0;
    for (const auto& t : triangles) {
        if (!t.uniform || t.colour != colour) continue;
        for (ImVec2 p : {t.a, t.b, t.c})
            if (std::fabs(std::hypot(p.x - centre.x, p.y - centre.y) - radius) < 0.05f) ++n;
    }
    return n;
}

// Whether a triangle of `colour` has all its corners `radius` (to within 0.05) from `centre` and
// one of them at its rightmost point: a disc drawn whole about that centre.
inline bool has_disc(const std::vector<ui::test::DrawnTriangle>& triangles, ImU32 colour, ImVec2 centre, float radius) {
    const auto on_rim = [&](ImVec2 p) { return std::fabs(std::hypot(p.x - centre.x, p.y - centre.y) - radius) < 0.05f; };
    const auto rightmost = [&](ImVec2 p) { return std::fabs(p.x - centre.x - radius) < 0.01f && std::fabs(p.y - centre.y) < 0.01f; };
    for (const auto& t : triangles)
        if (t.uniform && t.colour == colour && on_rim(t.a) && on_rim(t.b) && on_rim(t.c) &&
            (rightmost(t.a) || rightmost(t.b) || rightmost(t.c)))
            return true;
    return false;
}

}  // namespace plix::piano_roll::test
