#include "master_panel/console_ground.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::master_panel {

namespace {

thread_local ConsoleGround* current = nullptr;

// A hole's rectangle inside its clipping and the area; empty when nothing of it shows.
ImVec4 shown(const GroundHole& h, ImVec4 area) {
    return ImVec4(std::max({h.min.x, h.clip.x, area.x}), std::max({h.min.y, h.clip.y, area.y}),
                  std::min({h.max.x, h.clip.z, area.z}), std::min({h.max.y, h.clip.w, area.w}));
}

bool empty(ImVec4 r) { return !(r.z > r.x && r.w > r.y); }

}  // namespace

float drawn_radius(ImVec2 min, ImVec2 max, float radius) {
    radius = std::min(radius, std::fabs(max.x - min.x) * 0.5f - 1.0f);
    radius = std::min(radius, std::fabs(max.y - min.y) * 0.5f - 1.0f);
    return std::max(radius, 0.0f);
}

std::vector<GroundPiece> ground_pieces(ImVec4 area, std::span<const GroundHole> holes) {
    std::vector<GroundPiece> out;
    if (empty(area)) return out;
    std::vector<ImVec4> cut;
    cut.reserve(holes.size());
    for (const GroundHole& h : holes)
        if (const ImVec4 r = shown(h, area); !empty(r)) cut.push_back(r);

    // Bands between the holes' top and bottom edges; in each, the spans between the holes that
    // cross it. A span of the band before with the same ends grows instead of starting anew.
    std::vector<float> ys{area.y, area.w};
    for (const ImVec4& r : cut) ys.insert(ys.end(), {r.y, r.w});
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<std::size_t> open;  // pieces that end at the band before
    std::vector<std::pair<float, float>> across;
    for (std::size_t b = 0; b + 1 < ys.size(); ++b) {
        const float y0 = ys[b], y1 = ys[b + 1];
        across.clear();
        for (const ImVec4& r : cut)
            if (r.y <= y0 && r.w >= y1) across.emplace_back(r.x, r.z);
        std::sort(across.begin(), across.end());
        std::vector<std::size_t> now;
        float x = area.x;
        const auto gap = [&](float to) {
            if (to <= x) return;
            const auto same = std::find_if(open.begin(), open.end(), [&](std::size_t i) {
                return out[i].min.x == x && out[i].max.x == to && out[i].max.y == y0;
            });
            if (same != open.end()) {
                out[*same].max.y = y1;
                now.push_back(*same);
            } else {
                out.push_back({ImVec2(x, y0), ImVec2(to, y1), -1, 0, area});
                now.push_back(out.size() - 1);
            }
        };
        for (const auto& [x0, x1] : across) {
            gap(x0);
            x = std::max(x, x1);
        }
        gap(area.z);
        open.swap(now);
    }

    for (const GroundHole& h : holes) {
        const ImVec4 r = shown(h, area);
        const float radius = drawn_radius(h.min, h.max, h.radius);
        if (empty(r) || radius <= 0) continue;
        const ImVec4 clip(r.x, r.y, r.z, r.w);
        const ImVec2 corners[4] = {h.min, ImVec2(h.max.x - radius, h.min.y), ImVec2(h.max.x - radius, h.max.y - radius),
                                   ImVec2(h.min.x, h.max.y - radius)};
        for (int c = 0; c < 4; ++c) {
            const ImVec2 mn = corners[c], mx(mn.x + radius, mn.y + radius);
            if (mx.x <= clip.x || mn.x >= clip.z || mx.y <= clip.y || mn.y >= clip.w) continue;
            out.push_back({mn, mx, c, radius, clip});
        }
    }
    return out;
}

ConsoleGround::ConsoleGround(ImU32 colour, ImU32 cleared) : colour_(colour), cleared_(cleared), outer_(current) {
    current = this;
}

ConsoleGround::~ConsoleGround() { current = outer_; }

void ConsoleGround::paint(ImDrawList* list, ImVec2 min, ImVec2 max) const {
    const ImVec4 area(min.x, min.y, max.x, max.y);
    for (const GroundPiece& p : ground_pieces(area, holes_)) {
        if (p.corner < 0) {
            list->AddRectFilled(p.min, p.max, colour_);
            continue;
        }
        // The square of the corner less the quarter disc the hole's rounding keeps: from the
        // square's outer corner along one side, round the arc, back along the other, clockwise
        // as the toolkit winds its shapes so that the arc's smoothing falls outside the piece.
        const float r = p.radius;
        const ImVec2 outer[4] = {p.min, ImVec2(p.max.x, p.min.y), p.max, ImVec2(p.min.x, p.max.y)};
        const ImVec2 centre[4] = {p.max, ImVec2(p.min.x, p.max.y), p.min, ImVec2(p.max.x, p.min.y)};
        // The arc runs from the side after the outer corner (clockwise) to the one before it.
        constexpr float quarter = std::numbers::pi_v<float> / 2;
        const float from = quarter * static_cast<float>(p.corner + 3);  // top-left: from the top
        constexpr int steps = 8;
        list->PushClipRect(ImVec2(p.clip.x, p.clip.y), ImVec2(p.clip.z, p.clip.w), true);
        list->PathLineTo(outer[p.corner]);
        for (int i = 0; i <= steps; ++i) {
            const float a = from - quarter * static_cast<float>(i) / steps;
            list->PathLineTo(ImVec2(centre[p.corner].x + r * std::cos(a), centre[p.corner].y + r * std::sin(a)));
        }
        list->PathFillConvex(colour_);
        list->PopClipRect();
    }
}

bool ground_beneath(ImU32 fill) {
    return current && fill == current->cleared_ && (fill & IM_COL32_A_MASK) == IM_COL32_A_MASK;
}

void stand_on_ground(ImVec2 min, ImVec2 max, float radius) {
    if (!current) return;
    const ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 c0 = list->GetClipRectMin(), c1 = list->GetClipRectMax();
    current->holes_.push_back({min, max, radius, ImVec4(c0.x, c0.y, c1.x, c1.y)});
}

}  // namespace plix::master_panel
