// The clap_host callbacks and the three host extensions.
#include "plugin_hosting/clap_host.hpp"

#include "plugin_hosting/abi/clap_ext.hpp"
#include "plugin_hosting/xlib_table_impl.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace plix::plugin_hosting {

namespace {

// One counter serves every plug-in and both modes, so an id is enough to find a timer when it is
// unregistered.
std::atomic<uint32_t> timer_counter{1};
// Set in the plug-in host process: its callbacks report on standard error and leave the editor
// window as the host made it.
std::atomic<bool> plugin_host_callbacks{false};
bool in_plugin_host() { return plugin_host_callbacks.load(std::memory_order_relaxed); }

// The host struct's address is the key of the GUI tables, the same value HostRecord::handle gives,
// so a callback finds its instance without host_data.
HostHandle handle_of(const clap::clap_host* host) { return reinterpret_cast<HostHandle>(host); }

// The plug-in host's one plug-in: its callback request and its timers, served by the host's main
// thread. An ordered table, so that timers due together fire in id order.
struct HostTimer {
    uint32_t period_ms;
    uint64_t due_ns;
};
std::atomic<bool> host_callback_requested{false};
std::mutex host_timers_mutex;
// Takes no lock itself: callers hold host_timers_mutex for as long as they use the table.
std::map<uint32_t, HostTimer>& plugin_host_timers() {
    static auto* table = new std::map<uint32_t, HostTimer>;  // outlives every static: detached threads use it
    return *table;
}

// Also stands in for request_restart. In the plug-in host a single flag is enough, since there is
// only one plug-in to ask for.
void host_request_callback(const clap::clap_host* host) {
    if (in_plugin_host()) {
        host_callback_requested.store(true);
        return;
    }
    auto& t = gui_tables();
    std::lock_guard lock(t.callbacks_mutex);
    t.pending_callbacks.insert(handle_of(host));
}

void host_request_process(const clap::clap_host*) {}

void gui_resize_hints_changed(const clap::clap_host*) {}

bool gui_request_resize(const clap::clap_host* host, uint32_t width, uint32_t height) {
    if (in_plugin_host()) {
        std::fprintf(stderr, "[Host] gui.request_resize %ux%u\n", width, height);
        return true;
    }
    // The lock is held through the X calls, so the window's entry cannot be taken out of the table
    // while its display and window are in use.
    auto& t = gui_tables();
    std::lock_guard lock(t.windows_mutex);
    auto it = t.windows.find(handle_of(host));
    if (it == t.windows.end()) return false;
    auto x = xlib_table();
    if (!x.ok()) return false;
    auto* display = static_cast<Display*>(it->second.display);
    x.value()->resize_window(display, it->second.window, width, height);
    // Xlib buffers requests; without the flush the resize could sit there until some later call
    // sends it.
    x.value()->flush(display);
    return true;
}

bool gui_request_show(const clap::clap_host*) { return !in_plugin_host(); }
bool gui_request_hide(const clap::clap_host*) { return false; }

void gui_closed(const clap::clap_host* host, bool was_destroyed) {
    // A close that left the editor's GUI alive needs no record; only a destroyed one is noted for
    // the GUI thread.
    if (!was_destroyed) return;
    auto& t = gui_tables();
    std::lock_guard lock(t.destroyed_mutex);
    t.destroyed_guis.insert(handle_of(host));
}

void params_rescan(const clap::clap_host*, uint32_t) {}
void params_clear(const clap::clap_host*, clap::clap_id, uint32_t) {}
void params_request_flush(const clap::clap_host*) {}

bool timer_register(const clap::clap_host* host, uint32_t period_ms, clap::clap_id* timer_id) {
    const uint32_t id = timer_counter.fetch_add(1);
    *timer_id = id;
    if (in_plugin_host()) {
        std::fprintf(stderr, "[Timer] Registered timer ID: %u with period: %ums\n", id, period_ms);
        std::lock_guard lock(host_timers_mutex);
        // The period is widened to 64 bits before it becomes nanoseconds: 5000 ms is 5,000,000,000
        // ns, more than 32 bits hold. The first tick comes one full period from now.
        plugin_host_timers()[id] = HostTimer{period_ms, gui_now_ns() + uint64_t{period_ms} * 1'000'000u};
        return true;
    }
    auto& t = gui_tables();
    std::lock_guard lock(t.timers_mutex);
    t.timers[id] = TimerEntry{handle_of(host), period_ms, gui_now_ns() + uint64_t{period_ms} * 1'000'000u};
    return true;
}

// An unknown id is no error: erasing it changes nothing and the answer is still true.
bool timer_unregister(const clap::clap_host*, clap::clap_id timer_id) {
    if (in_plugin_host()) {
        std::fprintf(stderr, "[Timer] Unregistered timer ID: %u\n", timer_id);
        std::lock_guard lock(host_timers_mutex);
        plugin_host_timers().erase(timer_id);
        return true;
    }
    auto& t = gui_tables();
    std::lock_guard lock(t.timers_mutex);
    t.timers.erase(timer_id);
    return true;
}

// These tables have static storage, so the pointers host_get_extension gives out stay valid for
// every plug-in.
const clap::clap_host_gui host_gui{gui_resize_hints_changed, gui_request_resize, gui_request_show,
                                   gui_request_hide, gui_closed};
const clap::clap_host_params host_params{params_rescan, params_clear, params_request_flush};
const clap::clap_host_timer_support host_timers{timer_register, timer_unregister};

}  // namespace

