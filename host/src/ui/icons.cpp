/*
 * Turns an icon code point into UTF-8 for use inside label text, and falls back to the caller's
 * words when the icon font's bytes are absent. The label builders ask for availability on each
 * call and keep no state.
 */
#include "ui/icons.hpp"

#include "ui/fonts.hpp"

namespace plix::ui::icons {

std::string text(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // The icon constants land here: 0xE3D0 splits into 4, 6 and 6 bits and becomes EE 8F 90.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

bool available() { return icon_font_bytes() != nullptr && icon_font_byte_count() > 0; }

std::string label(char32_t code_point, std::string_view words) {
    return available() ? text(code_point) : std::string(words);
}

std::string prefixed(char32_t code_point, std::string_view words) {
    return available() ? text(code_point) + " " + std::string(words) : std::string(words);
}

}  // namespace plix::ui::icons
