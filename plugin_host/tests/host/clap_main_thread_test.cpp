// The host's main thread as its CLAP plug-in's main thread: the editor sequence with its lines
// and answers (a window without a display: its X11 id is made up, and the test plug-in's own
// display connection fails, so its set_parent refuses), the deferred show, and the callbacks and
// timers served by whichever thread runs the idle step.
#include "main/clap_main_thread.hpp"
#include "main/hosted_plugin.hpp"

#include "../../../engine/tests/test_plugins/plix_test_record.h"
#include "plugin_hosting/clap_host.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace plix::plugin_host {
namespace {

using namespace std::chrono_literals;
namespace ph = plugin_hosting;

plix_test_record& record() {
    void* lib = dlopen(PLIX_TEST_CLAP_PATH, RTLD_NOW | RTLD_NODELETE);
    EXPECT_NE(lib, nullptr) << dlerror();
    auto get = reinterpret_cast<plix_test_record* (*)()>(dlsym(lib, "plix_test_record_get"));
    return *get();
}

template <class T>
T read(const T& field) {
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}

struct StubWindow final : EditorWindow {
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    bool x11 = true;
    void set_inner_size(uint32_t w, uint32_t h) override { sizes.emplace_back(w, h); }
    Result<unsigned long> x11_window() override {
        if (!x11) return fail("Unsupported window handle type (Not X11)");
        return 0x4a00007ul;
    }
};

// The editor lines of one captured run, in order.
std::string clap_lines(const std::string& err) {
    std::string out;
    for (std::size_t at = 0, next; at < err.size(); at = next + 1) {
        next = err.find('\n', at);
        if (next == std::string::npos) next = err.size();
        const std::string line = err.substr(at, next - at);
        if (line.rfind("[CLAP] Plugin", 0) == 0 || line.rfind("[CLAP] gui.", 0) == 0 ||
            line.rfind("[CLAP] deferred", 0) == 0)
            out += line + "\n";
    }
    return out;
}

class ClapMainThread : public testing::Test {
protected:
    void SetUp() override {
        // The test plug-in's editor opens its own display connection: none here.
        unsetenv("DISPLAY");
        ph::use_plugin_host_callbacks(true);
        record().show_failures = 0;
    }
    void TearDown() override {
        plugin_.reset();
        record().show_failures = 0;
        ph::use_plugin_host_callbacks(false);
    }
    HostedPlugin& load(const char* id) {
        FormatLoaders loaders;
        auto loaded = loaders.load_clap(std::string(PLIX_TEST_CLAP_PATH) + "::" + id, 48000.0);
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        plugin_ = std::move(loaded).value();
        return *plugin_;
    }
    std::unique_ptr<HostedPlugin> plugin_;
};

TEST_F(ClapMainThread, TheEditorSequenceTellsEachStepAndRetriesARefusedShow) {
    const struct {
        const char* what;
        int refusals;
        std::string lines;
        bool deferred;
    } cases[] = {
        {"shows at once", 0,
         "[CLAP] Plugin get_size returned false or zero, using default window size\n"
         "[CLAP] gui.set_parent failed (might be floating?)\n[CLAP] gui.show called successfully\n",
         false},
        {"shows at the third call", 2,
         "[CLAP] Plugin get_size returned false or zero, using default window size\n"
         "[CLAP] gui.set_parent failed (might be floating?)\n"
         "[CLAP] gui.show returned false (attempt 1), retrying in 50 ms\u2026\n"
         "[CLAP] gui.show returned false (attempt 2), retrying in 50 ms\u2026\n"
         "[CLAP] gui.show called successfully\n",
         false},
        {"still refuses after four calls", 5,
         "[CLAP] Plugin get_size returned false or zero, using default window size\n"
         "[CLAP] gui.set_parent failed (might be floating?)\n"
         "[CLAP] gui.show returned false (attempt 1), retrying in 50 ms\u2026\n"
         "[CLAP] gui.show returned false (attempt 2), retrying in 50 ms\u2026\n"
         "[CLAP] gui.show returned false (attempt 3), retrying in 50 ms\u2026\n"
         "[CLAP] gui.show still false \u2014 will keep retrying on timer ticks\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& plugin = load("plix.test.editor");
        record().show_failures = c.refusals;
        const int shows = read(record().gui_show_calls);
        StubWindow window;
        testing::internal::CaptureStderr();
        const Status opened = plugin.attach_editor(window);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(opened.ok()) << opened.error();
        EXPECT_EQ(clap_lines(err), c.lines);
        EXPECT_EQ(read(record().gui_parent), 0x4a00007ul) << "the window's own id as the parent";
        EXPECT_TRUE(window.sizes.empty()) << "no size reported: the window keeps its own";
        EXPECT_EQ(read(record().gui_show_calls) - shows, std::min(c.refusals + 1, 4));
        EXPECT_EQ(clap_show_retry_pending(), c.deferred);
        if (c.deferred) {
            // One refusal left: the first idle step asks again in vain, the second shows it.
            testing::internal::CaptureStderr();
            plugin.idle_step();
            EXPECT_TRUE(clap_show_retry_pending());
            plugin.idle_step();
            EXPECT_EQ(clap_lines(testing::internal::GetCapturedStderr()), "[CLAP] deferred gui.show succeeded\n");
            EXPECT_FALSE(clap_show_retry_pending());
        }
        plugin_.reset();
    }
}

// A size the editor reports sizes the window and is given back to the editor; a zero side keeps
// the window's own size.
TEST_F(ClapMainThread, AReportedEditorSizeSizesTheWindow) {
    const struct {
        uint32_t width, height;
        std::string line;
        bool sized;
    } cases[] = {
        {640, 480, "[CLAP] Plugin reports GUI size: 640x480\n", true},
        {0, 300, "[CLAP] Plugin get_size returned false or zero, using default window size\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto& plugin = load("plix.test.editor");
        record().gui_size_width = c.width;
        record().gui_size_height = c.height;
        const int set_sizes = read(record().gui_set_size_calls);
        StubWindow window;
        testing::internal::CaptureStderr();
        const Status opened = plugin.attach_editor(window);
        const std::string err = testing::internal::GetCapturedStderr();
        record().gui_size_width = record().gui_size_height = 0;
        ASSERT_TRUE(opened.ok()) << opened.error();
        EXPECT_EQ(clap_lines(err).substr(0, c.line.size()), c.line);
        using Sizes = std::vector<std::pair<uint32_t, uint32_t>>;
        EXPECT_EQ(window.sizes, (c.sized ? Sizes{{c.width, c.height}} : Sizes{}));
        EXPECT_EQ(read(record().gui_set_size_calls) - set_sizes, c.sized ? 1 : 0);
        plugin_.reset();
    }
}

TEST_F(ClapMainThread, EditorErrorsEndTheSequenceWithTheirTexts) {
    StubWindow window;
    window.x11 = false;
    auto& editor = load("plix.test.editor");
    EXPECT_EQ(editor.attach_editor(window).error(), "Unsupported window handle type (Not X11)");
    auto& synth = load("plix.test.synth");
    StubWindow plain;
    EXPECT_EQ(synth.attach_editor(plain).error(), "Plugin does not support GUI extension");
}

// The editor asks for a callback and a 10 ms timer when it is made: both are served by the thread
// that runs the idle step, and by no other.
TEST_F(ClapMainThread, CallbacksAndTimersRunOnTheThreadOfTheIdleStep) {
    auto& plugin = load("plix.test.editor");
    const int calls = read(record().timer_calls);
    const int callbacks = read(record().on_main_thread_calls);
    std::thread main_thread([&] {
        StubWindow window;
        ASSERT_TRUE(plugin.attach_editor(window).ok());
        EXPECT_EQ(read(record().on_main_thread_calls), callbacks + 1) << "the request made at create, served once";
        EXPECT_EQ(read(record().main_thread_call_thread), static_cast<unsigned long>(pthread_self()));
        // Idle steps until the timer has fired three times (a generous bound: a loaded machine).
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (read(record().timer_calls) < calls + 3 && std::chrono::steady_clock::now() < end) {
            plugin.idle_step();
            if (read(record().timer_calls) > calls) {
                ASSERT_EQ(read(record().timer_thread), static_cast<unsigned long>(pthread_self()));
            }
            std::this_thread::sleep_for(2ms);
        }
    });
    main_thread.join();
    EXPECT_GE(read(record().timer_calls), calls + 3);
}

// The thread that loads the plug-in (the host's main thread) initialises, creates and activates
// it and reads its parameter ranges; the thread that asks for its state, parameters and note names
// (the command reader) is the one that calls the plug-in for them.
TEST_F(ClapMainThread, LoadsOnTheLoadingThreadAndAnswersOnTheAskingThread) {
    unsigned long loader = 0;
    std::string err;
    std::thread main_thread([&] {
        loader = static_cast<unsigned long>(pthread_self());
        testing::internal::CaptureStderr();
        load("plix.test.synth");
        err = testing::internal::GetCapturedStderr();
    });
    main_thread.join();
    ASSERT_TRUE(plugin_);
    EXPECT_EQ(read(record().entry_init_thread), loader);
    EXPECT_EQ(read(record().plugin_init_thread), loader);
    EXPECT_EQ(read(record().activate_thread), loader);
    EXPECT_EQ(read(record().param_info_thread), loader);
    const auto ranges = err.find("[CLAP] Pre-fetched 2 param ranges\n");
    ASSERT_NE(ranges, std::string::npos) << err;
    EXPECT_LT(ranges, err.find("[CLAP] Audio ports: in=[2] out=[2]\n")) << "the ranges are read before the ports";

    const struct {
        const char* call;
        unsigned long plix_test_record::*thread;
        void (*ask)(HostedPlugin&);
    } cases[] = {
        {"parameters", &plix_test_record::param_info_thread,
         [](HostedPlugin& p) { EXPECT_EQ(p.parameters().size(), 2u); }},
        {"note names", &plix_test_record::note_name_thread,
         [](HostedPlugin& p) { EXPECT_EQ(p.note_names().names.size(), 2u); }},
        {"state save", &plix_test_record::state_save_thread,
         [](HostedPlugin& p) { EXPECT_TRUE(p.get_state().ok()); }},
        {"state load", &plix_test_record::state_load_thread,
         [](HostedPlugin& p) { EXPECT_TRUE(p.set_state(std::vector<uint8_t>(16, 0)).ok()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        unsigned long reader = 0;
        std::thread command_reader([&] {
            reader = static_cast<unsigned long>(pthread_self());
            c.ask(*plugin_);
        });
        command_reader.join();
        EXPECT_EQ(read(record().*c.thread), reader);
    }
}

}  // namespace
}  // namespace plix::plugin_host
