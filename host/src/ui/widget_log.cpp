#include "ui/widget_log.hpp"

namespace plix::ui {

std::string_view visible_label(std::string_view label) {
    const auto hashes = label.find("##");
    return hashes == std::string_view::npos ? label : label.substr(0, hashes);
}

void WidgetLog::record(ImGuiID id, std::string_view label, ImVec2 min, ImVec2 max, bool hovered, bool active) {
    current_.push_back(WidgetRecord{id, std::string(visible_label(label)), min, max, hovered, active});
}

const WidgetRecord* WidgetLog::find(std::string_view label) const {
    for (const auto* list : {&previous_, &current_})
        for (const auto& w : *list)
            if (w.label == label) return &w;
    return nullptr;
}

}  // namespace plix::ui
