// "lv2-gui": one X11 connection, one window per UI, one pass every 16 ms.
#include "plugin_hosting/lv2_gui.hpp"

#include "base/log.hpp"
#include "plugin_hosting/lv2_urid.hpp"
#include "plugin_hosting/xlib_table_impl.hpp"
#include "rt/channel.hpp"
#include "rt/reply.hpp"
#include "rt/thread.hpp"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>
#include <fmt/core.h>

#include <atomic>
#include <cstring>
#include <bit>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

namespace plix::plugin_hosting {

namespace {

// Asks the thread to tear down one instance's UI. A reply, if present, is sent even when that
// instance has no window.
struct CloseRequest {
    uint64_t instance_id = 0;
    std::optional<rt::ReplySender<bool>> reply;
};
using Request = std::variant<std::unique_ptr<Lv2UiOpenRequest>, CloseRequest>;

// The UI keeps the controller's address for its lifetime; a re-show swaps the ring inside.
struct Controller {
    rt::RingProducer<Lv2ControlEntry> ring;
};

// All that one open UI needs. The feature list handed to the UI points into this object, so it
// lives on the heap and must not move while the UI exists.
struct Entry {
    std::string plugin_name;
    rt::RingConsumer<Lv2ControlEntry> from_plugin;
    std::unique_ptr<Controller> controller;
    // Width in the high 32 bits and height in the low 32, written by ui_resize and taken by the
    // next pass; 0 means that no resize is waiting.
    std::unique_ptr<std::atomic<uint64_t>> resize;
    LV2UI_Resize resize_feature{};
    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};
    float rate = 0.0f;
    LV2_Options_Option options[2]{};
    std::vector<LV2_Feature> feature_records;
    std::vector<const LV2_Feature*> features;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    Window window = 0;
    // The window is unmapped but the UI instance lives on, ready for a re-show.
    bool hidden = false;
};

using MapRaised = int (*)(Display*, Window);
using GetGeometry = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);

// Owns the X connection and every UI. All calls into a UI's descriptor are made from this one
// thread, so the maps and entries need no lock.
class GuiThread {
public:
    explicit GuiThread(rt::Receiver<Request> rx) : rx_(std::move(rx)) {}

    // False when X11 cannot be used; the thread then ends.
    bool start() {
        auto table = xlib_table();
        if (!table.ok()) {
            log::error("[lv2-gui] failed to open Xlib");
            return false;
        }
        x_ = table.value();
        // RTLD_NOLOAD only finds a library that is already in the process; it never loads a second
        // one.
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (!lib) lib = dlopen("libX11.so", RTLD_NOW | RTLD_NOLOAD);
        if (lib) {
            map_raised_ = reinterpret_cast<MapRaised>(dlsym(lib, "XMapRaised"));
            get_geometry_ = reinterpret_cast<GetGeometry>(dlsym(lib, "XGetGeometry"));
        }
        if (!map_raised_ || !get_geometry_) {
            log::error("[lv2-gui] failed to open Xlib");
            return false;
        }
        display_ = x_->open_display(nullptr);
        if (!display_) {
            log::error("[lv2-gui] failed to open X display");
            return false;
        }
        root_ = x_->root_window(display_, x_->default_screen(display_));
        wm_delete_ = x_->intern_atom(display_, "WM_DELETE_WINDOW", False);
        net_wm_name_ = x_->intern_atom(display_, "_NET_WM_NAME", False);
        utf8_string_ = x_->intern_atom(display_, "UTF8_STRING", False);
        return true;
    }

