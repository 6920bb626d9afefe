/*
 * Draws a filled, outlined box around widgets whose size is known only once they are submitted.
 * The constructor sends them to the upper draw channel inside a group; the destructor measures the
 * group and paints the box in the lower channel, behind them.
 */
#include "ui/frame.hpp"

namespace plix::ui {

void paint_frame(ImDrawList* list, ImVec2 min, ImVec2 max, const FrameStyle& style) {
    if (style.fill & IM_COL32_A_MASK) list->AddRectFilled(min, max, style.fill, style.corner_radius);
    if (style.stroke.width > 0 && (style.stroke.colour & IM_COL32_A_MASK))
        list->AddRect(min, max, style.stroke.colour, style.corner_radius, 0, style.stroke.width);
}

Frame::Frame(const FrameStyle& style) : style_(style), list_(ImGui::GetWindowDrawList()) {
    start_ = ImGui::GetCursorScreenPos();
    splitter_.Split(list_, 2);
    splitter_.SetCurrentChannel(list_, 1);
    ImGui::SetCursorScreenPos(ImVec2(start_.x + style_.inner.left, start_.y + style_.inner.top));
    ImGui::BeginGroup();
}

Frame::~Frame() {
    ImGui::EndGroup();
    // Read straight after EndGroup, while the group is still the last item.
    const ImVec2 content_max = ImGui::GetItemRectMax();
    const ImVec2 max(content_max.x + style_.inner.right, content_max.y + style_.inner.bottom);
    splitter_.SetCurrentChannel(list_, 0);
    paint_frame(list_, start_, max, style_);
    splitter_.Merge(list_);
    // Reserve the whole framed area in the layout, margins included.
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(ImVec2(max.x - start_.x, max.y - start_.y));
}

}  // namespace plix::ui
