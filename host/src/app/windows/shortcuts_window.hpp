#pragma once
// The "⌨ Keyboard Shortcuts" reference card, built every frame from the live key bindings: the
// bindings grouped into sections by what the actions do, the count of clip-launch bindings and
// the piano roll's own keys.

#include "app/windows/ui_palette.hpp"
#include "settings/key_bindings.hpp"

#include <string>
#include <vector>

namespace plix::app {

struct ShortcutEntry {
    std::string label;  // the action's label
    std::string keys;   // the key combination's text
    bool operator==(const ShortcutEntry&) const = default;
};

// One entry per global binding, sorted by label, then by key text, in byte order.
std::vector<ShortcutEntry> shortcut_entries(const settings::KeyBindings& bindings);

struct ShortcutSection {
    std::string title;
    std::vector<ShortcutEntry> entries;
};
// The five sections in order, each with the sorted entries its rule takes (an entry may appear in
// two sections, or in none); empty sections are kept here and skipped when drawn.
std::vector<ShortcutSection> shortcut_sections(const std::vector<ShortcutEntry>& entries);

// "Clip Launch: {} binding{}", or empty with no clip-launch binding.
std::string clip_launch_line(std::size_t count);

// The window body; clears `open` when "Close" is clicked.
void shortcuts_window_body(bool& open, const settings::KeyBindings& bindings, const UiPalette& palette);
void shortcut_rows(const std::vector<ShortcutEntry>& entries, const UiPalette& palette);
void piano_roll_rows(const UiPalette& palette);
void shortcuts_footer(bool& open, const UiPalette& palette);

// The window itself while `open` is set, never narrower than this.
inline constexpr float shortcuts_window_min_width = 380;
void draw_shortcuts_window(bool& open, const settings::KeyBindings& bindings);

}  // namespace plix::app
