#include "ui/file_drop_targets.hpp"

#include "ui/context.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <vector>

namespace plix::ui {

namespace {

struct DropTargets {
    int frame = -1;  // of `current`
    std::vector<std::pair<ImVec2, ImVec2>> current, last;
};

DropTargets& targets() {
    const ImGuiID id = memory_id(fmt::format("file_drop_targets/{}", static_cast<const void*>(ImGui::GetCurrentContext())));
    return memory().persisted_or<DropTargets>(id, [] { return DropTargets{}; });
}

// The lists as of this frame: what was offered in an older frame than the last is gone.
DropTargets& rolled() {
    DropTargets& t = targets();
    const int now = ImGui::GetFrameCount();
    if (t.frame != now) {
        if (t.frame == now - 1) t.last.swap(t.current);
        else t.last.clear();
        t.current.clear();
        t.frame = now;
    }
    return t;
}

bool inside(ImVec2 p, ImVec2 min, ImVec2 max) { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }

// Only the part that the window shows takes drops: a row scrolled out of its area must not take
// a drop meant for what lies there.
std::pair<ImVec2, ImVec2> visible(ImVec2 min, ImVec2 max) {
    const ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 cmin = dl->GetClipRectMin(), cmax = dl->GetClipRectMax();
    return {ImVec2(std::max(min.x, cmin.x), std::max(min.y, cmin.y)), ImVec2(std::min(max.x, cmax.x), std::min(max.y, cmax.y))};
}

}  // namespace

ImVec2 file_pointer() {
    const auto& in = input();
    if (in.file_drag_point_known) return ImVec2(in.file_drag_x, in.file_drag_y);
    return ImGui::GetIO().MousePos;
}

bool files_dragged_over(ImVec2 min, ImVec2 max) {
    if (!input().files_dragged || !input().file_drag_point_known) return false;
    const auto [a, b] = visible(min, max);
    return inside(file_pointer(), a, b);
}

void offer_file_drop_target(ImVec2 min, ImVec2 max) {
    const auto [a, b] = visible(min, max);
    if (a.x < b.x && a.y < b.y) rolled().current.emplace_back(a, b);
}

bool file_drop_target_at(ImVec2 pointer) {
    for (const auto& [min, max] : rolled().last)
        if (inside(pointer, min, max)) return true;
    return false;
}

std::optional<std::string> file_dropped_in(ImVec2 min, ImVec2 max) {
    const auto& paths = input().dropped_paths;
    if (paths.empty()) return std::nullopt;
    const auto [a, b] = visible(min, max);
    if (!inside(file_pointer(), a, b)) return std::nullopt;
    for (const auto& p : paths)
        if (!p.empty()) return p;
    return std::nullopt;
}

}  // namespace plix::ui
