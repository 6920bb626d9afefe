#pragma once
// The frame every section of the console's section row and every analyzer view is drawn in, with
// its header row, and the console's toggle and choice buttons.

#include <imgui.h>

#include <functional>
#include <string_view>

namespace plix::master_panel {

inline constexpr ImU32 console_bg = IM_COL32(16, 17, 20, 255);
inline constexpr ImU32 console_outline = IM_COL32(55, 58, 65, 255);
inline constexpr ImU32 console_grid = IM_COL32(80, 85, 95, 255);
// Text in the grid's grey hue, light enough to read at 4.5:1 on the console's ground: the grid's
// own colour is for lines.
inline constexpr ImU32 console_label = IM_COL32(150, 156, 168, 255);
inline constexpr ImU32 console_secondary = IM_COL32(155, 160, 170, 255);
inline constexpr ImU32 console_primary = IM_COL32(235, 235, 240, 255);
inline constexpr ImU32 console_green = IM_COL32(76, 217, 100, 255);
inline constexpr ImU32 console_red = IM_COL32(255, 59, 48, 255);
inline constexpr ImU32 console_yellow = IM_COL32(255, 220, 40, 255);
inline constexpr ImU32 console_orange = IM_COL32(255, 140, 0, 255);
inline constexpr ImU32 console_blue = IM_COL32(90, 150, 255, 255);
inline constexpr ImU32 console_button_fill = IM_COL32(38, 40, 46, 255);
inline constexpr ImU32 console_panel_fill = IM_COL32(24, 26, 30, 255);

// Draws `body` inside the section frame of size `size` (the frame's outer rectangle), after the
// header "{icon} {title}".
void console_section(const char* id, ImVec2 size, char32_t icon, std::string_view title, const std::function<void()>& body);

// A toggle or choice button: filled with `accent` and lettered dark while on, grey otherwise.
bool console_toggle(const char* label, bool on, ImU32 accent, ImVec2 min_size, float text_size = 11.0f);

ImFont* console_font(float size);
ImFont* console_mono(float size);

}  // namespace plix::master_panel
