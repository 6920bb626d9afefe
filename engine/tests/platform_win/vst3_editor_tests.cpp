// A VST3 editor window's life on "vst3-gui", run under Wine with a virtual display: first attach
// sized to the view, toggling, the close box, growing to a larger child, resizeView and Unregister.

#include "platform_win/vst3_win.hpp"
#include "platform_win/win_log.hpp"
#include "win_test_support.hpp"

#include <gtest/gtest.h>
#include <windows.h>

using namespace plix;
using namespace plix::win32::test;

namespace {

// Exercises a plug-in editor from the test thread while its window is served by another one.
// Editor sets environment variables that shape the test plug-in's view, loads the bundle and waits
// for the host window. Tests then send requests or window messages and read back visibility,
// sizes, log lines and trace events. Because requests are queued, Editor::open() follows each one
// with a round trip, and anything else that gets no answer is polled with wait_until.
const std::string bundle = PLIX_WIN_VST3_BUNDLE;

struct Editor {
    vst3::Vst3InstancePtr inst;
    HWND hwnd = nullptr;
    // The variables must be set before load_bundle, since the plug-in is loaded there. A
    // constructor cannot use ASSERT, so a failed load is recorded with ADD_FAILURE and leaves hwnd
    // null, and the ASSERT_NE on hwnd then stops the test.
    explicit Editor(const char* view, const char* child = nullptr, const char* flag = nullptr) : flag_(flag) {
        set_env("PLIX_TEST_VIEW", view);
        set_env("PLIX_TEST_CHILD", child);
        if (flag_) set_env(flag_, "1");
        auto loaded = vst3::load_bundle(bundle, 48000.0);
        if (!loaded.ok()) {
            ADD_FAILURE() << loaded.error();
            return;
        }
        inst = std::move(loaded).value();
        // The predicate assigns as it polls: the window may appear only after the load has
        // returned. On a timeout hwnd stays null.
        wait_until([&] { return (hwnd = static_cast<HWND>(vst3::vst3_host_window(inst->host_key()).first)); });
    }
    // This body runs before the members are destroyed, so the variables are already cleared when
    // inst starts its teardown.
    ~Editor() {
        set_env("PLIX_TEST_VIEW", nullptr);
        set_env("PLIX_TEST_CHILD", nullptr);
        if (flag_) set_env(flag_, nullptr);
    }
    const char* flag_;
    // Sends Open; served once a request sent after it is answered.
    void open() {
        vst3::open_editor(*inst);
        flush();
    }
    // One request round trip: an Unregister of an unknown key is answered after everything sent
    // before it.
    void flush() {
        auto [ack, acked] = win32::make_channel<vst3::Vst3Done>(1);
        vst3::vst3_gui_sender().send(vst3::Vst3Unregister{std::move(ack), 0xdead0000});
        acked.recv_for(std::chrono::seconds(20));
    }
    // The size without frame and caption, which is what a view's size is compared with.
    SIZE client() const {
        RECT r{};
        GetClientRect(hwnd, &r);
        return {r.right - r.left, r.bottom - r.top};
    }
};

int views_made() {
    using F = int (*)();
    // GetModuleHandleW neither loads the module nor takes a reference, so an instance must be
    // alive here. The step through void* keeps the function pointer cast free of compiler
    // warnings.
    auto f = reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"PlixWinTest.vst3"), "plix_test_views_made")));
    return f ? f() : -1;
}

}  // namespace

