// The "vst3-gui" thread: one turn every 4 ms drains the requests, reads the X events of the
// editor windows, fires due run-loop timers and readable descriptors, and polls the nodes'
// services. Also the plug frame and run loop that editors talk to.
#include "plugin_hosting/vst3_gui.hpp"

#include "base/log.hpp"
#include "plugin_hosting/inprocess_breaker.hpp"
#include "plugin_hosting/vst3_dnd.hpp"
#include "plugin_hosting/vst3_host.hpp"
#include "plugin_hosting/xlib_table_impl.hpp"
#include "rt/thread.hpp"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace plix::vst3 {

namespace {

// Editor views, timer and descriptor callbacks and posted jobs all run on this one stack, plug-in
// code included.
constexpr size_t gui_stack_bytes = 8u * 1024u * 1024u;

// The one shared sender of the GUI thread with the flag that tells whether its thread still runs;
// both are read and replaced only under the mutex.
struct Slot {
    std::mutex mutex;
    rt::Sender<Vst3GuiRequest> sender;
    std::shared_ptr<std::atomic<bool>> alive;
};
Slot& slot() {
    static auto* s = new Slot();  // outlives every static: the detached "vst3-gui" thread uses it
    return *s;
}

// Weak references by host key: the table never keeps a service alive, and an entry whose service
// has died is swept out by the next service_nodes turn.
struct Services {
    std::mutex mutex;
    std::unordered_map<uint64_t, std::weak_ptr<Vst3Service>> table;
};
Services& services() {
    static auto* s = new Services();  // outlives every static: the detached "vst3-gui" thread uses it
    return *s;
}

std::string hex_ptr(const void* p) { return fmt::format("{}", p); }

// Wakes whoever waits on the request, if anyone does, then drops the sender so that a second call
// does nothing. try_send keeps this thread from blocking on a waiter that has already given up.
void signal(rt::Sender<Vst3Done>& done) {
    if (done) (void)done.try_send(Vst3Done{});
    done = rt::Sender<Vst3Done>{};
}

// One plug-in's editor on the GUI thread. There is no destructor that lets go of the frame, so
// detach_view must run before an entry is overwritten or thrown away; a plain move copies the raw
// frame pointer.
struct EditorEntry {
    std::string name;
    IEditController* controller = nullptr;
    Ref<IPlugView> view;
    Vst3PlugFrame* frame = nullptr;  // one reference while attached
    Window window = 0;
    bool attached = false;

    // Takes the view off its window while that window still exists, so callers destroy or hide the
    // window only afterwards. The view goes before the frame it talks to. Calling it on a detached
    // entry does nothing.
    void detach_view() {
        if (view) {
            (void)view->removed();
            view.reset();
        }
        if (frame) std::exchange(frame, nullptr)->release();
        attached = false;
    }
};

// Everything the "vst3-gui" thread owns. The editor, window and drop maps are touched from this
// thread alone and need no lock; what other threads reach (services, window registry, run-loop
// lists) lives outside the class behind its own mutex.
class GuiThread {
public:
    GuiThread(rt::Receiver<Vst3GuiRequest> rx, std::shared_ptr<std::atomic<bool>> alive)
        : rx_(std::move(rx)), alive_(std::move(alive)) {}

