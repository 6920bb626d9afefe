/*
 * Answers key queries on one frame's input record and folds window-system drag messages into it.
 * Handled presses stay in the list and are marked by index, so a reader has to ask for the mark
 * itself.
 */
#include "frame_io/frame_input.hpp"

namespace plix::frame_io {

bool FrameInput::key_pressed(SDL_Keycode key, bool with_command) const {
    // A press with the other command state is passed over, not final: Ctrl+S then plain S in one
    // frame answers both queries. Shift and Alt are not compared.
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

void apply_file_drag(FrameInput& in, const FileDragMessage& message) {
    switch (message.step) {
        case FileDragStep::enter:
            // The first position message follows at once: until then the files lie nowhere.
            in.files_dragged = true;
            in.file_drag_point_known = false;
            break;
        case FileDragStep::position:
            in.files_dragged = true;
            in.file_drag_point_known = true;
            in.file_drag_x = message.x;
            in.file_drag_y = message.y;
            break;
        case FileDragStep::leave:
            in.files_dragged = false;
            in.file_drag_point_known = false;
            break;
        // The point stays known, since the dropped paths are placed by it; begin_frame forgets it
        // afterwards.
        case FileDragStep::drop: in.files_dragged = false; break;
    }
}

}  // namespace plix::frame_io