TEST(Vst3Editor, OpenAttachesAtTheViewSizeThenTogglesWithoutASecondView) {
    Editor e("640x480");
    ASSERT_NE(e.hwnd, nullptr);
    EXPECT_FALSE(IsWindowVisible(e.hwnd)) << "a registered editor's window starts hidden";
    // The tests compare differences from this count, so views made earlier in the same module do
    // not matter.
    const int views_before = views_made();
    e.open();
    EXPECT_TRUE(IsWindowVisible(e.hwnd));
    const auto style = static_cast<DWORD>(GetWindowLongW(e.hwnd, GWL_STYLE));
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0u) << "fixed-size once attached";
    EXPECT_EQ(e.client().cx, 640);
    EXPECT_EQ(e.client().cy, 480);
    wchar_t title[64] = {};
    GetWindowTextW(e.hwnd, title, 64);
    EXPECT_STREQ(title, L"Plix \u2013 PlixWinTest");

    e.open();
    EXPECT_FALSE(IsWindowVisible(e.hwnd)) << "a second Open hides";
    e.open();
    EXPECT_TRUE(IsWindowVisible(e.hwnd));
    EXPECT_TRUE(logged("[VST3-GUI]   re-showing hidden attached editor"));
    // Three Opens so far (show, hide, show) and only the first made a view.
    EXPECT_EQ(views_made(), views_before + 1);

    // The close box only hides; the next Open resynchronises and shows again instead of hiding.
    SendMessageW(e.hwnd, WM_CLOSE, 0, 0);
    // SendMessageW returns once the window procedure has handled the message, so no waiting is
    // needed here.
    EXPECT_FALSE(IsWindowVisible(e.hwnd));
    EXPECT_TRUE(IsWindow(e.hwnd));
    e.open();
    EXPECT_TRUE(IsWindowVisible(e.hwnd));
    EXPECT_TRUE(logged("state.visible=true but IsWindowVisible=false"));
    EXPECT_EQ(views_made(), views_before + 1);

    // A queued WM_CLOSE is taken by the loop: hidden, not destroyed.
    PostMessageW(e.hwnd, WM_CLOSE, 0, 0);
    // PostMessageW returns at once, hence the polling.
    EXPECT_TRUE(wait_until([&] { return !IsWindowVisible(e.hwnd); }));
    EXPECT_TRUE(IsWindow(e.hwnd));
    e.open();
    EXPECT_TRUE(IsWindowVisible(e.hwnd));
}

TEST(Vst3Editor, GrowsToALargerChildInEachDimensionAndFollowsResizeView) {
    Editor e("800x400", "600x500");
    ASSERT_NE(e.hwnd, nullptr);
    e.open();
    // Each dimension takes the larger of view and child: max(800, 600) = 800 and max(400, 500) =
    // 500.
    EXPECT_EQ(e.client().cx, 800);
    EXPECT_EQ(e.client().cy, 500);
    HWND child = static_cast<HWND>(vst3::vst3_host_window(e.inst->host_key()).second);
    ASSERT_NE(child, nullptr);

    using Resize = int (*)(int, int);
    auto resize = reinterpret_cast<Resize>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"PlixWinTest.vst3"), "plix_test_request_resize")));
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize(1000, 700), 0);
    // Checked without a wait: host window and child must both have their new size when the resize
    // call returns.
    EXPECT_EQ(e.client().cx, 1000);
    EXPECT_EQ(e.client().cy, 700);
    RECT cr{};
    GetWindowRect(child, &cr);
    EXPECT_EQ(cr.right - cr.left, 1000);
    EXPECT_EQ(cr.bottom - cr.top, 700);

    auto query = reinterpret_cast<int (*)(int, int*)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"PlixWinTest.vst3"), "plix_test_query_frame")));
    ASSERT_NE(query, nullptr);
    // Starts at a value neither call is expected to leave, so the checks prove that raised was
    // written both times.
    int raised = -1;
    EXPECT_EQ(query(1, &raised), 0);
    EXPECT_EQ(raised, 1);
    // 0x80004002 has its top bit set and is negative as an int, so the result is compared
    // unsigned.
    EXPECT_EQ(static_cast<uint32_t>(query(0, &raised)), 0x80004002u);
    EXPECT_EQ(raised, 0);
}

