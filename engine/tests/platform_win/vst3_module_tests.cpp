// VST3 module loading on Windows, run under Wine: the bundle rule, the load on "vst3-gui", the
// teardown order, a late GUI thread, a load that never returns, and the DLL search order.

#include "platform_win/vst3_win.hpp"
#include "platform_win/win_native.hpp"
#include "win_test_support.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace plix;
using namespace plix::win32::test;

namespace {

// Loads the test bundle through load_bundle and judges the result by three traces it leaves: the
// returned instance, the log, and the events the plug-in records as it is entered, connected and
// torn down. Teardown tests clear the trace inside a block and let the instance go at its end, so
// that only teardown events remain. Wait limits, environment variables and the current folder
// belong to the whole process, and tests that shorten the waits put them back afterwards. The last
// test bypasses VST3 and loads a plain DLL to see which copy of its dependency is taken.
const std::string bundle = PLIX_WIN_VST3_BUNDLE;
// 32 hex digits. Tests derive other ids from it: 31 or 33 digits match no class, and the first 30
// followed by "02" select the class with a separate controller.
const std::string class_hex = "506c697857696e546573740000000001";

struct TempDir {
    fs::path path;
    TempDir() {
        // Process id and tick count keep runs of the test program from sharing a folder.
        path = fs::temp_directory_path() / ("plix-win-" + std::to_string(GetCurrentProcessId()) + "-" +
                                            std::to_string(GetTickCount64()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code does not throw on a file that cannot be removed, which
        // matters in a destructor.
        fs::remove_all(path, ec);
    }
    // Creates the parent folders first, since ofstream does not. The temporary stream closes the
    // file at the end of its statement.
    void touch(const fs::path& rel) const {
        fs::create_directories((path / rel).parent_path());
        std::ofstream(path / rel) << "x";
    }
};

// Asking takes no reference, so the question itself never keeps the module loaded.
bool module_loaded() { return GetModuleHandleW(L"PlixWinTest.vst3") != nullptr; }

}  // namespace

TEST(Vst3ModuleFile, FindsTheModuleOfABundleFolderAndTakesOtherPathsAsTheyAre) {
    TempDir t;
    t.touch("A.vst3/Contents/x86_64-win/A.vst3");
    t.touch("A.vst3/A.vst3");  // the nested one wins
    t.touch("B.vst3/B.vst3");
    fs::create_directories(t.path / "C.vst3");
    fs::create_directories(t.path / "D.VST3/Contents/x86_64-win");
    // D has a complete nested module, so only the spelling of its suffix can explain why the
    // folder itself comes back.
    t.touch("D.VST3/Contents/x86_64-win/D.vst3");
    t.touch("single.dll");
    const std::string root = t.path.string();
    struct Case {
        std::string in, out;
    } cases[] = {
        {root + "\\A.vst3", (t.path / "A.vst3" / "Contents" / "x86_64-win" / "A.vst3").string()},
        {root + "\\B.vst3", (t.path / "B.vst3" / "B.vst3").string()},
        {root + "\\C.vst3", root + "\\C.vst3"},    // neither: the folder itself
        {root + "\\D.VST3", root + "\\D.VST3"},    // the suffix counts only in lower case
        {root + "\\B.vst3\\", root + "\\B.vst3\\"},  // a trailing separator: not a bundle
        {root + "\\single.dll", root + "\\single.dll"},
    };
    for (const auto& c : cases) EXPECT_EQ(vst3::module_file(c.in), c.out) << c.in;
}

TEST(Vst3Load, RunsOnTheGuiThreadAndChoosesTheAudioClass) {
    clear_trace();
    clear_log();
    auto loaded = vst3::load_bundle(bundle, 44100.0);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // Refers into loaded, which must stay alive for the rest of the test.
    auto& inst = *loaded.value();
    EXPECT_EQ(inst.name, "PlixWinTest");
    EXPECT_EQ(inst.audio_outputs, 1);
    EXPECT_TRUE(inst.parts.single_component);
    // Must stop the test when the parameter is absent, because at() below would throw.
    ASSERT_EQ(inst.param_values.count(7), 1u);
    EXPECT_FLOAT_EQ(inst.param_values.at(7), 2.5f);
    EXPECT_TRUE(inst.gui_registered);
    EXPECT_TRUE(logged("[VST3-GUI] CreatePlugin on persistent GUI thread: " + bundle));
    EXPECT_TRUE(logged("[VST3 inst#" + std::to_string(inst.host_key()) + "] \u2713 Ready: 'PlixWinTest' host_key=0x"));
    EXPECT_TRUE(logged("Binary: '" + bundle + "\\Contents\\x86_64-win\\PlixWinTest.vst3'"));
    // The module entry ran on another thread than this one: "vst3-gui".
    const auto events = trace_events();
    const std::string mine = "init thread " + std::to_string(GetCurrentThreadId());
    // Needed beside the next check: without any recorded entry, the absence of this thread's id
    // would prove nothing.
    EXPECT_TRUE(std::find(events.begin(), events.end(), "init function") != events.end());
    EXPECT_TRUE(std::find(events.begin(), events.end(), mine) == events.end());
    // The window may come after the load has returned, so it is awaited.
    EXPECT_TRUE(wait_until([&] { return vst3::vst3_host_window(inst.host_key()).first != nullptr; }));

    // A second load is a new instance of the same class; the class id selects, ignoring case.
    std::string upper = class_hex;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto second = vst3::load_bundle(bundle + "::" + upper, 48000.0);
    ASSERT_TRUE(second.ok()) << second.error();
    // Keys are handed out in sequence, and nothing else was loaded in between.
    EXPECT_EQ(second.value()->host_key(), inst.host_key() + 1);
}

TEST(Vst3Load, ServesLoadsFromManyThreadsOneAfterAnotherAndLoadsDirectlyOnItsOwnThread) {
    // Each optional is filled inside its own thread and read only after the joins, so no lock is
    // needed.
    std::optional<Result<vst3::Vst3InstancePtr>> a, b;
    std::thread ta([&] { a.emplace(vst3::load_bundle(bundle, 48000.0)); });
    std::thread tb([&] { b.emplace(vst3::load_bundle(bundle, 48000.0)); });
    ta.join();
    tb.join();
    ASSERT_TRUE(a->ok() && b->ok());
    EXPECT_NE(a->value()->host_key(), b->value()->host_key());

    // A load asked for on "vst3-gui" itself runs there at once instead of waiting on its own queue.
    auto [done, finished] = win32::make_channel<bool>(1);
    // The request serves as a carrier here: its closure runs on "vst3-gui". The local r is
    // destroyed after the answer is sent, so that instance is also torn down on that thread.
    vst3::vst3_gui_sender().send(vst3::Vst3FinishTeardown{[tx = done]() mutable {
        auto r = vst3::load_bundle(PLIX_WIN_VST3_BUNDLE, 48000.0);
        tx.send(r.ok() && vst3::on_vst3_gui_thread());
    }});
    // If the inner load waited on its own queue it would never finish; the limit turns that into a
    // failed test.
    auto answer = finished.recv_for(std::chrono::seconds(20));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
}

TEST(Vst3Load, ReportsEachFailureWithItsMessage) {
    TempDir t;
    fs::create_directories(t.path / "Empty.vst3");
    // The first two ids are one digit short and one digit long. The last reference needs its
    // explicit length, 3 + 1 + 4 = 8, or the string would end at the embedded zero.
    struct Case {
        std::string reference, error;
    } cases[] = {
        {bundle + "::" + class_hex.substr(0, 31), "No VST3 Audio class with CID " + class_hex.substr(0, 31) +
                                                      " found in factory"},
        {bundle + "::" + class_hex + "0", "No VST3 Audio class with CID " + class_hex + "0 found in factory"},
        {(t.path / "Empty.vst3").string(), "LoadLibraryExW failed"},
        {(t.path / "missing.vst3").string(), "LoadLibraryExW failed"},
        {std::string("bad\0path", 8), "could not create a C string from bytes"},
    };
    for (const auto& c : cases) {
        auto r = vst3::load_bundle(c.reference, 48000.0);
        ASSERT_FALSE(r.ok()) << c.reference;
        // rfind from position 0 can match only at the start, so this is a prefix test and further
        // text may follow the message.
        EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
    }
    EXPECT_TRUE(wait_until([] { return !module_loaded(); })) << "a failed load gives the module back";
}

TEST(Vst3Teardown, TerminatesCallsTheExitFunctionAndFreesTheModuleLast) {
    {
        auto loaded = vst3::load_bundle(bundle, 48000.0);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        // Only what happens after the load counts below.
        clear_trace();
    }
    EXPECT_TRUE(trace_in_order({"terminate", "exit function", "plug-in released", "module freed"}));
    const auto events = trace_events();
    // Component and controller are one object in this class, so a second terminate would hit the
    // same object again.
    EXPECT_EQ(std::count(events.begin(), events.end(), "terminate"), 1) << "its own controller: terminated once";
    // Checked without a wait: destroying the instance must not return before the module is gone.
    EXPECT_FALSE(module_loaded());
}

TEST(Vst3Load, SyncsAndConnectsASeparateControllerAndTerminatesItFirst) {
    clear_trace();
    {
        // Replaces the last two digits, "01" with "02", to choose the class whose controller is an
        // object of its own.
        auto loaded = vst3::load_bundle(bundle + "::" + class_hex.substr(0, 30) + "02", 48000.0);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_EQ(loaded.value()->name, "PlixWinTest Separate");
        EXPECT_FALSE(loaded.value()->parts.single_component);
        ASSERT_NE(loaded.value()->controller(), nullptr);
        // The component's state reached the controller; the two were connected both ways, and a
        // message the host made carried the component's greeting.
        EXPECT_TRUE(trace_in_order({"state PLIX", "component connected", "message hello 42", "controller connected"}))
            << ::testing::PrintToString(trace_events());
        clear_trace();
    }
    // The controller ends before the component, the reverse of nothing but a fixed order: both
    // must be done before the exit function runs and the module is freed.
    EXPECT_TRUE(trace_in_order({"terminate controller", "terminate component", "exit function", "module freed"}))
        << ::testing::PrintToString(trace_events());
}

TEST(Vst3Teardown, ALateGuiThreadReleasesTheViewBeforeThePlugInAndItsModuleGo) {
    // The first limit is for loads, the second for the answer to an Unregister. 100 ms against a
    // removed() that takes 1500 ms makes the instance's destructor give up while the view is still
    // in use.
    vst3::set_vst3_waits({std::chrono::seconds(60), std::chrono::milliseconds(100)});
    set_env("PLIX_TEST_REMOVED_DELAY_MS", "1500");
    {
        auto loaded = vst3::load_bundle(bundle, 48000.0);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        vst3::open_editor(*loaded.value());
        // The emptiness check comes first because back() on an empty vector is undefined. The view
        // must be attached, or there would be no removed() to be late.
        ASSERT_TRUE(wait_until([] { return !trace_events().empty() && trace_events().back() == "view attached"; }));
        clear_trace();
    }  // the Unregister is not answered within the shortened wait: removed() is still sleeping
    // The destructor has returned already, so the rest of the teardown is awaited here.
    EXPECT_TRUE(wait_until([] { return !module_loaded(); }));
    EXPECT_TRUE(trace_in_order({"view removed", "view released", "terminate", "exit function", "module freed"}))
        << ::testing::PrintToString(trace_events());
    // Both settings outlive the test and would slow or break the ones after it.
    set_env("PLIX_TEST_REMOVED_DELAY_MS", nullptr);
    vst3::set_vst3_waits({});
}

TEST(Vst3Load, AModuleEntryThatNeverReturnsFailsTheLoadAndTheLoadsAfterIt) {
    clear_log();
    // Manual-reset and initially unsignalled: the module entry blocks on it, and once set it stays
    // open for every waiter. The name lets the plug-in find it.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, L"plix-test-init-gate");
    ASSERT_NE(gate, nullptr);
    set_env("PLIX_TEST_INIT_GATE", "plix-test-init-gate");
    // The load gives up after 300 ms, while the entry is still blocked.
    vst3::set_vst3_waits({std::chrono::milliseconds(300), std::chrono::seconds(5)});
    auto first = vst3::load_bundle(bundle, 48000.0);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), vst3::gui_thread_not_answering);
    // Nothing queues behind the stuck entry: with a wait far beyond the test's run it still
    // returns, at once.
    vst3::set_vst3_waits({std::chrono::hours(1), std::chrono::seconds(5)});
    // Returning at all shows that the stuck thread is known: a load that queued would sit here for
    // an hour.
    auto second = vst3::load_bundle(bundle, 48000.0);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), vst3::gui_thread_not_answering);

    // Cleared before the gate opens, so that no later module entry is told to wait.
    set_env("PLIX_TEST_INIT_GATE", nullptr);
    SetEvent(gate);
    // The stuck load finishes with nobody to take it: torn down on the GUI thread.
    EXPECT_TRUE(wait_until([] { return logged("[VST3 DROP] \u2713 Complete"); }));
    vst3::set_vst3_waits({});
    // Loads may still be refused until the GUI thread is free, so this retries. An instance that
    // does load is a temporary and goes at once.
    bool loaded_again = wait_until([] { return vst3::load_bundle(bundle, 48000.0).ok(); });
    EXPECT_TRUE(loaded_again);
    CloseHandle(gate);
}

