// LV2 UIs on a private X display: the window "lv2-gui" makes for each, the UI's control writes
// reaching the plug-in, resize requests, the window manager's close and showing again. The test
// runs itself under tools/run-in-xvfb.sh.
#include "base/log.hpp"
#include "lv2_fixture.hpp"
#include "plugin_hosting/lv2_gui.hpp"
#include "plugin_hosting/lv2_node.hpp"

#include <X11/Xlib.h>

#include <cstdlib>
#include <fstream>

using namespace plix;
using namespace plix::plugin_hosting;
namespace fs = std::filesystem;

namespace {

// Window 0 stands for "not found", as no X window has that id. A missing window also reads as
// IsUnmapped, just like a hidden one.
struct Geometry {
    Window window = 0;
    int width = 0, height = 0;
    int map_state = IsUnmapped;
};

// The top-level window titled `title` (as stored, UTF-8 bytes), with its size and map state.
Geometry find_window(Display* d, const std::string& title) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Geometry g;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return g;
    // Looks only at the root's direct children. A window manager that reparents windows would put
    // the titled one a level deeper, so run_child starts the server with --no-wm. If several
    // windows share the title, the last one, highest in the stacking order, wins.
    for (unsigned i = 0; i < n; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (title == name) {
                XWindowAttributes a{};
                XGetWindowAttributes(d, children[i], &a);
                g = {children[i], a.width, a.height, a.map_state};
            }
            // The name belongs to the caller once fetched, so it is freed whether or not it
            // matched.
            XFree(name);
        }
    }
    if (children) XFree(children);
    return g;
}

// The lowest child in the stacking order; for a host window that is the widget the UI put into it.
// Without a child the geometry stays zero.
Geometry first_child(Display* d, Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Geometry g;
    if (XQueryTree(d, w, &root, &parent, &children, &n) && n > 0) {
        XWindowAttributes a{};
        XGetWindowAttributes(d, children[0], &a);
        g = {children[0], a.width, a.height, a.map_state};
    }
    if (children) XFree(children);
    return g;
}

// Sends the message a window manager sends when its close button is pressed, as none runs here. It
// only asks: the window's owner decides whether to hide or destroy it. With an empty event mask
// the event goes to the client that created the window, and format 32 means the data is read as
// longs.
void close_by_window_manager(Display* d, Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
}

// Counts lines rather than looking for one, so a message logged twice fails a check for exactly
// one.
size_t count_lines(const log::Capture& cap, const std::string& text) {
    size_t n = 0;
    for (const auto& l : cap.lines()) n += l.message.find(text) != std::string::npos;
    return n;
}

