#include "browser/browser_widgets.hpp"

#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/text_input.hpp"
#include "ui/widgets.hpp"

#include <algorithm>

namespace plix::browser::widgets {

std::string glyph(char32_t code_point) { return ui::icons::text(code_point); }

Clicks button(const std::string& label, const ButtonStyle& style, const char* id) {
    ImFont* font = ui::current_window().shared().fonts.font(style.text_size);
    if (font) ImGui::PushFont(font);
    int colours = 1;
    ImGui::PushStyleColor(ImGuiCol_Text, style.colour);
    if (style.frameless || style.fill) {
        const ImU32 fill = style.fill ? style.fill : IM_COL32(0, 0, 0, 0);
        ImGui::PushStyleColor(ImGuiCol_Button, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, style.fill ? style.fill : IM_COL32(255, 255, 255, 20));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, style.fill ? style.fill : IM_COL32(255, 255, 255, 30));
        colours += 3;
    }
    // Rows stretched across the pane read from the left edge, as lists do.
    const bool row = style.min_size.x > 100;
    if (row) ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
    if (!style.enabled) ImGui::BeginDisabled();
    const std::string full = id ? label + "##" + id : label;
    const ImVec2 text_size = ImGui::CalcTextSize(label.c_str(), nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 size(std::max(style.min_size.x, text_size.x + pad.x * 2), std::max(style.min_size.y, text_size.y + pad.y * 2));
    Clicks c;
    c.clicked = ImGui::Button(full.c_str(), size);
    ui::log_last_item(label);
    c.hovered = ImGui::IsItemHovered();
    c.double_clicked = c.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    c.secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    c.dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    if (!style.enabled) ImGui::EndDisabled();
    if (row) ImGui::PopStyleVar();
    ImGui::PopStyleColor(colours);
    if (font) ImGui::PopFont();
    if (style.hover && c.hovered) ImGui::SetTooltip("%s", style.hover);
    return c;
}

void text(std::string_view t, float size, ImU32 colour) { ui::label_sized(t, size, colour); }

bool menu_item(const std::string& label) {
    const bool chosen = ImGui::MenuItem(label.c_str());
    ui::log_last_item(label);
    return chosen;
}

void heading(std::string_view t, float size, ImU32 colour) {
    ui::label_sized(t, size, colour);
    // The text face has no bold cut in the atlas: a second stroke one pixel to the right sets the
    // words bold, as faux-bold renderers do.
    ImFont* font = ui::current_window().shared().fonts.font(size);
    if (!font || !ImGui::IsItemVisible()) return;
    const ImVec2 at = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(font, font->FontSize, ImVec2(at.x + 1, at.y), colour, t.data(), t.data() + t.size());
}

bool text_field(const char* id, const char* hint, std::string& value, float width) {
    ImGui::SetNextItemWidth(std::max(width, 20.0f));
    const bool changed = ImGui::InputTextWithHint(
        id, hint, value.data(), value.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
        ui::resize_string,
        &value);
    ui::log_last_item(id);
    return changed;
}

}  // namespace plix::browser::widgets
