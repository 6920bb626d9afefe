// The idle engine on a JACK server: the real engine started as the workstation starts it (its
// recorder, asset worker, collectors, loudness station, worker pool and plug-in watchdog), on a
// private `jackd -d dummy` server, with no track and nothing playing, beside a JACK client that
// does nothing at all in a process of its own. Both are called by the same server every period,
// so what the engine uses beyond the do-nothing client is what it adds while idle. Reported: each
// process's processor time over the stated time in percent of one core, their difference
// (target: at most 0.3), and the engine's threads that used any.
//
// Needs jackd (jackd2) on the PATH; without it the benchmark is skipped.
#include "../engine/tests/backend/jack_server.hpp"

#include "audio_engine/audio_engine.hpp"
#include "backend/jack_api.hpp"
#include "commands/engine_command.hpp"
#include "quick.hpp"
#include "rt/channel.hpp"
#include "rt/garbage.hpp"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace plix;

namespace {

constexpr const char* kClientEnv = "PLIX_JACK_IDLE_BENCH_CLIENT";
const auto kMeasured = plix::bench::sized<std::chrono::milliseconds>(std::chrono::seconds(10), std::chrono::seconds(1));
const auto kSettle = plix::bench::sized<std::chrono::milliseconds>(std::chrono::seconds(2), std::chrono::milliseconds(500));
constexpr unsigned kPeriod = 256;

int process_nothing(jack_nframes_t, void*) { return 0; }

// The do-nothing client: this same program started again with the variable set runs it before
// main and never returns (the benchmark ends it). A process of its own, so that its processor
// time is read apart from the engine's.
[[noreturn]] void run_do_nothing_client(const char* name) {
    const auto* j = backend::jack::api();
    if (!j) _exit(3);
    jack_status_t status{};
    jack_client_t* c = j->client_open(name, JackNoStartServer, &status);
    if (!c) _exit(4);
    j->set_process_callback(c, process_nothing, nullptr);
    if (j->activate(c) != 0) _exit(5);
    std::puts("ready");
    std::fflush(stdout);
    for (;;) pause();
}

[[maybe_unused]] const bool client_mode = [] {
    if (const char* name = std::getenv(kClientEnv)) run_do_nothing_client(name);
    return false;
}();

int64_t cpu_ns(clockid_t id) {
    timespec t{};
    if (clock_gettime(id, &t) != 0) return -1;
    return int64_t{t.tv_sec} * 1000000000LL + t.tv_nsec;
}

// This process's threads by name with their processor time so far (from the scheduler's count).
std::map<std::string, int64_t> threads_by_name() {
    std::map<std::string, int64_t> out;
    DIR* d = opendir("/proc/self/task");
    if (!d) return out;
    while (auto* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream stat(base + "/schedstat");
        int64_t ns = 0;
        stat >> ns;
        out[name] += ns;
    }
    closedir(d);
    return out;
}

// The do-nothing client's process, ended with the benchmark.
class DoNothingClient {
public:
    explicit DoNothingClient(const std::string& name) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            setenv(kClientEnv, name.c_str(), 1);
            execl("/proc/self/exe", "jack-idle-client", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char buf[16] = {};
        ready_ = pid_ > 0 && read(out[0], buf, sizeof buf - 1) > 0 && std::string(buf).rfind("ready", 0) == 0;
        close(out[0]);
    }
    ~DoNothingClient() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    DoNothingClient(const DoNothingClient&) = delete;
    DoNothingClient& operator=(const DoNothingClient&) = delete;

    bool ready() const { return ready_; }
    // The client's processor clock (-1 when unknown).
    int64_t cpu() const {
        clockid_t id{};
        if (pid_ <= 0 || clock_getcpuclockid(pid_, &id) != 0) return -1;
        return cpu_ns(id);
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

void jack_idle(benchmark::State& state) {
    if (std::system("command -v jackd >/dev/null 2>&1") != 0) {
        state.SkipWithError("jackd not found");
        for (auto _ : state) {
        }
        return;
    }
    backend::test::JackServer server("idle-bench", kPeriod);
    if (!server.ready()) {
        state.SkipWithError("the JACK server did not start");
        for (auto _ : state) {
        }
        return;
    }
    DoNothingClient client("PlixIdleBenchNothing");
    if (!client.ready()) {
        state.SkipWithError("the do-nothing client did not start");
        for (auto _ : state) {
        }
        return;
    }
    auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
    auto [gtx, grx] = rt::unbounded<rt::Garbage>();
    // Releases what the audio thread retires, as the workstation's collector does.
    std::thread collector([rx = std::move(grx)]() mutable {
        while (auto garbage = rx.recv()) garbage->reset();
    });
    audio_engine::EngineStartOptions options;
    options.host_id = "jack";
    options.jack_client_name = "PlixIdleBench";
    auto engine = audio_engine::AudioEngine::start(std::move(crx), gtx, options);
    if (!engine.ok()) {
        state.SkipWithError(("the engine did not start: " + engine.error()).c_str());
        for (auto _ : state) {
        }
        gtx = {};
        ctx = {};
        collector.join();
        return;
    }
    std::this_thread::sleep_for(kSettle);

    int64_t engine_ns = 0, client_ns = 0, wall_ns = 0;
    std::map<std::string, int64_t> by_thread;
    for (auto _ : state) {
        const auto threads0 = threads_by_name();
        const int64_t e0 = cpu_ns(CLOCK_PROCESS_CPUTIME_ID), c0 = client.cpu();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kMeasured);
        const int64_t e1 = cpu_ns(CLOCK_PROCESS_CPUTIME_ID), c1 = client.cpu();
        wall_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
        engine_ns = e1 - e0;
        client_ns = c1 - c0;
        for (const auto& [name, ns] : threads_by_name()) {
            const auto before = threads0.find(name);
            by_thread[name] = ns - (before != threads0.end() ? before->second : 0);
        }
    }
    engine->reset();
    gtx = {};
    ctx = {};
    collector.join();

    const double wall = static_cast<double>(std::max<int64_t>(1, wall_ns));
    const double engine_pct = 100.0 * static_cast<double>(engine_ns) / wall;
    const double client_pct = 100.0 * static_cast<double>(client_ns) / wall;
    state.counters["engine_pct_of_core"] = engine_pct;
    state.counters["do_nothing_client_pct_of_core"] = client_pct;
    state.counters["engine_over_client_pct_of_core"] = engine_pct - client_pct;
    std::printf("Idle on JACK (dummy driver, %u frames at 48 kHz) over %.1f s: engine %.3f %% of one core, "
                "do-nothing client %.3f %%, difference %.3f %% (target at most 0.3)\n",
                kPeriod, static_cast<double>(kMeasured.count()) / 1000.0, engine_pct, client_pct, engine_pct - client_pct);
    std::vector<std::pair<int64_t, std::string>> busy;
    for (const auto& [name, ns] : by_thread)
        if (ns > 0) busy.emplace_back(ns, name);
    std::sort(busy.rbegin(), busy.rend());
    for (const auto& [ns, name] : busy)
        std::printf("  %-16s %.3f %%\n", name.c_str(), 100.0 * static_cast<double>(ns) / wall);
    std::printf("  (%zu thread names in the engine's process; those not listed used none)\n", by_thread.size());
}

}  // namespace

BENCHMARK(jack_idle)->Iterations(1)->Unit(benchmark::kSecond);
