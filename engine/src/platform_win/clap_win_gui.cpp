// "shared-gui" on Windows: CLAP editors in top-level Win32 windows, and the plug-ins' main thread.

#include "platform_win/clap_win_gui.hpp"
#include "platform_win/win_log.hpp"
#include "platform_win/win_native.hpp"
#include "platform_win/win_windows.hpp"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace plix::shared_gui {

using win32::hex;
using win32::hex_ptr;
using win32::log_debug;
using win32::log_error;
using win32::log_info;
using win32::log_warn;

namespace {

// Runs one thread that serves posted requests, pumps window messages, fires due timers and answers
// what plug-ins asked for, then pauses and starts over. Register makes a hidden window, Open
// toggles it and attaches the editor when first shown, and Unregister destroys both. The editor
// maps belong to that thread and have no lock, while the host callbacks leave marks in shared
// tables, each behind its own mutex. Those mutexes are released before plug-in code is called,
// because the callbacks take them again. Register has to come before Open, which does nothing for
// an unknown host.
constexpr const wchar_t* class_name = L"PlixPluginHost";

// `created` means the plug-in's GUI is attached and has to be destroyed later. `visible` is the
// thread's own record and can lag behind the real window, because the window procedure hides it
// without updating this flag.
struct ClapEditorState {
    std::string clap_id;
    const clap::clap_plugin* plugin = nullptr;
    HWND hwnd = nullptr;
    bool created = false;
    bool visible = false;
};

struct ThreadTables {
    std::unordered_map<HostKey, ClapEditorState> editors;
    // The way back from a message's window to its editor, needed by pump.
    std::unordered_map<HWND, HostKey> window_keys;
};

// Shared by all hosts, so that an id alone can serve as the key of the timer table.
std::atomic<uint32_t> next_timer_id{1};

// Set when a caller gave up waiting for a job: the thread is inside plug-in code that has not
// returned. Jobs after it fail at once instead of queueing behind it; the thread clears the mark
// when it finishes a job.
std::atomic<bool> gui_stuck{false};

// Null when there is no plug-in, no get_extension or no GUI extension, so callers have one pointer
// to test.
const clap::clap_plugin_gui* gui_of(const clap::clap_plugin* p) {
    return p && p->get_extension ? static_cast<const clap::clap_plugin_gui*>(p->get_extension(p, clap::ext_gui))
                                 : nullptr;
}

// The Win32 window is left alone: the caller can attach a new GUI to it or destroy it afterwards.
void destroy_gui(HostKey key, const clap::clap_plugin* p) {
    log_debug("[SharedGUI] destroy_gui host=0x" + hex(key));
    if (auto* g = gui_of(p)) {
        if (g->hide) g->hide(p);
        if (g->destroy) g->destroy(p);
    }
}

// The close button's WM_CLOSE is sent straight to this procedure by DefWindowProcW, so pump does
// not see it in the queue. Returning 0 keeps the default handling from destroying the window, and
// the attached editor can be shown again.
LRESULT CALLBACK clap_host_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
        log_info("[SharedGUI] clap_host_wndproc: WM_CLOSE intercepted hwnd=0x" + hex_ptr(hwnd) + ", hiding");
        ShowWindow(hwnd, SW_HIDE);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The size is for the log and counts only when `ok`; 800x600 remains when the plug-in reports no
// usable size.
struct AttachResult {
    bool ok = false;
    uint32_t width = 800, height = 600;
    std::string error;
};

AttachResult attach_failed(const char* e) { return AttachResult{false, 0, 0, e}; }

// Goes through CLAP's embedding order: check the API, create, size, set_parent, show. A missing or
// refused step ends with an error text, but sizing is optional and a false from set_parent is only
// logged. The flushes between steps are needed because the loop that normally runs requested
// callbacks is blocked while this function runs.
AttachResult attach_gui(const clap::clap_plugin* p, HWND hwnd, HostKey key) {
    const auto* gui = gui_of(p);
    if (!gui) return attach_failed("No GUI extension");
    log_debug("[SharedGUI]   gui_ext OK (non-null)");
    if (!gui->is_api_supported) return attach_failed("is_api_supported not defined");
    log_debug("[SharedGUI]   calling is_api_supported(WIN32)...");
    if (!gui->is_api_supported(p, clap::window_api_win32, false)) return attach_failed("WIN32 not supported");
    log_debug("[SharedGUI]   is_api_supported => true");
    flush_on_main_thread(p, key);
    if (!gui->create) return attach_failed("gui.create not defined");
    log_debug("[SharedGUI]   gui.create host=0x" + hex(key) + " calling...");
    if (!gui->create(p, clap::window_api_win32, false)) return attach_failed("gui.create failed");
    log_debug("[SharedGUI]   gui.create OK");
    flush_on_main_thread(p, key);
    AttachResult out;
    out.ok = true;
    if (gui->get_size) {
        uint32_t w = 0, h = 0;
        // A size with a zero side is ignored, and the window stays as it is.
        if (gui->get_size(p, &w, &h) && w != 0 && h != 0) {
            log_debug("[SharedGUI]   get_size => " + std::to_string(w) + "x" + std::to_string(h));
            if (hwnd) win32::set_client_size(hwnd, static_cast<int32_t>(w), static_cast<int32_t>(h));
            if (gui->can_resize && gui->can_resize(p) && gui->set_size) gui->set_size(p, w, h);
            out.width = w;
            out.height = h;
        }
    }
    if (!gui->set_parent) return attach_failed("gui.set_parent not defined");
    clap::clap_window window{};
    window.api = clap::window_api_win32;
    window.win32 = hwnd;
    if (!gui->set_parent(p, &window)) log_warn("[SharedGUI]   Warning: set_parent returned false");
    flush_on_main_thread(p, key);
    if (!gui->show) return attach_failed("gui.show not defined");
    bool shown = gui->show(p);
    // With the call above, show runs at most four times, with pauses of 150 ms in all. The flush
    // lets work the plug-in put off until on_main_thread finish before the next try.
    for (int attempt = 1; !shown && attempt <= 3; ++attempt) {
        log_warn("[SharedGUI]   gui.show returned false (attempt " + std::to_string(attempt) +
                 "), retrying in 50 ms...");
        flush_on_main_thread(p, key);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = gui->show(p);
    }
    if (!shown) return attach_failed("gui.show failed");
    log_debug("[SharedGUI]   gui.show OK");
    flush_on_main_thread(p, key);
    return out;
}

// The window starts hidden, as WS_VISIBLE is not given. It is recorded three ways: window to host
// for pump, host to window for request_resize, and host to editor state. When creation fails
// nothing is recorded, so a later Open has no effect and Unregister just answers.
void handle_register(GuiRegister& r, ThreadTables& t) {
    log_debug("[SharedGUI] Register host=0x" + hex(r.host_key) + " clap_id=" + r.clap_id);
    const std::wstring title = win32::to_wide("Plix \u2013 " + r.clap_id).value_or(L"Plix");
    HWND hwnd = CreateWindowExW(0, class_name, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
    if (!hwnd) {
        log_error("[SharedGUI]   \u2717 CreateWindowExW failed");
        return;
    }
    t.window_keys[hwnd] = r.host_key;
    {
        std::lock_guard lock(tables().windows_mutex);
        tables().clap_host_windows[r.host_key] = hwnd;
    }
    // Moves `clap_id` out of the request, so this has to follow the log line and the title that
    // read it.
    t.editors[r.host_key] = ClapEditorState{std::move(r.clap_id), r.plugin, hwnd, false, false};
}

// A toggle: Open on a visible editor hides it. The GUI stays attached while hidden, so later shows
// only raise the window. After a failed attach both flags are false and the next Open tries again.
void handle_open(HostKey key, ThreadTables& t) {
    log_debug("[SharedGUI] Open host=0x" + hex(key));
    auto it = t.editors.find(key);
    if (it == t.editors.end()) return;
    ClapEditorState& st = it->second;
    if (st.visible) {
        // After the close button `visible` is still true while the window is hidden. The flag is
        // then corrected and this same Open goes on to show the window, instead of being spent on
        // hiding it.
        if (IsWindowVisible(st.hwnd)) {
            ShowWindow(st.hwnd, SW_HIDE);
            st.visible = false;
            return;
        }
        log_info("[SharedGUI] state.visible=true but IsWindowVisible=false \u2014 resyncing and re-showing");
        st.visible = false;
    }
    ShowWindow(st.hwnd, SW_SHOW);
    UpdateWindow(st.hwnd);
    if (st.created) {
        win32::bring_to_front(st.hwnd);
        st.visible = true;
        return;
    }
    const AttachResult a = attach_gui(st.plugin, st.hwnd, key);
    if (a.ok)
        log_info("[SharedGUI]   \u2713 attached " + std::to_string(a.width) + "x" + std::to_string(a.height));
    else
        log_error("[SharedGUI]   \u2717 attach failed: " + a.error);
    st.created = st.visible = a.ok;
}

// An unknown host still gets its `done`, so the waiting caller is released in either case.
void handle_unregister(GuiUnregister& u, ThreadTables& t) {
    log_debug("[SharedGUI] Unregister host=0x" + hex(u.host_key));
    auto it = t.editors.find(u.host_key);
    if (it != t.editors.end()) {
        ClapEditorState st = std::move(it->second);
        t.editors.erase(it);
        // The GUI goes before the window: DestroyWindow also destroys child windows, which would
        // take the plug-in's view away before its own destroy ran.
        if (st.created) destroy_gui(u.host_key, st.plugin);
        t.window_keys.erase(st.hwnd);
        DestroyWindow(st.hwnd);
        std::lock_guard lock(tables().windows_mutex);
        tables().clap_host_windows.erase(u.host_key);
    }
    // Sent last, because the caller may destroy the plug-in as soon as it arrives.
    u.done.send(GuiDone{});
}

// Empties the thread's queue without blocking. Close and destroy messages queued for a registered
// window are dealt with here; the rest, including those for plug-ins' child windows, are
// dispatched as usual.
void pump(ThreadTables& t) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_CLOSE || msg.message == WM_DESTROY) {
            auto w = t.window_keys.find(msg.hwnd);
            auto it = w == t.window_keys.end() ? t.editors.end() : t.editors.find(w->second);
            if (it != t.editors.end()) {
                ClapEditorState& st = it->second;
                if (msg.message == WM_CLOSE) {
                    ShowWindow(st.hwnd, SW_HIDE);
                } else if (st.created) {
                    destroy_gui(it->first, st.plugin);
                    st.created = false;
                }
                st.visible = false;
                // Skips the dispatch, so the default handling of WM_CLOSE cannot destroy the
                // window.
                continue;
            }
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Collects the due timers under the lock and calls the plug-ins without it, since on_timer may
// itself register or unregister a timer, which takes the same mutex.
void fire_timers(ThreadTables& t) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<HostKey, uint32_t>> due;
    {
        std::lock_guard lock(tables().timers_mutex);
        for (auto& [id, timer] : tables().clap_timers) {
            if (timer.next_due > now) continue;
            if (t.editors.count(timer.host_key)) due.emplace_back(timer.host_key, id);
            // Counts from now, not from the old due time, so missed periods are dropped. A 10 ms
            // timer due at 100 and seen at 135 is called once, not four times, and is next due at
            // 145. A timer whose host has no editor moves on too, without a call.
            timer.next_due = now + std::chrono::milliseconds(timer.period_ms);
        }
    }
    for (const auto& [key, id] : due) {
        auto it = t.editors.find(key);
        if (it == t.editors.end()) continue;
        const clap::clap_plugin* p = it->second.plugin;
        auto* ts = p && p->get_extension
                       ? static_cast<const clap::clap_plugin_timer_support*>(p->get_extension(p, clap::ext_timer_support))
                       : nullptr;
        if (ts && ts->on_timer) ts->on_timer(p, id);
    }
}

// The mark is erased before the call, so a request made inside on_main_thread sets a new one and
// is served in the next round. Marks of hosts without an editor stay until flush_on_main_thread or
// forget_host takes them.
void main_thread_callbacks(const std::vector<HostKey>& keys, ThreadTables& t) {
    for (HostKey key : keys) {
        bool pending = false;
        {
            std::lock_guard lock(tables().callbacks_mutex);
            auto it = tables().clap_callback_requests.find(key);
            if (it != tables().clap_callback_requests.end()) {
                pending = it->second;
                tables().clap_callback_requests.erase(it);
            }
        }
        auto e = t.editors.find(key);
        if (pending && e != t.editors.end() && e->second.plugin && e->second.plugin->on_main_thread)
            e->second.plugin->on_main_thread(e->second.plugin);
    }
}

// Acts on the flag left by closed(). The flag is used up even when no GUI is attached, so an old
// report cannot tear down a GUI made later.
void reattach_destroyed(const std::vector<HostKey>& keys, ThreadTables& t) {
    for (HostKey key : keys) {
        bool destroyed = false;
        {
            std::lock_guard lock(tables().destroyed_mutex);
            auto it = tables().clap_destroyed_guis.find(key);
            if (it != tables().clap_destroyed_guis.end()) {
                destroyed = it->second;
                tables().clap_destroyed_guis.erase(it);
            }
        }
        auto e = t.editors.find(key);
        if (!destroyed || e == t.editors.end() || !e->second.created) continue;
        ClapEditorState& st = e->second;
        log_warn("[SharedGUI] Plugin destroyed GUI host=0x" + hex(key) + ", re-attaching...");
        // CLAP wants destroy called even after the plug-in reported its GUI as destroyed; it
        // acknowledges the report and comes before a new create.
        destroy_gui(key, st.plugin);
        st.created = false;
        const AttachResult a = attach_gui(st.plugin, st.hwnd, key);
        if (a.ok)
            log_info("[SharedGUI]   \u2713 re-attached " + std::to_string(a.width) + "x" + std::to_string(a.height));
        else
            log_error("[SharedGUI]   \u2717 re-attach failed: " + a.error);
        st.created = st.visible = a.ok;
    }
}

// Filled by position, in the order of CLAP's struct: resize hints changed, request resize, request
// show, request hide, closed.
const clap::clap_host_gui host_gui = {
    [](const clap::clap_host*) {},
    request_resize,
    [](const clap::clap_host*) { return true; },
    [](const clap::clap_host*) { return false; },
    closed,
};
const clap::clap_host_timer_support host_timers = {register_timer, unregister_timer};
const clap::clap_host_params host_params = {
    [](const clap::clap_host*, uint32_t) {},
    [](const clap::clap_host*, clap::clap_id, uint32_t) {},
    [](const clap::clap_host*) {},
};

}  // namespace

