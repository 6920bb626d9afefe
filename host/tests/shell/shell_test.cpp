// The workstation program as a user starts it: without a display it reports every renderer it
// tried; on a virtual display with a window manager it opens its window with each renderer,
// shows the dark panels, and closing the window runs the shutdown; with a JACK server it plays
// through JACK. Every test starts its own display (and JACK server), so they run in parallel.

#include "../../../engine/tests/backend/jack_server.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace plix::shell {
namespace {

namespace fs = std::filesystem;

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

// One run's folder: configuration, logs and the screenshot.
class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        for (char& c : name)
            if (c == '/') c = '-';
        out = fs::path(PLIX_HOST_BINARY).parent_path() / "test-runs" / (name + "-" + std::to_string(getpid()));
        fs::remove_all(out);
        fs::create_directories(out / "config");
    }
    // The variables every run gets: its own configuration folder, no leak report for the GPU
    // drivers' own allocations.
    std::string env(const std::string& unset = "") const {
        return "env -u WAYLAND_DISPLAY " + unset + " XDG_CONFIG_HOME='" + (out / "config").string() +
               "' HOME='" + out.string() + "' ASAN_OPTIONS=detect_leaks=0 ";
    }
    std::string on_display(const std::string& extra_env, const std::string& mode = "", const std::string& unset = "") const {
        return env(unset) + extra_env + " timeout -k 5 170 " + std::string(PLIX_TOOLS_DIR) + "/run-in-xvfb.sh -- " +
               std::string(PLIX_TEST_DATA_DIR) + "/open_and_close.sh " + PLIX_HOST_BINARY + " '" + out.string() +
               "' " + mode;
    }
    std::string stdout_text() const { return read_file(out / "stdout.txt"); }
    fs::path out;
};

// A pixel of an XWD screenshot (24-bit TrueColor as Xvfb writes it): red, green, blue.
std::array<int, 3> pixel(const std::string& xwd, int x, int y) {
    auto u32 = [&](std::size_t i) {
        return (std::uint32_t(std::uint8_t(xwd[i])) << 24) | (std::uint32_t(std::uint8_t(xwd[i + 1])) << 16) |
               (std::uint32_t(std::uint8_t(xwd[i + 2])) << 8) | std::uint32_t(std::uint8_t(xwd[i + 3]));
    };
    if (xwd.size() < 100) return {-1, -1, -1};
    const std::uint32_t header = u32(0), bits_per_pixel = u32(11 * 4), bytes_per_line = u32(12 * 4),
                        colours = u32(19 * 4);
    const std::size_t bytes = bits_per_pixel / 8;
    const std::size_t at = header + colours * 12 + std::size_t(y) * bytes_per_line + std::size_t(x) * bytes;
    if (at + 3 > xwd.size()) return {-1, -1, -1};
    // Byte order least significant first: blue, green, red.
    return {std::uint8_t(xwd[at + 2]), std::uint8_t(xwd[at + 1]), std::uint8_t(xwd[at])};
}

std::size_t position(const std::string& text, const std::string& line) { return text.find(line); }

// The files of a folder with their contents (a launched bus records its address and process id).
std::string read_dir_entries(const fs::path& dir) {
    std::string out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out += e.path().string() + ":\n" + read_file(e.path());
    return out;
}

TEST_F(ProgramRun, WithoutADisplayEveryRendererIsTriedAndTheProgramEndsWithStatusOne) {
    struct Case {
        const char* plix_renderer;
        std::vector<std::string> tried;
    } cases[] = {{nullptr, {"opengl", "vulkan"}}, {"vulkan", {"vulkan"}}, {"OpenGL", {"opengl", "vulkan"}}};
    for (const Case& c : cases) {
        const std::string renderer = c.plix_renderer ? std::string("PLIX_RENDERER=") + c.plix_renderer : "";
        const int status = run(env(c.plix_renderer ? "-u DISPLAY" : "-u DISPLAY -u PLIX_RENDERER") + renderer + " timeout -k 5 60 " + PLIX_HOST_BINARY + " >'" +
                               (out / "stdout.txt").string() + "' 2>'" + (out / "stderr.txt").string() + "'");
        EXPECT_EQ(status, 1);
        const std::string text = stdout_text();
        std::size_t last = 0;
        for (const auto& name : c.tried) {
            const auto trying = position(text, "Trying renderer: " + name);
            const auto failed = position(text, "Renderer " + name + " failed: ");
            ASSERT_NE(trying, std::string::npos) << text;
            ASSERT_NE(failed, std::string::npos) << text;
            EXPECT_LT(last, trying);
            EXPECT_LT(trying, failed);
            EXPECT_NE(text.find(". Trying fallback\u2026", failed), std::string::npos);
            last = failed;
        }
        if (c.tried.size() == 1) {
            EXPECT_EQ(text.find("Trying renderer: opengl"), std::string::npos);
        }
        const std::string err = read_file(out / "stderr.txt");
        EXPECT_NE(err.find("Error: All renderers failed. Last error: "), std::string::npos) << err;
        EXPECT_EQ(text.find("[PlixApp]"), std::string::npos) << "no application was built";
    }
}

