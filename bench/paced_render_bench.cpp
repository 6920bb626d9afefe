// The engine paced like a device: one buffer per period, the render started on the period's
// deadline, as a sound card delivers them. Rendering buffers back to back keeps the workers
// spinning and hides what waking them costs; this one shows it. Reported per configuration: the
// render time of a buffer as a fraction of the period (p50, p99, max) and the process's CPU use
// in percent of one core, with and without the loudness meters' thread (`render_cpu`), pooled
// and serial taking turns, with the real mix bus, its analysers and loudness;
// once more with inserts, sends into two returns and automation; and an idle engine's CPU use
// beside that of the pacing alone.
#include "bench_filter.hpp"
#include "../engine/tests/support/engine_doubles.hpp"

#include "mixbus/mix_bus.hpp"
#include "offline_render/push_project.hpp"
#include "quick.hpp"
#include "real_song.hpp"
#include "rt/thread.hpp"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace plix;
namespace cmd = plix::commands::cmd;

namespace {

constexpr uint32_t kRate = 48000;

int64_t clock_ns(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return int64_t{t.tv_sec} * 1000000000LL + t.tv_nsec;
}

// The processor time so far of this process's threads named `name`, as the scheduler counts it.
int64_t threads_cpu_ns(std::string_view name) {
    int64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line != name) continue;
        std::ifstream stat(entry.path() / "schedstat");
        int64_t ns = 0;
        stat >> ns;
        total += ns;
    }
    return total;
}

