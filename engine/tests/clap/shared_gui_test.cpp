// "shared-gui" without an X display: jobs, callbacks and loading go on; only editors fail. And a
// GUI thread that never answers the teardown.
#include "base/log.hpp"
#include "clap_fixture.hpp"
#include "plugin_hosting/clap_node.hpp"

#include <cstdlib>

using namespace plix;
using namespace plix::plugin_hosting;
namespace ct = clap_test;

TEST(SharedGui, WithoutADisplayPluginsStillLoadAndPlayAndOnlyEditorsFail) {
    unsetenv("DISPLAY");
    log::Capture cap;
    bool ran = false;
    EXPECT_TRUE(run_on_gui_thread([&] { ran = true; }, std::chrono::seconds(5)));
    EXPECT_TRUE(ran);
    auto node = instantiate_in_process(ct::spec("plix.test.synth"), 48000.0);
    ASSERT_TRUE(node.ok()) << node.error();
    std::vector<float> buffer(2 * 256);
    const core::BlockEvent on{69, 127, 0, 0, 0};
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = std::span(&on, 1);
    node.value()->process(a);
    EXPECT_GT(ct::rms(buffer, 0), 0.1);
    node.value()->open_editor();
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
    auto node = instantiate_in_process(ct::spec("plix.test.synth"), 48000.0);
    ASSERT_TRUE(node.ok()) << node.error();
    std::atomic<bool> release{false};
    auto sender = shared_gui_sender();
    ASSERT_FALSE(sender.try_send(ClapGuiRequest{GuiRun{[&] {
                                                           while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                                       },
                                                       {}}}));
    log::Capture cap;
    const int destroys = rec.destroy_calls;
    const auto start = std::chrono::steady_clock::now();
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