// The language runs the initialisation once, even when several threads make the first call
// together.
ClapTables& tables() {
    static ClapTables* t = new ClapTables();  // plug-ins may call in until the process ends
    return *t;
}

// The key is an address that a later host record may reuse, so rows left behind would pass for the
// new host's. The mutexes are taken one after another, not nested, so no lock order arises. The
// window's row is left to handle_unregister.
void forget_host(HostKey key) {
    {
        std::lock_guard lock(tables().timers_mutex);
        for (auto it = tables().clap_timers.begin(); it != tables().clap_timers.end();)
            it = it->second.host_key == key ? tables().clap_timers.erase(it) : std::next(it);
    }
    {
        std::lock_guard lock(tables().callbacks_mutex);
        tables().clap_callback_requests.erase(key);
    }
    std::lock_guard lock(tables().destroyed_mutex);
    tables().clap_destroyed_guis.erase(key);
}

// Takes the mark first and calls afterwards, like main_thread_callbacks, but gets the plug-in from
// the caller and so also works for a host without an editor row.
void flush_on_main_thread(const clap::clap_plugin* plugin, HostKey key) {
    bool pending = false;
    {
        std::lock_guard lock(tables().callbacks_mutex);
        auto it = tables().clap_callback_requests.find(key);
        if (it != tables().clap_callback_requests.end()) {
            pending = it->second;
            tables().clap_callback_requests.erase(it);
        }
    }
    if (pending && plugin && plugin->on_main_thread) {
        log_debug("[SharedGUI]   flush_on_main_thread host=0x" + hex(key));
        plugin->on_main_thread(plugin);
    }
}

