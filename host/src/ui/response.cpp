/*
 * Turns one invisible button into a Response, keeping only a drag flag between frames, in the
 * window's state storage.
 */
#include "ui/response.hpp"

#include "ui/widgets.hpp"

#include <imgui_internal.h>

namespace plix::ui {

Response interact(const char* id, ImVec2 size, const char* log_label) {
    const bool pressed =
        ImGui::InvisibleButton(id, size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    Response r;
    r.id = ImGui::GetItemID();
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.visible = ImGui::IsItemVisible();
    r.hovered = ImGui::IsItemHovered();
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID drag_key = r.id + 0x5f3759dfu;
    // Read before it is overwritten below: on the release frame `dragging` is already false, and
    // only last frame's flag keeps the end of a drag from counting as a click.
    const bool was_dragging = storage->GetBool(drag_key, false);
    const bool active = ImGui::IsItemActive();
    r.held = active && io.MouseDown[0];
    bool dragging = was_dragging;
    if (r.held && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) dragging = true;
    if (!r.held) dragging = false;
    storage->SetBool(drag_key, dragging);
    r.dragged = dragging;
    if (dragging) r.drag_delta = io.MouseDelta;
    // The button reports a press for either mouse button, so the right button's release in this
    // frame tells the two apart.
    const bool secondary = pressed && io.MouseReleased[1];
    r.secondary_clicked = secondary;
    // A gesture that dragged is no click.
    r.clicked = pressed && !secondary && !was_dragging;
    ui::log_last_item(log_label);
    return r;
}

}  // namespace plix::ui