    // Never returns. The sleep comes after the work, so a turn lasts the pause plus whatever the
    // callbacks took, and one slow plug-in callback delays every editor, timer and job.
    void run() {
        open_x11();
        for (;;) {
            drain();
            x11_events();
            service_run_loop(inprocess_breaker::monotonic_ns());
            service_nodes();
            std::this_thread::sleep_for(std::chrono::milliseconds(vst3_gui_turn_ms));
        }
    }

private:
    // Without X11 the thread keeps serving jobs and services; only editors are unavailable. The
    // plug-ins' run-loop timers and the nodes' main-thread work live here, and without a display
    // they would stop with it.
    void open_x11() {
        // display_ stays null on both failures below, and every later X path tests it first.
        auto table = plugin_hosting::xlib_table();
        if (!table.ok()) {
            log::error("[VST3-GUI] Xlib open failed: {}", table.error());
            return;
        }
        x_ = table.value();
        // A null name makes Xlib take the display from the DISPLAY environment variable.
        display_ = x_->open_display(nullptr);
        if (!display_) {
            log::error("[VST3-GUI] XOpenDisplay failed");
            return;
        }
        root_ = x_->root_window(display_, x_->default_screen(display_));
        // False means the atom is created when the server does not know it yet, so the later
        // comparisons never run against None for want of another client.
        auto atom = [&](const char* name) { return x_->intern_atom(display_, name, False); };
        wm_delete_ = atom("WM_DELETE_WINDOW");
        xdnd_aware_ = atom("XdndAware");
        xdnd_enter_ = atom("XdndEnter");
        xdnd_position_ = atom("XdndPosition");
        xdnd_drop_ = atom("XdndDrop");
        xdnd_leave_ = atom("XdndLeave");
        xdnd_status_ = atom("XdndStatus");
        xdnd_finished_ = atom("XdndFinished");
        xdnd_selection_ = atom("XdndSelection");
        xdnd_action_copy_ = atom("XdndActionCopy");
        uri_list_ = atom("text/uri-list");
        xdnd_type_list_ = atom("XdndTypeList");
        dnd_data_ = atom("PLIX_DND_DATA");
        net_wm_name_ = atom("_NET_WM_NAME");
        utf8_string_ = atom("UTF8_STRING");
    }

    // Empties the queue before the turn goes on, in the order of sending; a request posted by a
    // job that runs here is still handled in the same turn.
    void drain() {
        while (auto request = rx_.try_recv()) std::visit([this](auto& r) { handle(r); }, *request);
    }

    // Creates the host window but does not map it: it stays hidden until Vst3Open attaches a view.
    // Without a display the entry is kept with window 0, so that Open can find it and report why
    // nothing is shown.
    void handle(Vst3Register& r) {
        log::debug("[VST3-GUI] Register host=0x{:x} name={}", r.host_key, r.name);
        EditorEntry entry;
        entry.name = r.name;
        entry.controller = r.controller;
        if (display_) {
            std::string title = "Plix \u2013 " + r.name;
            // A NUL inside the name would make the C string below end early while the property
            // carried the full length, so such a title is emptied for both.
            if (title.find('\0') != std::string::npos) title.clear();
            Window w = x_->create_simple_window(display_, root_, 100, 100, 800, 600, 0, 0, 0x1E1E1E);
            // The title is set twice: store_name is the older property, and _NET_WM_NAME carries
            // it marked as UTF-8, which the dash in it needs.
            x_->store_name(display_, w, title.c_str());
            x_->change_property(display_, w, net_wm_name_, utf8_string_, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
            // FocusChangeMask brings the FocusIn events that focus_in passes on to the plug-in's
            // window. Client messages, which carry closing and drag-and-drop, arrive without a
            // mask.
            x_->select_input(display_, w, StructureNotifyMask | SubstructureNotifyMask | FocusChangeMask);
            // With this protocol set, the window manager's close button sends a message that
            // x11_events answers by hiding the window; without it the window manager may cut the
            // whole X connection.
            Atom protocols[1] = {wm_delete_};
            x_->set_wm_protocols(display_, w, protocols, 1);
            // Xlib takes format 32 data as an array of long, also where long has 64 bits, so the
            // version must not be an int. Drag sources look for this property before they offer a
            // drop.
            const long version = 5;
            x_->change_property(display_, w, xdnd_aware_, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&version), 1);
            x_->flush(display_);
            entry.window = w;
            by_window_[w] = r.host_key;
            std::lock_guard lock(vst3_window_registry().mutex);
            vst3_window_registry().windows[r.host_key] = {display_, w};
        }
        // A second Register for the key replaces the first entry and its window.
        if (auto it = editors_.find(r.host_key); it != editors_.end()) {
            // The old view leaves its window before that window is destroyed below, and the old
            // frame is released before the assignment overwrites the pointer to it.
            it->second.detach_view();
            if (display_ && it->second.window && it->second.window != entry.window) {
                by_window_.erase(it->second.window);
                x_->destroy_window(display_, it->second.window);
                x_->flush(display_);
            }
        }
        editors_[r.host_key] = std::move(entry);
    }

