#include "frame_io/frame_input.hpp"

namespace plix::frame_io {

bool FrameInput::key_pressed(SDL_Keycode key, bool with_command) const {
    for (const auto& k : key_presses) {
        if (k.key != key) continue;
        const bool command = k.modifiers.ctrl || k.modifiers.command;
        if (command == with_command) return true;
    }
    return false;
}

bool FrameInput::key_down(SDL_Keycode key) const {
    for (SDL_Keycode k : keys_down)
        if (k == key) return true;
    return false;
}

void FrameInput::mark_key_handled(std::size_t index) {
    if (!key_handled(index)) handled_keys.push_back(index);
}

bool FrameInput::key_handled(std::size_t index) const {
    for (std::size_t i : handled_keys)
        if (i == index) return true;
    return false;
}

}  // namespace plix::frame_io
