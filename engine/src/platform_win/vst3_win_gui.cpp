// "vst3-gui" on Windows: the thread that loads every VST3 module and owns every editor window.
// Requests are served one at a time between rounds of Win32 message handling; every plug-in call
// about loading or editors is made here.

#include "platform_win/vst3_win.hpp"
#include "platform_win/win_windows.hpp"
#include "platform_win/win_log.hpp"

#include <windows.h>

#include <ole2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plix::vst3 {

using win32::hex;
using win32::hex_ptr;
using win32::log_debug;
using win32::log_error;
using win32::log_info;
using win32::log_warn;

namespace {

// Each thread has its own copy, and vst3_gui_thread_main sets it to true on its own thread only,
// so on_vst3_gui_thread needs no lock.
thread_local bool this_is_vst3_gui = false;

constexpr const wchar_t* class_name = L"PlixVst3PluginHost";

// The part of the window bookkeeping that other threads may read. The mutex guards every access to
// the map, while the fuller state in Tables stays with the GUI thread and has no lock.
struct HostWindows {
    std::mutex mutex;
    std::unordered_map<uint64_t, std::pair<HWND, HWND>> map;  // host_key -> (host window, plug-in child)
};
HostWindows& host_windows() {
    static HostWindows* w = new HostWindows();  // read by plug-in calls until the process ends
    return *w;
}

// Replaces any earlier pair for the key, so a repeated Register leaves the new window here without
// a separate removal.
void set_host_entry(uint64_t key, HWND hwnd, HWND child) {
    std::lock_guard lock(host_windows().mutex);
    host_windows().map[key] = {hwnd, child};
}
// Updates an existing entry only. A child reported for a key that is no longer listed is ignored
// instead of bringing the entry back.
void set_host_child(uint64_t key, HWND child) {
    std::lock_guard lock(host_windows().mutex);
    auto it = host_windows().map.find(key);
    if (it != host_windows().map.end()) it->second.second = child;
}
void remove_host_entry(uint64_t key) {
    std::lock_guard lock(host_windows().mutex);
    host_windows().map.erase(key);
}

// The host's IPlugFrame: one per attached view, shared with the plug-in.
class Vst3PlugFrame final : public IPlugFrame {
public:
    explicit Vst3PlugFrame(uint64_t key) : host_key_(key) {}
    tresult queryInterface(const char* id, void** obj) override {
        // A successful answer carries a reference of its own, which the caller gives back through
        // release(). Other interface ids get kNoInterface and leave *obj untouched.
        if (!obj) return kInvalidArgument;
        if (same_uid(id, iid("FUnknown")) || same_uid(id, iid("IPlugFrame"))) {
            addRef();
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32_t addRef() override { return count_.fetch_add(1) + 1; }
    uint32_t release() override {
        // fetch_sub returns the count before the subtraction, so a previous value of 1 gives left
        // == 0 and the object deletes itself. The private destructor keeps outside code from
        // deleting it while references remain.
        const uint32_t left = count_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    tresult resizeView(IPlugView*, ViewRect* r) override {
        if (!r) return kResultOk;
        // The plug-in asks for a content size, not a window size. For a rect of (0,0,640,480), w
        // is 640 and h is 480; the child gets exactly that, and the host window gets it plus its
        // frame.
        const int w = r->right - r->left;
        const int h = r->bottom - r->top;
        std::unique_lock lock(host_windows().mutex, std::try_to_lock);
        if (!lock.owns_lock()) return kResultOk;  // the GUI thread is updating: this resize is lost
        auto it = host_windows().map.find(host_key_);
        if (it == host_windows().map.end()) return kResultOk;
        const auto [hwnd, child] = it->second;
        if (hwnd) {
            RECT rc{0, 0, w, h};
            const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
            const auto ex = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
            // AdjustWindowRectEx moves the edges outwards by the frame and title bar, so left and
            // top may turn negative; the differences below are still the outer size. If it fails,
            // the plain content size is used.
            if (!AdjustWindowRectEx(&rc, style, FALSE, ex)) rc = RECT{0, 0, w, h};
            SetWindowPos(hwnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
        }
        if (child) SetWindowPos(child, nullptr, 0, 0, w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
        return kResultOk;
    }
    uint64_t host_key() const { return host_key_; }

private:
    ~Vst3PlugFrame() = default;
    std::atomic<uint32_t> count_{1};
    uint64_t host_key_;
};

// One registered editor. The view stays null until an attach has fully succeeded and is then kept
// across hide and show until Unregister. Width and height are the content size, without the window
// frame. The visible flag is what this code last decided, and the real window can differ from it,
// so open_editor_window compares the two.
struct Vst3EditorState {
    std::string name;
    IEditController* controller = nullptr;  // borrowed from the instance
    Ref<IPlugView> view;
    Ref<Vst3PlugFrame> plug_frame;
    HWND hwnd = nullptr;
    HWND child_hwnd = nullptr;
    int32_t width = 800;
    int32_t height = 600;
    bool can_resize = false;
    bool visible = false;
};

// Owned by the GUI thread's main function and passed by reference, hence no lock. The two window
// maps lead from a message's HWND back to the editor's key.
struct Tables {
    std::unordered_map<uint64_t, Vst3EditorState> editors;
    std::unordered_map<HWND, uint64_t> window_to_host;
    std::unordered_map<HWND, uint64_t> child_to_host;
};

LRESULT CALLBACK vst3_host_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Returning 0 keeps DefWindowProcW from destroying the window, so the attached view keeps its
    // parent. The tables are out of reach here, so the editor's visible flag stays as it was; the
    // next Open notices the mismatch.
    if (msg == WM_CLOSE) {
        log_info("[VST3-GUI] vst3_host_wndproc: WM_CLOSE intercepted hwnd=0x" + hex_ptr(hwnd) + ", hiding");
        ShowWindow(hwnd, SW_HIDE);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND create_host_window(const std::string& name) {
    // A name that cannot be converted gives the plain title instead of failing the creation. The
    // window starts hidden because WS_VISIBLE is not among the styles. It belongs to the calling
    // thread, which must also handle its messages.
    const std::wstring title = win32::to_wide("Plix \u2013 " + name).value_or(L"Plix");
    return CreateWindowExW(0, class_name, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                           CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

void pump(int at_most) {
    MSG msg;
    // A negative limit runs until the queue is empty; pump(16) stops after 16 messages even if
    // more are waiting. Messages taken here go straight to dispatch and do not pass through
    // queued_message_rule.
    for (int i = 0; (at_most < 0 || i < at_most) && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::string rect_text(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

void remove_frame_style(HWND hwnd) {
    const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(style & ~(WS_THICKFRAME | WS_MAXIMIZEBOX)));
    // Windows caches frame data, so a style change shows its effect only after SWP_FRAMECHANGED.
    // The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
}

// First attach of a view (the state has none).
void attach_view(uint64_t key, Vst3EditorState& st, Tables& t) {
    // Every early return from here on leaves st.view null, so a later Open starts again with a new
    // view in the same host window.
    if (!st.controller) {
        log_error("[VST3-GUI]   \u2717 controller is null");
        return;
    }
    if (!st.hwnd) {
        log_error("[VST3-GUI]   \u2717 host hwnd is null");
        return;
    }
    log_info("[VST3-GUI]   step 1: createView");
    Ref<IPlugView> view(st.controller->createView(kEditorViewType));
    if (!view) {
        log_error("[VST3-GUI]   \u2717 createView returned null");
        return;
    }
    log_info("[VST3-GUI]   step 2: createView ok (0x" + hex_ptr(view.get()) + ")");
    const tresult supported = view->isPlatformTypeSupported(kPlatformTypeHWND);
    log_info("[VST3-GUI]   step 3: isPlatformTypeSupported(HWND)=" + std::to_string(supported));
    if (supported != kResultOk) {
        log_error("[VST3-GUI]   \u2717 HWND not supported (result=" + std::to_string(supported) + ")");
        return;
    }
    log_info("[VST3-GUI]   step 4: setFrame");
    Ref<Vst3PlugFrame> frame(new Vst3PlugFrame(key));
    // The frame is set before attached() because a plug-in may ask for a resize while it is
    // attaching. The frame finds its windows by key, through the shared map.
    view->setFrame(frame.get());
    st.can_resize = view->canResize() == kResultTrue;
    log_info(std::string("[VST3-GUI]   step 4b: canResize=") + (st.can_resize ? "true" : "false"));
    log_info("[VST3-GUI]   step 5: getSize");
    ViewRect r{0, 0, 800, 600};
    const tresult got = view->getSize(&r);
    log_info("[VST3-GUI]   step 5: getSize=" + std::to_string(got) + " (" + std::to_string(r.right - r.left) + "x" +
             std::to_string(r.bottom - r.top) + ")");
    // A failed call or a zero width or height keeps the stored size, which starts at 800x600.
    if (got == kResultOk && r.right - r.left != 0 && r.bottom - r.top != 0) {
        st.width = r.right - r.left;
        st.height = r.bottom - r.top;
        win32::set_client_size(st.hwnd, st.width, st.height);
    }
    log_info("[VST3-GUI]   step 5b: ShowWindow(SW_SHOWNOACTIVATE) pre-attach");
    // The parent is made visible and painted before the plug-in builds its window inside it,
    // without taking the focus. The pump after it is bounded, so a steady stream of messages
    // cannot hold up the attach.
    ShowWindow(st.hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(st.hwnd);
    pump(16);
    log_info("[VST3-GUI]   step 6: calling attached(hwnd=0x" + hex_ptr(st.hwnd) + ")");
    const auto t0 = std::chrono::steady_clock::now();
    const tresult attached = view->attached(st.hwnd, kPlatformTypeHWND);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    log_info("[VST3-GUI]   step 7: attached returned " + std::to_string(attached) + " after " + std::to_string(ms) +
             "ms");
    // The window is hidden again but kept, and st.visible remains false. The next Open therefore
    // tries a fresh attach instead of toggling the window off.
    if (attached != kResultOk) {
        log_error("[VST3-GUI]   \u2717 attached FAILED (result=" + std::to_string(attached) + ")");
        ShowWindow(st.hwnd, SW_HIDE);
        frame.reset();
        return;
    }
    log_info("[VST3-GUI]   \u2713 attached successfully");
    // Asked a second time because a view may answer differently once it has a window. This later
    // answer is the one the WM_SIZE rule uses.
    st.can_resize = view->canResize() == kResultTrue;
    log_info(std::string("[VST3-GUI]   post-attach canResize=") + (st.can_resize ? "true" : "false"));
    remove_frame_style(st.hwnd);
    // The view's size may also have changed during the attach. The host's client area follows it
    // first, then onSize tells the view the size it really has.
    if (view->getSize(&r) == kResultOk && r.right - r.left > 0 && r.bottom - r.top > 0) {
        st.width = r.right - r.left;
        st.height = r.bottom - r.top;
        win32::set_client_size(st.hwnd, st.width, st.height);
        view->onSize(&r);
    }
    // Plug-ins may create or lay out their child window in response to messages. Each pass empties
    // the queue, and the repeats catch messages that were posted in the meantime, before the child
    // is looked up.
    for (int i = 0; i < 8; ++i) pump(-1);
    st.child_hwnd = static_cast<HWND>(win32::find_plugin_child(st.hwnd));
    set_host_child(key, st.child_hwnd);
    if (st.child_hwnd) {
        log_info("[VST3-GUI]   plugin child HWND=0x" + hex_ptr(st.child_hwnd));
        RECT cr;
        if (GetWindowRect(st.child_hwnd, &cr) && cr.right - cr.left > 0 && cr.bottom - cr.top > 0) {
            const int cw = cr.right - cr.left, ch = cr.bottom - cr.top;
            // The larger value wins separately for each side, so nothing is cut off: a view of
            // 800x600 with a child of 820x580 gives 820x600.
            st.width = std::max(st.width, cw);
            st.height = std::max(st.height, ch);
            log_info("[VST3-GUI]   content size=" + std::to_string(st.width) + "x" + std::to_string(st.height) +
                     " (child=" + std::to_string(cw) + "x" + std::to_string(ch) + ")");
        }
        win32::set_client_size(st.hwnd, st.width, st.height);
        // Recording the children under this key lets the WM_DESTROY rule find the editor when one
        // of them goes away.
        for (void* c : win32::fit_children(st.hwnd, st.width, st.height)) t.child_to_host[static_cast<HWND>(c)] = key;
    } else {
        // Not a failure: the view is attached and gets stored below, and late_child_poll goes on
        // looking for the child on later turns.
        log_warn("[VST3-GUI]   plugin child HWND not found");
    }
    ShowWindow(st.hwnd, SW_SHOW);
    UpdateWindow(st.hwnd);
    win32::bring_to_front(st.hwnd);
    // The references move into the state only here, after everything has succeeded. From now on a
    // non-null view means attached, and open_editor_window chooses reshow instead of a second
    // attach.
    st.view = std::move(view);
    st.plug_frame = std::move(frame);
    st.visible = true;
}

// Shows a window whose view is still attached. The plug-in is not asked for a new view, so its
// editor keeps whatever state it had while hidden.
void reshow(uint64_t key, Vst3EditorState& st, Tables& t) {
    log_info("[VST3-GUI]   re-showing hidden attached editor");
    HWND h = st.hwnd;
    RECT r{};
    GetWindowRect(h, &r);
    const auto style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    const auto ex = static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE));
    log_info("[VST3-GUI]   BEFORE: hwnd=0x" + hex_ptr(h) + " vis=" + std::to_string(IsWindowVisible(h)) +
             " iconic=" + std::to_string(IsIconic(h)) + " zoomed=" + std::to_string(IsZoomed(h)) + " style=0x" +
             win32::hex8(style) + " ex=0x" + win32::hex8(ex) + " rect=" + rect_text(r) + " parent=0x" +
             hex_ptr(GetParent(h)) + " owner=0x" + hex_ptr(GetWindow(h, GW_OWNER)) + " fg=0x" +
             hex_ptr(GetForegroundWindow()));
    if (style & (WS_THICKFRAME | WS_MAXIMIZEBOX)) remove_frame_style(h);
    // A window left far outside the desktop would be shown without anyone seeing it. A rect of
    // (12000,50,12800,650) has left above 10000, so the window moves to (100,100) and keeps its
    // 800x600 size.
    if (r.left > 10000 || r.top > 10000 || r.right < 1 || r.bottom < 1) {
        log_warn("[VST3-GUI]   off-screen rect detected, recentering");
        SetWindowPos(h, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    // SW_RESTORE brings the window back from a minimised or maximised state. The return values
    // tell whether it was visible before, and serve only the log.
    const BOOL a = ShowWindow(h, SW_RESTORE);
    const BOOL b = ShowWindow(h, SW_SHOWNORMAL);
    log_info("[VST3-GUI]   ShowWindow SW_RESTORE prev=" + std::to_string(a) + " SW_SHOWNORMAL prev=" +
             std::to_string(b));
    // The child can be missing because it was not found at attach time or because the WM_DESTROY
    // rule cleared it.
    if (!st.child_hwnd) {
        st.child_hwnd = static_cast<HWND>(win32::find_plugin_child(h));
        set_host_child(key, st.child_hwnd);
    }
    if (st.width > 0 && st.height > 0) win32::set_client_size(h, st.width, st.height);
    for (void* c : win32::fit_children(h, st.width, st.height)) t.child_to_host[static_cast<HWND>(c)] = key;
    UpdateWindow(h);
    win32::bring_to_front(h);
    GetWindowRect(h, &r);
    log_info("[VST3-GUI]   AFTER:  hwnd=0x" + hex_ptr(h) + " vis=" + std::to_string(IsWindowVisible(h)) +
             " iconic=" + std::to_string(IsIconic(h)) + " style=0x" +
             win32::hex8(static_cast<uint32_t>(GetWindowLongW(h, GWL_STYLE))) + " rect=" + rect_text(r) + " fg=0x" +
             hex_ptr(GetForegroundWindow()) + " active=0x" + hex_ptr(GetActiveWindow()) + " child=0x" +
             hex_ptr(st.child_hwnd));
    st.visible = true;
}

// Open works as a toggle. The first request attaches and shows, the second hides while keeping the
// view, and the third shows the same view again. An unknown key is logged and ignored.
void open_editor_window(uint64_t key, Tables& t) {
    auto it = t.editors.find(key);
    if (it == t.editors.end()) {
        log_warn("[VST3-GUI]   no state for host=0x" + hex(key));
        return;
    }
    Vst3EditorState& st = it->second;
    if (!st.hwnd) {
        HWND h = create_host_window(st.name);
        if (!h) {
            log_error("[VST3-GUI]   \u2717 CreateWindowExW failed");
            return;
        }
        st.hwnd = h;
        st.child_hwnd = nullptr;
        t.window_to_host[h] = key;
        set_host_entry(key, h, nullptr);
    }
    // The flag alone is not enough, because vst3_host_wndproc hides the window without clearing
    // it. After such a close the flag is true but the window is hidden, so this Open must show the
    // editor instead of counting as a toggle off.
    if (st.visible) {
        if (IsWindowVisible(st.hwnd)) {
            log_info("[VST3-GUI]   already visible \u2014 hiding (toggle off)");
            ShowWindow(st.hwnd, SW_HIDE);
            st.visible = false;
            return;
        }
        log_info("[VST3-GUI]   state.visible=true but IsWindowVisible=false \u2014 resyncing and re-showing");
        st.visible = false;
    }
    if (!st.view)
        attach_view(key, st, t);
    else
        reshow(key, st, t);
}

// The rules for queued messages; true when the message was consumed.
bool queued_message_rule(const MSG& msg, Tables& t) {
    // Forgets a plug-in child that is being destroyed, so its dead handle is not used again. The
    // key is copied before the erase invalidates the iterator, and the message still goes on to
    // its own window.
    if (msg.message == WM_DESTROY) {
        auto c = t.child_to_host.find(msg.hwnd);
        if (c != t.child_to_host.end()) {
            const uint64_t key = c->second;
            t.child_to_host.erase(c);
            auto it = t.editors.find(key);
            if (it != t.editors.end()) {
                it->second.child_hwnd = nullptr;
                set_host_child(key, nullptr);
            }
        }
        return false;
    }
    // Minimising is left out because it leaves no useful client area, and taking it over would
    // shrink the stored size.
    if (msg.message == WM_SIZE && msg.wParam != SIZE_MINIMIZED) {
        auto w = t.window_to_host.find(msg.hwnd);
        if (w == t.window_to_host.end()) return false;
        const uint64_t key = w->second;
        auto it = t.editors.find(key);
        if (it == t.editors.end()) return false;
        Vst3EditorState& st = it->second;
        if (!st.child_hwnd) {
            st.child_hwnd = static_cast<HWND>(win32::find_plugin_child(st.hwnd));
            set_host_child(key, st.child_hwnd);
        }
        RECT cr;
        if (!GetClientRect(st.hwnd, &cr) || cr.right - cr.left <= 0 || cr.bottom - cr.top <= 0) return false;
        const int cw = cr.right - cr.left, ch = cr.bottom - cr.top;
        int nw = cw, nh = ch;
        if (st.view) {
            ViewRect r{0, 0, cw, ch};
            // A resizable view may correct the proposed rect in place; a fixed one gets its stored
            // size back. With 800x600 stored and a client area of 900x700, a fixed view gives nw =
            // 800 and nh = 600, and the window is set back to that.
            if (st.can_resize)
                st.view->checkSizeConstraint(&r);
            else
                r = ViewRect{0, 0, st.width, st.height};
            // At least 1 on each side, so an empty or inverted rect from the view cannot reach the
            // window calls or the stored size.
            nw = std::max(1, r.right - r.left);
            nh = std::max(1, r.bottom - r.top);
            st.width = nw;
            st.height = nh;
            r = ViewRect{0, 0, nw, nh};
            st.view->onSize(&r);
        }
        if (nw != cw || nh != ch || !st.can_resize) win32::set_client_size(st.hwnd, nw, nh);
        for (void* c : win32::fit_children(st.hwnd, nw, nh)) t.child_to_host[static_cast<HWND>(c)] = key;
        InvalidateRect(st.hwnd, nullptr, TRUE);
        if (st.child_hwnd) InvalidateRect(st.child_hwnd, nullptr, TRUE);
        return false;
    }
    if (msg.message == WM_CLOSE) {
        auto w = t.window_to_host.find(msg.hwnd);
        // Windows that are not host windows, such as a plug-in's own pop-ups, keep their normal
        // closing behaviour.
        if (w == t.window_to_host.end()) return false;
        auto it = t.editors.find(w->second);
        if (it != t.editors.end()) {
            log_info("[VST3-GUI] WM_CLOSE: hiding window host=0x" + hex(w->second));
            ShowWindow(msg.hwnd, SW_HIDE);
            it->second.visible = false;
        }
        // Consumed: the caller skips dispatch, so the window procedure does not handle the same
        // close again.
        return true;
    }
    return false;
}

// Runs once per turn of the thread's loop for plug-ins that create their child window some time
// after attached() has returned. Editors that are hidden or already have a child are skipped.
void late_child_poll(Tables& t) {
    for (auto& [key, st] : t.editors) {
        if (!st.visible || !st.hwnd || st.child_hwnd) continue;
        HWND c = static_cast<HWND>(win32::find_plugin_child(st.hwnd));
        if (!c) continue;
        st.child_hwnd = c;
        set_host_child(key, c);
        t.child_to_host[static_cast<HWND>(c)] = key;
        RECT r;
        // The content size only grows here. With 800x600 stored, a child of 1000x500 gives
        // 1000x600, while a smaller child leaves the stored size alone.
        if (GetWindowRect(c, &r) && r.right - r.left > 0 && r.bottom - r.top > 0 &&
            (r.right - r.left > st.width || r.bottom - r.top > st.height)) {
            st.width = std::max<int32_t>(st.width, r.right - r.left);
            st.height = std::max<int32_t>(st.height, r.bottom - r.top);
            win32::set_client_size(st.hwnd, st.width, st.height);
        }
        for (void* ch : win32::fit_children(st.hwnd, st.width, st.height)) t.child_to_host[static_cast<HWND>(ch)] = key;
    }
}

// Runs one request to its end on the GUI thread. A slow load or plug-in call therefore delays the
// requests queued behind it, and their senders wait that much longer.
void serve(Vst3GuiRequest& request, Tables& t) {
    if (auto* c = std::get_if<Vst3CreatePlugin>(&request)) {
        log_info("[VST3-GUI] CreatePlugin on persistent GUI thread: " + c->path);
        auto result = load_on_gui_thread(c->path, c->sample_rate);
        // A caller that gave up is gone: a loaded instance is then torn down here, by the failed
        // send dropping it.
        c->reply.send(std::move(result));
        return;
    }
    if (auto* r = std::get_if<Vst3Register>(&request)) {
        log_info("[VST3-GUI] Register host=0x" + hex(r->host_key) + " name=" + r->name);
        // The new window is made before an earlier registration is touched, so a failure here
        // leaves that registration working.
        HWND h = create_host_window(r->name);
        if (!h) {
            log_error("[VST3-GUI]   \u2717 CreateWindowExW failed");
            return;
        }
        t.window_to_host[h] = r->host_key;
        set_host_entry(r->host_key, h, nullptr);
        auto old = t.editors.find(r->host_key);
        if (old != t.editors.end()) {
            // A second Register of one key: the earlier window and view go first.
            if (old->second.view) old->second.view->removed();
            if (old->second.hwnd) {
                t.window_to_host.erase(old->second.hwnd);
                DestroyWindow(old->second.hwnd);
            }
            // The old entry has to go, since emplace below does nothing when the key already
            // exists.
            t.editors.erase(old);
        }
        // Register prepares only a hidden window and the borrowed controller. The view is created
        // by the first Open.
        Vst3EditorState st;
        st.name = r->name;
        st.controller = r->controller;
        st.hwnd = h;
        t.editors.emplace(r->host_key, std::move(st));
        return;
    }
    if (auto* o = std::get_if<Vst3Open>(&request)) {
        log_info("[VST3-GUI] Open host=0x" + hex(o->host_key));
        open_editor_window(o->host_key, t);
        return;
    }
    if (auto* u = std::get_if<Vst3Unregister>(&request)) {
        log_debug("[VST3-GUI] Unregister host=0x" + hex(u->host_key));
        auto it = t.editors.find(u->host_key);
        if (it != t.editors.end()) {
            // The state leaves the table before any plug-in call, so messages handled during the
            // teardown no longer find this editor.
            Vst3EditorState st = std::move(it->second);
            t.editors.erase(it);
            // The view is detached while its parent window still exists; destroying the window
            // first would take the plug-in's child window away from under it.
            if (st.view) st.view->removed();
            if (st.hwnd) t.window_to_host.erase(st.hwnd);
            for (auto c = t.child_to_host.begin(); c != t.child_to_host.end();)
                c = c->second == u->host_key ? t.child_to_host.erase(c) : std::next(c);
            if (st.hwnd) DestroyWindow(st.hwnd);
            remove_host_entry(u->host_key);
            // The view goes before the frame it was given, so the view's own cleanup can still
            // reach the frame.
            st.view.reset();
            st.plug_frame.reset();
        }
        // Sent for an unknown key too, so the caller does not wait in vain. For a known key it
        // comes last: once it arrives, this thread no longer holds the view or uses the borrowed
        // controller.
        u->ack.send(Vst3Done{});
        return;
    }
    if (auto* f = std::get_if<Vst3FinishTeardown>(&request)) {
        f->job();
        return;
    }
}

[[noreturn]] void vst3_gui_thread_main(win32::Receiver<Vst3GuiRequest> requests) {
    this_is_vst3_gui = true;
    // OLE drag and drop needs this call on the thread that owns the windows. A failure costs only
    // that feature, so the thread carries on.
    const HRESULT ole = OleInitialize(nullptr);
    if (FAILED(ole))
        log_warn("[VST3-GUI] OleInitialize failed: 0x" + hex(static_cast<uint32_t>(ole)) +
                 "; continuing without OLE drag/drop");
    // The function is looked up at run time because older Windows versions lack it, and a direct
    // import would keep the program from starting there. It must run before the first window is
    // created, since a window takes its DPI awareness from its thread at creation.
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        using SetContext = void*(WINAPI*)(void*);
        if (auto f = reinterpret_cast<SetContext>(
                reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")))) {
            void* prev = f(reinterpret_cast<void*>(static_cast<intptr_t>(-4)));
            log_info("[VST3-GUI] SetThreadDpiAwarenessContext(per-monitor-v2) prev=0x" + hex_ptr(prev));
        } else {
            log_debug("[VST3-GUI] SetThreadDpiAwarenessContext not available");
        }
    }
    // Registered before any request is served, because create_host_window refers to the class by
    // name.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = vst3_host_wndproc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = class_name;
    RegisterClassExW(&wc);
    Tables tables;
    // Each turn serves all waiting requests, then all waiting messages, then looks for late
    // children. The loop has no exit, so the tables last as long as the thread.
    for (;;) {
        while (auto request = requests.try_recv()) serve(*request, tables);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (queued_message_rule(msg, tables)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        late_child_poll(tables);
        // Gives up the processor between turns. A request that arrives during the pause is picked
        // up on the next turn.
        win32::sleep_ms(vst3_gui_turn_ms);
    }
}

}  // namespace

bool on_vst3_gui_thread() { return this_is_vst3_gui; }

win32::Sender<Vst3GuiRequest> vst3_gui_sender() {
    static std::mutex m;
    static std::optional<win32::Sender<Vst3GuiRequest>> stored;
    // Held through the whole start, so two threads making the first call together still get one
    // GUI thread and one channel.
    std::lock_guard lock(m);
    if (!stored) {
        auto [tx, rx] = win32::make_channel<Vst3GuiRequest>();
        log_info("[VST3-GUI] Spawning shared GUI thread");
        // The shared_ptr keeps the lambda copyable even though the receiver is moved into it. The
        // body runs once and moves the receiver on to the thread's main function.
        auto body = [rx = std::make_shared<win32::Receiver<Vst3GuiRequest>>(std::move(rx))]() mutable {
            vst3_gui_thread_main(std::move(*rx));
        };
        if (!win32::spawn_named_thread("vst3-gui", 8u << 20, std::move(body))) {
            log_error("Failed to spawn VST3 GUI thread");
            std::abort();
        }
        // Stored only after the thread has started. Callers get copies, and this one stays, so the
        // channel keeps a sender for the rest of the process.
        stored = std::move(tx);
    }
    return *stored;
}

// A snapshot taken under the lock, callable from any thread. The second pointer is null while no
// plug-in child has been found.
std::pair<void*, void*> vst3_host_window(uint64_t host_key) {
    std::lock_guard lock(host_windows().mutex);
    auto it = host_windows().map.find(host_key);
    if (it == host_windows().map.end()) return {nullptr, nullptr};
    return {it->second.first, it->second.second};
}

}  // namespace plix::vst3