void ui_scenario() {
    // Has to come before any other Xlib call, because this thread and the UI's thread use Xlib at
    // the same time.
    XInitThreads();
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    log::Capture cap;
    // The record counts over the whole process, so its numbers add up through the scenario: the
    // node's UI is instance 1, the "slashes" one 2 and the second node's 3. The cleanups follow in
    // the order slashes, second node, first node.
    auto& rec = lv2_test::record();
    auto loaded = lv2::instantiate_node(lv2_test::test_bundle, 48000.0);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    auto node = std::move(loaded.value());
    ASSERT_TRUE(node->has_editor());
    const std::string title = "Plix \u2013 Plix LV2 Test Plugin With A Long Name";
    node->open_editor();
    Geometry g;
    // Waits for title, mapping and size together, since another thread makes the window and it can
    // be caught half set up.
    ASSERT_TRUE(lv2_test::eventually([&] {
        g = find_window(d, title);
        return g.window && g.map_state == IsViewable && g.width == 320 && g.height == 240;
    })) << g.width << "x" << g.height;
    EXPECT_TRUE(lv2_test::eventually([&] {
        return count_lines(cap, "[lv2-gui] opened 'Plix LV2 Test Plugin With A Long Name' (" PLIX_LV2_UI_URI ")") == 1;
    }));
    // A UI bundle path given with three trailing slashes reaches the UI with one.
    {
        const auto& inst = node->instance();
        Lv2UiOpenRequest req;
        req.ui_uri = inst.ui->ui_uri;
        req.ui_library_path = inst.ui->library_path;
        std::string dir = inst.ui->bundle_path;
        while (!dir.empty() && dir.back() == '/') dir.pop_back();
        req.ui_bundle_path = dir + "///";
        req.plugin_uri = inst.plugin_uri;
        req.plugin_name = "slashes";
        // One ring for each direction. The request takes the UI's two ends; the others stay in
        // this scope, so they outlive the UI, which is closed before the block ends.
        auto [to_plugin, from_ui] = rt::spsc_ring<Lv2ControlEntry>(lv2_ui_ring_entries);
        auto [to_ui, from_plugin] = rt::spsc_ring<Lv2ControlEntry>(lv2_ui_ring_entries);
        req.to_plugin = std::move(to_plugin);
        req.from_plugin = std::move(from_plugin);
        // close_ui finds the UI by this number, so the same one is passed there and the node's own
        // UI stays open.
        req.instance_id = ~uint64_t{0};
        req.plugin_handle = inst.handle;
        ASSERT_TRUE(lv2::open_ui(std::move(req)));
        ASSERT_TRUE(lv2_test::eventually([&] { return lv2_test::shared(rec.ui_instances) == 2; }));
        EXPECT_EQ(std::string(rec.ui_bundle_path), dir + "/");
        lv2::close_ui(~uint64_t{0}, std::chrono::seconds(3));
        // Read without waiting: close_ui returns only after the UI's cleanup, or when its three
        // seconds are over.
        EXPECT_EQ(lv2_test::shared(rec.ui_cleanups), 1);
        EXPECT_EQ(find_window(d, "Plix \u2013 slashes").window, 0u);
        // A close for an instance without a UI only answers.
        lv2::close_ui(12345678, std::chrono::seconds(3));
    }

    // The gain the UI wrote at its start reaches the control port before the next run.
    std::vector<float> buffer(2 * 64, 1.0f);
    nodes::ProcessArgs args;
    args.buffer = buffer;
    // The node's first block. The UI's write has waited in its ring since the window opened, and
    // with an input of 1.0 the output is the gain itself, 0.25.
    node->process(args);
    EXPECT_FLOAT_EQ(node->get_param(PLIX_LV2_GAIN), 0.25f);
    EXPECT_FLOAT_EQ(buffer[0], 0.25f);
    const int events_before = lv2_test::shared(rec.ui_port_events);
    EXPECT_GE(events_before, 7);  // the initial values: five inputs and two outputs
    // Outputs that change reach the UI; the latency output changed from 0 to 64.
    EXPECT_TRUE(lv2_test::eventually([&] { return lv2_test::shared(rec.ui_port_events) > events_before; }));

    // The height is stored before the width, both with release order, so a UI that sees the new
    // width also sees the height that belongs to it.
    __atomic_store_n(&rec.ui_resize_height, 480, __ATOMIC_RELEASE);
    __atomic_store_n(&rec.ui_resize_width, 640, __ATOMIC_RELEASE);
    ASSERT_TRUE(lv2_test::eventually([&] {
        g = find_window(d, title);
        return g.width == 640 && g.height == 480;
    })) << g.width << "x" << g.height;

    close_by_window_manager(d, g.window);
    // A destroyed window would pass here too; the unchanged instance count after the second
    // open_editor is what shows it was only hidden.
    ASSERT_TRUE(lv2_test::eventually([&] { return find_window(d, title).map_state == IsUnmapped; }));
    const int events_hidden = lv2_test::shared(rec.ui_port_events);
    node->open_editor();
    ASSERT_TRUE(lv2_test::eventually([&] { return find_window(d, title).map_state == IsViewable; }));
    EXPECT_EQ(lv2_test::shared(rec.ui_instances), 2) << "shown again without a new instance";
    EXPECT_TRUE(lv2_test::eventually([&] { return count_lines(cap, "[lv2-gui] re-shown '") == 1; }));
    EXPECT_GE(lv2_test::shared(rec.ui_port_events), events_hidden + 7) << "the initial values come again";

    // A widget one pixel wide leaves its window at 900 x 600.
    rec.ui_widget_width = 1;
    auto second = lv2::instantiate_node(lv2_test::test_bundle, 48000.0);
    ASSERT_TRUE(second.ok());
    second.value()->open_editor();
    ASSERT_TRUE(lv2_test::eventually([&] { return lv2_test::shared(rec.ui_instances) == 3; }));
    // The second window has the same title as the first, so it is looked for by its size. The
    // first one stays at 640 x 480, leaving exactly one that can match.
    ASSERT_TRUE(lv2_test::eventually([&] {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        int found = 0;
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            XGetWindowAttributes(d, children[i], &a);
            found += a.width == 900 && a.height == 600 && a.map_state == IsViewable;
        }
        if (children) XFree(children);
        return found == 1;
    }));
    // Destroying a node closes its UI before it returns, so the cleanups are read at once: one
    // from "slashes" and this one.
    second.value().reset();
    EXPECT_EQ(lv2_test::shared(rec.ui_cleanups), 2);

    node.reset();
    EXPECT_EQ(lv2_test::shared(rec.ui_cleanups), 3);
    EXPECT_EQ(find_window(d, title).window, 0u);

    // A UI of a packaged collection takes its widget's size.
    const std::string lsp = lv2_test::packaged("lsp-plugins.lv2");
    if (!lsp.empty()) {
        // The part after "::" picks one plug-in by its URI from a bundle that holds many.
        auto packaged = lv2::instantiate_node(lsp + "::http://lsp-plug.in/plugins/lv2/comp_delay_mono", 48000.0);
        ASSERT_TRUE(packaged.ok()) << packaged.error();
        ASSERT_TRUE(packaged.value()->has_editor());
        const std::string name = packaged.value()->instance().plugin_name;
        packaged.value()->open_editor();
        Geometry host, widget;
        EXPECT_TRUE(lv2_test::eventually(
            [&] {
                host = find_window(d, "Plix \u2013 " + name);
                if (!host.window) return false;
                widget = first_child(d, host.window);
                // Sizes under two pixels are not taken over, as the 900 x 600 case shows, so the
                // widget must have a real size before the two are compared.
                return widget.window && widget.width >= 2 && host.width == widget.width && host.height == widget.height;
            },
            std::chrono::seconds(10)))
            << host.width << "x" << host.height << " vs " << widget.width << "x" << widget.height;
    }
    XCloseDisplay(d);
}

