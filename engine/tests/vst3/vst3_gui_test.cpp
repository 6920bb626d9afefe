// VST3 editors on "vst3-gui": the URI lists of drops and the reading of dropped MIDI files, then,
// on a private X display, the editor window, its size, the run loop, the window manager's close
// and a drag-and-drop source played by the test itself. The display part runs the test program
// again under tools/run-in-xvfb.sh.
#include "base/log.hpp"
#include "plugin_hosting/vst3_dnd.hpp"
#include "plugin_hosting/vst3_gui.hpp"
#include "plugin_hosting/vst3_node.hpp"
#include "vst3_fixture.hpp"

#include <fmt/format.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace plix;
using namespace plix::vst3;
namespace vt = vst3_test;
namespace fs = std::filesystem;

namespace {

// A format 0 file at 96 ticks per quarter: key 72 from tick 192 to 288, and key 60 after it.
std::vector<uint8_t> midi_bytes() {
    const std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x81, 0x40, 0x90, 72, 100, 0x60, 0x80, 72, 0,
                                        0x00, 0x90, 60, 90, 0x60, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    // The track's length goes into the last of four length bytes, with the upper three fixed at
    // zero. That holds for a track of up to 255 bytes; this one has 27.
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                              static_cast<uint8_t>(track.size())};
    f.insert(f.end(), track.begin(), track.end());
    return f;
}

// The folder lives as long as the object and goes with everything in it. The process id in its
// name keeps the editor test's child process apart from its parent. Two objects alive in one
// process would share the folder, and the first to go would delete it for both.
struct TempFolder {
    fs::path dir;
    TempFolder() {
        dir = fs::temp_directory_path() / ("plix_vst3_drop_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~TempFolder() { fs::remove_all(dir); }
    // The stream is closed when the function returns, so the file is complete by the time the
    // caller uses the path.
    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return dir / name;
    }
};

// The waiting note lists belong to the process and not to a test, so lists left by an earlier drop
// would be taken for the result of the next one.
void drain_dropped() {
    while (take_dropped_notes()) {
    }
}

}  // namespace

// Each case is a single line that must give exactly one entry, whether accepted or refused. A
// refused entry keeps its text as it came, so the caller can still name it.
TEST(Vst3GuiDrop, UriListsGiveLocalPathsAndRefuseOtherHosts) {
    struct Case {
        const char* line;
        const char* path;
        bool refused;
    };
    // A percent sign is decoded only when two hex digits follow, in either case: "%20" becomes a
    // space, while the "%" in "100%.mid" stays. An empty host and "localhost" both mean this
    // machine. A URI with a host but no path is refused, and a line without a scheme is taken as a
    // path once the blanks around it are trimmed.
    const Case cases[] = {
        {"file:///tmp/My%20Song.MID", "/tmp/My Song.MID", false},
        {"file:///tmp/100%.mid", "/tmp/100%.mid", false},
        {"file:///tmp/%e2%82%AC.mid", "/tmp/\xE2\x82\xAC.mid", false},
        {"file://localhost/home/x.mid", "/home/x.mid", false},
        {"file://otherhost/x.mid", "file://otherhost/x.mid", true},
        {"file://host", "file://host", true},
        {"  /plain/path.midi \r", "/plain/path.midi", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto got = dropped_paths(c.line);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].path, c.path);
        EXPECT_EQ(got[0].refused, c.refused);
    }
    // Comment lines and blank lines give no entry, both line endings are accepted and the order is
    // kept. The .wav file is still listed: sorting out other file types happens later, in
    // handle_dropped_text.
    const auto list = dropped_paths("# a comment\r\nfile:///a.mid\r\n\r\n   \nfile:///b.wav\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, "/a.mid");
    EXPECT_EQ(list[1].path, "/b.wav");
}

