#pragma once
// What the pages of the settings window share: their colours, the heading, hover texts, the save
// of app_settings.json that keeps its failure for the page, and the box that says so.

#include "ui/color.hpp"

#include <imgui.h>

#include <string_view>

namespace plix::app {
class PlixApp;
}

namespace plix::main_window {

namespace colours {
inline constexpr ImU32 text = ui::rgb(235, 235, 240);
inline constexpr ImU32 dim = ui::palette::inactive;
inline constexpr ImU32 green = ui::rgb(76, 217, 100);
inline constexpr ImU32 amber = ui::rgb(255, 200, 80);
inline constexpr ImU32 red = ui::rgb(255, 59, 48);
// The audio page's own red, for a long latency and a missing engine.
inline constexpr ImU32 soft_red = ui::rgb(255, 100, 80);
}  // namespace colours

void heading(std::string_view text);
// Hover text of the last item.
void tooltip(const char* text);

// Writes app_settings.json after a change on a page. A failure is kept for the pages (and
// logged): the value holds for this run, and the page says that it was not saved.
void save_app_settings(app::PlixApp& app);
// The failure of the last save, in red, while there is one.
void save_error_line(const app::PlixApp& app);

}  // namespace plix::main_window
