#pragma once
// The X11 display and window behind an SDL window. Kept apart because the X11 headers' macros
// (Status, None) clash with the rest of the program.

struct SDL_Window;

namespace plix::plugin_host {

// False when the window is not an X11 window (the Wayland back end) or SDL cannot tell.
bool x11_handle(SDL_Window* window, void** display, unsigned long* x11_window);

// From now on an X11 protocol error is written to the log and the process goes on, where Xlib's
// own handler would end it. Nothing happens when the X11 library cannot be loaded.
void survive_x11_errors();

}  // namespace plix::plugin_host
