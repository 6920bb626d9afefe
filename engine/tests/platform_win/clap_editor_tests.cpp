// CLAP editors on "shared-gui", run under Wine with a virtual display: the attach sequence, the
// toggle and resync, timers and main-thread callbacks, show retries, re-attach, request_resize and
// a teardown that the GUI thread answers late.

#include "platform_win/clap_win_gui.hpp"
#include "platform_win/win_log.hpp"
#include "platform_win/win_native.hpp"
#include "win_test_support.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

using namespace plix;
using namespace plix::win32::test;
namespace sg = plix::shared_gui;

namespace {

const std::string clap_file = std::string(PLIX_WIN_PLUGINS) + "/plix_win_test.clap";

// Reads one of the test plug-in's counters by name through its export. GetModuleHandleW neither
// loads the module nor holds it, so an Instance must have loaded it first. A missing export gives
// -1, which fails the comparisons instead of calling through null.
long count(const char* what) {
    using F = long (*)(const char*);
    auto f = reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"plix_win_test.clap"), "plix_clap_count")));
    return f ? f(what) : -1;
}
// Fetches an export of the loaded test plug-in as a function of type F. F has to match the
// export's real signature, and an Instance must have loaded the module; the callers use the result
// straight away.
template <class F>
F control(const char* name) {
    return reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"plix_win_test.clap"), name)));
}

// One in-process instance as a node holds it: the module, the host record at a fixed address, the
// plug-in, made on "shared-gui".
struct Instance {
    // Members are destroyed in reverse order, so the module reference outlives the host record.
    win32::ModuleRef module;
    std::unique_ptr<clap::clap_host> host = std::make_unique<clap::clap_host>(sg::make_host_record());
    const clap::clap_plugin* plugin = nullptr;
    // The address of the host record is the key under which the GUI thread files the window, so
    // the record must not move while the plug-in is registered.
    sg::HostKey key() const { return reinterpret_cast<sg::HostKey>(host.get()); }

    // A failed load is recorded and leaves `plugin` null, so each test asserts on `plugin` before
    // going on.
    Instance() {
        auto m = win32::load_plugin_module(clap_file);
        if (!m.ok()) {
            ADD_FAILURE() << m.error();
            return;
        }
        module = m.value();
        auto entry = win32::module_symbol(module, "clap_entry");
        if (!entry.ok()) {
            ADD_FAILURE() << entry.error();
            return;
        }
        auto* e = static_cast<const clap::clap_plugin_entry*>(entry.value());
        // CLAP wants a plug-in's init and destroy on its main thread, which here is "shared-gui".
        // The call waits for the job, which is why the lambda may capture by reference and
        // `plugin` can be read right after.
        EXPECT_TRUE(sg::run_on_gui_thread([&] {
            e->init(clap_file.c_str());
            auto* f = static_cast<const clap::clap_plugin_factory*>(e->get_factory("clap.plugin-factory"));
            plugin = f->create_plugin(f, host.get(), "org.plix.win-test");
            if (plugin) plugin->init(plugin);
        }));
        // Registering is only a message: the hidden window appears some time later, so tests wait
        // for hwnd().
        if (plugin) sg::request_sender().send(sg::GuiRegister{"org.plix.win-test", key(), plugin});
    }
    ~Instance() {
        // A test that closed the instance itself has already set `plugin` to null, and nothing is
        // torn down twice.
        if (plugin) close(std::chrono::seconds(5));
    }
    // The teardown may outlast `wait`, so the destroy job holds the plug-in pointer by value and
    // needs nothing of this object. `plugin` is cleared first to keep the destructor from closing
    // again.
    void close(std::chrono::milliseconds wait) {
        auto* p = plugin;
        plugin = nullptr;
        sg::unregister_and_tear_down(key(), [p] { p->destroy(p); }, wait);
    }
    HWND hwnd() const {
        // The table belongs to the GUI thread's work, so it is read under its mutex. Null means
        // that no window is filed for this key.
        std::lock_guard lock(sg::tables().windows_mutex);
        auto it = sg::tables().clap_host_windows.find(key());
        return it == sg::tables().clap_host_windows.end() ? nullptr : static_cast<HWND>(it->second);
    }
    // Sends Open and waits until a job posted after it has run.
    void open() {
        sg::request_sender().send(sg::GuiOpen{key()});
        sg::run_on_gui_thread([] {});
    }
    // The area inside the window's frame, which is what an editor's size refers to.
    SIZE client() const {
        RECT r{};
        GetClientRect(hwnd(), &r);
        return {r.right - r.left, r.bottom - r.top};
    }
};

