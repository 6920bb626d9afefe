#pragma once
// The keyboard shortcuts of the main window, the shortcut capture of the settings page and the
// key map's clip-launch assignments, from the key presses of a frame.

#include "settings/key_chord.hpp"
#include "frame_io/frame_input.hpp"

#include <optional>
#include <vector>

namespace plix::ui {
class AppMemory;
}

namespace plix::app {

class PlixApp;

// The key of the shortcut table for a toolkit key; none for keys the table does not name.
std::optional<settings::Key> key_of(SDL_Keycode key);
// A press as a chord (the "super" key counts as Ctrl); none for repeats and unnamed keys.
std::optional<settings::KeyChord> chord_of(const frame_io::KeyPress& press);

// The frame's presses in order. A capture or the key map takes only the first chord; a focused
// text field keeps plain keys; keys the view holding the keyboard claims are left to it. Returns
// the indices of the presses that ran Undo or Redo: the views drawn after must not step the one
// history again for the same press.
std::vector<std::size_t> run_keyboard_shortcuts(PlixApp& app, const std::vector<frame_io::KeyPress>& presses,
                                                bool widget_has_focus, ui::AppMemory& memory);

}  // namespace plix::app