// One drop of seven URIs carries one good file and six that must each fail in their own way
// without stopping the rest. The return value counts the note lists made, not the files named.
TEST(Vst3GuiDrop, EachMidiFileOfADropBecomesOneNoteListAndTheRestIsLoggedAndSkipped) {
    drain_dropped();
    EXPECT_FALSE(take_dropped_notes().has_value()) << "nothing waiting answers at once";
    TempFolder t;
    const auto song = t.write("My Song.MID", midi_bytes());
    t.write("take.wav", {1, 2, 3});
    t.write("broken.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0});  // a division of 0
    // Unlike broken.mid this file parses, so it has to reach the message about a file without
    // notes and not the one about a failed parse.
    std::vector<uint8_t> empty_track = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                        'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00};
    t.write("silent.mid", empty_track);
    {
        // Seeking to the limit and writing one byte makes the file exactly one byte too large
        // without writing the rest. The inner scope closes it before the drop reads it.
        std::ofstream big(t.dir / "huge.mid", std::ios::binary);
        big.seekp(static_cast<std::streamoff>(max_dropped_file_bytes));
        big.put('\0');
    }
    const std::string dir = "file://" + t.dir.string();
    log::Capture cap;
    // The URI of the other host carries the path of a file that does exist here. If the host name
    // were ignored, the song would be read a second time and the drop would give two lists instead
    // of one.
    const std::string list = dir + "/My%20Song.MID\r\n" + dir + "/take.wav\r\n" + dir + "/broken.mid\r\n" + dir +
                             "/silent.mid\r\n" + dir + "/huge.mid\r\nfile://otherhost" + song.string() + "\r\n" + dir +
                             "/missing.mid\r\n";
    EXPECT_EQ(handle_dropped_text(list), 1u);
    auto notes = take_dropped_notes();
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 2u);
    EXPECT_EQ((*notes)[0].key, 72);
    // Times are in quarter notes: tick 192 at 96 ticks per quarter is 2.0, and the length from 192
    // to 288 is 96 ticks, or 1.0.
    EXPECT_DOUBLE_EQ((*notes)[0].start, 2.0);
    EXPECT_DOUBLE_EQ((*notes)[0].duration, 1.0);
    EXPECT_FALSE(take_dropped_notes().has_value());
    EXPECT_TRUE(cap.contains("[XDND] Received MIDI drop: 2 notes from " + song.string()));
    EXPECT_TRUE(cap.contains("[XDND] Ignoring non-MIDI drop: " + (t.dir / "take.wav").string()));
    EXPECT_TRUE(cap.contains("[XDND] Failed to parse MIDI file " + (t.dir / "broken.mid").string() +
                             ": Failed to parse MIDI data"));
    EXPECT_TRUE(cap.contains("[XDND] MIDI file contained no notes: " + (t.dir / "silent.mid").string()));
    EXPECT_TRUE(cap.contains("[XDND] Failed to read dropped file " + (t.dir / "huge.mid").string()));
    EXPECT_TRUE(cap.contains("[XDND] Failed to read dropped file " + (t.dir / "missing.mid").string()));

    // Eight lists wait at most; a ninth is logged and lost.
    for (int i = 0; i < 9; ++i) handle_dropped_text(dir + "/My%20Song.MID");
    // Counting by taking also leaves the queue empty for whatever runs next.
    int waiting = 0;
    while (take_dropped_notes()) ++waiting;
    EXPECT_EQ(waiting, 8);
}