class EachRenderer : public ProgramRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(EachRenderer, OpensTheWindowDrawsTheDarkPanelsAndClosesThroughTheWindowManager) {
    if (!have("Xvfb") || !have("openbox") || !have("wmctrl") || !have("xwd"))
        GTEST_SKIP() << "Xvfb, openbox, wmctrl or xwd missing (tools/install-deps.sh)";
    const std::string renderer = GetParam();
    // No session bus: the program must not leave a bus daemon launched for it behind, which the
    // D-Bus library records under the home folder.
    ASSERT_EQ(run(on_display("PLIX_RENDERER=" + renderer, "", "-u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR")), 0);
    EXPECT_FALSE(fs::exists(out / ".dbus" / "session-bus")) << read_dir_entries(out / ".dbus" / "session-bus");
    EXPECT_EQ(trim(read_file(out / "title.txt")), "Plix DAW");
    EXPECT_EQ(trim(read_file(out / "exit.txt")), "0") << stdout_text();

    const std::string text = stdout_text();
    EXPECT_NE(text.find("Trying renderer: " + renderer), std::string::npos);
    EXPECT_EQ(text.find("failed: "), std::string::npos) << text;
    // No sound device here: the program runs without an engine.
    EXPECT_NE(text.find("Failed to init engine: "), std::string::npos);
    // Without an engine there is nothing to drain: quitting reports no drain and no time-out.
    EXPECT_EQ(text.find("[PlixApp] Shutdown: draining plugins from audio graph..."), std::string::npos) << text;
    EXPECT_EQ(text.find("[PlixApp] \u2717 Shutdown drain timed out"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(out / "config" / "plix" / "app_settings.json"));

    // The screenshot stays beside the test binary; the window fills the screen (maximised) with
    // the panel fill in its central area (left of the return-bus and master panels).
    const std::string shot = read_file(out / "screenshot.xwd");
    ASSERT_GT(shot.size(), 1000u);
    fs::copy_file(out / "screenshot.xwd", out.parent_path() / ("plix_host-" + renderer + ".xwd"),
                  fs::copy_options::overwrite_existing);
    const std::string window = read_file(out / "window.txt");
    EXPECT_NE(window.find("Width: 1920"), std::string::npos) << window;
    EXPECT_EQ(pixel(shot, 960, 600), (std::array<int, 3>{20, 22, 26}));
    EXPECT_EQ(pixel(shot, 1600, 900), (std::array<int, 3>{20, 22, 26}));
}

INSTANTIATE_TEST_SUITE_P(Renderers, EachRenderer, ::testing::Values("opengl", "vulkan"));

// Mesa refuses the OpenGL 3.3 context when told to offer only 2.1: the OpenGL renderer fails on
// a working display, as on a machine with a broken driver.
TEST_F(ProgramRun, FallsBackToVulkanWhenOpenGlCannotStartAndStopsWhenOnlyOpenGlWasAskedFor) {
    if (!have("Xvfb") || !have("wmctrl")) GTEST_SKIP() << "Xvfb or wmctrl missing (tools/install-deps.sh)";
    ASSERT_EQ(run(on_display("MESA_GL_VERSION_OVERRIDE=2.1", "", "-u PLIX_RENDERER")), 0);
    std::string text = stdout_text();
    const auto failed = text.find("Renderer opengl failed: cannot create an OpenGL context");
    const auto vulkan = text.find("Trying renderer: vulkan");
    ASSERT_NE(failed, std::string::npos) << text;
    EXPECT_LT(failed, vulkan);
    EXPECT_EQ(trim(read_file(out / "title.txt")), "Plix DAW");
    EXPECT_EQ(trim(read_file(out / "exit.txt")), "0");

    ASSERT_EQ(run(on_display("PLIX_RENDERER=opengl MESA_GL_VERSION_OVERRIDE=2.1")), 0);
    EXPECT_EQ(trim(read_file(out / "exit.txt")), "1");
    text = stdout_text();
    EXPECT_EQ(text.find("Trying renderer: vulkan"), std::string::npos) << "no fallback when one renderer is named";
    const std::string err = read_file(out / "stderr.txt");
    EXPECT_NE(err.find("Error: All renderers failed. Last error: cannot create an OpenGL context"), std::string::npos)
        << err;
}

TEST_F(ProgramRun, StartsItsEngineOnJack) {
    if (!have("Xvfb") || !have("jackd")) GTEST_SKIP() << "Xvfb or jackd missing (tools/install-deps.sh)";
    backend::test::JackServer jack("host");
    ASSERT_TRUE(jack.ready());
    fs::create_directories(out / "config" / "plix");
    std::ofstream(out / "config" / "plix" / "audio_settings.json")
        << R"({"host_id": "jack", "sample_rate": 48000, "buffer_size": 256, "jack_auto_connect": false})";
    ASSERT_EQ(run(on_display("PLIX_RENDERER=opengl", "--jack-ports")), 0);
    EXPECT_EQ(trim(read_file(out / "exit.txt")), "0");
    const std::string text = stdout_text();
    EXPECT_EQ(text.find("Failed to init engine"), std::string::npos) << text;
    const std::string ports = read_file(out / "ports.txt");
    EXPECT_NE(ports.find("Plix:out_L"), std::string::npos) << ports;
    EXPECT_NE(ports.find("Plix:out_R"), std::string::npos) << ports;
    EXPECT_NE(text.find("[PlixApp] Shutdown complete, dropping engine..."), std::string::npos);
}

}  // namespace
}  // namespace plix::shell
