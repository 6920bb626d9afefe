// The "shared-gui" thread: one turn every 8 ms drains the request queue, handles the X11 events
// of the editor windows, fires due timers, runs requested main-thread callbacks, re-creates
// editors their plug-ins destroyed, and polls the nodes' main-thread services.
#include "plugin_hosting/shared_gui.hpp"

#include "base/log.hpp"
#include "plugin_hosting/abi/clap_ext.hpp"
#include "plugin_hosting/clap_editor.hpp"
#include "plugin_hosting/xlib_table_impl.hpp"
#include "rt/thread.hpp"

#include <fmt/core.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <sstream>
#include <thread>
#include <vector>

namespace plix::plugin_hosting {

namespace {

// Plug-in code runs on this thread's stack: callbacks, timers, editor calls and posted jobs.
constexpr size_t gui_stack_bytes = 8u * 1024u * 1024u;

// `plugin` is borrowed: timers and callbacks go through it until GuiUnregister is handled, so the
// plug-in must live that long. `window` stays 0 when there was no display at registration.
struct EditorEntry {
    std::string clap_id;
    const clap::clap_plugin* plugin = nullptr;
    Window window = 0;
    bool gui_created = false;
    bool visible = false;
};

// A null `display` is the mark for "no editors"; `x` may be set without it, when the library
// loaded but the display did not open.
struct XState {
    const XlibTable* x = nullptr;
    Display* display = nullptr;
    Window root = 0;
    Atom wm_delete = 0;
    Atom net_wm_name = 0;
    Atom utf8_string = 0;
};

// The way to the current thread: its queue's sender and the flag the thread clears when it ends.
// Both change together under `mutex`.
struct Slot {
    std::mutex mutex;
    rt::Sender<ClapGuiRequest> sender;
    std::shared_ptr<std::atomic<bool>> alive;
};
Slot& slot() {
    static Slot s;
    return s;
}

// Consumes a host's flag and tells whether it was set. The lock ends with the call, so the plug-in
// runs unlocked afterwards, and a flag set again during that call is kept for a later turn.
template <class Set>
bool take(std::mutex& m, Set& set, HostHandle host) {
    std::lock_guard lock(m);
    return set.erase(host) > 0;
}

class GuiThread {
public:
    explicit GuiThread(rt::Receiver<ClapGuiRequest> rx) : rx_(std::move(rx)) {}

    void run() {
        std::ostringstream id;
        id << std::this_thread::get_id();
        log::debug("[SharedGUI] Thread started: ThreadId({})", id.str());
        open_x11();
        for (;;) {
            // Requests go first, so a host unregistered in this turn gets no timer or callback
            // after it.
            drain();
            x11_events();
            fire_timers();
            service_hosts();
            // The pause comes on top of the work, so a turn lasts at least 8 ms and slow plug-in
            // calls stretch it.
            std::this_thread::sleep_for(std::chrono::milliseconds(gui_turn_ms));
        }
    }

private:
    // Without a display the thread stays up, and plug-ins play without editors: their timers,
    // their main-thread callbacks and the nodes' services would stop with the thread.
    void open_x11() {
        auto table = xlib_table();
        if (!table.ok()) {
            log::error("[SharedGUI] Failed to open Xlib: {}", table.error());
            log::warn("[SharedGUI] Plug-in editors are unavailable; plug-ins still load and play");
            return;
        }
        x_.x = table.value();
        x_.display = x_.x->open_display(nullptr);
        if (!x_.display) {
            log::error("[SharedGUI] Failed to open X display");
            log::warn("[SharedGUI] Plug-in editors are unavailable; plug-ins still load and play");
            return;
        }
        x_.root = x_.x->root_window(x_.display, x_.x->default_screen(x_.display));
        // False for "only if exists" makes the server create the atom when it is not there yet.
        x_.wm_delete = x_.x->intern_atom(x_.display, "WM_DELETE_WINDOW", False);
        x_.net_wm_name = x_.x->intern_atom(x_.display, "_NET_WM_NAME", False);
        x_.utf8_string = x_.x->intern_atom(x_.display, "UTF8_STRING", False);
    }

    // Runs until the queue is empty, so a request posted while another is handled still belongs to
    // this turn.
    void drain() {
        while (auto request = rx_.try_recv()) std::visit([this](auto& r) { handle(r); }, *request);
    }

    // An empty sender means that nobody waits. A failed send is ignored, since the waiter may have
    // given up already.
    static void signal(CompletionSender& done) {
        if (done) (void)done.try_send(GuiDone{});
        done = CompletionSender{};
    }

