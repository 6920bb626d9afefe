#pragma once
// Small painting and input helpers the clip launcher's widgets share: sizes in points at the
// interface zoom, centred text at any size, a click cell that notes itself in the widget log,
// the release test of drop targets, and names shortened to a width.

#include <imgui.h>

#include <string>
#include <string_view>

namespace plix::session {

// A length in points at the current zoom.
float pt(float points);
ImVec2 pt(float w, float h);

ImFont* font_for(float size_points);
ImVec2 text_size(std::string_view text, float size_points);
// Text centred on `centre`.
void centred_text(ImDrawList* dl, ImVec2 centre, std::string_view text, float size_points, ImU32 colour);
void centred_text(ImDrawList* dl, ImVec2 min, ImVec2 max, std::string_view text, float size_points, ImU32 colour);

// A cell that senses primary and secondary clicks, logged under `log_label`.
struct Cell {
    ImVec2 min, max;
    bool hovered = false;
    bool clicked = false;         // primary click
    bool secondary = false;       // secondary click
    bool double_clicked = false;  // a primary double click on the cell
};
Cell click_cell(const char* id, ImVec2 size, std::string_view log_label);
// A hover-only area.
Cell hover_area(const char* id, ImVec2 size, std::string_view log_label);

// A pointer button (any) was released this frame and the latest pointer position lies inside
// the rectangle, edges included; the origin when no position is known.
bool released_inside(ImVec2 min, ImVec2 max);
// Any pointer button is down.
bool any_button_down();

// The longest leading run of `text` followed by ".." that fits `width` at the body size; the
// whole text when it fits; ".." alone when not one character does.
std::string shorten_to_width(std::string_view text, float width, float size_points);

// A colour scaled channel by channel, rounded and clamped.
ImU32 scaled(std::uint8_t r, std::uint8_t g, std::uint8_t b, float factor);

}  // namespace plix::session