namespace {

// Run-loop handlers of the test's own: they count their calls and change the lists from inside.
struct Handler final : HostObject<Handler, IEventHandler> {
    static constexpr Uid own_iid = iid("IEventHandler");
    int calls = 0;
    // Plain pointers that hold no reference; the Refs in the test keep the handlers alive.
    std::vector<IEventHandler*> remove_on_call;
    IRunLoop* loop = nullptr;
    void onFDIsSet(FileDescriptor) override {
        ++calls;
        for (auto* h : remove_on_call) loop->unregisterEventHandler(h);
    }
};
// Fires once: its first call registers the timers in to_add and then takes itself off the list,
// all while the run loop is still walking that list.
struct Timer final : HostObject<Timer, ITimerHandler> {
    static constexpr Uid own_iid = iid("ITimerHandler");
    int calls = 0;
    IRunLoop* loop = nullptr;
    std::vector<ITimerHandler*> to_add;
    void onTimer() override {
        ++calls;
        for (auto* t : to_add) loop->registerTimer(t, 0);
        // Emptied so that a further call would not register the same timers again.
        to_add.clear();
        loop->unregisterTimer(this);
    }
};

}  // namespace

// Needs no X display: service_run_loop is called directly, one call per turn, with the time passed
// in by the test.
TEST(Vst3GuiRunLoop, HandlersRemovedDuringATurnAreNotCalledAndTimersMayChangeTheList) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Nobody reads this byte, so fds[0] stays readable and every handler registered on it is due
    // in the turn below.
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    Ref<Vst3PlugFrame> frame(new Vst3PlugFrame(12345));
    IRunLoop* loop = frame->run_loop();
    Ref<Handler> first(new Handler()), second(new Handler());
    first->loop = second->loop = loop;
    // Set before the turn. The first handler is registered ahead of the second, so its call
    // removes both of the second's entries before their place in the walk is reached.
    first->remove_on_call = {second.get()};
    loop->registerEventHandler(first.get(), fds[0]);
    loop->registerEventHandler(second.get(), fds[0]);
    loop->registerEventHandler(second.get(), fds[0]);  // twice: two entries
    service_run_loop(inprocess_breaker::monotonic_ns());
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 0) << "removed earlier in the same turn";
    // addRef returns the new count: one reference held by the Ref and one just added. An entry
    // that had kept its own would make it 3 or more. The release below restores the count.
    EXPECT_EQ(second->addRef(), 2u) << "both of its entries' references were given back";
    second->release();
    loop->unregisterEventHandler(first.get());
    EXPECT_EQ(loop->unregisterEventHandler(second.get()), kResultOk) << "not registered: nothing happens";

    Ref<Timer> a(new Timer()), b(new Timer());
    a->loop = b->loop = loop;
    a->to_add = {b.get()};
    loop->registerTimer(a.get(), 0);
    // The time passed in lies 1 ms ahead, so a timer registered with interval 0 is due without any
    // sleeping. The next turn uses 2 ms.
    service_run_loop(inprocess_breaker::monotonic_ns() + 1'000'000);
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(b->calls, 0) << "a timer added during the walk waits for the next turn";
    service_run_loop(inprocess_breaker::monotonic_ns() + 2'000'000);
    // Still one, because the timer unregistered itself during its first call.
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(b->calls, 1);

    // The plug-in may hold either interface and ask it for the other, so a query on the run loop
    // has to lead back to the frame itself.
    void* p = nullptr;
    ASSERT_EQ(loop->queryInterface(iid("IPlugFrame").data(), &p), kResultOk);
    EXPECT_EQ(p, static_cast<IPlugFrame*>(frame.get()));
    // The successful query added a reference that has to be given back here; the one left is the
    // Ref's.
    EXPECT_EQ(frame->release(), 1u);
    ViewRect r{0, 0, 10, 10};
    EXPECT_EQ(frame->resizeView(nullptr, &r), kResultOk) << "no window: nothing resized";
    ::close(fds[0]);
    ::close(fds[1]);
}

namespace {

// Reads up to 1024 units of 32 bits, or 4096 bytes. A property that is not set gives no data and
// so an empty string.
std::string property_text(Display* d, Window w, const char* name) {
    Atom actual;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, AnyPropertyType, &actual, &format, &n,
                           &after, &data) == Success &&
        data) {
        // The server counts items, not bytes, so the count is scaled by the item's width; for text
        // of format 8 the two are equal.
        out.assign(reinterpret_cast<char*>(data), n * static_cast<size_t>(format / 8));
        XFree(data);
    }
    return out;
}

