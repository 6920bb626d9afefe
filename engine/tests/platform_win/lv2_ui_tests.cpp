// LV2 UIs on "lv2-gui-win", run under Wine with a virtual display: opening into a host window,
// sizes, values both ways, re-show, the descriptor search, the bundle path, closing.

#include "platform_win/lv2_win_gui.hpp"
#include "win_test_support.hpp"

#include <gtest/gtest.h>
#include <windows.h>

using namespace plix;
using namespace plix::win32::test;
namespace lg = plix::lv2_gui;

// The trace the test plug-ins write their events to. Calling it directly puts the node's release
// into the same ordered list as the UI's cleanup.
extern "C" void plix_test_trace(const char* event);

namespace {

const std::string ui_folder = std::string(PLIX_WIN_PLUGINS) + "/plix-win-test.lv2";
const std::string ui_module = ui_folder + "/plix_win_test_ui.dll";

// One UI as its node sees it: the key that names it, and the node's ends of the two value rings.
// The destructor does not close the UI, so each test closes what it opened.
struct Ui {
    uint64_t key;
    std::optional<lg::RingProducer> to_ui;
    std::optional<lg::RingConsumer> from_ui;

    Ui(uint64_t k, const std::string& uri, std::string bundle = ui_folder) : key(k) { open(uri, std::move(bundle)); }
    // Posts an OpenUi with two fresh rings. Called again for a key that is open, it replaces the
    // node's ring ends as well, so values of the earlier request can no longer arrive through
    // `from_ui`. It returns before the window exists, so callers wait for hwnd().
    void open(const std::string& uri, std::string bundle = ui_folder, std::vector<lg::ControlValue> values = {{3, 0.25f}}) {
        auto r = std::make_unique<lg::Lv2UiOpenRequest>();
        r->ui_uri = uri;
        r->ui_module_path = ui_module;
        r->ui_bundle_path = std::move(bundle);
        r->plugin_uri = "urn:plix:plugin";
        r->name = "Test UI";
        r->initial_values = std::move(values);
        // Each ring has one end on either side. The first carries values from the UI to the
        // plug-in, so the request gets its producer and the node keeps the consumer; the second
        // runs the other way, with the ends swapped.
        auto [up, uc] = lg::make_control_ring(16);
        auto [dp, dc] = lg::make_control_ring(16);
        r->ui_to_plugin = std::make_unique<lg::RingProducer>(up);
        r->plugin_to_ui = std::make_unique<lg::RingConsumer>(dc);
        to_ui.emplace(dp);
        from_ui.emplace(uc);
        r->key = key;
        r->sample_rate = 44100.0;
        lg::lv2_ui_sender().send(lg::OpenUi{std::move(r)});
    }
    // True when the GUI thread acknowledged within 20 s. That alone does not prove there was a UI
    // to close, since an unknown key is acknowledged too.
    bool close() {
        auto [ack, acked] = win32::make_channel<lg::Lv2UiAck>(1);
        lg::lv2_ui_sender().send(lg::CloseUi{key, std::move(ack)});
        return acked.recv_for(std::chrono::seconds(20)).has_value();
    }
    // A close for a key no test opens changes nothing, but its answer shows that the GUI thread
    // has worked through its requests up to this one.
    static bool round_trip() {
        auto [ack, acked] = win32::make_channel<lg::Lv2UiAck>(1);
        lg::lv2_ui_sender().send(lg::CloseUi{0xfeed, std::move(ack)});
        return acked.recv_for(std::chrono::seconds(20)).has_value();
    }
    HWND hwnd() const { return static_cast<HWND>(lg::lv2_ui_window(key)); }
    SIZE client() const {
        RECT r{};
        GetClientRect(hwnd(), &r);
        return {r.right - r.left, r.bottom - r.top};
    }
};

// Typed access to an export of the test UI's module, which must already be loaded by an opened UI;
// F has to match the export's signature.
template <class F>
F control(const char* name) {
    return reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"plix_win_test_ui.dll"), name)));
}
bool traced(const std::string& e) {
    auto all = trace_events();
    return std::find(all.begin(), all.end(), e) != all.end();
}

}  // namespace