std::string run_child(const std::string& filter, const std::string& env) {
    const fs::path log_file = fs::temp_directory_path() / ("plix-lv2-gui-" + std::to_string(getpid()) + ".txt");
    // Resolved here because inside the shell command /proc/self would be another process.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // WAYLAND_DISPLAY is removed so that a toolkit cannot open its window on the desktop's own
    // session. A child that hangs is ended after 120 s, and killed 5 s later if it is still there.
    const std::string cmd = "env -u WAYLAND_DISPLAY " + env + " timeout -k 5 120 '" + std::string(PLIX_TOOLS_DIR) +
                            "/run-in-xvfb.sh' --no-wm -- '" + self + "' --gtest_filter=" + filter + " >'" +
                            log_file.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(log_file);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    fs::remove(log_file);
    // The number is the raw status from std::system, so an exit code of 1 reads as 256. A server
    // that did not start gets no mark, as the caller skips the test then.
    if (rc != 0 && text.find("Xvfb did not start") == std::string::npos) text += "\n(exit " + std::to_string(rc) + ")";
    return text;
}

}  // namespace

TEST(Lv2Gui, AUiShowsInItsWindowWritesControlsResizesClosesAndShowsAgain) {
    // The same test is both parent and child: the parent runs this program again with the variable
    // set, and the child then plays the scenario instead of starting another.
    if (std::getenv("PLIX_LV2_GUI_CHILD")) {
        ui_scenario();
        return;
    }
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb missing";
    const std::string text = run_child("Lv2Gui.AUiShows*", "PLIX_LV2_GUI_CHILD=1");
    if (text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
    // A crash or a leak report at exit comes after the PASSED line, so the exit status is checked
    // as well.
    EXPECT_EQ(text.find("(exit "), std::string::npos) << text;
}

TEST(Lv2Gui, WithoutADisplayEachRequestSaysSoAndTriesAgain) {
    setenv("DISPLAY", ":7391", 1);  // no server there
    log::Capture cap;
    auto loaded = lv2::instantiate_node(lv2_test::test_bundle, 48000.0);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        loaded.value()->open_editor();
        EXPECT_TRUE(lv2_test::eventually([&] { return count_lines(cap, "[lv2-gui] failed to open X display") == attempt; }))
            << "attempt " << attempt;
        // Gives an unasked retry time to show: the final count must still be two, one for each
        // request.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(count_lines(cap, "[lv2-gui] failed to open X display"), 2u);
}

TEST(Lv2Gui, WriteAndResizeCallbacksCheckTheirArguments) {
    // ui_resize packs width and height into its slot, and refuses empty sizes.
    std::atomic<uint64_t> slot{0};
    EXPECT_EQ(lv2::ui_resize(&slot, 0, 480), 1);
    EXPECT_EQ(lv2::ui_resize(&slot, 640, -1), 1);
    EXPECT_EQ(lv2::ui_resize(nullptr, 640, 480), 1);
    // The refused calls return 1 and leave the slot as it was, so a bad size cannot replace a
    // waiting one.
    EXPECT_EQ(slot.load(), 0u);
    EXPECT_EQ(lv2::ui_resize(&slot, 640, 480), 0);
    // Width in the upper 32 bits, height in the lower: 640 and 480 give 0x00000280000001E0. As one
    // atomic word, the pair cannot be read half old and half new.
    EXPECT_EQ(slot.load(), (uint64_t(640) << 32) | 480u);
}
