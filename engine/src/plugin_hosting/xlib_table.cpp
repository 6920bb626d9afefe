// Loads the X11 client library once ("libX11.so.6", else "libX11.so") and resolves what the
// editor threads call.
#include "plugin_hosting/xlib_table_impl.hpp"

#include <dlfcn.h>
#include <fmt/core.h>

#include <string>

namespace plix::plugin_hosting {

namespace {

// Fills one process-wide table of X11 function pointers by symbol name and hands out its address,
// or an error text when the library or a symbol is absent. The first call of xlib_table runs load
// and keeps its result, so a failure is final for the process too. The library handle is never
// closed, because the table's pointers lead into it.
Result<const XlibTable*> load() {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) lib = dlopen("libX11.so", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) {
        // dlerror tells of the latest failure, so the text is about the second name tried.
        const char* why = dlerror();
        return fail(why ? why : "libX11 cannot be loaded");
    }
    static XlibTable table;
    std::string missing;
    auto get = [&](auto& slot, const char* name) {
        // `slot` is deduced as a reference; without stripping it, the cast would not yield the
        // member's plain function pointer type.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(lib, name));
        // Keeps the last missing name only: with XSync and XFree both absent, the error names
        // XFree.
        if (!slot) missing = name;
    };
    get(table.open_display, "XOpenDisplay");
    get(table.close_display, "XCloseDisplay");
    get(table.default_screen, "XDefaultScreen");
    get(table.root_window, "XRootWindow");
    get(table.intern_atom, "XInternAtom");
    get(table.create_simple_window, "XCreateSimpleWindow");
    get(table.store_name, "XStoreName");
    get(table.change_property, "XChangeProperty");
    get(table.select_input, "XSelectInput");
    get(table.set_wm_protocols, "XSetWMProtocols");
    get(table.map_window, "XMapWindow");
    get(table.unmap_window, "XUnmapWindow");
    get(table.destroy_window, "XDestroyWindow");
    get(table.resize_window, "XResizeWindow");
    get(table.flush, "XFlush");
    get(table.sync, "XSync");
    get(table.pending, "XPending");
    get(table.next_event, "XNextEvent");
    get(table.check_if_event, "XCheckIfEvent");
    // VST3 editors: the drag-and-drop protocol and focus forwarding.
    get(table.send_event, "XSendEvent");
    get(table.convert_selection, "XConvertSelection");
    get(table.get_window_property, "XGetWindowProperty");
    get(table.free, "XFree");
    get(table.query_tree, "XQueryTree");
    get(table.set_input_focus, "XSetInputFocus");
    get(table.move_window, "XMoveWindow");
    get(table.change_window_attributes, "XChangeWindowAttributes");
    get(table.reparent_window, "XReparentWindow");
    get(table.get_window_attributes, "XGetWindowAttributes");
    get(table.raise_window, "XRaiseWindow");
    get(table.set_error_handler, "XSetErrorHandler");
    // One missing symbol refuses the whole table, so callers need not test single members for
    // null.
    if (!missing.empty()) return fail(fmt::format("libX11 lacks {}", missing));
    return static_cast<const XlibTable*>(&table);
}

}  // namespace

Result<const XlibTable*> xlib_table() {
    // Initialisation of a local static is thread-safe: concurrent first callers wait for the one
    // load.
    static const Result<const XlibTable*> loaded = load();
    return loaded;
}

}  // namespace plix::plugin_hosting