TEST(Vst3Editor, UnregisterRemovesTheViewBeforeTheWindowGoesAndAnswersUnknownKeys) {
    HWND hwnd = nullptr;
    {
        Editor e("300x200");
        ASSERT_NE(e.hwnd, nullptr);
        // Kept outside the block, because the handle is checked after the editor has gone.
        hwnd = e.hwnd;
        e.open();
        // Drops the events of loading and opening; what follows in the trace belongs to the
        // teardown.
        clear_trace();
    }
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(trace_in_order({"view removed", "view released", "terminate"}));

    auto [ack, acked] = win32::make_channel<vst3::Vst3Done>(1);
    ASSERT_TRUE(vst3::vst3_gui_sender().send(vst3::Vst3Unregister{std::move(ack), 0x77777}));
    // A value means an answer and an empty optional a timeout. Editor::flush() relies on unknown
    // keys being answered.
    EXPECT_TRUE(acked.recv_for(std::chrono::seconds(20)).has_value());

    clear_log();
    vst3::vst3_gui_sender().send(vst3::Vst3Open{0x77777});
    // An Open carries no acknowledgement, so its effect is awaited in the log.
    EXPECT_TRUE(wait_until([] { return logged("[VST3-GUI]   no state for host=0x77777"); }));
}

TEST(Vst3Editor, AFailedAttachKeepsNoViewAndTheNextOpenTriesAgain) {
    Editor e("400x300", nullptr, "PLIX_TEST_ATTACH_FAIL");
    ASSERT_NE(e.hwnd, nullptr);
    const int views_before = views_made();
    clear_log();
    e.open();
    EXPECT_TRUE(logged("[VST3-GUI]   \u2717 attached FAILED (result=1)"));
    EXPECT_FALSE(IsWindowVisible(e.hwnd));
    e.open();
    // Had the first failed attach left its view in place, the second Open would not have made
    // another and the count would be one lower.
    EXPECT_EQ(views_made(), views_before + 2) << "the whole attach again";
    EXPECT_FALSE(IsWindowVisible(e.hwnd));
}

TEST(Vst3Editor, AnEmptyViewSizeKeepsTheDefaultAndALateChildIsFoundAndFitted) {
    {
        // The block ends this editor before the next one begins, so its destructor cannot clear
        // the variables the next one sets.
        Editor e("0x0");
        ASSERT_NE(e.hwnd, nullptr);
        e.open();
        EXPECT_EQ(e.client().cx, 800);
        EXPECT_EQ(e.client().cy, 600);
    }
    Editor late("300x200", "500x400", "PLIX_TEST_CHILD_LATE");
    ASSERT_NE(late.hwnd, nullptr);
    clear_log();
    late.open();
    // Shows that the search during the attach came too early; the growth from 300x200 to 500x400
    // below must come from a later one.
    EXPECT_TRUE(logged("[VST3-GUI]   plugin child HWND not found"));
    EXPECT_TRUE(wait_until([&] { return late.client().cx == 500 && late.client().cy == 400; }))
        << late.client().cx << "x" << late.client().cy;
    EXPECT_NE(vst3::vst3_host_window(late.inst->host_key()).second, nullptr);
}

TEST(Vst3Editor, AQueuedSizeSnapsAFixedEditorBackAndAReShowBringsAWindowBackOnScreen) {
    Editor e("500x350");
    ASSERT_NE(e.hwnd, nullptr);
    e.open();
    ASSERT_EQ(e.client().cx, 500);
    SetWindowPos(e.hwnd, nullptr, 0, 0, 1100, 900, SWP_NOMOVE | SWP_NOZORDER);
    // The queued size differs from both the view and the real window, yet the client area must
    // return to the view's 500x350.
    PostMessageW(e.hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1000, 800));
    EXPECT_TRUE(wait_until([&] { return e.client().cx == 500 && e.client().cy == 350; }))
        << e.client().cx << "x" << e.client().cy;

    // SWP_NOSIZE makes the two zeros ignored: only the position changes, to a place off the
    // screen.
    SetWindowPos(e.hwnd, nullptr, -3000, -3000, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    e.open();  // hides
    e.open();  // re-shows
    EXPECT_TRUE(logged("[VST3-GUI]   off-screen rect detected, recentering"));
    RECT r{};
    GetWindowRect(e.hwnd, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 100);
}
