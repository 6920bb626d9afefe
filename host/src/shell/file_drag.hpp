#pragma once
// Files dragged over the main window from another program. The window system's drag-and-drop
// protocol holds the pointer while the files are carried: the window gets no pointer motion, only
// the protocol's own messages, which say where the pointer is on the screen.

#include "frame_io/frame_input.hpp"

#include <SDL.h>

#include <optional>
#include <string_view>

namespace plix::shell {

// The drag step a protocol message of this type names ("XdndEnter", "XdndPosition", "XdndLeave",
// "XdndDrop"), nothing for any other type. `packed_root` is the pointer on the screen as the
// position message packs it (x in the upper 16 bits, y in the lower); `window_x` and `window_y`
// are the window's place on the screen.
std::optional<frame_io::FileDragMessage> xdnd_message(std::string_view type, long packed_root, int window_x, int window_y);

// The drag step of a window-system message addressed to `window`; nothing for other messages and
// other windows, and where the window system is not X11.
std::optional<frame_io::FileDragMessage> file_drag_message(const SDL_SysWMmsg& message, SDL_Window* window);

}  // namespace plix::shell
