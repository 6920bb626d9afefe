/*
 * Draws the colour menu from plain buttons painted in their own colour and returns the click as a
 * value, keeping no state between frames. The menu function draws the reset row and then the
 * palette rows, folding their answers into one ColorPick that stays Unchanged when nothing was
 * clicked. Both rows share the same filled button, and both mark the choice in force by outlining
 * the item just drawn.
 */
#include "ui/color_picker.hpp"

#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <string>

namespace plix::ui {

namespace {

// Bits above the low 24 are dropped by the casts: 0xff8c28 gives 255, 140, 40.
constexpr Rgb hex(std::uint32_t v) {
    return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

ImU32 opaque(Rgb c) { return IM_COL32(c[0], c[1], c[2], 255); }

constexpr ImU32 white = IM_COL32(255, 255, 255, 255);

// A button filled with `fill` in every state, always framed.
bool filled_button(const char* label, Rgb fill, ImVec2 size) {
    const ImU32 c = opaque(fill);
    ImGui::PushStyleColor(ImGuiCol_Button, c);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, c);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, c);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    const bool clicked = ImGui::Button(label, size);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    return clicked;
}

// Reads the rectangle of the item submitted last, so call it before another item is drawn.
void outline_last_item(float rounding) {
    const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
    // Two points wide, all of it around the item.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The stroke is centred on its path: one point out and two wide, it covers 0 to 2 points
    // outside the edge.
    dl->PathRect(ImVec2(mn.x - 1, mn.y - 1), ImVec2(mx.x + 1, mx.y + 1), rounding + 1);
    dl->PathStroke(white, ImDrawFlags_Closed, 2.0f);
}

}  // namespace

const std::array<Rgb, 67> COLOR_PALETTE = {
    hex(0xff4646), hex(0xdc3232), hex(0xff6e6e), hex(0xc8503c), hex(0xff3c64), hex(0xff8c28), hex(0xe66e1e),
    hex(0xffaa50), hex(0xc8823c), hex(0xffc864), hex(0xffdc32), hex(0xe6c81e), hex(0xc8b43c), hex(0xffeb82),
    hex(0xdcd264), hex(0x82e646), hex(0x64c83c), hex(0x50b432), hex(0xaaf064), hex(0x96dc50), hex(0x3cc864),
    hex(0x28aa50), hex(0x50dc8c), hex(0x32965a), hex(0x78d2a0), hex(0x3cd2c8), hex(0x28b4af), hex(0x64e6dc),
    hex(0x32c8d2), hex(0x50dce6), hex(0x46a0f0), hex(0x3282d2), hex(0x64beff), hex(0x2864c8), hex(0x78aaf0),
    hex(0x5a6eff), hex(0x465ae6), hex(0x3c46c8), hex(0x788cff), hex(0x323cb4), hex(0xa05aff), hex(0x8246dc),
    hex(0xbe82ff), hex(0x6e3cc8), hex(0xc8a0ff), hex(0xdc50e6), hex(0xbe3cc8), hex(0xff5ab4), hex(0xff82c8),
    hex(0xc850b4), hex(0xb48250), hex(0x96643c), hex(0xc8a064), hex(0xdcb482), hex(0xaa785a), hex(0xaaafb9),
    hex(0x828791), hex(0x646973), hex(0xc8cdd7), hex(0x555a6e), hex(0x78c3b4), hex(0x96b9aa), hex(0xb4d28c),
    hex(0x9bc864), hex(0x64a064), hex(0xd2b4d2), hex(0xb496c8),
};

bool color_picker_reset_row(const std::optional<Rgb>& current, Rgb default_colour, std::string_view reset_label) {
    // The part after "##" is not shown but counts toward the button's id.
    const std::string label = std::string(reset_label) + "##color_reset";
    const bool clicked = filled_button(label.c_str(), default_colour, ImVec2(0, 0));
    ui::log_last_item(reset_label);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Inherit / reset to default color");
    // Only an absent colour marks this button; a picked colour equal to the default does not.
    if (!current) outline_last_item(ImGui::GetStyle().FrameRounding);
    return clicked;
}

std::optional<Rgb> color_picker_palette_row(std::size_t row, const std::optional<Rgb>& current, float swatch_size) {
    std::optional<Rgb> clicked;
    const std::size_t first = row * palette_columns;
    // Five rows of 14 would need 70 swatches, so the size check ends row 4 early: it runs from 56
    // to 66, 11 swatches. A row past the end draws nothing.
    for (std::size_t k = first; k < first + palette_columns && k < COLOR_PALETTE.size(); ++k) {
        if (k != first) ImGui::SameLine();
        const std::string id = "##swatch" + std::to_string(k);
        if (filled_button(id.c_str(), COLOR_PALETTE[k], ImVec2(swatch_size, swatch_size))) clicked = COLOR_PALETTE[k];
        ui::log_last_item("swatch " + std::to_string(row) + "," + std::to_string(k - first));
        // A current colour that is not in the palette gets no outline in any row.
        if (current && *current == COLOR_PALETTE[k]) outline_last_item(2);
    }
    return clicked;
}

ColorPick color_picker_menu(const std::optional<Rgb>& current, Rgb default_colour, std::string_view reset_label,
                            float swatch_size) {
    ColorPick result;
    // Scopes the ids of both parts. A menu that calls the parts itself gets no such scope, and the
    // swatch ids depend only on the palette index.
    ImGui::PushID("color_picker");
    ui::label(ui::icons::text(ui::icons::palette) + " Color:");
    if (color_picker_reset_row(current, default_colour, reset_label)) result = ColorPick::reset();
    for (std::size_t row = 0; row < 5; ++row)
        if (auto c = color_picker_palette_row(row, current, swatch_size)) result = ColorPick::picked(*c);
    ImGui::PopID();
    return result;
}

}  // namespace plix::ui
