#pragma once
// Every widget that the application's own layer draws is noted here with its id, label and
// rectangle, frame by frame. Tests find a button by its label and click its rectangle; the
// log costs one small record per widget, in memory kept from frame to frame.

#include <imgui.h>

#include <cfloat>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plix::ui {

struct WidgetRecord {
    ImGuiID id = 0;
    std::string label;  // the visible label, without a "##" suffix
    ImVec2 min;
    ImVec2 max;
    bool hovered = false;
    bool active = false;
    // The toolkit window it was drawn in, whose visible part and scroll range bound where it shows.
    ImGuiID window = 0;
    // The draw list's clip rectangle in force: a part set into a card of its own is cut at the
    // card's edge, though its window would show it.
    ImVec2 clip_min{-FLT_MAX, -FLT_MAX};
    ImVec2 clip_max{FLT_MAX, FLT_MAX};
    ImVec2 center() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// The range a parameter control was drawn with, by the owner's parameter id.
struct ParamRangeRecord {
    std::uint32_t id = 0;
    std::string label;
    float min = 0.0f;
    float max = 1.0f;
};

class WidgetLog {
public:
    void begin_frame();
    void record(ImGuiID id, std::string_view label, ImVec2 min, ImVec2 max, bool hovered, bool active);
    void record_range(std::uint32_t id, std::string_view label, float min, float max);
    // Widgets of the last finished frame.
    const std::vector<WidgetRecord>& last_frame() const { return previous_; }
    // Parameter ranges of the last finished frame.
    const std::vector<ParamRangeRecord>& last_frame_ranges() const { return previous_ranges_; }
    // Widgets of the frame being drawn.
    const std::vector<WidgetRecord>& this_frame() const;
    // The first widget with exactly this visible label in the last finished frame, else in this one.
    const WidgetRecord* find(std::string_view label) const;

private:
    // The first `used_` records are this frame's; those after them are the records of the frame
    // before last, left in place for this frame's records to be written over. A frame logs much
    // what the one before did, so a long list's row finds its record with its label already
    // right, where making a record anew, or even moving a label's buffer into it, was a fair part
    // of what the row cost. The records left over are dropped before anyone reads the list.
    mutable std::vector<WidgetRecord> current_;
    std::size_t used_ = 0;
    std::vector<WidgetRecord> previous_;
    std::vector<ParamRangeRecord> current_ranges_;
    std::vector<ParamRangeRecord> previous_ranges_;
};

// The visible part of a toolkit label ("Play##transport" -> "Play").
std::string_view visible_label(std::string_view label);

// One line per widget, "label<TAB>min x<TAB>min y<TAB>max x<TAB>max y" in window points, in the
// order they were drawn: what a test driving the real program reads to find where to click.
std::string describe_widgets(const std::vector<WidgetRecord>& widgets);

}  // namespace plix::ui
