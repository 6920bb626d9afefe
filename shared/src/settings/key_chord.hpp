#pragma once
// A key combination: one key of a fixed 73-key table with the Ctrl, Shift and Alt modifiers. Its
// text form ("Ctrl+Shift+Z", "Alt+1", "F9", "Ctrl++") names the entries of the key-binding maps.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plix::settings {

// Index into the key table: A-Z (0-25), 0-9 (26-35), F1-F12 (36-47), the navigation and edit keys
// (48-62), then ten punctuation keys named by their own character (63-72).
enum class Key : std::uint8_t {
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Up, Down, Left, Right, Home, End, PageUp, PageDown, Space, Enter, Escape, Backspace, Delete, Tab,
    Insert,
    Minus, Plus, LeftBracket, RightBracket, Semicolon, Comma, Period, Slash, Backslash, Backquote,
};

inline constexpr std::size_t key_count = 73;

// The name the text form uses for a key ("A", "0", "F12", "PageUp", "+", "\\").
std::string_view key_name(Key key);
// The key whose name is exactly `name` (case-sensitive), if any.
std::optional<Key> key_from_name(std::string_view name);

struct KeyChord {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    Key key = Key::A;

    bool operator==(const KeyChord&) const = default;
};

struct KeyChordHash {
    std::size_t operator()(const KeyChord& c) const noexcept {
        return static_cast<std::size_t>(c.key) | (c.ctrl ? 0x100u : 0u) | (c.shift ? 0x200u : 0u) |
               (c.alt ? 0x400u : 0u);
    }
};

// "Ctrl", "Shift", "Alt" in this order, then the key name, joined by "+".
std::string key_chord_text(const KeyChord& chord);

// Reads the text form; pieces are trimmed, modifiers may repeat and come in any order, and the last
// non-modifier piece is the key. Nothing when the text names no key of the table.
std::optional<KeyChord> parse_key_chord(std::string_view text);

}  // namespace plix::settings