// Ids are compared by text, since the plug-in passes a pointer to its own copy. The tables
// returned are constants that last as long as the process.
const void* host_get_extension(const clap::clap_host*, const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, clap::ext_gui) == 0) return &host_gui;
    if (std::strcmp(id, clap::ext_timer_support) == 0) return &host_timers;
    if (std::strcmp(id, clap::ext_params) == 0) return &host_params;
    return nullptr;
}

// Only leaves a mark, so a plug-in can call it from any thread. Several requests before the next
// round become one on_main_thread call.
void request_callback(const clap::clap_host* host) {
    std::lock_guard lock(tables().callbacks_mutex);
    tables().clap_callback_requests[reinterpret_cast<HostKey>(host)] = true;
}

// The plug-in is still on the call stack here, so its GUI is not touched; reattach_destroyed does
// that from the loop. A GUI that was closed but not destroyed needs no new attach.
void closed(const clap::clap_host* host, bool was_destroyed) {
    if (!was_destroyed) return;
    std::lock_guard lock(tables().destroyed_mutex);
    tables().clap_destroyed_guis[reinterpret_cast<HostKey>(host)] = true;
}

// The first call is due a full period after registration. The loop's pause limits the rate: a
// period of 0 is due in every round, but gets no more than one call in each.
bool register_timer(const clap::clap_host* host, uint32_t period_ms, clap::clap_id* timer_id) {
    const uint32_t id = next_timer_id.fetch_add(1);
    if (timer_id) *timer_id = id;
    std::lock_guard lock(tables().timers_mutex);
    tables().clap_timers[id] = ClapTimer{reinterpret_cast<HostKey>(host), period_ms,
                                         std::chrono::steady_clock::now() + std::chrono::milliseconds(period_ms)};
    return true;
}