    // Makes a fresh view each time and attaches it to the window made by Register. An unknown key
    // or an editor already attached is ignored. The entry takes the view and frame only after
    // attached succeeds, so after a failure a later Open can try again.
    void handle(Vst3Open& r) {
        log::debug("[VST3-GUI] Open host=0x{:x}", r.host_key);
        auto it = editors_.find(r.host_key);
        if (it == editors_.end() || it->second.attached) return;
        if (!display_) {
            log::warn("[VST3-GUI]   no X display: the editor cannot be shown");
            return;
        }
        auto& e = it->second;
        Ref<IPlugView> view(e.controller ? e.controller->createView(kEditorViewType) : nullptr);
        if (!view) {
            log::error("[VST3-GUI]   \u2717 createView returned null");
            return;
        }
        log::info("[VST3-GUI]   \u2713 createView returned {}", hex_ptr(view.get()));
        if (const tresult r2 = view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID); r2 != kResultOk) {
            log::error("[VST3-GUI]   \u2717 X11 not supported (result={})", r2);
            return;
        }
        // The frame is handed over before attached is called, because a plug-in may ask it for the
        // run loop or a new size while it attaches. The reference held here goes to the entry on
        // success and is released on failure.
        auto* frame = new Vst3PlugFrame(r.host_key);
        (void)view->setFrame(frame);
        // The window takes the view's preferred size, for example {10, 20, 650, 500} gives 640 by
        // 480. If getSize fails or either side is zero, the window keeps the size it has.
        ViewRect size{0, 0, 800, 600};
        if (view->getSize(&size) == kResultOk && size.right - size.left != 0 && size.bottom - size.top != 0) {
            x_->resize_window(display_, e.window, static_cast<unsigned>(size.right - size.left),
                              static_cast<unsigned>(size.bottom - size.top));
            x_->flush(display_);
        }
        x_->map_window(display_, e.window);
        x_->flush(display_);
        // The window id itself travels in the pointer argument; it is not the address of a
        // variable.
        const tresult attached =
            view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(e.window)), kPlatformTypeX11EmbedWindowID);
        if (attached != kResultOk) {
            log::error("[VST3-GUI]   \u2717 attached FAILED (result={})", attached);
            (void)view->setFrame(nullptr);
            frame->release();
            return;
        }
        log::info("[VST3-GUI]   \u2713 attached successfully");
        // Only now can the plug-in's own window exist under the host window, as it is created
        // during attached.
        embed_child(e.window);
        x_->flush(display_);
        e.view = std::move(view);
        if (e.frame) e.frame->release();
        e.frame = frame;
        e.attached = true;
    }

    // Ends an editor for good. The order matters: view off, window destroyed, registry entry gone,
    // service removed, and only then the signal. A caller that waits for done therefore knows this
    // thread no longer holds the view. An unknown key is signalled too, so nobody waits in vain.
    void handle(Vst3Unregister& r) {
        log::debug("[VST3-GUI] Unregister host=0x{:x}", r.host_key);
        if (auto it = editors_.find(r.host_key); it != editors_.end()) {
            // Moved out of the map first, because detach_view calls into the plug-in and the map
            // then no longer holds a half-closed entry.
            EditorEntry e = std::move(it->second);
            editors_.erase(it);
            e.detach_view();
            if (display_ && e.window) {
                by_window_.erase(e.window);
                x_->destroy_window(display_, e.window);
                x_->flush(display_);
                // Events already queued for the destroyed window are thrown away; a drop message
                // left among them could otherwise lead to a request that names a dead window.
                discard_events_of(e.window);
            }
            std::lock_guard lock(vst3_window_registry().mutex);
            vst3_window_registry().windows.erase(r.host_key);
        }
        remove_vst3_service(r.host_key);
        signal(r.done);
    }

    void handle(Vst3Run& r) {
        if (r.job) r.job();
        // The job is destroyed before the signal, so whatever it captured is released on this
        // thread before the waiter goes on.
        r.job = nullptr;
        signal(r.done);
    }

    // Only this window's pending events: a drag in progress on another editor is kept.
    void discard_events_of(Window w) {
        XEvent ev;
        // Xlib calls this for each queued event, so it must be a plain function: the lambda
        // captures nothing and gets the window through arg.
        auto same_window = [](Display*, XEvent* e, XPointer arg) -> Bool {
            return e->xany.window == *reinterpret_cast<Window*>(arg) ? True : False;
        };
        // Takes one matching event out of the queue per call and returns False when none is left,
        // without waiting for new ones.
        while (x_->check_if_event(display_, &ev, same_window, reinterpret_cast<XPointer>(&w))) {
        }
    }

    void x11_events() {
        if (!display_) return;
        // Asking for pending events first keeps next_event from blocking, which would stop timers
        // and services as well.
        while (x_->pending(display_) > 0) {
            XEvent ev;
            x_->next_event(display_, &ev);
            if (ev.type == FocusIn) {
                focus_in(ev.xfocus.window);
                continue;
            }
            // The answer to the convert_selection call of an accepted drop; the dropped text can
            // be read from now on.
            if (ev.type == SelectionNotify) {
                selection_notify(ev.xselection);
                continue;
            }
            if (ev.type != ClientMessage) continue;
            if (xdnd_message(ev.xclient)) continue;
            if (static_cast<Atom>(ev.xclient.data.l[0]) != wm_delete_) continue;
            auto key = by_window_.find(ev.xclient.window);
            if (key == by_window_.end()) continue;
            auto it = editors_.find(key->second);
            if (it == editors_.end()) continue;
            // Closing hides the window and drops the view; the next Open makes a fresh one.
            it->second.detach_view();
            x_->unmap_window(display_, it->second.window);
            x_->flush(display_);
        }
    }

    // The lowest window in stacking order directly under w, or 0 when there is none or the query
    // fails. The list is allocated by Xlib and must go back through its own free.
    Window first_child(Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        Window child = 0;
        if (x_->query_tree(display_, w, &root, &parent, &children, &n) && children) {
            if (n > 0) child = children[0];
            x_->free(children);
        }
        return child;
    }

    // Focus only a window that is shown: X answers anything else with an error that would end
    // the program.
    void focus(Window w) {
        XWindowAttributes a{};
        if (x_->get_window_attributes(display_, w, &a) && a.map_state == IsViewable)
            x_->set_input_focus(display_, w, RevertToParent, CurrentTime);
    }

    // Editors that expect an XEmbed parent: their window sits at the corner, fills the host
    // window, and hears that it was embedded.
    void embed_child(Window host) {
        const Atom xembed = x_->intern_atom(display_, "_XEMBED", False);
        (void)x_->intern_atom(display_, "_XEMBED_INFO", False);
        const Window c = first_child(host);
        if (!c) {
            log::warn("[VST3-GUI]   No child window found");
            return;
        }
        log::debug("[VST3-GUI]   Found child window: 0x{:x}", c);
        x_->move_window(display_, c, 0, 0);
        XSetWindowAttributes set{};
        // Set before the window is mapped again below, so that a window manager leaves its
        // position and size alone.
        set.override_redirect = True;
        x_->change_window_attributes(display_, c, CWOverrideRedirect, &set);
        x_->reparent_window(display_, c, host, 0, 0);
        XWindowAttributes a{};
        // The child follows the host window's actual size, which is the preferred size only if the
        // view reported one.
        if (x_->get_window_attributes(display_, host, &a) && a.width > 0 && a.height > 0)
            x_->resize_window(display_, c, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height));
        x_->map_window(display_, c);
        x_->raise_window(display_, c);
        x_->flush(display_);
        log::debug("[VST3-GUI]   Applied coordinate fixes to child");
        // An XEmbed message of time 0 and kind 0, "embedded", with the host window as the embedder
        // in the fourth value.
        send_client(c, xembed, 0, 0, 0, static_cast<long>(host), 0);
        // A full round trip: the server has processed the mapping before focus asks whether the
        // window is viewable.
        x_->sync(display_, False);
        focus(c);
    }

    // Keyboard focus goes on into the plug-in's own window.
    void focus_in(Window w) {
        // Windows that are not host windows, and hosts whose view is detached, are left alone. The
        // child is looked up anew each time, since the plug-in may have replaced it.
        auto key = by_window_.find(w);
        if (key == by_window_.end()) return;
        auto it = editors_.find(key->second);
        if (it == editors_.end() || !it->second.attached) return;
        if (const Window c = first_child(w)) {
            focus(c);
            x_->flush(display_);
        }
    }

    // Sends five longs as one client message and flushes at once. With NoEventMask the event goes
    // to the client that created the window, whatever events it selected.
    void send_client(Window to, Atom type, long d0, long d1, long d2, long d3, long d4) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.display = display_;
        ev.xclient.window = to;
        ev.xclient.message_type = type;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = d0;
        ev.xclient.data.l[1] = d1;
        ev.xclient.data.l[2] = d2;
        ev.xclient.data.l[3] = d3;
        ev.xclient.data.l[4] = d4;
        x_->send_event(display_, to, False, NoEventMask, &ev);
        x_->flush(display_);
    }

    // The drop-target side of the drag-and-drop protocol. True when the message was one of it.
    bool xdnd_message(const XClientMessageEvent& m) {
        // Enter records the source and whether it offers a URI list, Position is answered from
        // that record, Drop asks for the data or declines, and Leave forgets the drag. The record
        // is kept per host window, so drags over two editors do not mix.
        const Window w = m.window;
        const auto type = m.message_type;
        if (type == xdnd_enter_) {
            const auto source = static_cast<Window>(m.data.l[0]);
            bool accepted = false;
            // Bit 0 says the source offers more than three types and lists them in a property on
            // its own window; otherwise up to three stand in the message itself, in values 2 to 4.
            if (m.data.l[1] & 1) {
                Atom actual = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (x_->get_window_property(display_, source, xdnd_type_list_, 0, 256, False, AnyPropertyType, &actual,
                                            &format, &count, &after, &data) == Success &&
                    data) {
                    // Format 32 items arrive as longs, the size of an Atom, so the cast fits only
                    // that format; any other leaves the drop unaccepted.
                    if (format == 32) {
                        const auto* atoms = reinterpret_cast<const Atom*>(data);
                        for (unsigned long i = 0; i < count; ++i) accepted |= atoms[i] == uri_list_;
                    }
                    x_->free(data);
                }
            } else {
                for (int i = 2; i <= 4; ++i) accepted |= static_cast<Atom>(m.data.l[i]) == uri_list_;
            }
            drops_[w] = PendingDrop{source, accepted};
        } else if (type == xdnd_position_) {
            auto it = drops_.find(w);
            const bool ok = it != drops_.end() && it->second.accepted;
            // Each Position gets an answer, also for a window with no record, which is refused.
            // The empty rectangle (0, 0) asks the source to keep sending positions.
            send_client(static_cast<Window>(m.data.l[0]), xdnd_status_, static_cast<long>(w), ok ? 1 : 0, 0, 0,
                        static_cast<long>(xdnd_action_copy_));
        } else if (type == xdnd_drop_) {
            auto it = drops_.find(w);
            if (it != drops_.end() && it->second.accepted) {
                // The data comes later as a SelectionNotify, so the record stays in drops_:
                // selection_notify needs its source to send the final message. The time stamp is
                // the one the source put in the drop.
                x_->convert_selection(display_, xdnd_selection_, uri_list_, dnd_data_, w, static_cast<Time>(m.data.l[2]));
                x_->flush(display_);
            } else {
                send_client(static_cast<Window>(m.data.l[0]), xdnd_finished_, static_cast<long>(w), 0, 0, 0, 0);
                drops_.erase(w);
            }
        } else if (type == xdnd_leave_) {
            drops_.erase(w);
        } else {
            return false;
        }
        return true;
    }

    void selection_notify(const XSelectionEvent& e) {
        const Window w = e.requestor;
        if (e.property != None) {
            Atom actual = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length counts 4-byte units, so up to 4 MiB are read; a longer list is cut there.
            // True deletes the property once it has been read to its end.
            if (x_->get_window_property(display_, w, dnd_data_, 0, 1'048'576, True, AnyPropertyType, &actual, &format,
                                        &count, &after, &data) == Success &&
                data) {
                if (count > 0) {
                    // For a text of format 8 the item count is the byte count: 120 items give 120
                    // bytes.
                    const size_t bytes = count * static_cast<size_t>(format / 8);
                    // The view points into Xlib's buffer, so the text must be handled before the
                    // free below.
                    handle_dropped_text(std::string_view(reinterpret_cast<const char*>(data), bytes));
                }
                x_->free(data);
            }
        }
        if (auto it = drops_.find(w); it != drops_.end()) {
            const Window source = it->second.source;
            drops_.erase(it);
            send_client(source, xdnd_finished_, static_cast<long>(w), 1, static_cast<long>(xdnd_action_copy_), 0, 0);
        }
    }

    // Strong references are collected under the lock and the services called without it, so
    // on_gui_turn may add or remove services. A service removed by another thread meanwhile may
    // still get this one turn, and if the last owner lets go during it, the service is destroyed
    // on this thread.
    void service_nodes() {
        std::vector<std::shared_ptr<Vst3Service>> live;
        {
            std::lock_guard lock(services().mutex);
            for (auto it = services().table.begin(); it != services().table.end();) {
                if (auto s = it->second.lock()) {
                    live.push_back(std::move(s));
                    ++it;
                } else {
                    it = services().table.erase(it);
                }
            }
        }
        for (auto& s : live) s->on_gui_turn();
    }

    rt::Receiver<Vst3GuiRequest> rx_;
    std::shared_ptr<std::atomic<bool>> alive_;
    const plugin_hosting::XlibTable* x_ = nullptr;
    Display* display_ = nullptr;
    Window root_ = 0;
    Atom wm_delete_ = 0, xdnd_aware_ = 0, xdnd_enter_ = 0, xdnd_position_ = 0, xdnd_drop_ = 0, xdnd_leave_ = 0,
         xdnd_status_ = 0, xdnd_finished_ = 0, xdnd_selection_ = 0, xdnd_action_copy_ = 0, uri_list_ = 0,
         xdnd_type_list_ = 0, dnd_data_ = 0, net_wm_name_ = 0, utf8_string_ = 0;
    // Lives from Enter until Leave, a declined drop or the final message.
    struct PendingDrop {
        Window source = 0;
        bool accepted = false;
    };
    std::unordered_map<Window, PendingDrop> drops_;
    std::unordered_map<uint64_t, EditorEntry> editors_;
    // The way back from an X event's window to the host key; an entry is erased whenever its
    // window is destroyed.
    std::unordered_map<Window, uint64_t> by_window_;
};

}  // namespace

