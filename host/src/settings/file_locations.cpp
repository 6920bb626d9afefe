/*
 * Works out per-user paths from environment variables and reduces a preset name to characters fit
 * for a file name. The settings_path functions build on settings_base and pass on its empty
 * result. Name cleaning walks the text one code point at a time, decoding each only to classify it
 * and copying its original bytes.
 */
#include "settings/file_locations.hpp"

#include "base/utf8.hpp"

#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace plix::settings::file_locations {

namespace {

// A variable's value when it is set and valid UTF-8.
std::optional<std::string> unicode_var(const char* name) {
    const char* v = std::getenv(name);
    // A value that is not valid UTF-8 counts as unset, so callers move on to their next variable.
    if (!v || !utf8::valid(v)) return std::nullopt;
    return std::string(v);
}

// Decodes one UTF-8 sequence (input already valid); advances `i`.
char32_t decode(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return s[i++];
    // The lead byte's high bits give the length, and each following byte adds six bits. For C3 A9
    // the length is 2 and the result (0x03 << 6) | 0x29 = 0xE9, with `i` moved on by 2.
    const std::size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    char32_t c = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return c;
}

bool is_unicode_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The C library's wide classification knows the letters and digits of every script once a
    // UTF-8 locale is active; without one, every character above ASCII that is not punctuation
    // or a space by Unicode block counts as a letter.
    static const locale_t utf8 = [] {
        // Runs once, at the first character above ASCII, and the handle is kept until the program
        // ends. Passing it to iswalnum_l leaves the program's own locale untouched.
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    }();
    if (utf8) return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
    // 0xD7 and 0xF7, the multiplication and division signs, are listed singly because they sit
    // among the Latin-1 letters.
    const bool punctuation = (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || c == 0xA0 ||
                             (c >= 0x80 && c <= 0xBF) || c == 0xD7 || c == 0xF7;
    return !punctuation;
}

}  // namespace

std::optional<std::filesystem::path> settings_base() {
    if (auto x = unicode_var("XDG_CONFIG_HOME")) return std::filesystem::path(*x);
    if (auto h = unicode_var("HOME")) return std::filesystem::path(*h) / ".config";
    if (auto a = unicode_var("APPDATA")) return std::filesystem::path(*a);
    return std::nullopt;
}

// Gives a path in every case, unlike settings_base, and does not look at APPDATA.
std::filesystem::path euclidean_presets_dir() {
    std::filesystem::path base = ".";
    if (auto x = unicode_var("XDG_CONFIG_HOME"))
        base = *x;
    else if (auto h = unicode_var("HOME"))
        base = std::filesystem::path(*h) / ".config";
    return base / "plix" / "euclidean_presets";
}

// For example " My/Beat: 2 " loses the slash and the colon, then the outer spaces, and gives
// "MyBeat 2". Dots are dropped too, so ".." gives none and an extension has to be added
// afterwards.
std::optional<std::string> sanitize_file_name(std::string_view name) {
    // Has to come first, since decode relies on valid input.
    if (!utf8::valid(name)) return std::nullopt;
    std::string kept;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t start = i;
        const char32_t c = decode(name, i);
        if (c == ' ' || c == '-' || c == '_' || is_unicode_alphanumeric(c)) kept.append(name.substr(start, i - start));
    }
    const auto first = kept.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    const auto last = kept.find_last_not_of(' ');
    // Both positions are inclusive, hence the + 1: in the example first is 1 and last is 8, which
    // makes 8 characters.
    return kept.substr(first, last - first + 1);
}

}  // namespace plix::settings::file_locations

namespace plix::settings::elevenlabs {
// None can be handed on as it is: read then returns defaults, and finish_save reports the missing
// folder.
std::optional<std::filesystem::path> settings_path() {
    auto base = file_locations::settings_base();
    if (!base) return std::nullopt;
    return *base / "plix" / "elevenlabs_settings.json";
}
}  // namespace plix::settings::elevenlabs

namespace plix::settings::ai_midi {
std::optional<std::filesystem::path> settings_path() {
    auto base = file_locations::settings_base();
    if (!base) return std::nullopt;
    return *base / "plix" / "ai_midi_settings.json";
}
}  // namespace plix::settings::ai_midi
