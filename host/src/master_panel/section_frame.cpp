/*
 * Draws the console's framed sections and its toggle buttons with Dear ImGui, in immediate mode,
 * so nothing is kept from one frame to the next. A section paints its ground and outline on the
 * parent window, runs the caller's body in an inset child window, then hands the outer rectangle
 * back to the parent's layout. Each drawn header or button is also reported to the item log under
 * its visible text.
 */
#include "master_panel/section_frame.hpp"

#include "master_panel/console_ground.hpp"

#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace plix::master_panel {

ImFont* console_font(float size) { return ui::current_window().shared().fonts.font(size); }
ImFont* console_mono(float size) { return ui::current_window().shared().fonts.font(size, ui::FontFamily::Monospace); }

void console_section(const char* id, ImVec2 size, char32_t icon, std::string_view title, const std::function<void()>& body) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    if (ground_beneath(console_bg)) stand_on_ground(min, max, 6.0f);
    else painter->AddRectFilled(min, max, console_bg, 6.0f);
    painter->AddRect(min, max, console_outline, 6.0f, 0, 0.5f);
    ImGui::SetCursorScreenPos(ImVec2(min.x + 10, min.y + 8));
    // The child is inset by 10 pixels at the sides and 8 above and below. ImGui reads a size of
    // zero or less as "relative to the space left", so a 20 pixel wide section would open a child
    // as wide as the window; the floor of 1 prevents that.
    ImGui::BeginChild(id, ImVec2(std::max(size.x - 20, 1.0f), std::max(size.y - 16, 1.0f)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PushFont(console_font(11));
    ImGui::PushStyleColor(ImGuiCol_Text, console_secondary);
    ImGui::TextUnformatted(fmt::format("{} {}", ui::icons::text(icon), title).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // Must follow the header text directly, before the spacer below becomes the last item.
    ui::log_last_item(title);
    ImGui::Dummy(ImVec2(0, 4));
    body();
    ImGui::EndChild();
    // The parent's cursor goes back to the corner and one item of the full outer size is placed,
    // so what follows is laid out after the frame, not after the inset child.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(size);
}

bool console_toggle(const char* label, bool on, ImU32 accent, ImVec2 min_size, float text_size) {
    ImGui::PushStyleColor(ImGuiCol_Button, on ? accent : console_button_fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, on ? accent : console_panel_fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, on ? accent : console_panel_fill);
    ImGui::PushStyleColor(ImGuiCol_Text, on ? console_bg : console_primary);
    ImGui::PushStyleColor(ImGuiCol_Border, console_outline);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.5f);
    ImGui::PushFont(console_font(text_size));
    // Measured after the font is pushed, and without the part from "##" on, which ImGui uses for
    // the id but does not show.
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 size(std::max(min_size.x, text.x + 2 * pad.x), std::max(min_size.y, text.y + 2 * pad.y));
    const bool clicked = ImGui::Button(label, size);
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(5);
    std::string shown(label);
    if (auto cut = shown.find("##"); cut != std::string::npos) shown.resize(cut);
    ui::log_last_item(shown);
    return clicked;
}

}  // namespace plix::master_panel