// Gives -1 when the property is missing or empty, which no check here takes for a valid value.
long property_long(Display* d, Window w, const char* name) {
    Atom actual;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long out = -1;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, AnyPropertyType, &actual, &format, &n, &after,
                           &data) == Success &&
        data) {
        // Xlib hands out items of format 32 as C longs, even where a long has 64 bits, so the data
        // is read as a long and not as a 32-bit integer.
        if (n == 1) out = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return out;
}

struct Geometry {
    int width = 0, height = 0, map_state = 0;
};
// Asks the server, so it sees the window as the host's own connection to the display has left it.
Geometry geometry(Display* d, Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    return {a.width, a.height, a.map_state};
}

// The drag source: one X client that owns the selection and answers the conversion.
class DragSource {
public:
    // The window is never shown; it exists to own the selection and to be the address for the
    // target's answers. The display is only borrowed and must outlive this object, whose
    // destructor still uses it.
    explicit DragSource(Display* d) : d_(d) {
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XSelectInput(d, window_, PropertyChangeMask);
        XFlush(d);
    }
    ~DragSource() { XDestroyWindow(d_, window_); }

    // Enter, position and drop on `target` carrying `uris`; the status and finish answers.
    struct Answer {
        // -1 means that no answer came, as distinct from 0, a refusal.
        long status_accepts = -1;
        long finished_accepted = -1;
        long finished_action = -1;
    };
    // Goes through the source's half of the XDND protocol in its fixed order. The drop is sent
    // even after a status that refuses, which lets a test see how the target finishes a drop it
    // did not want.
    Answer drop(Window target, const std::string& uris, bool offer_uri_list = true) {
        uris_ = uris;
        Answer a;
        const Atom selection = atom("XdndSelection");
        // Ownership comes first: the server passes the target's request for the data to the
        // selection's owner, so without it no request would reach this window.
        XSetSelectionOwner(d_, selection, window_, CurrentTime);
        // The top byte of the second value is the protocol version, 5. Its lowest bit is clear,
        // which says that the offered types, at most three, stand in the message itself.
        send(target, "XdndEnter", {static_cast<long>(window_), 5L << 24,
                                   static_cast<long>(atom(offer_uri_list ? "text/uri-list" : "text/plain")), 0, 0});
        // The pointer's position is packed with x in the upper 16 bits and y in the lower: (10,
        // 10) becomes 655370.
        send(target, "XdndPosition", {static_cast<long>(window_), 0, (10 << 16) | 10, CurrentTime,
                                      static_cast<long>(atom("XdndActionCopy"))});
        wait_for("XdndStatus", [&](const XClientMessageEvent& m) { a.status_accepts = m.data.l[1] & 1; });
        send(target, "XdndDrop", {static_cast<long>(window_), 0, CurrentTime, 0, 0});
        // Besides waiting, this call serves the target's request for the data, which normally
        // arrives between the drop and the finish.
        wait_for("XdndFinished", [&](const XClientMessageEvent& m) {
            a.finished_accepted = m.data.l[1] & 1;
            a.finished_action = m.data.l[2];
        });
        return a;
    }
    Atom atom(const char* name) { return XInternAtom(d_, name, False); }

private:
    void send(Window to, const char* type, std::array<long, 5> data) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = to;
        ev.xclient.message_type = atom(type);
        ev.xclient.format = 32;
        for (int i = 0; i < 5; ++i) ev.xclient.data.l[i] = data[static_cast<size_t>(i)];
        // With an empty event mask the server delivers the event to the client that created the
        // window, here the host's, whatever events that client selected.
        XSendEvent(d_, to, False, NoEventMask, &ev);
        XFlush(d_);
    }
    // Polls, because a blocking read could not keep the time limit. Events other than the wanted
    // message and selection requests are discarded. On a timeout the failure is recorded but the
    // scenario goes on, with the answer's fields left at -1.
    void wait_for(const char* type, const std::function<void(const XClientMessageEvent&)>& seen) {
        const Atom want = atom(type);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(d_)) {
                XEvent ev;
                XNextEvent(d_, &ev);
                // Must be answered inside the wait: the target cannot finish the drop until it has
                // the data, so leaving the request in the queue would stall both sides.
                if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
                if (ev.type == ClientMessage && ev.xclient.message_type == want) {
                    seen(ev.xclient);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "no " << type;
    }
    void answer(const XSelectionRequestEvent& r) {
        // The data is written to the requestor's window before the notification goes out. In the
        // other order the target could look for the property before it is there.
        XChangeProperty(d_, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uris_.data()), static_cast<int>(uris_.size()));
        XEvent ev{};
        ev.xselection.type = SelectionNotify;
        ev.xselection.requestor = r.requestor;
        ev.xselection.selection = r.selection;
        ev.xselection.target = r.target;
        ev.xselection.property = r.property;
        ev.xselection.time = r.time;
        XSendEvent(d_, r.requestor, False, NoEventMask, &ev);
        XFlush(d_);
    }
    Display* d_;
    Window window_;
    std::string uris_;
};