void use_plugin_host_callbacks(bool on) { plugin_host_callbacks.store(on, std::memory_order_relaxed); }

// Reading and clearing are one step, so a request made by another thread in between is not lost. A
// request that comes after it is seen by the next call.
bool take_main_thread_callback_request() { return host_callback_requested.exchange(false); }

// Returns ids instead of firing the timers under the lock: a plug-in may register or unregister a
// timer from its timer callback, and that takes the same mutex.
std::vector<uint32_t> take_due_host_timers(uint64_t now_ns) {
    std::vector<uint32_t> due;
    std::lock_guard lock(host_timers_mutex);
    for (auto& [id, timer] : plugin_host_timers()) {
        if (timer.due_ns > now_ns) continue;
        due.push_back(id);
        // Counted from now, not from the missed time: with a 10 ms period, due at 100 ms and asked
        // at 135 ms, the id is returned once and is next due at 145 ms.
        timer.due_ns = now_ns + uint64_t{timer.period_ms} * 1'000'000u;
    }
    return due;
}

const void* host_get_extension(const clap::clap_host*, const char* id) {
    if (!id) return nullptr;
    const bool report = in_plugin_host();
    if (std::strcmp(id, clap::ext_gui) == 0) {
        if (report) std::fprintf(stderr, "[Host] Providing CLAP_EXT_GUI\n");
        return &host_gui;
    }
    if (std::strcmp(id, clap::ext_params) == 0) {
        if (report) std::fprintf(stderr, "[Host] Providing CLAP_EXT_PARAMS\n");
        return &host_params;
    }
    if (std::strcmp(id, clap::ext_timer_support) == 0) {
        if (report) std::fprintf(stderr, "[Host] Providing CLAP_EXT_TIMER_SUPPORT\n");
        return &host_timers;
    }
    return nullptr;
}

// The record lives on the heap and must stay there: its address is the handle, and the host struct
// points into the record's own strings, whose short texts may lie inside the string objects. Set a
// name before taking its c_str, as a later change could leave the pointer dangling.
std::unique_ptr<HostRecord> make_host_record(std::string name) {
    auto r = std::make_unique<HostRecord>();
    r->name = std::move(name);
    r->vendor = "Teglo";
    r->url = "https://plix.invalid";
    r->version = "0.1.0";
    r->host.clap_version = {1, 2, 2};
    r->host.host_data = nullptr;
    r->host.name = r->name.c_str();
    r->host.vendor = r->vendor.c_str();
    r->host.url = r->url.c_str();
    r->host.version = r->version.c_str();
    r->host.get_extension = host_get_extension;
    // A restart request is served as a main-thread callback, in the plug-in host as well: one
    // extra on_main_thread call does a plug-in no harm, and a restart it needs is never lost.
    r->host.request_restart = host_request_callback;
    r->host.request_process = host_request_process;
    r->host.request_callback = host_request_callback;
    return r;
}

}  // namespace plix::plugin_hosting
