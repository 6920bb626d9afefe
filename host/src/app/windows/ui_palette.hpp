#pragma once
// The fixed colour table that the application's windows hand to their bodies.

#include "ui/color.hpp"

namespace plix::app {

struct UiPalette {
    ImU32 accent = ui::rgb(76, 217, 100);
    ImU32 text = ui::rgb(235, 235, 240);
    ImU32 muted = ui::rgb(155, 160, 170);
    ImU32 red = ui::rgb(255, 59, 48);
    ImU32 blue = ui::rgb(90, 150, 255);
    ImU32 faint = ui::palette::dim;
};

inline constexpr UiPalette ui_palette{};

}  // namespace plix::app
