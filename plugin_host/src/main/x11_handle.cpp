#include "main/x11_handle.hpp"

#include "plugin_hosting/xlib_table_impl.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace plix::plugin_host {

namespace {

// An editor's window can be gone between the server's answer and the next request that names it
// (a close, a plug-in tearing its view down, the window manager's own moves): a stale window id,
// for which Xlib's default handler would end the process and every plug-in in it. Written
// straight to the log's descriptor: the handler may run while the log's lock is held.
int log_x11_error(Display*, XErrorEvent* e) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, "[GUI] X11 error %d (request %d) ignored\n",
                                static_cast<int>(e->error_code), static_cast<int>(e->request_code));
    if (n > 0) (void)!::write(STDOUT_FILENO, line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
    return 0;
}

}  // namespace

void survive_x11_errors() {
    auto table = plugin_hosting::xlib_table();
    if (table.ok()) table.value()->set_error_handler(log_x11_error);
}

bool x11_handle(SDL_Window* window, void** display, unsigned long* x11_window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *x11_window = info.info.x11.window;
    return true;
}

}  // namespace plix::plugin_host
