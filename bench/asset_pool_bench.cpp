// Audio asset pool costs: decoding plus resampling a five-minute 44.1 kHz file into a 48 kHz
// engine, and the start-up of the engine with its pre-built stretchers.

#include "assets/asset_jobs.hpp"
#include "assets/audio_pool.hpp"
#include "audio_engine/audio_engine.hpp"
#include "backend/device_layer.hpp"
#include "commands/engine_command.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Resident set size now, in MiB.
double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages_total = 0, pages_resident = 0;
    statm >> pages_total >> pages_resident;
    return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peak_resident_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The files' lengths in seconds: in the quick mode seconds stand for the minutes.
const int kFiveMinutes = plix::bench::sized(300, 5);
const int kTwentyMinutes = plix::bench::sized(1200, 20);

// A file removed as the program ends. The name itself removes it: a handler registered at exit
// while the name was being made ran after the name was destroyed, and read freed memory.
struct TemporaryFile {
    std::string path;
    ~TemporaryFile() { std::filesystem::remove(path); }
};

const std::string& five_minute_file() {
    static const TemporaryFile file{[] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("plix-bench-5min-" + std::to_string(getpid()) + ".flac"))
                                  .string();
        const std::string cmd = "sox -r 44100 -n -c 2 -b 16 " + p + " synth " + std::to_string(kFiveMinutes) + " sine 220-880 >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot generate %s with sox\n", p.c_str());
        return p;
    }()};
    return file.path;
}

void BM_DecodeAndResampleFiveMinutes(benchmark::State& state) {
    const std::string& path = five_minute_file();
    const double rss_before = resident_mib();
    uint64_t frames = 0;
    for (auto _ : state) {
        plix::assets::AudioPool pool;
        auto id = pool.load_file(path, 48000);
        if (!id.ok()) {
            state.SkipWithError(id.error().c_str());
            return;
        }
        frames = pool.find(*id)->frames;
        benchmark::DoNotOptimize(frames);
    }
    state.counters["frames_out"] = static_cast<double>(frames);
    state.counters["peak_rss_MiB"] = peak_resident_mib();
    state.counters["rss_before_MiB"] = rss_before;
    state.counters["realtime_x"] = benchmark::Counter(kFiveMinutes * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAndResampleFiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(plix::bench::iterations(3));

// Loading a long stereo file at the engine's rate: the decoded audio is held once. Measured in a
// child process, so that the peak is this load's alone; `peak_over_samples` near 1 is the target
// (the landed decoder held two copies at once, 3.2 GB for an hour).
void BM_PeakResidentLoadingTwentyMinutesAtTheEngineRate(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("plix-bench-20min-" + std::to_string(getpid()) + ".wav")).string();
    if (std::system(("sox -r 48000 -n -c 2 -b 16 " + path + " synth " + std::to_string(kTwentyMinutes) + " sine 220 >/dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError("cannot generate the file with sox");
        return;
    }
    double ratio = 0;
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) break;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            const double before = resident_mib();
            plix::assets::AudioPool pool;
            auto id = pool.load_file(path, 48000);
            double r = -1;
            if (id.ok()) r = (peak_resident_mib() - before) / (pool.find(*id)->frames * 8.0 / (1024.0 * 1024.0));
            (void)!::write(fds[1], &r, sizeof r);
            ::_exit(0);
        }
        ::close(fds[1]);
        if (::read(fds[0], &ratio, sizeof ratio) != sizeof ratio) ratio = -1;
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
    }
    std::filesystem::remove(path);
    state.counters["peak_over_samples"] = ratio;
}
BENCHMARK(BM_PeakResidentLoadingTwentyMinutesAtTheEngineRate)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DecodeOnlyFiveMinutes(benchmark::State& state) {
    const std::string& path = five_minute_file();
    for (auto _ : state) {
        auto d = plix::assets::AudioPool::decode_file(path);
        benchmark::DoNotOptimize(d.ok());
    }
}
BENCHMARK(BM_DecodeOnlyFiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(plix::bench::iterations(3));

void BM_BuildStretchers(benchmark::State& state) {
    const double rss_before = resident_mib();
    double rss_with = 0;
    for (auto _ : state) {
        plix::assets::AssetStretcher s(48000);
        rss_with = resident_mib();
        benchmark::DoNotOptimize(&s);
    }
    state.counters["stretchers_rss_MiB"] = rss_with - rss_before;
}
BENCHMARK(BM_BuildStretchers)->Unit(benchmark::kMillisecond);

// The whole engine start (tables, rings, mix bus with its FFT plan, worker pool, stretchers,
// threads) on the null back end, and what it keeps resident while it runs.
void BM_EngineStartOnTheNullBackEnd(benchmark::State& state) {
    setenv("PLIX_AUDIO_BACKEND", "null", 1);
    auto layer = plix::backend::make_device_layer();
    const double rss_before = resident_mib();
    double rss_running = 0;
    for (auto _ : state) {
        auto [ctx, crx] = plix::rt::unbounded<plix::commands::EngineCommand>();
        auto [gtx, grx] = plix::rt::unbounded<plix::rt::Garbage>();
        plix::audio_engine::EngineStartOptions o;
        auto engine = plix::audio_engine::AudioEngine::start(std::move(crx), gtx, o, *layer,
                                                             plix::audio_engine::default_core_builder());
        if (!engine.ok()) {
            state.SkipWithError(engine.error().c_str());
            return;
        }
        state.PauseTiming();
        rss_running = resident_mib();
        engine->reset();
        state.ResumeTiming();
    }
    state.counters["engine_rss_MiB"] = rss_running - rss_before;
}
BENCHMARK(BM_EngineStartOnTheNullBackEnd)->Unit(benchmark::kMillisecond)->Iterations(plix::bench::iterations(5));

}  // namespace
