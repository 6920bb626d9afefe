#include "ui/widget_log.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

namespace plix::ui {

std::string_view visible_label(std::string_view label) {
    const auto hashes = label.find("##");
    return hashes == std::string_view::npos ? label : label.substr(0, hashes);
}

void WidgetLog::begin_frame() {
    previous_.swap(current_);
    for (auto& w : current_) spare_labels_.push_back(std::move(w.label));
    current_.clear();
    previous_ranges_.swap(current_ranges_), current_ranges_.clear();
}

void WidgetLog::record(ImGuiID id, std::string_view label, ImVec2 min, ImVec2 max, bool hovered, bool active) {
    WidgetRecord& w = current_.emplace_back();
    if (!spare_labels_.empty()) {
        w.label.swap(spare_labels_.back());
        spare_labels_.pop_back();
    }
    w.label.assign(visible_label(label));
    w.id = id;
    w.min = min;
    w.max = max;
    w.hovered = hovered;
    w.active = active;
    w.window = GImGui && GImGui->CurrentWindow ? GImGui->CurrentWindow->ID : 0;
}

void WidgetLog::record_range(std::uint32_t id, std::string_view label, float min, float max) {
    current_ranges_.push_back(ParamRangeRecord{id, std::string(visible_label(label)), min, max});
}

const WidgetRecord* WidgetLog::find(std::string_view label) const {
    for (const auto* list : {&previous_, &current_})
        for (const auto& w : *list)
            if (w.label == label) return &w;
    return nullptr;
}

std::string describe_widgets(const std::vector<WidgetRecord>& widgets) {
    std::string out;
    for (const auto& w : widgets) {
        if (w.label.empty()) continue;
        // A label never breaks the line format.
        std::string label = w.label;
        for (char& c : label)
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        fmt::format_to(std::back_inserter(out), "{}\t{:.0f}\t{:.0f}\t{:.0f}\t{:.0f}\n", label, w.min.x, w.min.y, w.max.x, w.max.y);
    }
    return out;
}

}  // namespace plix::ui