// Counts exact matches, so a test can tell an event that happened once from one that was repeated.
size_t traced(const std::string& e) {
    const auto all = trace_events();
    return static_cast<size_t>(std::count(all.begin(), all.end(), e));
}

}  // namespace

TEST(ClapEditor, AttachesAtTheEditorSizeTogglesResyncsAndRunsTimersAndCallbacks) {
    clear_log();
    clear_trace();
    Instance in;
    ASSERT_NE(in.plugin, nullptr);
    // The counters belong to the module and not to an instance, so they are zeroed before
    // "created" is compared with fixed numbers.
    control<void (*)()>("plix_clap_reset_counts")();
    ASSERT_TRUE(wait_until([&] { return in.hwnd() != nullptr; }));
    EXPECT_FALSE(IsWindowVisible(in.hwnd()));

    in.open();
    EXPECT_TRUE(IsWindowVisible(in.hwnd()));
    EXPECT_EQ(in.client().cx, 640);
    EXPECT_EQ(in.client().cy, 480);
    EXPECT_EQ(traced("set_size 640x480"), 1u);
    EXPECT_TRUE(logged("[SharedGUI]   \u2713 attached 640x480"));
    // The plug-in asked for a main-thread callback in init; its timer runs while it is registered.
    EXPECT_TRUE(wait_until([] { return count("main_thread") >= 1 && count("timer") >= 2; }));

    in.open();
    EXPECT_FALSE(IsWindowVisible(in.hwnd())) << "a second Open hides";
    in.open();
    EXPECT_TRUE(IsWindowVisible(in.hwnd()));
    // SendMessageW returns only after the window procedure has handled the message, so visibility
    // can be checked on the next line without waiting.
    SendMessageW(in.hwnd(), WM_CLOSE, 0, 0);  // the close box: hidden behind the state's back
    EXPECT_FALSE(IsWindowVisible(in.hwnd()));
    in.open();
    EXPECT_TRUE(IsWindowVisible(in.hwnd()));
    EXPECT_TRUE(logged("[SharedGUI] state.visible=true but IsWindowVisible=false"));
    EXPECT_EQ(count("created"), 1) << "shown again without a second attach";

    EXPECT_TRUE(control<bool (*)(uint32_t, uint32_t)>("plix_clap_request_resize")(1000, 700));
    // Checked without a wait: the new client size must be in place when request_resize returns.
    EXPECT_EQ(in.client().cx, 1000);
    EXPECT_EQ(in.client().cy, 700);
    // A host record that was never registered has no window, so the request is refused.
    clap::clap_host stranger = sg::make_host_record();
    EXPECT_FALSE(sg::request_resize(&stranger, 100, 100));

    // The plug-in reports its GUI destroyed: the next tick attaches it again into the same window.
    ASSERT_TRUE(control<bool (*)()>("plix_clap_report_destroyed")());
    // The second attach reports the editor's own 640x480 again, not the 1000x700 requested above.
    EXPECT_TRUE(wait_until([] { return logged("[SharedGUI]   \u2713 re-attached 640x480"); }));
    EXPECT_EQ(count("created"), 2);

    clear_trace();
    // Closed by hand so that the trace holds the teardown alone: the GUI is hidden and destroyed
    // before the plug-in that owns it.
    in.close(std::chrono::seconds(5));
    EXPECT_TRUE(trace_in_order({"gui hidden", "gui destroyed", "plugin destroyed"}));
}

TEST(ClapEditor, RetriesShowThreeTimesThenFailsAndLeavesTheWindowEmpty) {
    // More failures than the host makes attempts, so no call to show succeeds.
    set_env("PLIX_TEST_CLAP_SHOW_FAILS", "100");
    clear_log();
    {
        Instance in;
        ASSERT_NE(in.plugin, nullptr);
        control<void (*)()>("plix_clap_reset_counts")();
        in.open();
        for (int attempt = 1; attempt <= 3; ++attempt)
            EXPECT_TRUE(logged("[SharedGUI]   gui.show returned false (attempt " + std::to_string(attempt) +
                               "), retrying in 50 ms..."));
        // The first try plus three retries.
        EXPECT_EQ(count("show"), 4);
        EXPECT_TRUE(logged("[SharedGUI]   \u2717 attach failed: gui.show failed"));
        // The failed attach leaves the host's window on screen, only without an editor in it.
        EXPECT_TRUE(IsWindowVisible(in.hwnd()));
    }
    set_env("PLIX_TEST_CLAP_SHOW_FAILS", nullptr);
}

