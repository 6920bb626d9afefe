// Detached windows and the close guard on a virtual display with a window manager: a detached
// browser opens as its own window at its default size, follows the window manager's moves,
// docks and saves its layout when closed, and reopens where it was; closing the main window of
// a changed project leaves it open with the "Unsaved Changes" dialog.

#include "app/create_app.hpp"
#include "app/plix_app.hpp"
#include "base/log.hpp"
#include "commands/engine_command.hpp"
#include "settings/app_settings.hpp"
#include "shell/window_shell.hpp"
#include "ui/context.hpp"

#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace plix::app {
namespace {

namespace fs = std::filesystem;

// The harness: this test program, started with PLIX_TEST_HARNESS=dirty, runs the workstation's
// real window and frame with a project that has unsaved changes, and says where the dialog's
// "Close Anyway" button is while the dialog shows.
class DirtyProject final : public shell::ShellApp {
public:
    explicit DirtyProject(std::unique_ptr<shell::ShellApp> app) : app_(std::move(app)) {
        static_cast<PlixApp&>(*app_).document.mark_dirty();
    }
    void update(shell::ShellFrame& frame) override {
        app_->update(frame);
        if (!static_cast<PlixApp&>(*app_).view.windows.show_unsaved_dialog) return;
        // The dialog settles in the middle of the window over a few frames: each new place is told.
        if (const auto* button = ui::current_window().widgets.find(plix::ui::icons::prefixed(plix::ui::icons::trash, "Close Anyway"))) {
            const int x = static_cast<int>(button->center().x), y = static_cast<int>(button->center().y);
            if (x == told_x_ && y == told_y_) return;
            told_x_ = x;
            told_y_ = y;
            std::printf("[harness] dialog %d %d\n", x, y);
            std::fflush(stdout);
        }
    }
    shell::ExtraWindows* extra_windows() override { return static_cast<shell::ShellApp&>(*app_).extra_windows(); }

private:
    std::unique_ptr<shell::ShellApp> app_;
    int told_x_ = -1, told_y_ = -1;
};

class Harness : public ::testing::Environment {
public:
    void SetUp() override {
        const char* mode = std::getenv("PLIX_TEST_HARNESS");
        if (!mode || std::string(mode) != "dirty") return;
        log::install();
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        std::optional<commands::CommandReceiver> receiver(std::move(rx));
        shell::WindowOptions options;
        const Status s = shell::run("Plix Host", options, on_widget_kit([&](ui::UiShared& ui) {
            return std::make_unique<DirtyProject>(create_app(ui, tx, std::move(*receiver)));
        }));
        std::fflush(stdout);
        std::_Exit(s ? 0 : 1);
    }
};
[[maybe_unused]] const auto* harness = ::testing::AddGlobalTestEnvironment(new Harness);

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have(const char* program) { return run(std::string("command -v ") + program + " >/dev/null 2>&1") == 0; }

// A number xwininfo prints after `label`, e.g. "Width:"; -1 when absent.
int xwininfo_value(const std::string& text, const std::string& label) {
    const std::regex re(label + "\\s*(-?\\d+)");
    std::smatch m;
    return std::regex_search(text, m, re) ? std::stoi(m[1]) : -1;
}

class OnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have("Xvfb") || !have("openbox") || !have("wmctrl") || !have("xwininfo") || !have("xdotool"))
            GTEST_SKIP() << "Xvfb, openbox, wmctrl, xwininfo or xdotool missing (tools/install-deps.sh)";
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '-';
        out = fs::path(PLIX_HOST_BINARY).parent_path() / "test-runs" / (name + "-" + std::to_string(getpid()));
        fs::remove_all(out);
        fs::create_directories(out / "config" / "plix");
    }
    std::string on_display(const std::string& script, const std::string& binary, const std::string& mode = "",
                           const std::string& renderer = "opengl") const {
        return "env -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + (out / "config").string() + "' HOME='" + out.string() +
               "' ASAN_OPTIONS=detect_leaks=0 PLIX_RENDERER=" + renderer + " timeout -k 5 280 " + std::string(PLIX_TOOLS_DIR) +
               "/run-in-xvfb.sh -- " + std::string(PLIX_TEST_DATA_DIR) + "/" + script + " " + binary + " '" +
               out.string() + "' " + mode;
    }
    // Runs a script on its own display. On a busy machine the display server may not come up
    // in time; that is no result of the test, so the run is tried again (three times at most).
    int run_on_display(const std::string& command) const {
        const fs::path err = out / "display-stderr.txt";
        int status = -1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            status = run(command + " 2>'" + err.string() + "'");
            if (status == 0 || read_file(err).find("Xvfb did not start") == std::string::npos) break;
        }
        return status;
    }
    fs::path settings_file() const { return out / "config" / "plix" / "app_settings.json"; }
    fs::path out;
};

