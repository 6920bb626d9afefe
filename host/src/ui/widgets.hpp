#pragma once
// The application's widgets over the toolkit's: each notes itself in the window's widget log
// and draws its outline by state (green when hovered or pressed), as the dark style asks.

#include <imgui.h>

#include <string_view>

namespace plix::ui {

// A button with the state outline; true when clicked.
bool button(const char* label, ImVec2 size = ImVec2(0, 0));
// A text label in the non-interactive colour (or `colour` when given).
void label(std::string_view text, ImU32 colour = 0);
// A label at a size in points, e.g. a 12-point caption.
void label_sized(std::string_view text, float size_points, ImU32 colour = 0);
// A label in the monospace family.
void mono_label(std::string_view text, float size_points = 12, ImU32 colour = 0);
// In the bold face; in the regular one when the atlas has no bold cut.
void bold_label(std::string_view text, float size_points, ImU32 colour = 0);

// Slanted: the regular face's glyphs leaned right about the text's foot (the atlas holds no
// italic cut, so the slant is made from the upright glyphs).
void italic_label(std::string_view text, float size_points, ImU32 colour = 0);

// Notes the last toolkit item in the widget log (for widgets drawn with the toolkit directly).
void log_last_item(std::string_view label);

}  // namespace plix::ui