rt::Sender<Vst3GuiRequest> vst3_gui_sender() {
    auto& s = slot();
    // Held across the spawn, so two first callers cannot start two threads.
    std::lock_guard lock(s.mutex);
    if (s.sender && s.alive && s.alive->load(std::memory_order_acquire)) return s.sender;
    auto [tx, rx] = rt::unbounded<Vst3GuiRequest>();
    auto alive = std::make_shared<std::atomic<bool>>(true);
    log::info("[VST3-GUI] Spawning shared GUI thread");
    // Held by pointer because captures of a non-mutable lambda are const and a receiver captured
    // by value could not be moved out of it. The thread moves it out once.
    auto receiver = std::make_shared<rt::Receiver<Vst3GuiRequest>>(std::move(rx));
    auto thread = rt::NamedThread::spawn("vst3-gui", gui_stack_bytes,
                                         [receiver, alive] { GuiThread(std::move(*receiver), alive).run(); });
    if (!thread.ok()) {
        log::error("Failed to spawn VST3 GUI thread");
        std::abort();
    }
    thread.value().detach();
    s.sender = tx;
    s.alive = alive;
    return tx;
}

// True only when the job has finished within the wait. False means it could not be sent or is
// late; a late job still runs, so whatever it captures must outlive the wait. Called on "vst3-gui"
// itself it would block the queue it depends on until the time is up.
bool run_on_vst3_gui(std::function<void()> job, std::chrono::nanoseconds wait) {
    auto [done_tx, done_rx] = rt::bounded<Vst3Done>(1);
    if (vst3_gui_sender().send(Vst3GuiRequest{Vst3Run{std::move(job), std::move(done_tx)}})) return false;
    return done_rx.recv_timeout(wait).has_value();
}