    void handle(GuiRegister& r) {
        log::debug("[SharedGUI] Register host=0x{:x} clap_id={}", r.host, r.clap_id);
        // The entry is stored below even without a display: timers and main-thread callbacks look
        // hosts up in `editors_`, not by window.
        EditorEntry entry{r.clap_id, r.plugin};
        if (x_.display) {
            std::string title = "Plix \u2013 " + r.clap_id;
            // store_name takes a C string, which a NUL byte inside the id would cut short, so such
            // a title is dropped altogether.
            if (title.find('\0') != std::string::npos) title.clear();
            Window w = x_.x->create_simple_window(x_.display, x_.root, 100, 100, 800, 600, 0, 0, 0x1e1e1e);
            x_.x->store_name(x_.display, w, title.c_str());
            // The same title as UTF-8 for window managers that read _NET_WM_NAME; 8 is the bits
            // per element, so the length counts bytes.
            x_.x->change_property(x_.display, w, x_.net_wm_name, x_.utf8_string, 8, PropModeReplace,
                                  reinterpret_cast<const unsigned char*>(title.data()),
                                  static_cast<int>(title.size()));
            x_.x->select_input(x_.display, w, ExposureMask | StructureNotifyMask | SubstructureNotifyMask);
            Atom protocols[1] = {x_.wm_delete};
            // With this protocol the close button sends a ClientMessage, which x11_events handles.
            // Without it a window manager may cut the whole X connection, and every editor with
            // it.
            x_.x->set_wm_protocols(x_.display, w, protocols, 1);
            entry.window = w;
            by_window_[w] = r.host;
            std::lock_guard lock(gui_tables().windows_mutex);
            gui_tables().windows[r.host] = {x_.display, w};
        }
        editors_[r.host] = std::move(entry);
    }

    void handle(GuiOpen& r) {
        log::debug("[SharedGUI] Open host=0x{:x}", r.host);
        auto it = editors_.find(r.host);
        if (it == editors_.end()) {
            log::warn("[SharedGUI]   host not registered!");
            return;
        }
        auto& e = it->second;
        // A second attach would create the plug-in's GUI twice.
        if (e.visible) {
            log::debug("[SharedGUI]   already visible, skip");
            return;
        }
        if (!x_.display) {
            log::error("[SharedGUI]   \u2717 attach failed: no X display");
            return;
        }
        x_.x->map_window(x_.display, e.window);
        // Xlib buffers requests; the flush sends the map request before the plug-in attaches to
        // the window.
        x_.x->flush(x_.display);
        auto size = attach_gui(e.plugin, x_.display, e.window, *x_.x, r.host);
        if (size.ok()) {
            log::info("[SharedGUI]   \u2713 attached {}x{}", size.value().first, size.value().second);
        } else {
            log::error("[SharedGUI]   \u2717 attach failed: {}", size.error());
        }
        // A failed attach leaves both flags false, so the next GuiOpen tries again instead of
        // stopping at the `visible` check.
        e.gui_created = e.visible = size.ok();
    }

    void handle(GuiUnregister& r) {
        log::debug("[SharedGUI] Unregister host=0x{:x}", r.host);
        auto it = editors_.find(r.host);
        if (it != editors_.end()) {
            // Moved out before the erase, because the plug-in pointer and the window are still
            // needed below.
            EditorEntry e = std::move(it->second);
            editors_.erase(it);
            // The plug-in's GUI goes before the window it is attached to; the other way round it
            // would work on a destroyed parent.
            if (e.gui_created) destroy_gui(e.plugin, r.host);
            if (x_.display && e.window) {
                by_window_.erase(e.window);
                x_.x->destroy_window(x_.display, e.window);
                x_.x->flush(x_.display);
                // Events already queued for the window would otherwise still come up in
                // x11_events.
                discard_events_of(e.window);
            }
            std::lock_guard lock(gui_tables().windows_mutex);
            gui_tables().windows.erase(r.host);
        }
        {
            // Done for unknown hosts too, since a service can be added without an editor
            // registration. The host's timers and pending flags are left to forget_host.
            std::lock_guard lock(gui_tables().services_mutex);
            gui_tables().services.erase(r.host);
        }
        // Sent last, and also when the host was unknown: once the waiter wakes, this thread's maps
        // hold no pointer to the plug-in.
        signal(r.done);
    }

    void handle(GuiRun& r) {
        if (r.job) r.job();
        // Clearing the job destroys its captures on this thread, before the waiter hears that it
        // is done.
        r.job = nullptr;
        signal(r.done);
    }

    // Only the events of this window: the other editors' pending events stay queued.
    void discard_events_of(Window w) {
        XEvent ev;
        // Captures nothing, so that it converts to the C function pointer Xlib expects; the window
        // comes in through `arg`.
        auto same_window = [](Display*, XEvent* e, XPointer arg) -> Bool {
            return e->xany.window == *reinterpret_cast<Window*>(arg) ? True : False;
        };
        // Each successful check removes one matching event and does not block when none is left,
        // so the empty body is the whole work.
        while (x_.x->check_if_event(x_.display, &ev, same_window, reinterpret_cast<XPointer>(&w))) {
        }
    }

