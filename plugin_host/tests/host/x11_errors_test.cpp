// A protocol error about a window that is already gone must not end the plug-in host: Xlib's
// own handler exits the process, and every plug-in in it, on the first one.
#include "main/x11_handle.hpp"

// Before Xlib's header, whose macros (None, Bool) clash with the test framework's names.
#include <gtest/gtest.h>

#include "plugin_hosting/xlib_table_impl.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// The test's own program again on a private X display, where the test does its work (the
// program's environment keeps the display only for a child of an editor test).
std::string run_on_display(const std::string& filter, std::string& text) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return "Xvfb missing";
    const fs::path out = fs::temp_directory_path() / ("plix-x11-errors-" + std::to_string(getpid()) + ".txt");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string cmd = "env -u WAYLAND_DISPLAY PLIX_X11_ERRORS_CHILD=1 PLIX_HOST_EDITOR_CHILD=1 timeout -k 5 120 '" +
                            std::string(PLIX_TOOLS_DIR) + "/run-in-xvfb.sh' --no-wm -- '" + self +
                            "' --gtest_filter=" + filter + " >'" + out.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(out);
    text.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(out);
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) return text;
    EXPECT_EQ(rc, 0) << text;
    return {};
}

}  // namespace

TEST(X11Errors, ARequestAboutAWindowThatIsGoneIsLoggedAndTheProcessGoesOn) {
    if (!std::getenv("PLIX_X11_ERRORS_CHILD")) {
        std::string text;
        if (const auto why = run_on_display("X11Errors.*", text); !why.empty()) GTEST_SKIP() << why;
        EXPECT_NE(text.find("[GUI] X11 error 3 (request 3) ignored"), std::string::npos) << text;
        EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
        return;
    }
    auto table = plix::plugin_hosting::xlib_table();
    ASSERT_TRUE(table.ok()) << table.error();
    const auto& x = *table.value();
    Display* display = x.open_display(nullptr);
    ASSERT_NE(display, nullptr);
    plix::plugin_host::survive_x11_errors();
    // A window made and destroyed: its id names nothing any more, as a closed editor's does.
    const Window gone = x.create_simple_window(display, x.root_window(display, x.default_screen(display)), 0, 0, 10,
                                               10, 0, 0, 0);
    x.destroy_window(display, gone);
    XWindowAttributes attributes{};
    EXPECT_EQ(x.get_window_attributes(display, gone, &attributes), 0);
    x.sync(display, False);
    x.close_display(display);
}
