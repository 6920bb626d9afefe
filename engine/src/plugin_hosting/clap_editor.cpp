// Editor attach in the order the plug-in expects: support check, create, size, parent, show
// (with three retries 50 ms apart), each step followed by the main-thread callbacks the plug-in
// asked for meanwhile.
#include "plugin_hosting/clap_editor.hpp"

#include "base/log.hpp"
#include "plugin_hosting/abi/clap_ext.hpp"
#include "plugin_hosting/xlib_table_impl.hpp"

#include <thread>

namespace plix::plugin_hosting {

namespace {

// Returns null both when the plug-in has no extension lookup and when it offers no GUI, so callers
// need one check.
const clap::clap_plugin_gui* gui_of(const clap::clap_plugin* plugin) {
    if (!plugin->get_extension) return nullptr;
    return static_cast<const clap::clap_plugin_gui*>(plugin->get_extension(plugin, clap::ext_gui));
}

}  // namespace

// A missing function or a refused support check, create or show ends the attach with an error. On
// success the result is the editor's width and height, which may be the defaults.
Result<std::pair<uint32_t, uint32_t>> attach_gui(const clap::clap_plugin* plugin, Display* display,
                                                 unsigned long window, const XlibTable& x, HostHandle host) {
    const auto* gui = gui_of(plugin);
    if (!gui) return fail("No GUI extension");
    log::debug("[SharedGUI]   gui_ext OK (non-null)");
    if (!gui->is_api_supported) return fail("is_api_supported not defined");
    log::debug("[SharedGUI]   calling is_api_supported(X11)...");
    if (!gui->is_api_supported(plugin, clap::window_api_x11, false)) return fail("X11 not supported");
    log::debug("[SharedGUI]   is_api_supported => true");
    flush_on_main_thread(plugin, host);

    if (!gui->create) return fail("gui.create not defined");
    log::debug("[SharedGUI]   gui.create host=0x{:x} calling...", host);
    if (!gui->create(plugin, clap::window_api_x11, false)) return fail("gui.create failed");
    log::debug("[SharedGUI]   gui.create OK");
    flush_on_main_thread(plugin, host);

    uint32_t width = default_editor_width, height = default_editor_height;
    uint32_t w = 0, h = 0;
    // The size counts only if both sides are nonzero: a report of 800x0 keeps both defaults and
    // leaves the window as it was.
    if (gui->get_size && gui->get_size(plugin, &w, &h) && w != 0 && h != 0) {
        log::debug("[SharedGUI]   get_size => {}x{}", w, h);
        // The window takes the editor's size before it becomes the parent, and the flush sends the
        // request out without waiting for the X server.
        x.resize_window(display, window, w, h);
        x.flush(display);
        const bool resizable = gui->can_resize && gui->can_resize(plugin);
        log::debug("[SharedGUI]   can_resize={}", resizable ? "true" : "false");
        // A resizable editor is given back the same size it reported; its answer does not matter,
        // as the window already has that size.
        if (resizable && gui->set_size) (void)gui->set_size(plugin, w, h);
        width = w;
        height = h;
    }

    if (!gui->set_parent) return fail("gui.set_parent not defined");
    clap::clap_window parent{};
    parent.api = clap::window_api_x11;
    parent.x11 = window;
    // A refusal here is only logged, and the attach still goes on to show.
    if (!gui->set_parent(plugin, &parent)) log::warn("[SharedGUI]   Warning: set_parent returned false");
    flush_on_main_thread(plugin, host);

    if (!gui->show) return fail("gui.show not defined");
    bool shown = gui->show(plugin);
    // With the first call above, show runs at most four times with up to 150 ms of sleep in
    // between. Callbacks are flushed before each wait, so work the plug-in asked for can run
    // before the next try.
    for (int attempt = 1; attempt <= 3 && !shown; ++attempt) {
        log::warn("[SharedGUI]   gui.show returned false (attempt {}), retrying in 50 ms...", attempt);
        flush_on_main_thread(plugin, host);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = gui->show(plugin);
    }
    if (!shown) return fail("gui.show failed");
    log::debug("[SharedGUI]   gui.show OK");
    // Waits until the X server has handled the requests sent so far; False keeps queued events
    // instead of discarding them.
    x.sync(display, False);
    flush_on_main_thread(plugin, host);
    return std::pair{width, height};
}

// Hides before destroying, and does nothing for a plug-in without a GUI. Either function may be
// absent, and a failed hide does not stop the destroy.
void destroy_gui(const clap::clap_plugin* plugin, HostHandle host) {
    log::debug("[SharedGUI] destroy_gui host=0x{:x}", host);
    const auto* gui = gui_of(plugin);
    if (!gui) return;
    if (gui->hide) (void)gui->hide(plugin);
    if (gui->destroy) gui->destroy(plugin);
}

}  // namespace plix::plugin_hosting