    void x11_events() {
        if (!x_.display) return;
        while (x_.x->pending(x_.display) > 0) {
            XEvent ev;
            x_.x->next_event(x_.display, &ev);
            // Everything but the close request is dropped here; data.l[0] tells which protocol a
            // ClientMessage carries.
            if (ev.type != ClientMessage || static_cast<Atom>(ev.xclient.data.l[0]) != x_.wm_delete) continue;
            auto host = by_window_.find(ev.xclient.window);
            if (host == by_window_.end()) continue;
            auto it = editors_.find(host->second);
            if (it == editors_.end()) continue;
            auto& e = it->second;
            if (e.gui_created) {
                destroy_gui(e.plugin, host->second);
                e.gui_created = false;
            }
            // The window is hidden, not destroyed, and the host stays registered: its timers go
            // on, and a later GuiOpen attaches a new GUI to the same window.
            x_.x->unmap_window(x_.display, e.window);
            x_.x->flush(x_.display);
            e.visible = false;
        }
    }

    // Works in two passes: due timers are collected under the lock and fired after it, because a
    // plug-in may add or remove timers from inside on_timer, which would deadlock or upset the
    // iteration.
    void fire_timers() {
        const uint64_t now = gui_now_ns();
        due_.clear();
        {
            auto& t = gui_tables();
            std::lock_guard lock(t.timers_mutex);
            for (auto& [id, timer] : t.timers) {
                if (timer.deadline_ns > now) continue;
                // Counted from now, not from the missed deadline, so a late turn causes no burst:
                // with a 20 ms period, a deadline at 100 ms met at 105 ms moves to 125 ms. The
                // 64-bit factor matters, as 32 bits would overflow from 4295 ms on.
                timer.deadline_ns = now + uint64_t{timer.period_ms} * 1'000'000u;
                // Timers of hosts without an entry keep advancing but are not fired.
                if (editors_.count(timer.host)) due_.push_back({timer.host, id});
            }
        }
        for (auto [host, id] : due_) {
            // `due_` holds handles, not pointers, so each host is looked up again right before its
            // call and skipped if it is gone.
            auto it = editors_.find(host);
            if (it == editors_.end()) continue;
            const auto* plugin = it->second.plugin;
            if (!plugin->get_extension) continue;
            auto* ext = static_cast<const clap::clap_plugin_timer_support*>(
                plugin->get_extension(plugin, clap::ext_timer_support));
            if (ext && ext->on_timer) ext->on_timer(plugin, id);
        }
    }

    void call_back_editors() {
        if (editors_.empty()) return;
        hosts_.clear();
        // Loops over a copy of the handles, so that no iterator into `editors_` is held across a
        // plug-in call.
        for (auto& [host, e] : editors_) hosts_.push_back(host);
        auto& t = gui_tables();
        for (auto host : hosts_) {
            // Taking the flag first makes several requests since the last turn end in one call.
            if (!take(t.callbacks_mutex, t.pending_callbacks, host)) continue;
            auto it = editors_.find(host);
            if (it != editors_.end() && it->second.plugin->on_main_thread)
                it->second.plugin->on_main_thread(it->second.plugin);
        }
        // A second pass after all callbacks, so a GUI reported destroyed during one of them is
        // re-attached in the same turn.
        for (auto host : hosts_) {
            if (!take(t.destroyed_mutex, t.destroyed_guis, host)) continue;
            auto it = editors_.find(host);
            // The flag is used up even when there is no GUI to restore. `gui_created` also proves
            // that a display exists, since it is set by a successful attach alone; `*x_.x` below
            // relies on that.
            if (it == editors_.end() || !it->second.gui_created) continue;
            auto& e = it->second;
            log::warn("[SharedGUI] Plugin destroyed GUI host=0x{:x}, re-attaching...", host);
            // The host side cleans up too before attaching anew, although the plug-in's own GUI is
            // already gone.
            destroy_gui(e.plugin, host);
            e.gui_created = false;
            auto size = attach_gui(e.plugin, x_.display, e.window, *x_.x, host);
            if (size.ok())
                log::info("[SharedGUI]   \u2713 re-attached {}x{}", size.value().first, size.value().second);
            else
                log::error("[SharedGUI]   \u2717 re-attach failed: {}", size.error());
            // After a failure the editor counts as closed, and a GuiOpen can try again.
            e.gui_created = e.visible = size.ok();
        }
    }

