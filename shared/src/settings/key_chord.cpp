#include "settings/key_chord.hpp"

#include "base/utf8.hpp"

#include <array>

namespace plix::settings {

namespace {

constexpr std::array<std::string_view, key_count> names = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
    "T", "U", "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "F1", "F2",
    "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "Up", "Down", "Left", "Right",
    "Home", "End", "PageUp", "PageDown", "Space", "Enter", "Escape", "Backspace", "Delete", "Tab",
    "Insert", "-", "+", "[", "]", ";", ",", ".", "/", "\\", "`",
};

// Decodes one UTF-8 code point at `i`; a byte that starts no well-formed sequence counts as a
// single non-space unit.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + i);
    std::size_t bad = 0;
    len = utf8::sequence_length(p, s.size() - i, bad);
    if (len == 0) {
        len = 1;
        return 0xFFFD;
    }
    if (len == 1) return p[0];
    char32_t c = p[0] & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (p[k] & 0x3F);
    return c;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t len;
        if (!is_unicode_space(decode_at(s, begin, len))) break;
        begin += len;
    }
    // Scan forward, remembering where the last non-space code point ended.
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        std::size_t len;
        bool space = is_unicode_space(decode_at(s, i, len));
        i += len;
        if (!space) end = i;
    }
    return s.substr(begin, end - begin);
}

// Applies one piece: a modifier sets its flag, anything else becomes the key name.
void apply_piece(std::string_view piece, KeyChord& chord, std::optional<std::string_view>& key) {
    piece = trim(piece);
    if (piece == "Ctrl") chord.ctrl = true;
    else if (piece == "Shift") chord.shift = true;
    else if (piece == "Alt") chord.alt = true;
    else key = piece;
}

}  // namespace

std::string_view key_name(Key key) { return names[static_cast<std::size_t>(key)]; }

std::optional<Key> key_from_name(std::string_view name) {
    for (std::size_t i = 0; i < key_count; ++i)
        if (names[i] == name) return static_cast<Key>(i);
    return std::nullopt;
}

std::string key_chord_text(const KeyChord& chord) {
    std::string out;
    if (chord.ctrl) out += "Ctrl+";
    if (chord.shift) out += "Shift+";
    if (chord.alt) out += "Alt+";
    out += key_name(chord.key);
    return out;
}

std::optional<KeyChord> parse_key_chord(std::string_view text) {
    KeyChord chord;
    std::optional<std::string_view> key;
    std::string_view modifiers = text;
    bool plus_key = false;
    if (text == "+") {
        plus_key = true;
        modifiers = {};
    } else if (text.size() >= 2 && text.substr(text.size() - 2) == "++") {
        plus_key = true;
        modifiers = text.substr(0, text.size() - 2);
    }
    if (plus_key) {
        // Modifiers only come from the text before the two plus signs; an empty text there is
        // the bare plus key.
        if (!modifiers.empty()) {
            std::size_t start = 0;
            while (true) {
                std::size_t pos = modifiers.find('+', start);
                apply_piece(modifiers.substr(start, pos == std::string_view::npos ? pos : pos - start),
                            chord, key);
                if (pos == std::string_view::npos) break;
                start = pos + 1;
            }
        }
        // A stray non-modifier piece before "++" is never written; we read it as the plus key.
        chord.key = Key::Plus;
        return chord;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t pos = text.find('+', start);
        apply_piece(text.substr(start, pos == std::string_view::npos ? pos : pos - start), chord, key);
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    if (!key) return std::nullopt;
    auto k = key_from_name(*key);
    if (!k) return std::nullopt;
    chord.key = *k;
    return chord;
}

}  // namespace plix::settings
