// "shared-gui" without an X display: jobs, callbacks and loading go on; only editors fail. And a
// GUI thread that never answers the teardown.
#include "base/log.hpp"
#include "clap_fixture.hpp"
#include "plugin_hosting/clap_node.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace plix;
using namespace plix::plugin_hosting;
namespace ct = clap_test;
namespace fs = std::filesystem;

// Runs two cases against the process's one GUI thread, which takes requests from a queue. The
// first case starts this same test binary again as a child without display variables, judges it by
// exit code and output, and the body after the branch runs in that child. The second case keeps
// the GUI thread busy with a job of its own, destroys a node meanwhile, then releases the thread
// and waits for the plugin's destruction.
TEST(SharedGui, WithoutADisplayPluginsStillLoadAndPlayAndOnlyEditorsFail) {
    // The thread opens its display once, when it starts, and an earlier test of this program may
    // have started it on the display the program was given: the case runs in a process of its
    // own that never had one.
    if (!std::getenv("PLIX_SHARED_GUI_NO_DISPLAY_CHILD")) {
        const fs::path log_file =
            fs::temp_directory_path() / ("plix-shared-gui-" + std::to_string(getpid()) + ".txt");
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        // The variable set here makes the child skip this branch instead of starting another
        // child. A child that hangs is terminated after 120 seconds and killed 5 seconds later, so
        // the parent sees a non-zero result.
        const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY PLIX_SHARED_GUI_NO_DISPLAY_CHILD=1 timeout -k 5 120 '" +
                                self + "' --gtest_filter=SharedGui.WithoutADisplay* >'" + log_file.string() + "' 2>&1";
        const int rc = std::system(cmd.c_str());
        std::ifstream in(log_file);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        fs::remove(log_file);
        ASSERT_EQ(rc, 0) << text;
        // A filter that matches no test also exits with 0, so the output must show that one test
        // ran.
        EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
        return;
    }
    // Capturing begins before the first GUI job, so that a display failure logged when that job
    // starts the thread is counted below.
    log::Capture cap;
    bool ran = false;
    EXPECT_TRUE(run_on_gui_thread([&] { ran = true; }, std::chrono::seconds(5)));
    EXPECT_TRUE(ran);
    auto node = instantiate_in_process(ct::plugin_path("plix.test.synth"), 48000.0);
    ASSERT_TRUE(node.ok()) << node.error();
    std::vector<float> buffer(2 * 256);
    const core::BlockEvent on{69, 127, 0, 0, 0};
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = std::span(&on, 1);
    node.value()->process(a);
    EXPECT_GT(ct::rms(buffer, 0), 0.1);
    node.value()->open_editor();
    const std::string asked = "[CLAP-NODE] open_editor() trait method called for '" + ct::plugin_path("plix.test.synth") + "'";
    int asked_lines = 0;
    for (const auto& l : cap.lines()) asked_lines += l.message == asked;
    EXPECT_EQ(asked_lines, 1) << "the editor request is logged once, on the caller's thread";
    // The attach fails on the GUI thread after the request was handed over, so the log is polled.
    ASSERT_TRUE(ct::eventually([&] {
        for (const auto& l : cap.lines())
            if (l.message.find("attach failed: no X display") != std::string::npos) return true;
        return false;
    }));
    int display_lines = 0;
    for (const auto& l : cap.lines()) display_lines += l.message == "[SharedGUI] Failed to open X display";
    EXPECT_LE(display_lines, 1) << "one line when the thread starts, none per request";
}

TEST(SharedGui, ATeardownThatIsNeverAnsweredHandsThePluginToTheGuiThread) {
    unsetenv("DISPLAY");
    auto& rec = ct::record();
    auto node = instantiate_in_process(ct::plugin_path("plix.test.synth"), 48000.0);
    ASSERT_TRUE(node.ok()) << node.error();
    // The job holds this flag by reference and reads it on the GUI thread, so it is atomic and
    // must outlive the job.
    std::atomic<bool> release{false};
    auto sender = shared_gui_sender();
    // try_send gives back a refusal, so false means the job was queued. Until release is set,
    // requests queued behind it wait.
    ASSERT_FALSE(sender.try_send(ClapGuiRequest{GuiRun{[&] {
                                                           while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                                       },
                                                       {}}}));
    log::Capture cap;
    // The record is shared by the process's tests, so destruction is measured from this count:
    // from 3, say, it must reach exactly 4.
    const int destroys = rec.destroy_calls;
    const auto start = std::chrono::steady_clock::now();
    // Blocks this thread until the wait for the GUI thread's answer runs out.
    node.value().reset();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    bool timed_out = false;
    for (const auto& l : cap.lines()) timed_out |= l.message == "[DROP]   \u2717 GUI unregister timed out";
    EXPECT_TRUE(timed_out);
    EXPECT_EQ(rec.destroy_calls, destroys) << "not destroyed while the GUI thread may call it";
    release = true;
    ASSERT_TRUE(ct::eventually([&] { return ct::seen(rec.destroy_calls) == destroys + 1; }));
    EXPECT_EQ(rec.calls_after_destroy, 0);
    EXPECT_EQ(entry_refcount(ct::library), 0u);
}