    void service_hosts() {
        call_back_editors();
        // Services belong to every in-process node, registered editor host or not (the LV2
        // nodes have none).
        auto& t = gui_tables();
        // Strong references keep each service alive through its turn after the lock is released.
        // If the owner lets go meanwhile, the service is destroyed on this thread when the vector
        // goes.
        std::vector<std::shared_ptr<MainThreadService>> services;
        {
            std::lock_guard lock(t.services_mutex);
            for (auto& [host, weak] : t.services)
                if (auto s = weak.lock()) services.push_back(std::move(s));
        }
        for (auto& s : services) s->on_gui_turn();
    }

    rt::Receiver<ClapGuiRequest> rx_;
    // This and the members below belong to the one thread in run(), so they need no lock; what
    // other threads share lies in gui_tables().
    XState x_;
    std::unordered_map<HostHandle, EditorEntry> editors_;
    std::unordered_map<Window, HostHandle> by_window_;
    // `due_` and `hosts_` are scratch lists, kept as members so that their memory is reused from
    // turn to turn.
    std::vector<std::pair<HostHandle, uint32_t>> due_;
    std::vector<HostHandle> hosts_;
};

}  // namespace

GuiTables& gui_tables() {
    static GuiTables* tables = new GuiTables;  // outlives every static: detached threads use it
    return *tables;
}

uint64_t gui_now_ns() {
    timespec ts{};
    // A failed clock reads 0, which is before any deadline already set, so timers wait rather than
    // fire.
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

rt::Sender<ClapGuiRequest> shared_gui_sender() {
    auto& s = slot();
    // Held from the check to the end of the spawn, so two first callers cannot start two threads.
    std::lock_guard lock(s.mutex);
    if (s.sender && s.alive && s.alive->load()) return s.sender;
    auto [tx, rx] = rt::bounded<ClapGuiRequest>(gui_queue_capacity);
    auto alive = std::make_shared<std::atomic<bool>>(true);
    log::debug("[SharedGUI] Spawning shared GUI thread");
    auto thread = rt::NamedThread::spawn("shared-gui", gui_stack_bytes, [rx = std::make_shared<rt::Receiver<ClapGuiRequest>>(std::move(rx)), alive]() mutable {
        // A job that throws ends the thread; the next sender then starts a new one.
        struct Alive {
            std::shared_ptr<std::atomic<bool>> flag;
            ~Alive() { flag->store(false); }
        } mark{alive};
        // Declared after `mark` and thus destroyed before it: when the flag turns false, the old
        // receiver is already gone.
        GuiThread gui(std::move(*rx));
        gui.run();
    });
    if (!thread.ok()) {
        log::error("Failed to spawn shared GUI thread: {}", thread.error());
        std::abort();
    }
    // Nobody joins this thread; it may still run while the process shuts down.
    thread.value().detach();
    s.sender = std::move(tx);
    s.alive = std::move(alive);
    return s.sender;
}

// Must not be called on "shared-gui" itself: the job could not start before this returns, so the
// whole wait would pass and the result be false. `wait` covers the completion, not the time the
// send takes. After a timeout the job stays queued and may run later, so its captures must not
// refer to the caller's stack.
bool run_on_gui_thread(std::function<void()> job, std::chrono::nanoseconds wait) {
    auto [done_tx, done_rx] = rt::bounded<GuiDone>(1);
    auto sender = shared_gui_sender();
    if (sender.send_waiting(ClapGuiRequest{GuiRun{std::move(job), std::move(done_tx)}})) return false;
    return done_rx.recv_timeout(wait).has_value();
}

void flush_on_main_thread(const clap::clap_plugin* plugin, HostHandle host) {
    auto& t = gui_tables();
    // The request is used up even when the plug-in has no on_main_thread, so it does not linger.
    if (!take(t.callbacks_mutex, t.pending_callbacks, host)) return;
    if (!plugin->on_main_thread) return;
    log::debug("[SharedGUI]   flush_on_main_thread host=0x{:x}", host);
    plugin->on_main_thread(plugin);
}

void forget_host(HostHandle host) {
    auto& t = gui_tables();
    {
        // Scoped so that one mutex is released before the next is taken; holding a single one at a
        // time leaves no lock order to keep. The host's `windows` entry is not touched here,
        // GuiUnregister removes it.
        std::lock_guard lock(t.timers_mutex);
        std::erase_if(t.timers, [&](const auto& kv) { return kv.second.host == host; });
    }
    take(t.callbacks_mutex, t.pending_callbacks, host);
    take(t.destroyed_mutex, t.destroyed_guis, host);
    std::lock_guard lock(t.services_mutex);
    t.services.erase(host);
}

void add_service(HostHandle host, std::weak_ptr<MainThreadService> service) {
    auto& t = gui_tables();
    std::lock_guard lock(t.services_mutex);
    // Replaces an earlier service of the same host. The table holds it weakly, so the owner alone
    // decides how long it lives.
    t.services[host] = std::move(service);
}

}  // namespace plix::plugin_hosting