// Runs in the child process on the private display. The record's fields are changed by the
// plug-in's calls on another thread, so the waits read its counters through seen().
void editor_scenario() {
    // Has to come before any other Xlib call in the process, because this thread and the host's
    // editor thread both use Xlib.
    XInitThreads();
    log::Capture cap;
    vt::reset_record();
    auto& rec = vt::record();
    // Set before the editor opens, since the view is asked for its size while the window is being
    // made.
    rec.view_size_zero = 1;
    auto inst = load_instance(vt::synth(), 48000.0);
    ASSERT_TRUE(inst.ok()) << inst.error();
    auto node = Vst3Node::adopt(std::move(inst.value()), false);
    node->open_editor();
    ASSERT_TRUE(vt::eventually([&] { return vt::seen(rec.view_attached) == 1; }));
    // Closed last, after the drag source's window on it, and also when an assertion ends early.
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    Display* d = display.get();
    ASSERT_NE(d, nullptr);
    // Window ids are valid across the whole server, so the test's own connection can inspect and
    // address the window that the host handed to the view.
    const auto w = static_cast<Window>(rec.view_parent);
    // The host syncs with the server after embedding the child: from then on the window is as
    // the host made it.
    EXPECT_TRUE(vt::eventually([&] { return cap.contains("Applied coordinate fixes to child"); }));
    EXPECT_EQ(property_text(d, w, "_NET_WM_NAME"), "Plix \u2013 PlixTest Synth");
    // The XDND version the window announces, the same one the drag source sends when it enters.
    EXPECT_EQ(property_long(d, w, "XdndAware"), 5);
    const auto first = geometry(d, w);
    EXPECT_EQ(first.width, 800) << "a zero size from the view gives the default window";
    EXPECT_EQ(first.height, 600);
    EXPECT_EQ(first.map_state, IsViewable);
    EXPECT_TRUE(cap.contains("[VST3-GUI]   Found child window: 0x" + fmt::format("{:x}", rec.view_child)));
    EXPECT_TRUE(vt::eventually([&] { return vt::seen(rec.timer_calls) > 0 && vt::seen(rec.fd_calls) > 0; }))
        << "the timer fires and the descriptor it made readable reaches onFDIsSet";

    // The drag-and-drop source: a MIDI file from a folder, then a file of another host.
    TempFolder t;
    const auto song = t.write("My Song.MID", midi_bytes());
    drain_dropped();
    DragSource source(d);
    auto ok = source.drop(w, "file://" + t.dir.string() + "/My%20Song.MID\r\n");
    EXPECT_EQ(ok.status_accepts, 1);
    EXPECT_EQ(ok.finished_accepted, 1);
    EXPECT_EQ(ok.finished_action, static_cast<long>(source.atom("XdndActionCopy")));
    auto notes = take_dropped_notes();
    ASSERT_TRUE(notes.has_value());
    EXPECT_EQ(notes->size(), 2u);
    // The drop itself is finished as accepted, since the list of URIs was delivered; the refusal
    // only shows in that no notes arrive.
    auto remote = source.drop(w, "file://otherhost" + song.string() + "\r\n");
    EXPECT_EQ(remote.finished_accepted, 1);
    EXPECT_FALSE(take_dropped_notes().has_value()) << "another host's file is never read";
    auto plain = source.drop(w, "x", false);
    EXPECT_EQ(plain.status_accepts, 0);
    EXPECT_EQ(plain.finished_accepted, 0);

    // The window manager's close hides the window and drops the view; Open makes a new one.
    XEvent ev{};
    // The display runs without a window manager, so the test sends the close request that one
    // would send.
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
    // The window is only hidden: its geometry can still be read after the close, and the same id
    // is expected to show again when the editor reopens.
    ASSERT_TRUE(
        vt::eventually([&] { return vt::seen(rec.view_removed) == 1 && geometry(d, w).map_state == IsUnmapped; }));
    EXPECT_TRUE(vt::eventually([&] { return vt::seen(rec.view_freed) == 1; }));
    // Changed only after the first view is freed, so that just the second view sees the new
    // settings.
    rec.view_size_zero = 0;
    rec.view_resize_w = 400;
    rec.view_resize_h = 300;
    node->open_editor();
    ASSERT_TRUE(vt::eventually([&] { return vt::seen(rec.view_attached) == 2; }));
    EXPECT_TRUE(vt::eventually([&] {
        const auto g = geometry(d, w);
        return g.map_state == IsViewable && g.width == 400 && g.height == 300;
    })) << "the view's resizeView is applied to the window";
    // frame_resize_ok is a plain field, but the plug-in writes it before it raises this counter.
    // Waiting for the counter first is what makes the read on the next line valid.
    ASSERT_TRUE(vt::eventually([&] { return vt::seen(rec.frame_resizes) == 1; })) << "the view's resizeView returned";
    EXPECT_TRUE(rec.frame_resize_ok);

    node.reset();
    // Read without waiting: destroying the node with its editor still open must have removed the
    // view by the time the reset returns.
    EXPECT_EQ(rec.view_removed, 2);
    EXPECT_EQ(rec.calls_after_exit, 0);
}

}  // namespace

