// The untrusted-plug-ins window and the breaker notice, drawn headless: their rows, and the one
// value each button sets for the frame to act on.

#include "../ui/headless_ui.hpp"

#include "app/windows/trust_window.hpp"

#include <gtest/gtest.h>

namespace plix::project {
namespace {

// One entry for each pairing the window test reads back: the blocked instrument "Lead" must appear
// as "[instrument, blocklisted] Lead", the untrusted track effect "Bass" as "[FX, unknown] Bass".
std::vector<HeldBackPlugin> held() {
    return {{HeldBackChain::Instrument, 0, 0, "Lead", "/p/Synth.clap", settings::PluginTrust::Blocked},
            {HeldBackChain::TrackFx, 1, 2, "Bass", "/p/Fx.vst3", settings::PluginTrust::Untrusted}};
}

TEST(TrustWindow, RowsNameKindAndStatusAndEachButtonSetsItsWord) {
    const auto list = held();
    const std::vector<std::pair<std::string, std::string>> buttons = {
        {"\u2714 Trust all & load", "trust"}, {"\u2298 Block all", "block"}, {"Skip", "skip"}};
    for (const auto& [label, word] : buttons) {
        // The UI and the choice are made anew for each button, so a word left by the previous
        // click cannot satisfy this one.
        ui::test::HeadlessUi ui;
        std::string choice;
        auto body = [&] { app::draw_trust_window(list, choice); };
        ui.frame(body);
        const auto& w = ui.window().widgets;
        EXPECT_TRUE(w.find("\u2298"));
        EXPECT_TRUE(w.find("?"));
        EXPECT_TRUE(w.find("[instrument, blocklisted] Lead"));
        EXPECT_TRUE(w.find("[FX, unknown] Bass"));
        EXPECT_TRUE(w.find("/p/Fx.vst3"));
        // This has to be checked before the click: a word set by drawing alone could otherwise
        // pass for the button's.
        EXPECT_TRUE(choice.empty()) << "nothing is chosen by drawing";
        ASSERT_TRUE(ui.click(label, body)) << label;
        EXPECT_EQ(choice, word);
    }
}

TEST(BreakerNotice, NamesTrippedPlugInsAndOffersOneResume) {
    // A path is cut to its last component and a bare name stays as it is, but a path ending in
    // ".." comes back whole, since ".." alone would name nothing.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"/usr/lib/clap/Verb.clap", "Verb.clap"}, {"Plain", "Plain"}, {"/usr/lib/..", "/usr/lib/.."}};
    for (const auto& [label, shown] : names) EXPECT_EQ(app::breaker_display_name(label), shown) << label;

    ui::test::HeadlessUi ui;
    bool resume = false;
    const std::vector<std::string> tripped = {"/usr/lib/clap/Verb.clap", "Plain"};
    // The row is drawn into whichever ImGui window is open, so the body opens one around it; the
    // click below is given the same body.
    auto body = [&] {
        ImGui::Begin("main");
        app::breaker_notice_row(tripped, resume);
        ImGui::End();
    };
    ui.frame(body);
    EXPECT_TRUE(ui.window().widgets.find("Plug-ins switched off (processing time exceeded): Verb.clap, Plain"));
    EXPECT_FALSE(resume);
    ASSERT_TRUE(ui.click("Resume", body));
    EXPECT_TRUE(resume);
}

TEST(SandboxNotice, NamesRestartedPlugInsWithWhatEndedThemAndOffersOneDismiss) {
    ui::test::HeadlessUi ui;
    bool dismiss = false;
    // Each pair holds the plug-in's label, then what ended it.
    const std::vector<std::pair<std::string, std::string>> restarted = {
        {"/usr/lib/clap/Verb.clap", "exit status 102 (the shared block held sizes it could not use)"},
        {"Plain", "not responding"}};
    auto body = [&] {
        ImGui::Begin("main");
        app::sandbox_notice_row(restarted, dismiss);
        ImGui::End();
    };
    ui.frame(body);
    // The path is shortened as in the breaker notice while the reason keeps its own parentheses,
    // hence the two closing ones after "use".
    EXPECT_TRUE(ui.window().widgets.find(
        "Sandboxed plug-ins restarted: Verb.clap (exit status 102 (the shared block held sizes it could not use)), "
        "Plain (not responding)"))
        << ui::describe_widgets(ui.window().widgets.last_frame());
    EXPECT_FALSE(dismiss);
    ASSERT_TRUE(ui.click("Dismiss", body));
    EXPECT_TRUE(dismiss);
}

}  // namespace
}  // namespace plix::project