    void run() {
        for (;;) {
            rt::RecvError why{};
            while (auto r = rx_.try_recv(&why)) handle(std::move(*r));
            events();
            pass();
            x_->flush(display_);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }

    // Requests that came before the thread knew it could not run: closes are answered, or the
    // instance being torn down would wait out its whole time limit for an editor never shown.
    void drain_unserved() {
        // Open requests found here are dropped, as no window can be made for them.
        while (auto r = rx_.try_recv()) {
            if (auto* c = std::get_if<CloseRequest>(&*r); c && c->reply) (void)c->reply->send(true);
        }
    }

private:
    void handle(Request r) {
        if (auto* open = std::get_if<std::unique_ptr<Lv2UiOpenRequest>>(&r)) {
            auto& req = **open;
            // An instance has at most one UI: a second open request shows the existing window
            // again and brings it fresh rings.
            if (auto it = entries_.find(req.instance_id); it != entries_.end()) {
                reshow(*it->second, req);
                return;
            }
            auto entry = std::make_unique<Entry>();
            auto made = open_new(*entry, req);
            if (!made.ok()) {
                // open_new may stop with the library loaded or the window made; release frees
                // whichever of them is set.
                release(*entry);
                log::error("[lv2-gui] open failed: {}", made.error());
                return;
            }
            windows_[entry->window] = req.instance_id;
            entries_[req.instance_id] = std::move(entry);
            return;
        }
        auto& close = std::get<CloseRequest>(r);
        if (auto it = entries_.find(close.instance_id); it != entries_.end()) {
            auto entry = std::move(it->second);
            entries_.erase(it);
            windows_.erase(entry->window);
            // The UI goes first, while its parent window and its library's code still exist. The
            // window follows, and release closes the library last.
            if (entry->descriptor && entry->descriptor->cleanup && entry->ui) entry->descriptor->cleanup(entry->ui);
            entry->ui = nullptr;
            x_->sync(display_, False);
            x_->destroy_window(display_, entry->window);
            x_->sync(display_, False);
            // Cleared so that release does not destroy the window a second time.
            entry->window = 0;
            release(*entry);
        }
        // Answered after the teardown, so a caller that has the reply knows that the UI no longer
        // uses the plug-in handle it was given.
        if (close.reply) (void)close.reply->send(true);
    }

    void deliver(Entry& e, const std::vector<Lv2ControlEntry>& values) {
        if (!e.descriptor->port_event) return;
        // Size 4 with protocol 0 is LV2's plain float control value, the same form that ui_write
        // accepts from the UI.
        for (const auto& v : values) e.descriptor->port_event(e.ui, v.port, 4, 0, &v.value);
    }

    // The old rings' other ends belong to an earlier link, so both are replaced. The Controller
    // object stays in place because the UI holds its address. The initial values are sent again,
    // since pass() discards changes while the window is hidden.
    void reshow(Entry& e, Lv2UiOpenRequest& req) {
        e.from_plugin = std::move(req.from_plugin);
        e.controller->ring = std::move(req.to_plugin);
        e.hidden = false;
        deliver(e, req.initial_values);
        map_raised_(display_, e.window);
        x_->flush(display_);
        log::info("[lv2-gui] re-shown '{}'", e.plugin_name);
    }

    // Builds window, features and UI in that order, since the UI receives the window as its
    // parent. On an error the caller releases what the entry holds by then.
    Result<void> open_new(Entry& e, Lv2UiOpenRequest& req) {
        e.plugin_name = req.plugin_name;
        e.from_plugin = std::move(req.from_plugin);
        e.controller = std::make_unique<Controller>();
        e.controller->ring = std::move(req.to_plugin);
        e.resize = std::make_unique<std::atomic<uint64_t>>(0);
        // RTLD_NODELETE keeps the library mapped after dlclose, so code or static data that
        // something still refers to does not vanish.
        e.library = dlopen(req.ui_library_path.c_str(), RTLD_NOW | RTLD_NODELETE);
        if (!e.library) return fail(dlerror());
        auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(e.library, "lv2ui_descriptor"));
        if (!entry) return fail(dlerror());
        // The list ends at the first null descriptor; the bound of 64 stops a library that never
        // returns one.
        for (uint32_t i = 0; i < 64; ++i) {
            const LV2UI_Descriptor* d = entry(i);
            if (!d) break;
            if (d->URI && req.ui_uri == d->URI) {
                e.descriptor = d;
                break;
            }
        }
        if (!e.descriptor) return fail(fmt::format("UI descriptor '{}' not found", req.ui_uri));

        // A name with a NUL in it gives an empty title, since store_name takes a C string and
        // would cut it short.
        const std::string title = req.plugin_name.find('\0') == std::string::npos
                                      ? fmt::format("Plix \u2013 {}", req.plugin_name)
                                      : std::string();
        e.window = x_->create_simple_window(display_, root_, 100, 100, 900, 600, 0, 0, 1973790);
        x_->store_name(display_, e.window, title.c_str());
        x_->change_property(display_, e.window, net_wm_name_, utf8_string_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        x_->select_input(display_, e.window, StructureNotifyMask | SubstructureNotifyMask);
        // Having asked for WM_DELETE_WINDOW, the window gets a message when the user closes it.
        // Otherwise the window manager may cut the whole X connection, and with it every other
        // UI's window.
        Atom protocols[] = {wm_delete_};
        x_->set_wm_protocols(display_, e.window, protocols, 1);
        // Makes the server create the window now: a UI often opens its own X connection and could
        // otherwise look for a parent that does not exist yet.
        x_->sync(display_, False);

        auto& table = UridTable::global();
        e.map = {&table, &lv2::urid_map};
        e.unmap = {&table, &lv2::urid_unmap};
        e.resize_feature = {e.resize.get(), &lv2::ui_resize};
        e.rate = static_cast<float>(req.sample_rate);
        // The option holds the address of e.rate, not a copy, so the rate must stay in the entry.
        // The zeroed record after it ends the list.
        e.options[0] = {LV2_OPTIONS_INSTANCE, 0, table.map(LV2_PARAMETERS__sampleRate), 4, table.map(LV2_ATOM__Float),
                        &e.rate};
        e.options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        // The parent feature carries the window's id itself in the data pointer, not the address
        // of a variable.
        e.feature_records = {
            {LV2_UI__parent, reinterpret_cast<void*>(e.window)},
            {LV2_INSTANCE_ACCESS_URI, req.plugin_handle},
            {LV2_URID__map, &e.map},
            {LV2_URID__unmap, &e.unmap},
            {LV2_UI__resize, &e.resize_feature},
            {LV2_UI__idleInterface, nullptr},
            {LV2_OPTIONS__options, e.options},
        };
        // These pointers aim into feature_records, which must not grow or be reassigned from here
        // on. The null pointer ends the list for the UI.
        for (const auto& f : e.feature_records) e.features.push_back(&f);
        e.features.push_back(nullptr);

        // LV2 expects the bundle path to end with a slash. Stripping first leaves exactly one:
        // "/a/b.lv2//" and "/a/b.lv2" both become "/a/b.lv2/".
        std::string bundle = req.ui_bundle_path;
        while (!bundle.empty() && bundle.back() == '/') bundle.pop_back();
        bundle.push_back('/');
        // Both strings reach the UI through c_str(), where an embedded NUL would silently shorten
        // them.
        for (const std::string* s : {&req.plugin_uri, &bundle})
            if (auto at = s->find('\0'); at != std::string::npos)
                return fail(fmt::format("nul byte found in provided data at position: {}", at));
        if (!e.descriptor->instantiate) return fail("UI has no instantiate()");
        LV2UI_Widget widget = nullptr;
        e.ui = e.descriptor->instantiate(e.descriptor, req.plugin_uri.c_str(), bundle.c_str(), &lv2::ui_write,
                                         e.controller.get(), &widget, e.features.data());
        if (!e.ui) {
            x_->destroy_window(display_, e.window);
            e.window = 0;
            return fail(fmt::format("UI instantiate failed for '{}'", req.ui_uri));
        }
        // For an X11 UI the widget is a window id. The outer window takes that window's size; when
        // the query fails or a side is below 2 pixels, it keeps the 900 x 600 it was created with.
        if (widget) {
            Window root = 0;
            int x = 0, y = 0;
            unsigned w = 0, h = 0, border = 0, depth = 0;
            if (get_geometry_(display_, reinterpret_cast<Window>(widget), &root, &x, &y, &w, &h, &border, &depth) &&
                w >= 2 && h >= 2)
                x_->resize_window(display_, e.window, w, h);
        }
        map_raised_(display_, e.window);
        x_->flush(display_);
        // Without this interface idle stays null, and pass() then only delivers values and
        // resizes.
        if (e.descriptor->extension_data)
            e.idle = static_cast<const LV2UI_Idle_Interface*>(e.descriptor->extension_data(LV2_UI__idleInterface));
        deliver(e, req.initial_values);
        log::info("[lv2-gui] opened '{}' ({})", req.plugin_name, req.ui_uri);
        return {};
    }

    // Works on a half-built entry too: each resource is freed only if set, then cleared. It does
    // not call the UI's cleanup, so a live UI must be cleaned up before.
    void release(Entry& e) {
        if (e.window) x_->destroy_window(display_, e.window);
        e.window = 0;
        if (e.library) dlclose(e.library);
        e.library = nullptr;
    }

    // Closing a window only hides it; the UI is destroyed by a CloseRequest.
    void hide(Entry& e) {
        e.hidden = true;
        x_->unmap_window(display_, e.window);
        x_->flush(display_);
    }

    void events() {
        while (x_->pending(display_) > 0) {
            XEvent ev;
            x_->next_event(display_, &ev);
            // Only the window manager's close message matters here; every other event is taken off
            // the queue and ignored.
            if (ev.type != ClientMessage || static_cast<Atom>(ev.xclient.data.l[0]) != wm_delete_) continue;
            auto w = windows_.find(ev.xclient.window);
            if (w == windows_.end()) continue;
            if (auto it = entries_.find(w->second); it != entries_.end()) hide(*it->second);
        }
    }

    void pass() {
        for (auto& [id, ep] : entries_) {
            Entry& e = *ep;
            Lv2ControlEntry v;
            if (e.hidden) {
                // Emptied even while hidden, so the ring does not fill up and stale values do not
                // reach the UI later.
                while (e.from_plugin.try_pop(v)) {}
                continue;
            }
            // Taking the value and clearing it is one atomic step, so a size stored meanwhile
            // waits for the next pass. Of several requests between two passes only the last
            // counts.
            if (const uint64_t size = e.resize->exchange(0))
                x_->resize_window(display_, e.window, static_cast<unsigned>(size >> 32),
                                  static_cast<unsigned>(size & 0xFFFFFFFFu));
            while (e.from_plugin.try_pop(v))
                if (e.descriptor->port_event) e.descriptor->port_event(e.ui, v.port, 4, 0, &v.value);
            // A nonzero result from idle is the UI's way of saying that it has been closed.
            if (e.idle && e.idle->idle && e.idle->idle(e.ui) != 0) hide(e);
        }
    }

    rt::Receiver<Request> rx_;
    const XlibTable* x_ = nullptr;
    MapRaised map_raised_ = nullptr;
    GetGeometry get_geometry_ = nullptr;
    Display* display_ = nullptr;
    Window root_ = 0;
    Atom wm_delete_ = 0, net_wm_name_ = 0, utf8_string_ = 0;
    std::map<uint64_t, std::unique_ptr<Entry>> entries_;
    std::map<Window, uint64_t> windows_;
};

// The way to the current thread. The mutex guards both members, which are replaced together so
// that the flag always speaks for the thread behind the sender.
struct Service {
    std::mutex mutex;
    std::optional<rt::Sender<Request>> sender;
    std::shared_ptr<std::atomic<bool>> alive;
};

Service& service() {
    // Never deleted, so the detached thread and late callers cannot meet a destroyed object while
    // the process exits.
    static auto* s = new Service();
    return *s;
}

// The sender of a running thread, starting one when none runs (or the last one ended).
std::optional<rt::Sender<Request>> sender(bool start) {
    auto& s = service();
    std::lock_guard lock(s.mutex);
    if (s.sender && s.alive && s.alive->load(std::memory_order_acquire)) return *s.sender;
    if (!start) return std::nullopt;
    auto [tx, rx] = rt::unbounded<Request>();
    auto alive = std::make_shared<std::atomic<bool>>(true);
    auto receiver = std::make_shared<rt::Receiver<Request>>(std::move(rx));
    auto thread = rt::NamedThread::spawn("lv2-gui", 8u * 1024u * 1024u, [receiver, alive] {
        GuiThread gui(std::move(*receiver));
        if (!gui.start()) {
            // Cleared before the queue is drained, so that callers from now on no longer pick this
            // thread; the next open starts a new one and tries X11 again.
            alive->store(false, std::memory_order_release);
            gui.drain_unserved();
            return;
        }
        gui.run();
    });
    if (!thread.ok()) {
        // The service is left as it was, so a later open tries to spawn again.
        log::error("[lv2-gui] spawn lv2-gui thread: {}", thread.error());
        return std::nullopt;
    }
    thread.value().detach();
    s.sender = tx;
    s.alive = alive;
    return tx;
}

}  // namespace

