#pragma once
// The hand-painted buttons of device panels: the raised bevel button with its arrow (the face of
// every option selector), the bevel toggle with its lamp, and the small icon buttons. They only
// report clicks; what a click does is the caller's.

#include "ui/response.hpp"

#include <string_view>

namespace plix::ui {

// width x 15z; `label` may carry a "##" id suffix.
Response bevel_button(const char* label, float width, float z);
// The caller flips `on` when the response reports a click.
Response bevel_toggle_button(const char* label, bool on, float width, float z);

// Icon code points of the icon font used by these buttons.
namespace glyph {
inline constexpr char32_t copy = 0xE1CA;
inline constexpr char32_t clipboard = 0xE196;
inline constexpr char32_t dice_five = 0xE1EE;
inline constexpr char32_t arrow_counter_clockwise = 0xE038;
inline constexpr char32_t caret_left = 0xE138;
inline constexpr char32_t caret_right = 0xE13A;
inline constexpr char32_t caret_up = 0xE13C;
inline constexpr char32_t caret_down = 0xE136;
inline constexpr char32_t trash = 0xE4A6;
inline constexpr char32_t remove = 0xE4F6;
inline constexpr char32_t folder_open = 0xE256;
inline constexpr char32_t corners_out = 0xE1D0;
inline constexpr char32_t magnifying_glass_plus = 0xE310;
inline constexpr char32_t magnifying_glass_minus = 0xE30E;
inline constexpr char32_t faders = 0xE228;
inline constexpr char32_t sparkle = 0xE6A2;
}  // namespace glyph

// A standard button whose text is one icon glyph at `size` points (not scaled by the zoom).
// `id` tells buttons of the same glyph apart.
bool icon_button(char32_t glyph, float size, const char* id = nullptr);

bool icon_button_copy(const char* id = nullptr);
bool icon_button_clipboard(const char* id = nullptr);
bool icon_button_dice(const char* id = nullptr);
bool icon_button_reset(const char* id = nullptr);
bool icon_button_caret_left(const char* id = nullptr);
bool icon_button_caret_right(const char* id = nullptr);
bool icon_button_caret_up(float size, const char* id = nullptr);
bool icon_button_caret_down(float size, const char* id = nullptr);
bool icon_button_trash(float size, const char* id = nullptr);
// The small cross that takes one entry out of a list.
bool remove_icon_button(float size, const char* id = nullptr);
bool icon_button_folder_open(float size, const char* id = nullptr);
bool icon_button_corners_out(float size, const char* id = nullptr);
bool zoom_icon_button(bool zoom_in, const char* id = nullptr);

}  // namespace plix::ui