void sleep_until_ns(int64_t deadline) {
    const timespec t{static_cast<time_t>(deadline / 1000000000LL), static_cast<long>(deadline % 1000000000LL)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

// The calling thread at a device's audio-thread priority for as long as it lives (a device's
// callback runs at real-time priority too; without it the figures are the machine's other load).
class DevicePriority {
public:
    DevicePriority() {
        sched_param p{};
        p.sched_priority = 80;
        raised_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
    }
    ~DevicePriority() {
        if (!raised_) return;
        sched_param p{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &p);
    }
    DevicePriority(const DevicePriority&) = delete;
    DevicePriority& operator=(const DevicePriority&) = delete;

private:
    bool raised_ = false;
};

// A fixed cost per frame: a handful of oscillators, about a light synthesizer voice.
class FixedCostSynth final : public nodes::InstrumentNode {
public:
    explicit FixedCostSynth(float freq) : inc_(freq / static_cast<float>(kRate)) {}
    void process(const nodes::ProcessArgs& a) override {
        for (size_t f = 0; f + 1 < a.buffer.size(); f += 2) {
            float v = 0.0f;
            for (int o = 0; o < 6; ++o) {
                phase_[o] += inc_ * static_cast<float>(o + 1);
                if (phase_[o] >= 1.0f) phase_[o] -= 1.0f;
                v += std::sin(6.2831853f * phase_[o]) / static_cast<float>(o + 1);
            }
            a.buffer[f] += 0.05f * v;
            a.buffer[f + 1] += 0.05f * v;
        }
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    float inc_;
    float phase_[6] = {};
};

using plix::bench::Filter;


enum class Mix { plain, full };

// Releases what the audio thread retires, as the workstation's collector does; it ends when the
// engine's senders are gone.
struct Collector {
    std::thread thread;
    ~Collector() {
        if (thread.joinable()) thread.join();
    }
};

struct PacedEngine {
    commands::CommandSender tx;
    Collector collector;
    core::TestBackend backend{2, 4096};

    // `full`: an insert on every track, sends into two returns (one of them latent), an insert on
    // the master, automation on every track's insert and all eight analysers in use.
    PacedEngine(bool pooled, uint32_t frames, size_t tracks, bool analysers = true, Mix mix = Mix::plain) {
        auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        tx = std::move(ctx);
        collector.thread = std::thread([rx = std::move(grx)]() mutable {
            while (auto garbage = rx.recv()) garbage->reset();
        });
        auto bus = std::make_unique<mixbus::MixBus>();
        bus->configure(kRate);
        bus->grow_buffers(frames);
        bus->sync_tracks(std::max(tracks, core::max_engine_tracks));
        if (mix == Mix::full) {
            bus->add_return_bus("Reverb");
            bus->add_return_bus("Delay");
            bus->sync_tracks(std::max(tracks, core::max_engine_tracks));
            bus->return_buses[0].chain.effects.push_back(std::make_unique<Filter>());
            bus->return_buses[1].chain.effects.push_back(std::make_unique<Filter>(64));
            bus->master_chain.effects.push_back(std::make_unique<Filter>());
            for (size_t t = 0; t < tracks; ++t) {
                bus->track_fx_chains[t].effects.push_back(std::make_unique<Filter>());
                bus->send_levels[t][0] = 0.3f;
                bus->send_levels[t][1] = 0.2f;
            }
        }
        if (analysers) {
            for (std::uint64_t t = 0; t < 4; ++t) bus->acquire_analyser({mixbus::kAnalyserTrackFx, t, 0});
            if (mix == Mix::full) {
                bus->acquire_analyser({mixbus::kAnalyserReturnFx, 0, 0});
                bus->acquire_analyser({mixbus::kAnalyserReturnFx, 1, 0});
            }
            bus->acquire_analyser({mixbus::kAnalyserMaster, 0, mixbus::kMasterBusSlot});
            bus->acquire_analyser({mixbus::kAnalyserMaster, 0, 0});
        }
        core::EngineCoreOptions o;
        o.sample_rate = kRate;
        o.buffer_size = frames;
        o.pooled_render = pooled;
        o.mix_bus = std::move(bus);
        auto core = core::build_core(std::move(crx), std::move(gtx), std::move(o));
        if (!core.ok()) throw std::runtime_error(core.error());
        (void)backend.start(std::move(core.value().callback));
        auto& s = *backend.state();
        for (size_t t = 0; t < tracks; ++t) {
            auto track = model::Track::make_default();
            track.id = Uuid::new_v4();
            track.volume = 0.3f;
            if (mix == Mix::full) {
                model::AutomationLane lane;
                lane.target = model::autom_target::FxParam{0, 0};
                lane.points = {{0.0, 0.2f}, {64.0, 1.0f}};
                track.automation.lanes.push_back(lane);
            }
            s.project.tracks.push_back(std::move(track));
            s.track_node_index.push_back(s.rt_pool->add_node(std::make_unique<FixedCostSynth>(110.0f + 7.0f * t)));
        }
        (void)tx.send(cmd::Play{});
    }
};

// What one engine's buffers took in the slices it played.
struct PacedRun {
    std::vector<double> fractions;
    int64_t cpu_ns = 0;
    int64_t wall_ns = 0;
    // The part of `cpu_ns` that the loudness meters' threads used, which is the same whichever
    // way the instruments are rendered.
    int64_t loudness_ns = 0;

    double pct(double p) const {
        return fractions[std::min(fractions.size() - 1, static_cast<size_t>(p * static_cast<double>(fractions.size())))];
    }
};

// One slice of device time for one engine: a few unmeasured buffers first, since an engine that
// has not played for a while starts cold, then `buffers` measured ones.
void play_slice(PacedEngine& e, uint32_t frames, int64_t period, size_t buffers, PacedRun& run) {
    constexpr size_t warm = 10;
    const int64_t start = clock_ns(CLOCK_MONOTONIC);
    for (size_t b = 0; b < warm; ++b) {
        sleep_until_ns(start + static_cast<int64_t>(b + 1) * period);
        benchmark::DoNotOptimize(e.backend.pump(frames).data());
    }
    const int64_t loudness0 = threads_cpu_ns("plix-loudness");
    const int64_t wall0 = clock_ns(CLOCK_MONOTONIC);
    const int64_t cpu0 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
    for (size_t b = 0; b < buffers; ++b) {
        sleep_until_ns(start + static_cast<int64_t>(warm + b + 1) * period);
        const int64_t t0 = clock_ns(CLOCK_MONOTONIC);
        auto out = e.backend.pump(frames);
        benchmark::DoNotOptimize(out.data());
        run.fractions.push_back(static_cast<double>(clock_ns(CLOCK_MONOTONIC) - t0) / static_cast<double>(period));
    }
    // Up to the next period's start, as the device would wait; the CPU the engine's threads use
    // in that time is theirs.
    sleep_until_ns(start + static_cast<int64_t>(warm + buffers + 1) * period);
    run.cpu_ns += clock_ns(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    run.wall_ns += clock_ns(CLOCK_MONOTONIC) - wall0;
    run.loudness_ns += threads_cpu_ns("plix-loudness") - loudness0;
}

void report(benchmark::State& state, const char* prefix, PacedRun& run) {
    std::sort(run.fractions.begin(), run.fractions.end());
    const std::string p(prefix);
    state.counters[p + "p50_of_period"] = run.pct(0.50);
    state.counters[p + "p99_of_period"] = run.pct(0.99);
    state.counters[p + "max_of_period"] = run.fractions.back();
    state.counters[p + "cpu_pct_of_core"] = 100.0 * static_cast<double>(run.cpu_ns) / static_cast<double>(run.wall_ns);
    // Without the loudness meters: what the render itself costs in each mode.
    state.counters[p + "render_cpu_pct_of_core"] =
        100.0 * static_cast<double>(run.cpu_ns - run.loudness_ns) / static_cast<double>(run.wall_ns);
    // The loudness meters' thread alone, which a user sees beside the render.
    state.counters[p + "loudness_cpu_pct_of_core"] =
        100.0 * static_cast<double>(run.loudness_ns) / static_cast<double>(run.wall_ns);
}

// The pooled and the serial engine take turns in slices of an eighth of a second, so that both
// meet the machine in the same states; between turns the one that played gets a moment to settle
// (its workers park), which no slice counts. Where an engine's memory lands matters as much as
// the mode at a few tracks: two identical engines differ by a tenth at the median with two pairs
// built, half that with eight. So eight pairs are built, half of them in each order.
void paced(benchmark::State& state, size_t tracks, uint32_t frames, Mix mix) {
    const int64_t period = int64_t{frames} * 1000000000LL / kRate;
    // About two seconds of audio for each.
    const size_t pairs = plix::bench::sized<size_t>(8, 1);
    constexpr size_t turns_per_pair = 2;
    const size_t per_slice = plix::bench::sized<size_t>(std::max<size_t>(25, static_cast<size_t>(0.125 * kRate / frames)), 5);
    PacedRun pool_run, serial_run;
    pool_run.fractions.reserve(pairs * turns_per_pair * per_slice);
    serial_run.fractions.reserve(pairs * turns_per_pair * per_slice);
    auto settle = [] { sleep_until_ns(clock_ns(CLOCK_MONOTONIC) + 20000000LL); };
    for (auto _ : state) {
        for (size_t pair = 0; pair < pairs; ++pair) {
            const bool pooled_first = pair % 2 == 0;
            std::optional<PacedEngine> pooled, serial;
            if (pooled_first) pooled.emplace(true, frames, tracks, true, mix);
            serial.emplace(false, frames, tracks, true, mix);
            if (!pooled_first) pooled.emplace(true, frames, tracks, true, mix);
            DevicePriority priority;
            // A short warm-up lets the pool measure its jobs, paced as the device will: buffers
            // back to back would show it a cadence no device has, and its first verdict with it.
            PacedRun unmeasured;
            play_slice(*pooled, frames, period, 20, unmeasured);
            play_slice(*serial, frames, period, 20, unmeasured);
            for (size_t k = 0; k < turns_per_pair; ++k) {
                // Each plays first in half the turns.
                const bool pool_leads = k % 2 == 0;
                play_slice(pool_leads ? *pooled : *serial, frames, period, per_slice, pool_leads ? pool_run : serial_run);
                settle();
                play_slice(pool_leads ? *serial : *pooled, frames, period, per_slice, pool_leads ? serial_run : pool_run);
                settle();
            }
        }
    }
    report(state, "pool_", pool_run);
    report(state, "serial_", serial_run);
    state.counters["serial_over_pool_p50"] = serial_run.pct(0.50) / pool_run.pct(0.50);
    state.counters["serial_over_pool_p99"] = serial_run.pct(0.99) / pool_run.pct(0.99);
}

void paced_render(benchmark::State& state) {
    paced(state, static_cast<size_t>(state.range(0)), static_cast<uint32_t>(state.range(1)), Mix::plain);
}

// Sends, two returns, automation, every analyser and loudness.
void paced_full_mix(benchmark::State& state) {
    paced(state, static_cast<size_t>(state.range(0)), static_cast<uint32_t>(state.range(1)), Mix::full);
}

// An idle engine: transport stopped, no tracks. What the engine adds to the device's own wake-ups
// is its render on the device's thread and whatever its other threads use; the device thread's
// processor time outside the render is the pacing's, which the engine would not save.
void paced_idle(benchmark::State& state) {
    const uint32_t frames = static_cast<uint32_t>(state.range(0));
    PacedEngine e(true, frames, 0, false);
    (void)e.tx.send(cmd::Stop{});
    const int64_t period = int64_t{frames} * 1000000000LL / kRate;
    const size_t buffers = static_cast<size_t>(plix::bench::sized(3.0, 0.1) * kRate / frames);
    DevicePriority priority;
    int64_t cpu0 = 0, wall0 = 0, cpu1 = 0, wall1 = 0, own0 = 0, own1 = 0, rendering = 0;
    for (auto _ : state) {
        wall0 = clock_ns(CLOCK_MONOTONIC);
        cpu0 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
        own0 = clock_ns(CLOCK_THREAD_CPUTIME_ID);
        for (size_t b = 0; b < buffers; ++b) {
            sleep_until_ns(wall0 + static_cast<int64_t>(b + 1) * period);
            const int64_t t0 = clock_ns(CLOCK_MONOTONIC);
            benchmark::DoNotOptimize(e.backend.pump(frames).data());
            rendering += clock_ns(CLOCK_MONOTONIC) - t0;
        }
        own1 = clock_ns(CLOCK_THREAD_CPUTIME_ID);
        cpu1 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
        wall1 = clock_ns(CLOCK_MONOTONIC);
    }
    const double wall = static_cast<double>(wall1 - wall0);
    const int64_t others = (cpu1 - cpu0) - (own1 - own0);
    state.counters["cpu_pct_of_core"] = 100.0 * static_cast<double>(cpu1 - cpu0) / wall;
    state.counters["pacing_pct_of_core"] = 100.0 * static_cast<double>(own1 - own0 - rendering) / wall;
    state.counters["other_threads_pct_of_core"] = 100.0 * static_cast<double>(others) / wall;
    state.counters["render_pct_of_core"] = 100.0 * static_cast<double>(rendering) / wall;
    state.counters["engine_pct_of_core"] = 100.0 * static_cast<double>(others + rendering) / wall;
}

// ---- The real song (real_song.hpp) played live, paced at the device's period. ----
// The engine is the paced one without tracks of its own; the song goes in as the workstation's
// loader sends it, applied over the first buffers, which are played unpaced and not measured.
// Pooled and serial engines take turns as in `paced`.
struct RealSongEngine {
    PacedEngine e;
    RealSongEngine(bool pooled, uint32_t frames) : e(pooled, frames, 0, true, Mix::plain) {
        static const model::Project song = plix::bench::real_song();
        const settings::BrowserSettings trust;
        ftr_export::push_project(song, e.tx, kRate, nodes::PluginHostMode::InProcess, trust, {},
                                 e.backend.state()->cells->track_rooms.get());
        // Into the song, where every part plays.
        (void)e.tx.send(cmd::SetPlayheadPosition{8ull * kRate});
        (void)e.tx.send(cmd::Play{});
        for (int b = 0; b < 20000 && e.backend.state()->project.tracks.size() < song.tracks.size(); ++b)
            benchmark::DoNotOptimize(e.backend.pump(frames).data());
        for (int b = 0; b < 200; ++b) benchmark::DoNotOptimize(e.backend.pump(frames).data());
    }
};

void paced_real_song(benchmark::State& state) {
    const auto frames = static_cast<uint32_t>(state.range(0));
    const int64_t period = int64_t{frames} * 1000000000LL / kRate;
    const size_t pairs = plix::bench::sized<size_t>(8, 1);
    constexpr size_t turns_per_pair = 2;
    const size_t per_slice = plix::bench::sized<size_t>(std::max<size_t>(25, static_cast<size_t>(0.125 * kRate / frames)), 5);
    PacedRun pool_run, serial_run;
    pool_run.fractions.reserve(pairs * turns_per_pair * per_slice);
    serial_run.fractions.reserve(pairs * turns_per_pair * per_slice);
    auto settle = [] { sleep_until_ns(clock_ns(CLOCK_MONOTONIC) + 20000000LL); };
    for (auto _ : state) {
        for (size_t pair = 0; pair < pairs; ++pair) {
            const bool pooled_first = pair % 2 == 0;
            std::optional<RealSongEngine> pooled, serial;
            if (pooled_first) pooled.emplace(true, frames);
            serial.emplace(false, frames);
            if (!pooled_first) pooled.emplace(true, frames);
            DevicePriority priority;
            PacedRun unmeasured;
            play_slice(pooled->e, frames, period, 20, unmeasured);
            play_slice(serial->e, frames, period, 20, unmeasured);
            for (size_t k = 0; k < turns_per_pair; ++k) {
                const bool pool_leads = k % 2 == 0;
                auto& first = pool_leads ? pooled->e : serial->e;
                auto& second = pool_leads ? serial->e : pooled->e;
                play_slice(first, frames, period, per_slice, pool_leads ? pool_run : serial_run);
                settle();
                play_slice(second, frames, period, per_slice, pool_leads ? serial_run : pool_run);
                settle();
            }
        }
    }
    report(state, "pool_", pool_run);
    report(state, "serial_", serial_run);
}
// ---- End of the real song. ----

}  // namespace

BENCHMARK(paced_render)
    ->ArgNames({"tracks", "frames"})
    ->ArgsProduct(plix::bench::sized<std::vector<std::vector<int64_t>>>({{1, 2, 4, 8, 32, 64, 128}, {64, 128, 256, 512}},
                                                                        {{1, 32}, {128}}))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(paced_full_mix)
    ->ArgNames({"tracks", "frames"})
    ->ArgsProduct({{32}, {128}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(paced_real_song)->ArgName("frames")->Arg(128)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(paced_idle)->ArgName("frames")->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
