#pragma once
// A picture test runs twice: under ctest it starts this same test program again on a virtual
// display with a window manager (`tools/run-in-xvfb.sh`), with its child variable set, leak checks
// off and a fresh home and configuration folder, and that child draws and checks. One way to do the
// re-run for every picture test.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace plix::test {

struct DisplayRun {
    int rc = -1;
    std::string output;  // what the child printed, standard error included
};

// `xvfb_options` go to `run-in-xvfb.sh` before the command ("--size 1280x800", "--no-wm ...");
// the child is killed after `timeout_seconds`; `prepare_home` may put files into the fresh home
// (which is also the configuration folder) before the child starts.
inline DisplayRun rerun_on_display(const std::string& child_variable, const std::string& xvfb_options,
                                   const std::string& gtest_filter, int timeout_seconds = 170,
                                   const std::function<void(const std::filesystem::path&)>& prepare_home = {}) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/plix-display-run-XXXXXX";
    const fs::path home = mkdtemp(tmpl);
    if (prepare_home) prepare_home(home);
    const fs::path tools = fs::path(PLIX_TEST_DATA_DIR) / ".." / ".." / ".." / "tools";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string cmd = "env -u WAYLAND_DISPLAY " + child_variable + "=1 ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME='" +
                            home.string() + "' HOME='" + home.string() + "' timeout -k 5 " +
                            std::to_string(timeout_seconds) + " '" +
                            (tools / "run-in-xvfb.sh").lexically_normal().string() + "' " + xvfb_options + " -- '" +
                            self + "' --gtest_filter=" + gtest_filter + " >'" + (home / "log.txt").string() + "' 2>&1";
    DisplayRun run;
    run.rc = std::system(cmd.c_str());
    std::ifstream log(home / "log.txt");
    run.output.assign(std::istreambuf_iterator<char>(log), {});
    fs::remove_all(home);
    return run;
}

}  // namespace plix::test