// A second service under the same key replaces the first. Its turns begin with the next pass of
// service_nodes.
void add_vst3_service(uint64_t host_key, std::weak_ptr<Vst3Service> service) {
    std::lock_guard lock(services().mutex);
    services().table[host_key] = std::move(service);
}

void remove_vst3_service(uint64_t host_key) {
    std::lock_guard lock(services().mutex);
    services().table.erase(host_key);
}

Vst3WindowRegistry& vst3_window_registry() {
    static auto* r = new Vst3WindowRegistry();  // outlives every static: the detached "vst3-gui" thread uses it
    return *r;
}

// One pair of lists for all plug frames, timers and descriptor handlers each under a mutex of
// their own. Each entry holds one reference to its handler.
RunLoopLists& run_loop_lists() {
    static auto* l = new RunLoopLists();  // outlives every static: the detached "vst3-gui" thread uses it
    return *l;
}

// Runs plug-in callbacks with no list lock held, because a handler may register or unregister from
// inside its callback and would otherwise lock the same mutex twice.
void service_run_loop(uint64_t now_ns) {
    auto& lists = run_loop_lists();
    // Timers: the due entries are taken (and rescheduled) under the lock with a reference each,
    // then called without it, each only while it is still registered.
    std::vector<ITimerHandler*> due;
    {
        std::lock_guard lock(lists.timers_mutex);
        for (auto& t : lists.timers)
            if (t.due_ns <= now_ns) {
                // Counted from now, not from the missed due time, so a late turn does not cause a
                // burst: with a 10 ms interval due at 100 ms and served at 103 ms, the next is due
                // at 113 ms.
                t.due_ns = now_ns + t.interval_ms * 1'000'000ull;
                t.handler->addRef();
                due.push_back(t.handler);
            }
    }
    auto timer_registered = [&](ITimerHandler* h) {
        std::lock_guard lock(lists.timers_mutex);
        return std::any_of(lists.timers.begin(), lists.timers.end(), [h](const auto& t) { return t.handler == h; });
    };
    for (auto* h : due) {
        // An earlier callback of this round may have unregistered this timer; the reference taken
        // above keeps the pointer valid for the check and the call.
        if (timer_registered(h)) h->onTimer();
        h->release();
    }

    std::vector<RunLoopLists::Handler> copy;
    {
        std::lock_guard lock(lists.handlers_mutex);
        copy = lists.handlers;
        // References are taken while the lock is held, so an unregister right after it cannot
        // destroy a handler in the copy.
        for (auto& h : copy) h.handler->addRef();
    }
    if (!copy.empty()) {
        std::vector<pollfd> fds(copy.size());
        for (size_t i = 0; i < copy.size(); ++i) fds[i] = {copy[i].fd, POLLIN, 0};
        // A zero timeout only looks at the descriptors; waiting here would hold up the whole turn.
        if (::poll(fds.data(), fds.size(), 0) > 0) {
            for (size_t i = 0; i < copy.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                bool registered;
                {
                    std::lock_guard lock(lists.handlers_mutex);
                    registered = std::any_of(lists.handlers.begin(), lists.handlers.end(),
                                             [&](const auto& e) { return e.handler == copy[i].handler; });
                }
                if (registered) copy[i].handler->onFDIsSet(copy[i].fd);
            }
        }
        // Pairs with the addRef on the copy, also for handlers that were not ready or were
        // unregistered meanwhile.
        for (auto& h : copy) h.handler->release();
    }
}