// Plays two parts, told apart by an environment variable. The normal run starts this same program
// again on a private display with the variable set; the child runs the scenario, and the parent
// judges its exit code and output.
TEST(Vst3GuiEditor, AnEditorShowsInItsWindowTakesDropsClosesAndOpensAgain) {
    if (std::getenv("PLIX_VST3_EDITOR_CHILD")) {
        editor_scenario();
        return;
    }
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb missing";
    const fs::path log_file = fs::temp_directory_path() / ("plix-vst3-editor-" + std::to_string(getpid()) + ".txt");
    // The running program's own path, independent of the current folder and of how the program was
    // started.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // Dropping WAYLAND_DISPLAY leaves X as the display to use. A hanging child is ended after 120
    // seconds and killed 5 seconds later if it ignores that.
    const std::string cmd = "env -u WAYLAND_DISPLAY PLIX_VST3_EDITOR_CHILD=1 timeout -k 5 120 '" +
                            std::string(PLIX_TOOLS_DIR) + "/run-in-xvfb.sh' --no-wm -- '" + self +
                            "' --gtest_filter=Vst3GuiEditor.* >'" + log_file.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(log_file);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    fs::remove(log_file);
    // A display server that cannot start says nothing about the editor, so this counts as skipped
    // and not failed.
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
    // Exit code 0 is not enough: a filter that matches no test and a skipped test both give it
    // too.
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}