TEST(PluginModule, TakesTheDependencyBesideTheModuleOverAPlantedOne) {
    const fs::path plugins = PLIX_WIN_PLUGINS;
    const fs::path planted = plugins / "planted";
    // Where flags 0 would look: the current folder and PATH both hold the planted copy.
    const fs::path before = fs::current_path();
    fs::current_path(planted);
    const std::string path = planted.string() + ";" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    set_env("PATH", path.c_str());
    // Writes the process's own environment block, which the loader searches by.
    SetEnvironmentVariableW(L"PATH", fs::path(path).wstring().c_str());

    auto module = win32::load_plugin_module((plugins / "bundle" / "plix_win_probe.dll").string());
    // Restored before the first assertion, because a failing ASSERT would leave the test with the
    // folder still changed.
    fs::current_path(before);
    ASSERT_TRUE(module.ok()) << module.error();
    auto probe = win32::module_symbol(module.value(), "plix_probe_origin");
    ASSERT_TRUE(probe.ok()) << probe.error();
    // The exported function names the copy of the dependency that was really loaded.
    EXPECT_STREQ(reinterpret_cast<const char* (*)()>(probe.value())(), "bundle");

    auto missing = win32::module_symbol(module.value(), "no_such_export");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("GetProcAddress failed", 0), 0u);
}