namespace lv2 {

// True means that the request was queued, not that a window appeared: failures to open are only
// logged on the thread. A send that yields a value has failed, hence the negation.
bool open_ui(Lv2UiOpenRequest request) {
    auto tx = sender(true);
    if (!tx) return false;
    return !tx->send(Request{std::make_unique<Lv2UiOpenRequest>(std::move(request))});
}

void close_ui(uint64_t instance_id, std::chrono::milliseconds wait) {
    // Starts no thread: if none runs, there is no UI to close.
    auto tx = sender(false);
    if (!tx) return;
    auto [reply, answer] = rt::reply_channel<bool>();
    if (tx->send(Request{CloseRequest{instance_id, std::move(reply)}})) return;
    (void)answer.recv_timeout(wait);
}

// The UI calls this with the Controller it was given at instantiate. Anything but a single float
// is ignored, and a value that finds the ring full is dropped, so the UI never blocks.
void ui_write(void* controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer) {
    if (!controller || !buffer || size != 4 || protocol != 0) return;
    float value;
    // Copied bytewise, as the UI's buffer need not be aligned for a float.
    std::memcpy(&value, buffer, 4);
    (void)static_cast<Controller*>(controller)->ring.try_push({port, value});
}

// Only records the wish; the next pass resizes the window. An 800 x 600 request is stored as 800 *
// 2^32 + 600. Sizes of zero or less are refused with 1, which also keeps a stored 0 free to mean
// "none".
int ui_resize(void* handle, int width, int height) {
    if (!handle || width <= 0 || height <= 0) return 1;
    const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height);
    static_cast<std::atomic<uint64_t>*>(handle)->store(packed);
    return 0;
}