class EachRenderer : public OnDisplay, public ::testing::WithParamInterface<const char*> {};

TEST_P(EachRenderer, ADetachedPanelIsItsOwnWindowAtItsDefaultSizeAndReopensWhereItWasLeft) {
    std::ofstream(settings_file()) << R"({"detached_panel_layout": {"Browser": {"detached": true}}})";
    ASSERT_EQ(run_on_display(on_display("detached_window.sh", PLIX_HOST_BINARY, "move", GetParam())), 0);
    EXPECT_EQ(trim(read_file(out / "exit.txt")), "0") << read_file(out / "stdout.txt");
    const std::string windows = read_file(out / "windows.txt");
    EXPECT_NE(windows.find("Browser - Detached Panel"), std::string::npos) << windows;
    EXPECT_NE(windows.find("Plix DAW"), std::string::npos) << "two windows of their own: " << windows;

    const std::string opened = read_file(out / "opened.txt");
    EXPECT_EQ(xwininfo_value(opened, "Width:"), 420) << opened;
    EXPECT_EQ(xwininfo_value(opened, "Height:"), 700) << opened;

    // The window manager's move and resize reached the program, and closing the window docked
    // the panel and saved its last size and place at once, while the main window stayed.
    const std::string moved = read_file(out / "moved.txt");
    ASSERT_EQ(xwininfo_value(moved, "Width:"), 500) << moved;
    const std::string after = read_file(out / "after_close.txt");
    EXPECT_EQ(after.find("Browser - Detached Panel"), std::string::npos) << after;
    EXPECT_NE(after.find("Plix DAW"), std::string::npos) << after;
    auto saved = settings::app::parse_app_settings(read_file(out / "after_close.json"));
    ASSERT_TRUE(saved) << read_file(out / "after_close.json");
    const auto layout = saved->detached_panel_layout.at(settings::app::DetachablePanel::Browser);
    EXPECT_FALSE(layout.detached);
    ASSERT_TRUE(layout.size && layout.pos);
    EXPECT_EQ(*layout.size, (std::array<float, 2>{500, 600}));

    // Detached again in the settings: the next start opens it at that size and place.
    auto again = *saved;
    again.detached_panel_layout[settings::app::DetachablePanel::Browser].detached = true;
    again.save_to(settings_file());
    ASSERT_EQ(run_on_display(on_display("detached_window.sh", PLIX_HOST_BINARY, "", GetParam())), 0);
    EXPECT_EQ(trim(read_file(out / "exit.txt")), "0");
    const std::string reopened = read_file(out / "opened.txt");
    EXPECT_EQ(xwininfo_value(reopened, "Width:"), 500) << reopened;
    EXPECT_EQ(xwininfo_value(reopened, "Height:"), 600) << reopened;
    EXPECT_EQ(xwininfo_value(reopened, "Absolute upper-left X:"), xwininfo_value(moved, "Absolute upper-left X:"))
        << moved << reopened;
    EXPECT_EQ(xwininfo_value(reopened, "Absolute upper-left Y:"), xwininfo_value(moved, "Absolute upper-left Y:"))
        << moved << reopened;
}

INSTANTIATE_TEST_SUITE_P(DetachedWindows, EachRenderer, ::testing::Values("opengl", "vulkan"));

TEST_F(OnDisplay, ClosingTheMainWindowOfAChangedProjectLeavesItOpenWithTheDialog) {
    ASSERT_EQ(run_on_display(on_display("dirty_close.sh", fs::read_symlink("/proc/self/exe").string())), 0);
    const std::string before = read_file(out / "before.txt");
    EXPECT_NE(before.find("Plix DAW *"), std::string::npos) << before;
    const std::string stdout_text = read_file(out / "stdout.txt");
    EXPECT_NE(stdout_text.find("[harness] dialog "), std::string::npos) << stdout_text;
    EXPECT_EQ(trim(read_file(out / "alive.txt")), "alive") << "the close was cancelled";
    EXPECT_NE(read_file(out / "after_close_request.txt").find("Plix DAW *"), std::string::npos);
    if (fs::exists(out / "screenshot.xwd"))
        fs::copy_file(out / "screenshot.xwd", out.parent_path() / "plix_host-unsaved-changes.xwd",
                      fs::copy_options::overwrite_existing);
    // "Close Anyway" is the way out: the program then ends normally.
    EXPECT_EQ(trim(read_file(out / "exit.txt")), "0") << stdout_text;
}

}  // namespace
}  // namespace plix::app
