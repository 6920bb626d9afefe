// "lv2-gui-win": LV2 plug-in UIs in top-level Win32 windows.

#include "platform_win/lv2_win_gui.hpp"
#include "platform_win/win_log.hpp"
#include "platform_win/win_native.hpp"
#include "plugin_hosting/lv2_urid.hpp"

#include <windows.h>

#include <ole2.h>

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace plix::lv2_gui {

using win32::hex_ptr;
using win32::log_error;
using win32::log_info;
using win32::log_warn;

// Runs LV2 plug-in UIs on one thread and carries control values to and from them through lock-free
// rings, each with one writer and one reader. lv2_ui_sender starts the thread, whose loop serves
// requests, pumps messages and then, for each UI not marked hidden, applies a requested size,
// passes on queued values and calls idle. The close button and a UI's own wish to close only hide
// the window, and an Open with the same key shows it again; CloseUi destroys it. The map of UIs
// belongs to the thread, so window handles are also published under a mutex.
bool RingProducer::push(ControlValue v) {
    auto& r = *r_;
    const size_t cap = r.slots.size();
    // Positions run from 0 to twice the capacity less one, so equal positions mean empty and a
    // distance of `cap` means full, with no slot left unused. The acquire load pairs with the
    // reader's release, so a slot is reused only after its value was copied out.
    const size_t w = r.write.load(std::memory_order_relaxed);
    const size_t rd = r.read.load(std::memory_order_acquire);
    // With `cap` 4, a write position of 1 and a read position of 6 give 1 + 8 - 6 = 3 values, held
    // in slots 2, 3 and 0.
    const size_t used = w >= rd ? w - rd : w + 2 * cap - rd;
    // A full ring refuses the new value and keeps the old ones. A capacity of 0 ends here too.
    if (used >= cap) return false;
    r.slots[w >= cap ? w - cap : w] = v;
    // Publishes the slot filled above; in the other order the reader could take a value not yet
    // written.
    r.write.store(w + 1 >= 2 * cap ? 0 : w + 1, std::memory_order_release);
    return true;
}

// Copies the slot before the release store hands it back to the writer, which may overwrite it at
// once.
std::optional<ControlValue> RingConsumer::pop() {
    auto& r = *r_;
    const size_t cap = r.slots.size();
    const size_t rd = r.read.load(std::memory_order_relaxed);
    if (rd == r.write.load(std::memory_order_acquire)) return std::nullopt;
    const ControlValue v = r.slots[rd >= cap ? rd - cap : rd];
    r.read.store(rd + 1 >= 2 * cap ? 0 : rd + 1, std::memory_order_release);
    return v;
}

// Moves the read position, so it belongs to the reader's side alone. Values pushed after the write
// position was loaded stay in the ring.
void RingConsumer::discard_all() { r_->read.store(r_->write.load(std::memory_order_acquire), std::memory_order_release); }

// Each end is for one thread at a time: positions are changed by a plain load and store, so two
// writers could claim the same slot.
std::pair<RingProducer, RingConsumer> make_control_ring(size_t capacity) {
    auto r = std::make_shared<detail::ControlRing>(capacity);
    return {RingProducer(r), RingConsumer(r)};
}

namespace {

constexpr const wchar_t* class_name = L"PlixLv2UiHost";

// `controller` is the RingProducer handed to instantiate. Only format 0 with a 4-byte float is
// taken, LV2's plain control value; other formats are ignored, and a value is dropped when the
// ring is full.
void lv2_ui_write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (!controller || !buffer || size != 4 || format != 0) return;
    float v;
    std::memcpy(&v, buffer, 4);
    static_cast<RingProducer*>(controller)->push(ControlValue{port, v});
}

// Only stores the size, as a UI may call this inside instantiate, before the loop knows its
// window. Width goes in the upper 32 bits and height in the lower, so 640x480 is 640 * 2^32 + 480.
// Sides below 1 are refused, which leaves 0 free to mean no request. Non-zero tells the UI it
// failed.
int lv2_ui_resize(LV2UI_Feature_Handle handle, int width, int height) {
    if (!handle || width < 1 || height < 1) return 1;
    static_cast<std::atomic<uint64_t>*>(handle)->store((static_cast<uint64_t>(width) << 32) |
                                                       static_cast<uint32_t>(height));
    return 0;
}

// The features and what they point to, alive as long as the UI.
struct Features {
    // Over the process-wide URID table, which the plug-ins and the host's own code share.
    LV2_URID_Map map{&plugin_hosting::UridTable::global(), plugin_hosting::lv2::urid_map};
    LV2_URID_Unmap unmap{&plugin_hosting::UridTable::global(), plugin_hosting::lv2::urid_unmap};
    LV2UI_Resize resize{nullptr, lv2_ui_resize};
    // The options array points at this member, so it has to live as long as the UI.
    float sample_rate = 48000.0f;
    LV2_Options_Option options[2]{};
    LV2_Feature parent{LV2_UI__parent, nullptr};
    LV2_Feature instance{LV2_INSTANCE_ACCESS_URI, nullptr};
    LV2_Feature map_f{LV2_URID__map, nullptr};
    LV2_Feature unmap_f{LV2_URID__unmap, nullptr};
    LV2_Feature resize_f{LV2_UI__resize, nullptr};
    // Carries no data: its presence tells the UI that the host will call its idle function.
    LV2_Feature idle_f{LV2_UI__idleInterface, nullptr};
    LV2_Feature options_f{LV2_OPTIONS__options, nullptr};
    const LV2_Feature* list[8]{};
};

// Moved from open_new into the map and out again at close. The parts whose addresses the UI holds
// are boxed, so these moves leave its pointers valid.
struct Lv2UiWindow {
    std::unique_ptr<RingConsumer> plugin_to_ui;
    std::unique_ptr<RingProducer> ui_to_plugin;
    std::unique_ptr<std::atomic<uint64_t>> pending_size = std::make_unique<std::atomic<uint64_t>>(0);
    // Boxed because its members point at one another; a copy would still point into the old
    // object.
    std::unique_ptr<Features> features;
    win32::ModuleRef module;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    HWND hwnd = nullptr;
    // Set when idle reports the UI closed, not by the close button. While set, the loop skips idle
    // and throws queued values away.
    bool hidden = false;
};

std::mutex windows_mutex;
std::unordered_map<uint64_t, HWND> published_windows;  // for lv2_ui_window

// Destroying the window would take the UI's widget with it, so it is hidden and kept for the next
// OpenUi.
LRESULT CALLBACK lv2_host_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
        log_info("[lv2-gui-win] WM_CLOSE intercepted hwnd=0x" + hex_ptr(hwnd) + ", hiding");
        ShowWindow(hwnd, SW_HIDE);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void apply_client_size(HWND hwnd, int w, int h) {
    RECT rc{0, 0, w, h};
    AdjustWindowRectEx(&rc, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
    SetWindowPos(hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

void send_values(Lv2UiWindow& w, const std::vector<ControlValue>& values) {
    if (!w.descriptor->port_event) return;
    for (const auto& v : values) w.descriptor->port_event(w.ui, v.port, 4, 0, &v.value);
}

// Errors before the window exists simply return; later ones go through `cleanup`, which destroys
// it first.
Result<Lv2UiWindow> open_new(Lv2UiOpenRequest& r) {
    Lv2UiWindow w;
    auto module = win32::load_plugin_module(r.ui_module_path);
    if (!module) return fail(module.error());
    auto entry = win32::module_symbol(module.value(), "lv2ui_descriptor");
    if (!entry) return fail(entry.error());
    if (r.ui_uri.find('\0') != std::string::npos)
        return fail("nul byte found in provided data at position: " + std::to_string(r.ui_uri.find('\0')));
    auto descriptor_of = reinterpret_cast<LV2UI_DescriptorFunction>(entry.value());
    // LV2 ends the list with a null descriptor; the bound stops the search in a library that does
    // not.
    for (uint32_t i = 0; i < 64; ++i) {
        const LV2UI_Descriptor* d = descriptor_of(i);
        if (!d) break;
        if (d->URI && r.ui_uri == d->URI) {
            w.descriptor = d;
            break;
        }
    }
    if (!w.descriptor) return fail("UI descriptor '" + r.ui_uri + "' not found");
    const std::wstring title = win32::to_wide("Plix \u2013 " + r.name).value_or(L"Plix");
    w.hwnd = CreateWindowExW(0, class_name, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                             CW_USEDEFAULT, CW_USEDEFAULT, 900, 600, nullptr, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
    if (!w.hwnd) return fail("CreateWindowExW failed for LV2 UI host");
    auto cleanup = [&](std::string e) {
        DestroyWindow(w.hwnd);
        return fail(std::move(e));
    };
    // Complete before instantiate runs, since the UI may map URIs, read options or ask for a size
    // from inside it.
    auto& f = *(w.features = std::make_unique<Features>());
    f.resize.handle = w.pending_size.get();
    f.sample_rate = static_cast<float>(r.sample_rate);
    f.options[0] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, plugin_hosting::UridTable::global().map(LV2_PARAMETERS__sampleRate), 4,
                                      plugin_hosting::UridTable::global().map(LV2_ATOM__Float), &f.sample_rate};
    f.options[1] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    f.parent.data = w.hwnd;
    f.instance.data = r.instance;
    f.map_f.data = &f.map;
    f.unmap_f.data = &f.unmap;
    f.resize_f.data = &f.resize;
    f.options_f.data = f.options;
    const LV2_Feature* list[8] = {&f.parent, &f.instance, &f.map_f, &f.unmap_f, &f.resize_f, &f.idle_f, &f.options_f,
                                  nullptr};
    std::memcpy(f.list, list, sizeof list);
    std::string bundle = r.ui_bundle_path;
    while (!bundle.empty() && (bundle.back() == '/' || bundle.back() == '\\')) bundle.pop_back();
    // LV2 expects the bundle path to end in a separator. Trailing ones are stripped first, so
    // "C:/ui" and "C:/ui//" both become "C:/ui/".
    bundle += '/';
    // Both go to the UI as C strings, which would end early at a nul byte inside.
    for (const std::string* s : {&r.plugin_uri, &bundle})
        if (s->find('\0') != std::string::npos)
            return cleanup("nul byte found in provided data at position: " + std::to_string(s->find('\0')));
    if (!w.descriptor->instantiate) return cleanup("UI has no instantiate()");
    w.ui_to_plugin = std::move(r.ui_to_plugin);
    w.plugin_to_ui = std::move(r.plugin_to_ui);
    LV2UI_Widget widget = nullptr;
    w.ui = w.descriptor->instantiate(w.descriptor, r.plugin_uri.c_str(), bundle.c_str(), lv2_ui_write,
                                     w.ui_to_plugin.get(), &widget, f.list);
    if (!w.ui) return cleanup("UI instantiate failed for '" + r.ui_uri + "'");
    RECT wr;
    // Fits the window to the widget's own size. A side of 1 or less is not used, and the window
    // keeps the size it was created with.
    if (widget && GetWindowRect(static_cast<HWND>(widget), &wr) && wr.right - wr.left > 1 && wr.bottom - wr.top > 1)
        apply_client_size(w.hwnd, wr.right - wr.left, wr.bottom - wr.top);
    ShowWindow(w.hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(w.hwnd);
    if (w.descriptor->extension_data)
        w.idle = static_cast<const LV2UI_Idle_Interface*>(w.descriptor->extension_data(LV2_UI__idleInterface));
    send_values(w, r.initial_values);
    w.module = module.value();
    // A module whose UI opened stays loaded for the rest of the process: UIs may leave threads or
    // callbacks behind that outlive their cleanup.
    static std::vector<win32::ModuleRef>* kept = new std::vector<win32::ModuleRef>();
    kept->push_back(w.module);
    return w;
}

// One window for each key: opening a key that is present refreshes its rings and values and shows
// the same window again.
void handle(Lv2UiRequest& request, std::unordered_map<uint64_t, Lv2UiWindow>& uis) {
    if (auto* o = std::get_if<OpenUi>(&request)) {
        auto& r = *o->request;
        auto it = uis.find(r.key);
        if (it != uis.end()) {
            Lv2UiWindow& w = it->second;
            // The UI keeps the controller pointer it was made with: the boxed end is replaced in
            // place, never freed under it.
            if (r.ui_to_plugin && w.ui_to_plugin) *w.ui_to_plugin = std::move(*r.ui_to_plugin);
            w.plugin_to_ui = std::move(r.plugin_to_ui);
            w.hidden = false;
            send_values(w, r.initial_values);
            ShowWindow(w.hwnd, SW_SHOWNOACTIVATE);
            SetForegroundWindow(w.hwnd);
            log_info("[lv2-gui-win] re-shown '" + r.name + "'");
            return;
        }
        auto opened = open_new(r);
        if (!opened) {
            log_error("[lv2-gui-win] open failed: " + opened.error());
            return;
        }
        log_info("[lv2-gui-win] opened '" + r.name + "' (" + r.ui_uri + ")");
        {
            // lv2_ui_window reads this map from other threads, hence the lock; `uis` needs none.
            std::lock_guard lock(windows_mutex);
            published_windows[r.key] = opened.value().hwnd;
        }
        uis.emplace(r.key, std::move(opened).value());
        return;
    }
    if (auto* after = std::get_if<ReleaseAfterClose>(&request)) {
        if (after->job) after->job();
        return;
    }
    auto& c = std::get<CloseUi>(request);
    auto it = uis.find(c.key);
    if (it != uis.end()) {
        Lv2UiWindow w = std::move(it->second);
        uis.erase(it);
        // Cleanup comes before DestroyWindow, which would destroy the child widget under the UI.
        // `w` lives to the end of this block, so the rings and features outlast the cleanup.
        if (w.descriptor->cleanup) w.descriptor->cleanup(w.ui);
        DestroyWindow(w.hwnd);
        std::lock_guard lock(windows_mutex);
        published_windows.erase(c.key);
    }
    // Answered for an unknown key too, so closing a UI that failed to open does not run into the
    // timeout.
    if (c.ack) c.ack->send(Lv2UiAck{});
}

[[noreturn]] void lv2_gui_main(win32::Receiver<Lv2UiRequest> requests) {
    // OLE is set up per thread, and drag and drop in a UI depends on it. A failure is only logged,
    // as a UI can work without it.
    const HRESULT ole = OleInitialize(nullptr);
    if (FAILED(ole))
        log_warn("[lv2-gui-win] OleInitialize failed: 0x" + win32::hex(static_cast<uint32_t>(ole)));
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        using SetContext = void*(WINAPI*)(void*);
        // Looked up at run time because older Windows versions lack the function. It has to
        // precede the first window, which takes its DPI awareness from the thread that creates it.
        if (auto f = reinterpret_cast<SetContext>(
                reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext"))))
            f(reinterpret_cast<void*>(static_cast<intptr_t>(-4)));
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = lv2_host_wndproc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = class_name;
    RegisterClassExW(&wc);
    std::unordered_map<uint64_t, Lv2UiWindow> uis;
    for (;;) {
        while (auto request = requests.try_recv()) handle(*request, uis);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        for (auto& [key, w] : uis) {
            if (w.hidden) {
                // Keeps the ring from filling while nobody reads it. A UI shown again starts from
                // the request's initial values, not from a backlog.
                if (w.plugin_to_ui) w.plugin_to_ui->discard_all();
                continue;
            }
            // Reads and clears in one step, so a size stored meanwhile is kept for the next round.
            // The halves are unpacked as lv2_ui_resize packed them.
            if (const uint64_t size = w.pending_size->exchange(0))
                apply_client_size(w.hwnd, static_cast<int>(size >> 32), static_cast<int>(size & 0xFFFFFFFFu));
            while (w.plugin_to_ui) {
                auto v = w.plugin_to_ui->pop();
                if (!v) break;
                if (w.descriptor->port_event) w.descriptor->port_event(w.ui, v->port, 4, 0, &v->value);
            }
            // Non-zero is LV2's sign that the UI was closed. It is only hidden here, which leaves
            // CloseUi as the one place that calls cleanup.
            if (w.idle && w.idle->idle && w.idle->idle(w.ui) != 0) {
                w.hidden = true;
                ShowWindow(w.hwnd, SW_HIDE);
            }
        }
        win32::sleep_ms(loop_pause_ms);
    }
}

}  // namespace

// The lock spans check and start, so one thread is made however many callers come first. A failed
// start ends the process, so a returned sender has a thread behind it.
win32::Sender<Lv2UiRequest> lv2_ui_sender() {
    static std::mutex m;
    static std::optional<win32::Sender<Lv2UiRequest>> stored;
    std::lock_guard lock(m);
    if (!stored) {
        auto [tx, rx] = win32::make_channel<Lv2UiRequest>();
        auto body = [rx = std::make_shared<win32::Receiver<Lv2UiRequest>>(std::move(rx))]() mutable {
            lv2_gui_main(std::move(*rx));
        };
        if (!win32::spawn_named_thread("lv2-gui-win", 0, std::move(body))) {
            log_error("spawn lv2-gui-win thread");
            std::abort();
        }
        stored = std::move(tx);
    }
    return *stored;
}

// The UI may use the plug-in instance directly, so `release` has to wait for its cleanup. It runs
// here after the answer, or when the request cannot be sent or its answering end is gone; on a
// timeout it is queued behind the CloseUi.
void close_ui_and_release(uint64_t key, std::function<void()> release, std::chrono::milliseconds wait) {
    auto sender = lv2_ui_sender();
    auto [ack, acked] = win32::make_channel<Lv2UiAck>(1);
    const bool sent = sender.send(CloseUi{key, std::move(ack)});
    if (sent && !acked.recv_for(wait) && !acked.disconnected()) {
        log_warn("[lv2-gui-win] close of key " + std::to_string(key) +
                 " not acknowledged in time; releasing after it on the UI thread");
        // The thread never ends, so this send reaches it.
        sender.send(ReleaseAfterClose{std::move(release)});
        return;
    }
    if (release) release();
}

// Null for a key without a window. The handle is a snapshot: a CloseUi served later destroys the
// window.
void* lv2_ui_window(uint64_t key) {
    std::lock_guard lock(windows_mutex);
    auto it = published_windows.find(key);
    return it == published_windows.end() ? nullptr : it->second;
}

}  // namespace plix::lv2_gui