// ---- plug frame and run loop ----

Vst3PlugFrame::Vst3PlugFrame(uint64_t host_key) : host_key_(host_key) {}

// The run loop is a part of the frame, so every pointer handed out here counts on the frame's own
// count. This is how a plug-in gets from the frame to IRunLoop.
tresult Vst3PlugFrame::queryInterface(const char* id, void** obj) {
    if (!obj) return kInvalidArgument;
    if (same_uid(id, iid("FUnknown")) || same_uid(id, iid("IPlugFrame"))) {
        *obj = static_cast<IPlugFrame*>(this);
    } else if (same_uid(id, iid("IRunLoop"))) {
        *obj = static_cast<IRunLoop*>(&loop_);
    } else {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32_t Vst3PlugFrame::addRef() { return count_.fetch_add(1, std::memory_order_acq_rel) + 1; }

// The frame deletes itself with the last reference. The acquire-release order makes what other
// threads did to it before their release visible ahead of the delete.
uint32_t Vst3PlugFrame::release() {
    const uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

IRunLoop* Vst3PlugFrame::run_loop() { return &loop_; }

// Resizes the host window a plug-in asks for; a rectangle from (0, 0) to (640, 480) gives 640 by
// 480. The answer is kResultOk even when nothing was resized.
tresult Vst3PlugFrame::resizeView(IPlugView*, ViewRect* newSize) {
    if (!newSize) return kResultOk;
    const int32_t w = newSize->right - newSize->left;
    const int32_t h = newSize->bottom - newSize->top;
    auto& reg = vst3_window_registry();
    // Does not wait for the registry: if another thread holds it, the request is dropped.
    std::unique_lock lock(reg.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return kResultOk;
    auto it = reg.windows.find(host_key_);
    if (it == reg.windows.end()) return kResultOk;
    auto table = plugin_hosting::xlib_table();
    if (!table.ok()) return kResultOk;
    auto* display = static_cast<Display*>(it->second.display);
    table.value()->resize_window(display, it->second.window, static_cast<unsigned>(w), static_cast<unsigned>(h));
    table.value()->flush(display);
    return kResultOk;
}

// One handler may be registered for several descriptors; each call adds an entry and a reference
// of its own.
tresult Vst3PlugFrame::Loop::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
    log::debug("[IRunLoop] registerEventHandler fd={} handler={}", fd, hex_ptr(handler));
    if (!handler) return kInvalidArgument;
    auto& l = run_loop_lists();
    std::lock_guard lock(l.handlers_mutex);
    handler->addRef();
    l.handlers.push_back({handler, fd});
    return kResultOk;
}

// Removes every entry of the handler, whatever the descriptor, and gives back one reference for
// each. An unknown handler is no error.
tresult Vst3PlugFrame::Loop::unregisterEventHandler(IEventHandler* handler) {
    log::debug("[IRunLoop] unregisterEventHandler handler={}", hex_ptr(handler));
    std::vector<IEventHandler*> removed;
    {
        auto& l = run_loop_lists();
        std::lock_guard lock(l.handlers_mutex);
        std::erase_if(l.handlers, [&](const auto& e) {
            if (e.handler != handler) return false;
            removed.push_back(e.handler);
            return true;
        });
    }
    for (auto* h : removed) h->release();  // outside the lock: the last release runs plug-in code
    return kResultOk;
}

tresult Vst3PlugFrame::Loop::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
    log::debug("[IRunLoop] registerTimer handler={} interval={}ms", hex_ptr(handler), milliseconds);
    if (!handler) return kInvalidArgument;
    auto& l = run_loop_lists();
    std::lock_guard lock(l.timers_mutex);
    handler->addRef();
    // The first call comes one full interval after registration, at the first turn that finds it
    // due, so intervals shorter than a turn fire once per turn.
    l.timers.push_back({handler, milliseconds, inprocess_breaker::monotonic_ns() + milliseconds * 1'000'000ull});
    return kResultOk;
}

tresult Vst3PlugFrame::Loop::unregisterTimer(ITimerHandler* handler) {
    log::debug("[IRunLoop] unregisterTimer handler={}", hex_ptr(handler));
    std::vector<ITimerHandler*> removed;
    {
        auto& l = run_loop_lists();
        std::lock_guard lock(l.timers_mutex);
        std::erase_if(l.timers, [&](const auto& e) {
            if (e.handler != handler) return false;
            removed.push_back(e.handler);
            return true;
        });
    }
    // Released after the lock is gone, as for event handlers: a last release may run a destructor
    // that calls back into these lists.
    for (auto* h : removed) h->release();
    return kResultOk;
}

}  // namespace plix::vst3
