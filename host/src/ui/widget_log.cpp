/*
 * Records the widgets of each frame in two lists that trade places, so records and their label
 * buffers are reused. begin_frame closes one frame and opens the next, record fills it, and find
 * and describe_widgets serve readers.
 */
#include "ui/widget_log.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

namespace plix::ui {

std::string_view visible_label(std::string_view label) {
    const auto hashes = label.find("##");
    return hashes == std::string_view::npos ? label : label.substr(0, hashes);
}

void WidgetLog::begin_frame() {
    // If 5 of 8 records were used, the 3 stale ones are cut before the list becomes the finished
    // frame. The swap brings the older list back to be overwritten from index 0.
    current_.resize(used_);
    previous_.swap(current_);
    used_ = 0;
    previous_ranges_.swap(current_ranges_), current_ranges_.clear();
}

const std::vector<WidgetRecord>& WidgetLog::this_frame() const {
    current_.resize(used_);
    return current_;
}

void WidgetLog::record(ImGuiID id, std::string_view label, ImVec2 min, ImVec2 max, bool hovered, bool active) {
    const std::string_view shown = visible_label(label);
    if (used_ == current_.size()) current_.emplace_back();
    WidgetRecord& w = current_[used_++];
    if (std::string_view(w.label) != shown) w.label.assign(shown);
    w.id = id;
    w.min = min;
    w.max = max;
    w.hovered = hovered;
    w.active = active;
    const ImGuiWindow* window = GImGui ? GImGui->CurrentWindow : nullptr;
    w.window = window ? window->ID : 0;
    if (window && window->DrawList && !window->DrawList->_ClipRectStack.empty()) {
        w.clip_min = window->DrawList->GetClipRectMin();
        w.clip_max = window->DrawList->GetClipRectMax();
    } else {
        // With no window or clip rectangle, the record counts as unclipped.
        w.clip_min = ImVec2(-FLT_MAX, -FLT_MAX);
        w.clip_max = ImVec2(FLT_MAX, FLT_MAX);
    }
}

void WidgetLog::record_range(std::uint32_t id, std::string_view label, float min, float max) {
    current_ranges_.push_back(ParamRangeRecord{id, std::string(visible_label(label)), min, max});
}

// The pointer refers into the log's own lists, so use it before more is recorded or a new frame
// begins.
const WidgetRecord* WidgetLog::find(std::string_view label) const {
    for (const auto& w : previous_)
        if (w.label == label) return &w;
    // Stops at used_, because records beyond it belong to an older frame.
    for (std::size_t i = 0; i < used_; ++i)
        if (current_[i].label == label) return &current_[i];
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
