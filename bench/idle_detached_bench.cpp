// Idle cost of the workstation with a detached panel window open and nothing animating: the
// program runs on a virtual display with a window manager, its browser detached into a window
// of its own; once both windows are up and settled, the processor time the program uses over a
// few seconds without input is read from /proc. The target is below 1 % of one core.
//
// Needs Xvfb, openbox and wmctrl (tools/install-deps.sh) and the built plix_host beside this
// benchmark's build folder.

#include "quick.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

// The source folder this build was configured from.
fs::path source_dir(const fs::path& build) {
    std::istringstream cache(read_file(build / "CMakeCache.txt"));
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return {};
}

// User plus system time of a process in clock ticks; -1 when it is gone.
long long cpu_ticks(int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

bool wait_for_file(const fs::path& p, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(p)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

void BM_IdleWithDetachedWindow(benchmark::State& state) {
    if (!have("Xvfb") || !have("openbox") || !have("wmctrl")) {
        state.SkipWithError("Xvfb, openbox or wmctrl missing (tools/install-deps.sh)");
        for (auto _ : state) {}
        return;
    }
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    const fs::path host = build / "host" / "plix_host";
    const fs::path tools = source_dir(build) / "tools";
    if (!fs::exists(host) || !fs::exists(tools / "run-in-xvfb.sh")) {
        state.SkipWithError("plix_host or tools/run-in-xvfb.sh not found");
        for (auto _ : state) {}
        return;
    }
    char tmpl[] = "/tmp/plix-idle-bench-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    fs::create_directories(dir / "config" / "plix");
    std::ofstream(dir / "config" / "plix" / "app_settings.json")
        << R"({"detached_panel_layout": {"Browser": {"detached": true}}, "autosave_enabled": false})";
    const std::string d = dir.string();
    // The program, started on the display; "ready" once both windows are up and settled, then
    // idle until the benchmark says "stop".
    std::ofstream(dir / "run.sh") << "'" << host.string() << "' >'" << d << "/stdout.txt' 2>&1 &\n"
                                  << "echo $! >'" << d << "/pid.tmp' && mv '" << d << "/pid.tmp' '" << d << "/pid'\n"
                                  << "for i in $(seq 1 2400); do wmctrl -l 2>/dev/null | grep -q 'Browser - Detached Panel' && break; sleep 0.1; done\n"
                                  << "sleep " << plix::bench::sized(4, 1) << "\ntouch '" << d << "/ready'\n"
                                  << "for i in $(seq 1 600); do [ -e '" << d << "/stop' ] && break; sleep 0.1; done\n"
                                  << "wmctrl -c 'Plix DAW'\nwait\n";
    const std::string command = "env -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + d + "/config' HOME='" + d +
                                "' ASAN_OPTIONS=detect_leaks=0 timeout -k 5 300 '" + (tools / "run-in-xvfb.sh").string() +
                                "' -- bash '" + d + "/run.sh' >/dev/null 2>&1";
    std::thread runner([command] { (void)std::system(command.c_str()); });

    double percent = -1;
    // A sanitizer build of the program on a busy machine takes a while to show its windows.
    if (wait_for_file(dir / "ready", std::chrono::seconds(270))) {
        const int pid = std::stoi(read_file(dir / "pid"));
        const long hz = sysconf(_SC_CLK_TCK);
        for (auto _ : state) {
            const long long before = cpu_ticks(pid);
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(plix::bench::sized(5, 1)));
            const long long after = cpu_ticks(pid);
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (before >= 0 && after >= 0) percent = 100.0 * double(after - before) / double(hz) / wall;
        }
    } else {
        for (auto _ : state) {}
    }
    std::ofstream(dir / "stop").put('\n');
    runner.join();
    fs::remove_all(dir);
    if (percent < 0) {
        state.SkipWithError("the program did not come up with its detached window");
        return;
    }
    state.counters["cpu_percent_of_one_core"] = percent;
    std::printf("Idle with a detached window: %.2f %% of one core (target below 1 %%)\n", percent);
}

BENCHMARK(BM_IdleWithDetachedWindow)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
