#include "device_chain/plain_controls.hpp"

#include "ui/widgets.hpp"

#include <imgui.h>

namespace plix::device_chain {

bool plain_value_control(const char* label, float& value, float speed) {
    ImGui::SetNextItemWidth(120.0f);
    const bool changed = ImGui::DragFloat(label, &value, speed, 0.0f, 0.0f, "%.3f");
    ui::log_last_item(label);
    return changed;
}

}  // namespace plix::device_chain
