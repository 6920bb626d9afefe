/*
 * Holds the fixed colour table and draws it as a wrapping grid of clickable swatches. The grid is
 * drawn into whatever ImGui window is current and keeps nothing between frames; the caller acts on
 * the returned colour in the frame of the click.
 */
#include "arrangement/marker_palette.hpp"

#include "arrangement/paint.hpp"
#include "ui/color.hpp"

#include <fmt/format.h>
#include <imgui.h>

namespace plix::arrangement {

// A swatch's position here is also its ImGui id and the number in its logged name, so reordering
// entries changes both.
const std::array<PaletteColour, 67> MARKER_PALETTE = {{
    {255, 70, 70},   {220, 50, 50},   {255, 110, 110}, {200, 80, 60},   {255, 60, 100},  {255, 140, 40},
    {230, 110, 30},  {255, 170, 80},  {200, 130, 60},  {255, 200, 100}, {255, 220, 50},  {230, 200, 30},
    {200, 180, 60},  {255, 235, 130}, {220, 210, 100}, {130, 230, 70},  {100, 200, 60},  {80, 180, 50},
    {170, 240, 100}, {150, 220, 80},  {60, 200, 100},  {40, 170, 80},   {80, 220, 140},  {50, 150, 90},
    {120, 210, 160}, {60, 210, 200},  {40, 180, 175},  {100, 230, 220}, {50, 200, 210},  {80, 220, 230},
    {70, 160, 240},  {50, 130, 210},  {100, 190, 255}, {40, 100, 200},  {120, 170, 240}, {90, 110, 255},
    {70, 90, 230},   {60, 70, 200},   {120, 140, 255}, {50, 60, 180},   {160, 90, 255},  {130, 70, 220},
    {190, 130, 255}, {110, 60, 200},  {200, 160, 255}, {220, 80, 230},  {190, 60, 200},  {255, 90, 180},
    {255, 130, 200}, {200, 80, 180},  {180, 130, 80},  {150, 100, 60},  {200, 160, 100}, {220, 180, 130},
    {170, 120, 90},  {170, 175, 185}, {130, 135, 145}, {100, 105, 115}, {200, 205, 215}, {85, 90, 110},
    {120, 195, 180}, {150, 185, 170}, {180, 210, 140}, {155, 200, 100}, {100, 160, 100}, {210, 180, 210},
    {180, 150, 200},
}};

std::optional<PaletteColour> color_palette_popup(std::size_t id) {
    std::optional<PaletteColour> chosen;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The floor leaves room for twelve swatches in a narrow menu. With a spacing of 8 that is 12 *
    // 24 = 288: the twelfth swatch ends exactly at 288 and the thirteenth wraps.
    const float row_width = std::max(ImGui::GetContentRegionAvail().x, 12 * (16 + spacing));
    float used = 0;
    ImGui::PushID(static_cast<int>(id));
    for (std::size_t i = 0; i < MARKER_PALETTE.size(); ++i) {
        if (i > 0 && used + 16 + spacing <= row_width) ImGui::SameLine();
        else used = 0;
        used += 16 + spacing;
        // The swatches share one label, so the index on the id stack is what tells their clicks
        // apart.
        ImGui::PushID(static_cast<int>(i));
        const auto& c = MARKER_PALETTE[i];
        if (ImGui::InvisibleButton("##swatch", ImVec2(16, 16))) chosen = c;
        // The button draws nothing itself. Its rectangle is read back as the last item, so no
        // other item may come between the two.
        ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ui::rgb(c[0], c[1], c[2]));
        paint::log_last_item_as(fmt::format("swatch:{}", i).c_str());
        ImGui::PopID();
    }
    ImGui::PopID();
    return chosen;
}

}  // namespace plix::arrangement