TEST(ClapEditor, ALateUnregisterLeavesTheEditorBeforeThePlugInIsDestroyed) {
    Instance in;
    ASSERT_NE(in.plugin, nullptr);
    in.open();
    // The plug-in's hide takes 1500 ms while close waits 100 ms, so the wait ends long before the
    // GUI is gone.
    set_env("PLIX_TEST_CLAP_HIDE_DELAY_MS", "1500");
    clear_trace();
    in.close(std::chrono::milliseconds(100));  // hide() still sleeps on "shared-gui" when the wait ends
    // The destroy job runs only when the GUI thread has finished with the editor, after close has
    // returned. The delay is switched off after this wait, not before.
    EXPECT_TRUE(wait_until([] { return traced("plugin destroyed") == 1; }));
    EXPECT_TRUE(trace_in_order({"gui hidden", "gui destroyed", "plugin destroyed"}))
        << ::testing::PrintToString(trace_events());
    set_env("PLIX_TEST_CLAP_HIDE_DELAY_MS", nullptr);

    // An Unregister of a key never registered is answered at once.
    auto [done, finished] = win32::make_channel<sg::GuiDone>(1);
    // The key belongs to no instance. The reply must come all the same, or a caller that
    // unregisters twice would sit out its whole timeout.
    ASSERT_TRUE(sg::request_sender().send(sg::GuiUnregister{0x1234, std::move(done)}));
    EXPECT_TRUE(finished.recv_for(std::chrono::seconds(20)).has_value());
}

TEST(ClapEditor, AnEmptySizeKeepsTheWindowAtItsCreationSizeAndAPostedCloseHidesWithoutResync) {
    set_env("PLIX_TEST_CLAP_SIZE", "0x0");
    clear_log();
    clear_trace();
    Instance in;
    ASSERT_NE(in.plugin, nullptr);
    ASSERT_TRUE(wait_until([&] { return in.hwnd() != nullptr; }));
    in.open();
    EXPECT_TRUE(logged("[SharedGUI]   \u2713 attached 800x600"));
    RECT r{};
    // GetWindowRect measures the window with its frame: 800x600 is the outer size here, while the
    // 640x480 above is the client area.
    GetWindowRect(in.hwnd(), &r);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 600);
    EXPECT_EQ(traced("set_size 800x600"), 0u) << "no size to set";

    // Unlike SendMessageW above, a posted message goes through the thread's message loop, so the
    // loop itself sees the close. Posting returns at once, hence the wait.
    PostMessageW(in.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(wait_until([&] { return !IsWindowVisible(in.hwnd()); }));
    EXPECT_TRUE(IsWindow(in.hwnd()));
    // Emptied so that "resyncing" could only come from the Open that follows.
    clear_log();
    in.open();
    EXPECT_TRUE(IsWindowVisible(in.hwnd()));
    EXPECT_FALSE(logged("resyncing")) << "the loop saw the close: the state is in step";
    set_env("PLIX_TEST_CLAP_SIZE", nullptr);
}

TEST(SharedGui, AJobThatNeverReturnsFailsItsCallerAndTheJobsAfterItAtOnce) {
    // Manual-reset and not signalled: the job blocks until SetEvent, and the event then stays
    // open.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The caller gives up after 200 ms while the job still sits on the thread, so the job holds
    // the handle by value.
    EXPECT_FALSE(sg::run_on_gui_thread([gate] { WaitForSingleObject(gate, INFINITE); }, std::chrono::milliseconds(200)));
    bool ran = false;
    // With a wait far beyond the test's run it still returns, at once, and the job never runs.
    EXPECT_FALSE(sg::run_on_gui_thread([&] { ran = true; }, std::chrono::hours(1)));
    EXPECT_TRUE(logged(std::string("[SharedGUI] ") + sg::gui_thread_not_answering));
    SetEvent(gate);
    // The blocked job needs a moment to return, so this polls until the thread answers again. A
    // job posted later has then been served, which makes the check of `ran` below final.
    EXPECT_TRUE(wait_until([] { return sg::run_on_gui_thread([] {}, std::chrono::seconds(5)); }));
    EXPECT_FALSE(ran);
    // Closed only now that the job waiting on the handle has returned.
    CloseHandle(gate);
}
