#include "ui/panels.hpp"

#include "ui/context.hpp"
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace plix::ui {

namespace {

constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground;

// The handle's grab area across the edge, and the grip drawn on it that shows where it is.
constexpr float handle_thickness = 8;
constexpr float grip_length = 40, grip_width = 3;

void open_area(const char* id, ImVec2 min, ImVec2 max, const FrameStyle& frame) {
    ImGui::SetNextWindowPos(min);
    ImGui::SetNextWindowSize(ImVec2(std::max(0.0f, max.x - min.x), std::max(0.0f, max.y - min.y)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding,
                        ImVec2(frame.inner.left, frame.inner.top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin(id, nullptr, panel_flags);
    ImGui::PopStyleVar(3);
    paint_frame(ImGui::GetWindowDrawList(), min, max, frame);
}

// The size of a panel this frame, with its drag handle when resizable.
float panel_size(const PanelSpec& panel, ImVec2 free_min, ImVec2 free_max) {
    if (!panel.resizable) return panel.size;
    const ImGuiID key = memory_id(std::string("panel_size/") + panel.id);
    float& size = memory().persisted_or<float>(key, [&] { return panel.size; });
    const bool vertical = panel.edge == Edge::Top || panel.edge == Edge::Bottom;
    const float room = vertical ? free_max.y - free_min.y : free_max.x - free_min.x;
    size = std::clamp(size, panel.min_size, std::max(panel.min_size, std::min(panel.max_size, room)));
    return size;
}

// Places `handle` just beneath the lowest window that floats over the panels (one that comes to
// the front when focused, a popup or a tooltip), or at the front when none is shown.
void keep_beneath_floating_windows(ImGuiWindow* handle) {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w == handle || !(w->Active || w->WasActive) || w->Hidden) continue;
        const bool child = (w->Flags & ImGuiWindowFlags_ChildWindow) && !(w->Flags & ImGuiWindowFlags_Popup);
        const bool floating = !(w->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus) || (w->Flags & ImGuiWindowFlags_Popup);
        if (!child && floating) {
            ImGui::BringWindowToDisplayBehind(handle, w);
            return;
        }
    }
    ImGui::BringWindowToDisplayFront(handle);
}

void drag_handle(const PanelSpec& panel, ImVec2 min, ImVec2 max) {
    const bool vertical = panel.edge == Edge::Top || panel.edge == Edge::Bottom;
    ImVec2 hmin, hmax;
    switch (panel.edge) {
        case Edge::Top: hmin = {min.x, max.y - handle_thickness / 2}; hmax = {max.x, max.y + handle_thickness / 2}; break;
        case Edge::Bottom: hmin = {min.x, min.y - handle_thickness / 2}; hmax = {max.x, min.y + handle_thickness / 2}; break;
        case Edge::Left: hmin = {max.x - handle_thickness / 2, min.y}; hmax = {max.x + handle_thickness / 2, max.y}; break;
        case Edge::Right: hmin = {min.x - handle_thickness / 2, min.y}; hmax = {min.x + handle_thickness / 2, max.y}; break;
    }
    // The handle lives in a small window of its own above both neighbours.
    const std::string id = std::string(panel.id) + "##resize";
    ImGui::SetNextWindowPos(hmin);
    ImGui::SetNextWindowSize(ImVec2(hmax.x - hmin.x, hmax.y - hmin.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    // Without a border, which would clip the grab area to less than its thickness.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    // Grabbing the handle must not lift it over a window floating over the panels (a picker, a
    // dialog): it takes no focus to the front, and is kept above the panels and beneath those.
    ImGui::Begin(id.c_str(), nullptr, panel_flags);
    ImGui::PopStyleVar(3);
    keep_beneath_floating_windows(ImGui::GetCurrentWindow());
    ImGui::InvisibleButton("handle", ImVec2(hmax.x - hmin.x, hmax.y - hmin.y));
    log_last_item(std::string(panel.id) + " handle");
    const bool hovered = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (hovered) ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive()) {
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        const ImGuiID key = memory_id(std::string("panel_size/") + panel.id);
        if (float* size = memory().get_persisted<float>(key)) {
            switch (panel.edge) {
                case Edge::Top: *size += d.y; break;
                case Edge::Bottom: *size -= d.y; break;
                case Edge::Left: *size += d.x; break;
                case Edge::Right: *size -= d.x; break;
            }
            *size = std::clamp(*size, panel.min_size, panel.max_size);
        }
    }
    const float mid = vertical ? (hmin.y + hmax.y) / 2 : (hmin.x + hmax.x) / 2;
    auto* dl = ImGui::GetWindowDrawList();
    if (hovered) {
        if (vertical) dl->AddLine({hmin.x, mid}, {hmax.x, mid}, dark_visuals().hovered.outline.colour, 1.0f);
        else dl->AddLine({mid, hmin.y}, {mid, hmax.y}, dark_visuals().hovered.outline.colour, 1.0f);
    }
    // A grip in the middle of the edge, always drawn: the edge can be dragged, and this is where.
    const ImU32 grip = hovered ? dark_visuals().hovered.outline.colour : handle_grip;
    if (vertical) {
        const float c = (hmin.x + hmax.x) / 2;
        dl->AddRectFilled({c - grip_length / 2, mid - grip_width / 2}, {c + grip_length / 2, mid + grip_width / 2}, grip, grip_width / 2);
    } else {
        const float c = (hmin.y + hmax.y) / 2;
        dl->AddRectFilled({mid - grip_width / 2, c - grip_length / 2}, {mid + grip_width / 2, c + grip_length / 2}, grip, grip_width / 2);
    }
    ImGui::End();
}

struct OpenPanel {
    PanelSpec panel;
    ImVec2 min, max;
};
thread_local OpenPanel g_open;

}  // namespace

FrameStyle default_panel_frame() {
    FrameStyle f;
    f.fill = dark_visuals().panel_fill;
    f.inner = Margin::same(8);
    return f;
}

void begin_panel(const PanelSpec& panel) {
    LayoutState& free = current_window().layout;
    const float size = panel_size(panel, free.min, free.max);
    ImVec2 min = free.min, max = free.max;
    switch (panel.edge) {
        case Edge::Top: max.y = std::min(free.max.y, free.min.y + size); free.min.y = max.y; break;
        case Edge::Bottom: min.y = std::max(free.min.y, free.max.y - size); free.max.y = min.y; break;
        case Edge::Left: max.x = std::min(free.max.x, free.min.x + size); free.min.x = max.x; break;
        case Edge::Right: min.x = std::max(free.min.x, free.max.x - size); free.max.x = min.x; break;
    }
    g_open = OpenPanel{panel, min, max};
    open_area(panel.id, min, max, panel.frame);
}

void end_panel() {
    ImGui::End();
    if (g_open.panel.resizable) drag_handle(g_open.panel, g_open.min, g_open.max);
}

void begin_central_panel(const char* id, const FrameStyle& frame) {
    const LayoutState& free = current_window().layout;
    open_area(id, free.min, free.max, frame);
}

void end_central_panel() { ImGui::End(); }

ImVec2 free_min() { return current_window().layout.min; }
ImVec2 free_max() { return current_window().layout.max; }

}  // namespace plix::ui
