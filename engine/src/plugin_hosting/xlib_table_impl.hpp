#pragma once
// The members of the X11 function table. Includes Xlib's header: only for .cpp files that make
// X11 calls (its macros clash with model names).

#include "plugin_hosting/xlib_table.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace plix::plugin_hosting {

struct XlibTable {
    decltype(&::XOpenDisplay) open_display;
    decltype(&::XCloseDisplay) close_display;
    decltype(&::XDefaultScreen) default_screen;
    decltype(&::XRootWindow) root_window;
    decltype(&::XInternAtom) intern_atom;
    decltype(&::XCreateSimpleWindow) create_simple_window;
    decltype(&::XStoreName) store_name;
    decltype(&::XChangeProperty) change_property;
    decltype(&::XSelectInput) select_input;
    decltype(&::XSetWMProtocols) set_wm_protocols;
    decltype(&::XMapWindow) map_window;
    decltype(&::XUnmapWindow) unmap_window;
    decltype(&::XDestroyWindow) destroy_window;
    decltype(&::XResizeWindow) resize_window;
    decltype(&::XFlush) flush;
    decltype(&::XSync) sync;
    decltype(&::XPending) pending;
    decltype(&::XNextEvent) next_event;
    decltype(&::XCheckIfEvent) check_if_event;
    // VST3 editors: the drag-and-drop protocol and focus forwarding.
    decltype(&::XSendEvent) send_event;
    decltype(&::XConvertSelection) convert_selection;
    decltype(&::XGetWindowProperty) get_window_property;
    decltype(&::XFree) free;
    decltype(&::XQueryTree) query_tree;
    decltype(&::XSetInputFocus) set_input_focus;
    decltype(&::XMoveWindow) move_window;
    decltype(&::XChangeWindowAttributes) change_window_attributes;
    decltype(&::XReparentWindow) reparent_window;
    decltype(&::XGetWindowAttributes) get_window_attributes;
    decltype(&::XRaiseWindow) raise_window;
    decltype(&::XSetErrorHandler) set_error_handler;
};

}  // namespace plix::plugin_hosting