bool unregister_timer(const clap::clap_host*, clap::clap_id timer_id) {
    std::lock_guard lock(tables().timers_mutex);
    tables().clap_timers.erase(timer_id);
    return true;
}

// May run outside the GUI thread, so the window comes from the locked table and not from the
// editors. False means no window is registered; a zero side is accepted and changes nothing.
bool request_resize(const clap::clap_host* host, uint32_t width, uint32_t height) {
    HWND hwnd = nullptr;
    {
        std::lock_guard lock(tables().windows_mutex);
        auto it = tables().clap_host_windows.find(reinterpret_cast<HostKey>(host));
        if (it == tables().clap_host_windows.end()) return false;
        hwnd = static_cast<HWND>(it->second);
    }
    if (width != 0 && height != 0 && hwnd) {
        const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
        const auto ex = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
        // The plug-in asks for a client size, but SetWindowPos takes the outer one. With 8-pixel
        // borders and 31 pixels on top, 800x600 becomes the rectangle -8, -31, 808, 608, and the
        // differences give 816x639.
        RECT rc{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        AdjustWindowRectEx(&rc, style, FALSE, ex);
        SetWindowPos(hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return true;
}

clap::clap_host make_host_record() {
    clap::clap_host h{};
    h.clap_version = {1, 2, 2};
    // Not needed: the callbacks tell hosts apart by the record's address.
    h.host_data = nullptr;
    h.name = "Plix";
    h.vendor = "Plix";
    h.url = "";
    h.version = "0.1.0";
    h.get_extension = host_get_extension;
    h.request_restart = request_callback;
    h.request_process = [](const clap::clap_host*) {};
    h.request_callback = request_callback;
    return h;
}

// Windows are made and pumped here because Win32 delivers a window's messages to the thread that
// created it; this is why Register is a request and not a direct call.
[[noreturn]] void shared_gui_main(win32::Receiver<ClapGuiRequest> requests) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = clap_host_wndproc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = class_name;
    RegisterClassExW(&wc);
    ThreadTables t;
    for (;;) {
        while (auto request = requests.try_recv()) {
            if (auto* r = std::get_if<GuiRegister>(&*request)) {
                handle_register(*r, t);
            } else if (auto* o = std::get_if<GuiOpen>(&*request)) {
                handle_open(o->host_key, t);
            } else if (auto* u = std::get_if<GuiUnregister>(&*request)) {
                handle_unregister(*u, t);
            } else if (auto* j = std::get_if<GuiRun>(&*request)) {
                auto job = std::move(j->job);
                if (job) job();
                // Destroys the job's captures on this thread and before `done`, so the caller does
                // not go on while they still exist.
                job = nullptr;
                // Cleared before the answer, so that a caller who posts again straight after it is
                // not refused.
                gui_stuck.store(false);
                j->done.send(GuiDone{});
            }
        }
        pump(t);
        fire_timers(t);
        if (!t.editors.empty()) {
            std::vector<HostKey> keys;
            keys.reserve(t.editors.size());
            for (const auto& [key, st] : t.editors) keys.push_back(key);
            main_thread_callbacks(keys, t);
            reattach_destroyed(keys, t);
        }
        win32::sleep_ms(tick_ms);
    }
}

// The lock covers both the check and the start, so two first callers cannot start two threads.
win32::Sender<ClapGuiRequest> request_sender() {
    static std::mutex m;
    static std::optional<win32::Sender<ClapGuiRequest>> stored;
    std::lock_guard lock(m);
    if (!stored) {
        auto [tx, rx] = win32::make_channel<ClapGuiRequest>(request_capacity);
        log_debug("[SharedGUI] Spawning shared GUI thread");
        // Holding the receiver through a shared_ptr keeps the lambda copyable, whether or not the
        // receiver is.
        auto body = [rx = std::make_shared<win32::Receiver<ClapGuiRequest>>(std::move(rx))]() mutable {
            log_debug("[SharedGUI] Thread started: " + std::to_string(GetCurrentThreadId()));
            shared_gui_main(std::move(*rx));
        };
        if (!win32::spawn_named_thread("shared-gui", 8u << 20, std::move(body))) {
            log_error("Failed to spawn shared GUI thread");
            std::abort();
        }
        stored = std::move(tx);
    }
    return *stored;
}

// Not for use on the GUI thread itself, which would wait for a job only it can run. The wait
// covers time in the queue as well as the run. A job that timed out is not withdrawn and may still
// run, so what it refers to has to outlive a false result.
bool run_on_gui_thread(std::function<void()> job, std::chrono::milliseconds wait) {
    if (gui_stuck.load()) {
        log_error(std::string("[SharedGUI] ") + gui_thread_not_answering);
        return false;
    }
    auto [done, finished] = win32::make_channel<GuiDone>(1);
    if (!request_sender().send(GuiRun{std::move(job), std::move(done)})) return false;
    if (finished.recv_for(wait)) return true;
    // A dropped answering end is not a timeout: no job is being held up, so the mark stays clear.
    if (!finished.disconnected()) gui_stuck.store(true);
    return false;
}

// Ends in one of two places. On an answer, a failed send or a dropped answering end, `tear_down`
// runs on the caller's thread; after a timeout it is handed to the GUI thread.
void unregister_and_tear_down(HostKey host_key, std::function<void()> tear_down, std::chrono::milliseconds wait) {
    auto sender = request_sender();
    auto [done, finished] = win32::make_channel<GuiDone>(1);
    const bool sent = sender.send(GuiUnregister{host_key, std::move(done)});
    if (sent && finished.recv_for(wait)) {
        log_debug("[DROP]   \u2713 GUI unregistered");
    } else if (sent && !finished.disconnected()) {
        log_warn("[DROP]   \u2717 GUI unregister timed out");
        // Requests are served in order: this runs once the Unregister is through.
        auto [unused, ignored] = win32::make_channel<GuiDone>(1);
        // Sent directly, since run_on_gui_thread could refuse it and would wait. `tear_down` is
        // copied in, so the path below still has it when this send fails.
        if (sender.send(GuiRun{[host_key, tear_down] {
                                   forget_host(host_key);
                                   tear_down();
                               },
                               std::move(unused)})) {
            return;
        }
    }
    forget_host(host_key);
    tear_down();
}

}  // namespace plix::shared_gui
