// CLAP editors on a private X display: the window "shared-gui" makes, the plug-in's child in it,
// show retries, the window manager's close request and opening again. The test runs itself
// under tools/run-in-xvfb.sh.
#include "base/log.hpp"
#include "clap_fixture.hpp"
#include "plugin_hosting/abi/clap_ext.hpp"
#include "plugin_hosting/clap_node.hpp"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace plix;
using namespace plix::plugin_hosting;
namespace ct = clap_test;
namespace fs = std::filesystem;

namespace {

// Gathers what the shell command writes to standard output; its exit status is dropped. A pipe
// that can't be opened gives an empty string.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// XGetWindowAttributes asks the server on each call, so polling this function sees the window's
// present state, whichever connection changed it.
int map_state(Display* d, Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    return a.map_state;
}

size_t count_lines(const log::Capture& cap, const std::string& text) {
    size_t n = 0;
    for (const auto& l : cap.lines()) n += l.message.find(text) != std::string::npos;
    return n;
}

void editor_scenario() {
    // As the workstation does at start: the resize request comes from another thread.
    XInitThreads();
    auto& rec = ct::record();
    log::Capture cap;
    auto loaded = instantiate_in_process(ct::plugin_path("plix.test.editor"), 48000.0);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    auto node = std::move(loaded.value());
    // The plug-in refuses its first three shows, so the fourth succeeds: four gui.show calls in
    // all, and one numbered log line for each refusal.
    rec.show_failures = 3;
    node->open_editor();
    ASSERT_TRUE(ct::eventually([&] { return count_lines(cap, "\u2713 attached 800x600") == 1; }));
    EXPECT_EQ(rec.gui_show_calls, 4);
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_EQ(count_lines(cap, "gui.show returned false (attempt " + std::to_string(attempt) + ")"), 1u);
    EXPECT_EQ(rec.gui_set_size_calls, 0) << "no preferred size: no set_size";

    const std::string tree = run("xwininfo -root -tree");
    // xwininfo prints window names in quotes, so the quotes belong to the search. The later
    // searches start at this title, because the window's size and its children follow its name in
    // the tree.
    const auto title = tree.find("\"Plix \u2013 plix.test.editor\"");
    ASSERT_NE(title, std::string::npos) << tree;
    EXPECT_NE(tree.find("800x600", title), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"plix test editor\"", title), std::string::npos) << "the plug-in's child is inside\n" << tree;

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Window ids hold for the whole X server, so the test's own connection can watch the window
    // that the plug-in was given as its parent.
    const Window w = rec.gui_parent;
    EXPECT_EQ(map_state(d, w), IsViewable);
    EXPECT_TRUE(
        ct::eventually([&] { return ct::seen(rec.timer_calls) > 0 && ct::seen(rec.on_main_thread_calls) > 0; }))
        << "timers and requested callbacks run on the GUI thread";

    // The plug-in's own requests: a resize of its window, and a GUI it reports destroyed, which
    // is made again in the same window.
    const auto* host = reinterpret_cast<const clap::clap_host*>(static_cast<ClapNode&>(*node).host_key());
    const auto* host_gui = static_cast<const clap::clap_host_gui*>(host->get_extension(host, "clap.gui"));
    // The request is made through the host's extension, as a plug-in would make it. The new size
    // is polled, since the return value alone doesn't show that the window has changed.
    ASSERT_TRUE(host_gui->request_resize(host, 400, 300));
    ASSERT_TRUE(ct::eventually([&] {
        XWindowAttributes a{};
        XGetWindowAttributes(d, w, &a);
        return a.width == 400 && a.height == 300;
    }));
    // Only a report with true asks for a new GUI: after both calls the totals are one destroy and
    // two creates, so the first report adds none.
    host_gui->closed(host, false);
    host_gui->closed(host, true);
    ASSERT_TRUE(
        ct::eventually([&] { return ct::seen(rec.gui_destroy_calls) == 1 && ct::seen(rec.gui_create_calls) == 2; }));
    EXPECT_TRUE(ct::eventually([&] { return count_lines(cap, "\u2713 re-attached") == 1; }));

    // No window manager runs here (--no-wm), so the test sends the close request itself. With an
    // empty event mask, the server delivers it to the client that created the window.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    // XSendEvent only queues the message. The wait below doesn't touch this connection until the
    // destroy count is 2, so without the flush the message would stay in the buffer.
    XFlush(d);
    ASSERT_TRUE(ct::eventually([&] { return ct::seen(rec.gui_destroy_calls) == 2 && map_state(d, w) == IsUnmapped; }));

    node->open_editor();
    ASSERT_TRUE(ct::eventually([&] { return ct::seen(rec.gui_create_calls) == 3 && map_state(d, w) == IsViewable; }))
        << "the same window comes back with a new editor";
    XCloseDisplay(d);

    // The destroy count is read without a wait: the GUI must be gone by the time the node's
    // destructor returns.
    node.reset();
    EXPECT_EQ(rec.gui_destroy_calls, 3);
    EXPECT_EQ(run("xwininfo -root -tree").find("Plix \u2013 plix.test.editor"), std::string::npos);
    EXPECT_EQ(rec.calls_after_destroy, 0);
}

}  // namespace

TEST(SharedGuiEditor, AnEditorShowsInItsWindowClosesWithTheWindowManagerAndOpensAgain) {
    if (std::getenv("PLIX_CLAP_EDITOR_CHILD")) {
        editor_scenario();
        return;
    }
    if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb or xwininfo missing";
    const fs::path log_file = fs::temp_directory_path() / ("plix-clap-editor-" + std::to_string(getpid()) + ".txt");
    // The link is resolved here because /proc/self inside the shell command would name another
    // process.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string cmd = "env -u WAYLAND_DISPLAY PLIX_CLAP_EDITOR_CHILD=1 timeout -k 5 120 '" +
                            std::string(PLIX_TOOLS_DIR) + "/run-in-xvfb.sh' --no-wm -- '" + self +
                            "' --gtest_filter=SharedGuiEditor.* >'" + log_file.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(log_file);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    fs::remove(log_file);
    // A display that can't start skips the test; any other non-zero status fails it with the
    // child's whole output.
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
    // Exit status 0 isn't enough, as a run that skips its test or matches none also ends with 0.
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}
