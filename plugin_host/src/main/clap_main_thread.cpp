/*
 * Puts a CLAP plug-in's editor into a host window and does the plug-in's main-thread work between
 * events. Opening is a fixed sequence: a missing extension or required call ends it with an error,
 * while a refused set_parent is only logged and a refused show is handed on. That hand-over goes
 * through one process-wide flag, set by the opening and cleared by the idle step. Both paths serve
 * a pending callback request before they call show.
 */
#include "main/clap_main_thread.hpp"

#include "plugin_hosting/abi/clap_ext.hpp"
#include "plugin_hosting/clap_host.hpp"
#include "plugin_hosting/shared_gui.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace plix::plugin_host {

namespace ph = plugin_hosting;

namespace {

// Set when the editor kept refusing to show; the idle step asks again until it shows.
std::atomic<bool> show_retry{false};

const void* extension(const clap::clap_plugin* plugin, const char* id) {
    return plugin->get_extension ? plugin->get_extension(plugin, id) : nullptr;
}

// The request is asked for first, so it is taken even when the plug-in has no on_main_thread.
void serve_callback_request(const clap::clap_plugin* plugin) {
    if (ph::take_main_thread_callback_request() && plugin->on_main_thread) plugin->on_main_thread(plugin);
}

}  // namespace

Status open_clap_editor(const clap::clap_plugin* plugin, EditorWindow& window) {
    const auto* gui = static_cast<const clap::clap_plugin_gui*>(extension(plugin, clap::ext_gui));
    if (!gui) return fail("Plugin does not support GUI extension");
    if (!gui->is_api_supported) return fail("is_api_supported not defined");
    // The false asks for an embedded editor, not a floating one; create below must get the same
    // pair.
    if (!gui->is_api_supported(plugin, clap::window_api_x11, false))
        return fail("Plugin does not support the platform Window API");
    if (!gui->create) return fail("gui.create not defined");
    if (!gui->create(plugin, clap::window_api_x11, false)) return fail("gui.create failed");

    if (gui->get_size) {
        uint32_t width = 0, height = 0;
        // A size with one side zero, such as 640x0, counts as none and the window keeps its own.
        if (gui->get_size(plugin, &width, &height) && width != 0 && height != 0) {
            std::fprintf(stderr, "[CLAP] Plugin reports GUI size: %ux%u\n", width, height);
            window.set_inner_size(width, height);
            if (gui->set_size) (void)gui->set_size(plugin, width, height);
        } else {
            std::fprintf(stderr, "[CLAP] Plugin get_size returned false or zero, using default window size\n");
        }
    } else {
        std::fprintf(stderr, "[CLAP] Plugin does not implement get_size, using default window size\n");
    }

    auto id = window.x11_window();
    if (!id.ok()) return fail(id.error());
    if (!gui->set_parent) return fail("gui.set_parent not defined");
    clap::clap_window parent{};
    parent.api = clap::window_api_x11;
    parent.x11 = id.value();
    if (!gui->set_parent(plugin, &parent)) std::fprintf(stderr, "[CLAP] gui.set_parent failed (might be floating?)\n");
    serve_callback_request(plugin);

    if (!gui->show) return fail("gui.show not defined");
    bool shown = gui->show(plugin);
    // With the call above, show runs up to four times, so a plug-in that keeps refusing holds this
    // thread for at least 150 ms.
    for (int attempt = 1; attempt <= 3 && !shown; ++attempt) {
        std::fprintf(stderr, "[CLAP] gui.show returned false (attempt %d), retrying in 50 ms\u2026\n", attempt);
        serve_callback_request(plugin);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = gui->show(plugin);
    }
    if (shown) {
        std::fprintf(stderr, "[CLAP] gui.show called successfully\n");
    } else {
        std::fprintf(stderr, "[CLAP] gui.show still false \u2014 will keep retrying on timer ticks\n");
        show_retry.store(true);
    }
    return {};
}

void clap_idle_step(const clap::clap_plugin* plugin) {
    serve_callback_request(plugin);
    if (show_retry.load()) {
        // The flag belongs to no particular plug-in, so the extension is looked up afresh; without
        // one the retry is dropped, while another refusal leaves the flag set for the next step.
        const auto* gui = static_cast<const clap::clap_plugin_gui*>(extension(plugin, clap::ext_gui));
        if (!gui) {
            show_retry.store(false);
        } else if (gui->show && gui->show(plugin)) {
            std::fprintf(stderr, "[CLAP] deferred gui.show succeeded\n");
            show_retry.store(false);
        }
    }
    // The list is a local copy, so timers changed inside on_timer do not disturb the loop below.
    const auto due = ph::take_due_host_timers(ph::gui_now_ns());
    if (due.empty()) return;
    const auto* timers = static_cast<const clap::clap_plugin_timer_support*>(extension(plugin, clap::ext_timer_support));
    if (!timers || !timers->on_timer) return;
    for (const uint32_t id : due) timers->on_timer(plugin, id);
}

bool clap_show_retry_pending() { return show_retry.load(); }

}  // namespace plix::plugin_host