TEST(Lv2Ui, OpensAtTheWidgetSizeExchangesValuesAndAppliesOnlyValidSizes) {
    clear_trace();
    clear_log();
    Ui ui(1, "urn:plix:ui:main", ui_folder + "\\");
    ASSERT_TRUE(wait_until([&] { return ui.hwnd() != nullptr; }));
    EXPECT_TRUE(wait_until([&] { return IsWindowVisible(ui.hwnd()); }));
    EXPECT_EQ(ui.client().cx, 400);
    EXPECT_EQ(ui.client().cy, 300);
    EXPECT_TRUE(traced("port 3=0.25")) << "the initial values";
    EXPECT_TRUE(traced("bundle " + ui_folder + "/")) << "one trailing slash";
    EXPECT_TRUE(traced("features parent instance-access map unmap resize idleInterface options"))
        << ::testing::PrintToString(trace_events());
    EXPECT_TRUE(traced("rate 44100"));
    EXPECT_TRUE(logged("[lv2-gui-win] opened 'Test UI' (urn:plix:ui:main)"));

    ui.to_ui->push({5, 0.75f});
    EXPECT_TRUE(wait_until([] { return traced("port 5=0.75"); }));

    auto write = control<void (*)(uint32_t, float, uint32_t, uint32_t)>("plix_lv2_write");
    // The arguments are port, value, size in bytes and transfer format. LV2 uses format 0 with a
    // 4-byte float for plain control values, so only the third call is one the host passes on.
    write(2, 0.5f, 8, 0);  // not a float port value
    write(2, 0.5f, 4, 1);  // an event transfer
    write(2, 0.5f, 4, 0);
    // Popped without waiting: the write puts the value into the ring before it returns. All three
    // calls carry the same port and value, so it is the empty second pop that proves the other two
    // were dropped.
    auto got = ui.from_ui->pop();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->port, 2u);
    EXPECT_FLOAT_EQ(got->value, 0.5f);
    EXPECT_FALSE(ui.from_ui->pop().has_value());

    auto resize = control<int (*)(int, int)>("plix_lv2_resize");
    // LV2's resize returns 0 for success, so a width of 0 is refused and 640x480 accepted. The
    // refused call must not disturb the size either.
    EXPECT_EQ(resize(0, 300), 1);
    EXPECT_EQ(resize(640, 480), 0);
    // The accepted size reaches the window later, so the check waits for it.
    EXPECT_TRUE(wait_until([&] { return ui.client().cx == 640 && ui.client().cy == 480; }));

    // The close box hides; a second OpenUi shows the same UI again with the current values.
    SendMessageW(ui.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(ui.hwnd()));
    HWND first = ui.hwnd();
    // The new value for port 3 differs from the first open's 0.25, so the trace line below can
    // come only from this request.
    ui.open("urn:plix:ui:main", ui_folder, {{3, 0.125f}});
    EXPECT_TRUE(wait_until([] { return logged("[lv2-gui-win] re-shown 'Test UI'"); }));
    EXPECT_TRUE(traced("port 3=0.125"));
    EXPECT_EQ(ui.hwnd(), first);
    // Values reach the UI through the ring of the newest request.
    write(4, 1.0f, 4, 0);
    auto again = ui.from_ui->pop();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->port, 4u);

    EXPECT_TRUE(ui.close());
    // The window must be gone by the time the close is acknowledged, so neither this nor the
    // cleanup event is waited for.
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(traced("ui cleanup"));
}

TEST(Lv2Ui, KeepsTheDefaultSizeWithoutAWidgetAndLooksAtTheFirst64DescriptorsOnly) {
    clear_log();
    Ui plain(2, "urn:plix:ui:nowidget", ui_folder + "//");
    ASSERT_TRUE(wait_until([&] { return plain.hwnd() != nullptr; }));
    RECT r{};
    // The outer size with the frame, unlike the client size checked for a UI that brings a widget.
    GetWindowRect(plain.hwnd(), &r);
    EXPECT_EQ(r.right - r.left, 900);
    EXPECT_EQ(r.bottom - r.top, 600);
    EXPECT_TRUE(plain.close());

    // The descriptor search stops before it reaches this URI, so the open fails with a log line
    // and no window is made.
    Ui distant(3, "urn:plix:ui:far");
    EXPECT_TRUE(wait_until([] { return logged("[lv2-gui-win] open failed: UI descriptor 'urn:plix:ui:far' not found"); }));
    EXPECT_EQ(distant.hwnd(), nullptr);
    EXPECT_TRUE(distant.close()) << "a key without a window is still acknowledged";
}

TEST(Lv2Ui, ACloseAcknowledgedLateReleasesTheNodeOnlyAfterTheUiIsGone) {
    Ui ui(4, "urn:plix:ui:main");
    ASSERT_TRUE(wait_until([&] { return ui.hwnd() != nullptr; }));
    // Cleanup takes 1500 ms against a wait of 100 ms, so the acknowledgement comes after
    // close_ui_and_release has stopped waiting.
    set_env("PLIX_TEST_LV2_CLEANUP_DELAY_MS", "1500");
    clear_trace();
    // The release callback may run after this call has returned, so it refers to nothing in the
    // test. Running it before the cleanup would take the plug-in away from a UI that still uses
    // it.
    lg::close_ui_and_release(4, [] { plix_test_trace("node released"); }, std::chrono::milliseconds(100));
    EXPECT_TRUE(wait_until([] { return traced("node released"); }));
    EXPECT_TRUE(trace_in_order({"ui cleanup", "node released"})) << ::testing::PrintToString(trace_events());
    set_env("PLIX_TEST_LV2_CLEANUP_DELAY_MS", nullptr);
}

TEST(Lv2Ui, AUiWhoseIdleAsksToHideGetsNoValuesUntilShownAgainWithTheCurrentOnes) {
    clear_trace();
    Ui ui(5, "urn:plix:ui:main");
    ASSERT_TRUE(wait_until([&] { return ui.hwnd() != nullptr && IsWindowVisible(ui.hwnd()); }));
    set_env("PLIX_TEST_LV2_IDLE_HIDE", "1");
    EXPECT_TRUE(wait_until([&] { return !IsWindowVisible(ui.hwnd()); }));
    // Turned off before the UI is shown again, or its next idle call would hide it once more.
    set_env("PLIX_TEST_LV2_IDLE_HIDE", nullptr);
    // Pushed while the UI is hidden. The value must be thrown away, not stored for later.
    ui.to_ui->push({6, 0.5f});
    // Two answered requests: the loop pass that served the first has also passed over the UI.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(Ui::round_trip());
    EXPECT_FALSE(traced("port 6=0.5")) << "dropped while hidden";
    // The current value travels as an initial value of the new request, so the UI catches up
    // without the one it missed.
    ui.open("urn:plix:ui:main", ui_folder, {{6, 0.625f}});
    EXPECT_TRUE(wait_until([&] { return IsWindowVisible(ui.hwnd()); }));
    EXPECT_TRUE(traced("port 6=0.625"));
    // Checked again after the re-show, where a value kept back in the old ring would have come
    // out.
    EXPECT_FALSE(traced("port 6=0.5"));
    EXPECT_TRUE(ui.close());
}