// Makes two one-way rings and splits their ends: the link keeps the reader of the UI's changes and
// the writer towards the UI, while the request carries the opposite ends to the thread.
EditorOpening make_editor(const Lv2Instance& inst, std::span<const float> values) {
    // A port beyond the given values counts as 0.
    auto value = [&](uint32_t port) { return port < values.size() ? values[port] : 0.0f; };
    auto [to_plugin, from_ui] = rt::spsc_ring<Lv2ControlEntry>(lv2_ui_ring_entries);
    auto [to_ui, from_plugin] = rt::spsc_ring<Lv2ControlEntry>(lv2_ui_ring_entries);
    EditorOpening out;
    out.link = std::make_unique<Lv2EditorLink>();
    out.link->from_ui = std::move(from_ui);
    out.link->to_ui = std::move(to_ui);
    // Starts from the same output values as the request's initial_values, kept as raw bits and in
    // the order of control_outputs.
    for (uint32_t port : inst.control_outputs) out.link->last_sent.push_back(std::bit_cast<uint32_t>(value(port)));
    auto& req = out.request;
    if (inst.ui) {
        req.ui_uri = inst.ui->ui_uri;
        req.ui_library_path = inst.ui->library_path;
        req.ui_bundle_path = inst.ui->bundle_path;
    }
    req.plugin_uri = inst.plugin_uri;
    req.plugin_name = inst.plugin_name;
    for (uint32_t port : inst.control_inputs) req.initial_values.push_back({port, value(port)});
    for (uint32_t port : inst.control_outputs) req.initial_values.push_back({port, value(port)});
    req.to_plugin = std::move(to_plugin);
    req.from_plugin = std::move(from_plugin);
    req.instance_id = inst.instance_id;
    req.plugin_handle = inst.handle;
    req.sample_rate = inst.sample_rate;
    return out;
}

void open_editor(Lv2Instance& inst) {
    if (!inst.ui) {
        log::info("[lv2] '{}' has no native UI for this platform", inst.plugin_name);
        return;
    }
    auto opening = make_editor(inst, inst.control_values);
    // Replaces the link of an earlier opening, whose ring ends go with it. The instance has its
    // new ends before the request leaves for the thread.
    inst.editor = std::move(opening.link);
    (void)open_ui(std::move(opening.request));
}

}  // namespace lv2

}  // namespace plix::plugin_hosting
