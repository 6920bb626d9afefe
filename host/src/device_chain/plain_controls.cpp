#include "device_chain/plain_controls.hpp"

#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>

namespace plix::device_chain {

bool plain_value_control(const char* label, float& value, float speed) {
    // The field gives up width to a long name, so that the row stays inside its column (a list
    // that scrolls has a scroll bar's width less).
    const float name = ImGui::CalcTextSize(label, nullptr, true).x;
    const float room = ImGui::GetContentRegionAvail().x - name - ImGui::GetStyle().ItemInnerSpacing.x;
    ImGui::SetNextItemWidth(std::clamp(room, 60.0f, 120.0f));
    const bool changed = ImGui::DragFloat(label, &value, speed, 0.0f, 0.0f, "%.3f");
    ui::log_last_item(label);
    return changed;
}

}  // namespace plix::device_chain
