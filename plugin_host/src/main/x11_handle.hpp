#pragma once
// The X11 display and window behind an SDL window. Kept apart because the X11 headers' macros
// (Status, None) clash with the rest of the program.

struct SDL_Window;

namespace plix::plugin_host {

// False when the window is not an X11 window (the Wayland back end) or SDL cannot tell.
bool x11_handle(SDL_Window* window, void** display, unsigned long* x11_window);

}  // namespace plix::plugin_host
