#include "main/x11_handle.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

namespace plix::plugin_host {

bool x11_handle(SDL_Window* window, void** display, unsigned long* x11_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *x11_window = info.info.x11.window;
    return true;
}

}  // namespace plix::plugin_host
