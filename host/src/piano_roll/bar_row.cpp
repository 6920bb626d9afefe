/*
 * Lays callbacks out in a row between drawn separators and puts those that do not fit into a
 * pop-up. bar_row decides from the widths of earlier frames how many segments stay, and drawn
 * refreshes a width whenever its segment is laid out, in the row or in the pop-up. The widths are
 * remembered under the bar's id, so two bars need different ids.
 */
#include "piano_roll/bar_row.hpp"

#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <vector>

namespace plix::piano_roll {

namespace {

constexpr float kGap = 6;  // either side of a separator's line

void separator() {
    ImGui::SameLine(0, kGap);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y), ImVec2(p.x, p.y + h), IM_COL32(60, 60, 66, 255));
    ImGui::Dummy(ImVec2(1, h));
    ImGui::SameLine(0, kGap);
}

float drawn(const std::function<void()>& segment) {
    ImGui::BeginGroup();
    segment();
    ImGui::EndGroup();
    return ImGui::GetItemRectSize().x;
}

}  // namespace

void bar_row(const char* id, std::span<const std::function<void()>> segments) {
    auto& widths = ui::memory().persisted_or<std::vector<float>>(ui::memory_id(fmt::format("bar_row_widths:{}", id)),
                                                                 [] { return std::vector<float>{}; });
    // New entries start at 0; a segment behind the button keeps its last width until the pop-up is
    // opened.
    widths.resize(segments.size(), 0.0f);
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = left + ImGui::GetContentRegionAvail().x;
    const float divider = 2 * kGap + 1;
    float whole = 0;
    // Three segments of 100 make 326 with two dividers of 13, so in a row of 320 the third moves
    // into the pop-up.
    for (std::size_t i = 0; i < segments.size(); ++i) whole += widths[i] + (i > 0 ? divider : 0);
    // Room for the "»" button is kept only when something has to go behind it.
    const float more = whole <= right - left ? 0
                                              : divider + ImGui::CalcTextSize(kMoreLabel).x + 2 * ImGui::GetStyle().FramePadding.x;
    std::size_t shown = 0;
    float x = left;
    for (; shown < segments.size(); ++shown) {
        const float next = x + (shown > 0 ? divider : 0) + widths[shown];
        // The first segment is drawn even when it is too wide, so the row never holds the button
        // alone.
        if (shown > 0 && next + more > right) break;
        if (shown > 0) separator();
        widths[shown] = drawn(segments[shown]);
        x = ImGui::GetItemRectMax().x;
    }
    if (shown == segments.size()) return;
    separator();
    const std::string popup = fmt::format("##{}_more", id);
    if (ui::button(fmt::format("{}##{}", kMoreLabel, id).c_str())) ImGui::OpenPopup(popup.c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("More of this bar");
    if (ImGui::BeginPopup(popup.c_str())) {
        for (std::size_t i = shown; i < segments.size(); ++i) widths[i] = drawn(segments[i]);
        ImGui::EndPopup();
    }
}

}  // namespace plix::piano_roll
