#pragma once
// What the user did since the last frame, in the application's own terms: the frame logic reads
// this record instead of asking the toolkit, so that it sees key presses in the order they came
// and can be driven by a test without any window.

#include <SDL_keycode.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plix::frame_io {

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool command = false;  // the "super" key; counts as Ctrl for shortcuts
    bool operator==(const Modifiers&) const = default;
};

struct KeyPress {
    SDL_Keycode key = SDLK_UNKNOWN;
    Modifiers modifiers;
    bool repeat = false;
    bool operator==(const KeyPress&) const = default;
};

enum class PointerButton : std::uint8_t { Primary = 0, Secondary = 1, Middle = 2 };

struct PointerEvent {
    PointerButton button = PointerButton::Primary;
    bool pressed = false;  // false: released
    float x = 0;
    float y = 0;
};

struct FrameInput {
    std::vector<KeyPress> key_presses;     // in the order they happened
    std::vector<PointerEvent> pointer_events;
    std::vector<std::string> dropped_paths;
    bool pointer_known = false;
    float pointer_x = 0;
    float pointer_y = 0;
    bool buttons_down[3] = {false, false, false};
    std::vector<SDL_Keycode> keys_down;  // held now; the computer keyboard plays notes from them
    Modifiers modifiers;
    bool widget_has_keyboard_focus = false;  // a text field takes the keys
    bool close_requested = false;            // the window manager asked to close the window
    double time = 0;                         // the input clock, seconds since start
    // Indices into `key_presses` that a panel has acted on this frame; later readers (the views
    // drawn after it, the shortcut table) leave them alone.
    std::vector<std::size_t> handled_keys;
    // Files dragged over the window from another program. The window sees no pointer motion
    // meanwhile: the drag messages carry the pointer, and its last place is where the files drop.
    bool files_dragged = false;
    bool file_drag_point_known = false;
    float file_drag_x = 0;
    float file_drag_y = 0;

    // Starts the next frame: events of the last frame are gone, held state stays.
    void begin_frame() {
        // The drag's last place served the drop that ended it.
        if (!dropped_paths.empty() && !files_dragged) file_drag_point_known = false;
        key_presses.clear();
        pointer_events.clear();
        dropped_paths.clear();
        handled_keys.clear();
        close_requested = false;
    }
    void mark_key_handled(std::size_t index);
    bool key_handled(std::size_t index) const;
    bool key_pressed(SDL_Keycode key, bool with_command = false) const;
    bool key_down(SDL_Keycode key) const;
};

// One drag-and-drop message of the window system about files dragged over the window, with the
// pointer in window coordinates.
enum class FileDragStep { enter, position, leave, drop };
struct FileDragMessage {
    FileDragStep step = FileDragStep::position;
    float x = 0;
    float y = 0;
};
void apply_file_drag(FrameInput& in, const FileDragMessage& message);

}  // namespace plix::frame_io
