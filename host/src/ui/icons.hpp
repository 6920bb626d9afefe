#pragma once
// Icons are glyphs of the Phosphor icon font, addressed by code point. The font is merged into
// the proportional text font, so an icon is written inside ordinary label text.

#include <string>
#include <string_view>

namespace plix::ui::icons {

// The UTF-8 text of one code point of the icon font (all lie in the private use area).
std::string text(char32_t code_point);

// Whether this build carries the icon font. Without it the atlas draws icon code points as
// nothing (not as the toolkit's "?"), so a control that is only an icon needs words instead.
bool available();
// The icon, or `words` in a build without the icon font: the face of an icon-only button.
std::string label(char32_t code_point, std::string_view words);
// `words` led by the icon, or `words` alone in a build without the icon font: a sign the text
// font cannot draw would show as "?".
std::string prefixed(char32_t code_point, std::string_view words);

inline constexpr char32_t play = 0xE3D0;
inline constexpr char32_t stop = 0xE46C;
inline constexpr char32_t record = 0xE3EE;
inline constexpr char32_t lock = 0xE2FA;
inline constexpr char32_t keyboard = 0xE2D8;
inline constexpr char32_t image = 0xE2CA;
inline constexpr char32_t gear = 0xE270;
inline constexpr char32_t x = 0xE4F6;
inline constexpr char32_t warning = 0xE4E0;
inline constexpr char32_t folder = 0xE24A;
inline constexpr char32_t music_notes = 0xE340;
inline constexpr char32_t arrow_counter_clockwise = 0xE038;
inline constexpr char32_t floppy_disk = 0xE248;
inline constexpr char32_t plus = 0xE3D4;
inline constexpr char32_t minus = 0xE32A;
inline constexpr char32_t check = 0xE182;
inline constexpr char32_t caret_down = 0xE136;
inline constexpr char32_t caret_right = 0xE13A;
inline constexpr char32_t magnifying_glass = 0xE30C;
inline constexpr char32_t sliders = 0xE432;
inline constexpr char32_t waveform = 0xE802;
inline constexpr char32_t piano_keys = 0xE9C8;
inline constexpr char32_t metronome = 0xEC8E;
inline constexpr char32_t repeat = 0xE3F6;
inline constexpr char32_t squares_four = 0xE464;
inline constexpr char32_t arrows_out = 0xE0A2;
inline constexpr char32_t link_break = 0xE2E4;
// A clock's face for whatever follows the song's clock; the toolkit draws a code point beyond
// the first 65536 as "?", so a scroll stands for a script instead of the emoji.
inline constexpr char32_t timer = 0xE492;
inline constexpr char32_t scroll = 0xEB7A;
// Faces for labels that once used emoji beyond U+FFFF, which the toolkit draws as "?".
inline constexpr char32_t clipboard = 0xE196;
inline constexpr char32_t guitar = 0xEA8A;
inline constexpr char32_t target = 0xE47C;
inline constexpr char32_t palette = 0xE6C8;
inline constexpr char32_t folder_open = 0xE256;
inline constexpr char32_t plug = 0xE946;
inline constexpr char32_t magic_wand = 0xE6B6;
inline constexpr char32_t speaker_high = 0xE44A;
inline constexpr char32_t microphone = 0xE326;
inline constexpr char32_t speaker_slash = 0xE45A;
inline constexpr char32_t lightbulb = 0xE2DC;
inline constexpr char32_t monitor = 0xE32E;
inline constexpr char32_t dice_five = 0xE1EE;
inline constexpr char32_t trash = 0xE4A6;
// The sparkles the text font has no glyph for.
inline constexpr char32_t sparkle = 0xE6A2;
inline constexpr char32_t wave_sawtooth = 0xEA9C;
inline constexpr char32_t power = 0xE3DA;

// The range of code points the icon font covers, for the font atlas.
inline constexpr char32_t first_code_point = 0xE000;
inline constexpr char32_t last_code_point = 0xF8FF;

}  // namespace plix::ui::icons
