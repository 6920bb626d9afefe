#pragma once
// Which view holds the keyboard. A key press acts once: a view that holds the keyboard (the
// arrangement or the piano roll after a click on it, or while the pointer is over it) names the
// keys it acts on, and the main window's shortcut table of the next frame leaves those keys to
// it. One view holds the keyboard at a time; the last to take it wins.

#include "ui/app_memory.hpp"
#include "frame_io/frame_input.hpp"

#include <SDL_keycode.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plix::ui {

// A key with its modifiers, as a view acts on it. The "super" key counts as Ctrl, as it does
// for the shortcuts.
struct KeyClaim {
    SDL_Keycode key = SDLK_UNKNOWN;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;

    bool matches(const frame_io::KeyPress& p) const {
        return p.key == key && (p.modifiers.ctrl || p.modifiers.command) == ctrl && p.modifiers.shift == shift &&
               p.modifiers.alt == alt;
    }
};

struct KeyboardHolder {
    std::string view;  // empty: no view holds the keyboard
    std::vector<KeyClaim> keys;
};

inline ImGuiID keyboard_holder_id() { return memory_id("ui.keyboard_holder"); }

inline KeyboardHolder& keyboard_holder(AppMemory& memory) {
    return memory.persisted_or<KeyboardHolder>(keyboard_holder_id(), [] { return KeyboardHolder{}; });
}

// Called by a view while it holds the keyboard (each frame, or once when it takes it).
inline void hold_keyboard(AppMemory& memory, std::string_view view, std::vector<KeyClaim> keys) {
    auto& h = keyboard_holder(memory);
    h.view.assign(view);
    h.keys = std::move(keys);
}

// Called by a view that gives the keyboard up; another view's hold stays.
inline void release_keyboard(AppMemory& memory, std::string_view view) {
    auto& h = keyboard_holder(memory);
    if (h.view == view) {
        h.view.clear();
        h.keys.clear();
    }
}

inline bool holds_keyboard(AppMemory& memory, std::string_view view) { return keyboard_holder(memory).view == view; }

// True when the view holding the keyboard acts on this press: nobody else may.
inline bool key_claimed(AppMemory& memory, const frame_io::KeyPress& press) {
    const auto& h = keyboard_holder(memory);
    if (h.view.empty()) return false;
    return std::any_of(h.keys.begin(), h.keys.end(), [&](const KeyClaim& k) { return k.matches(press); });
}

}  // namespace plix::ui
