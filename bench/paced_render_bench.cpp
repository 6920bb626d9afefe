// The engine paced like a device: one buffer per period, the render started on the period's
// deadline, as a sound card delivers them. Rendering buffers back to back keeps the workers
// spinning and hides what waking them costs; this one shows it. Reported per configuration: the
// render time of a buffer as a fraction of the period (p50, p99, max) and the process's CPU use
// in percent of one core, pooled and serial, with the real mix bus, its analysers and loudness.
#include "../engine/tests/support/engine_doubles.hpp"

#include "mixbus/mix_bus.hpp"
#include "rt/thread.hpp"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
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

void sleep_until_ns(int64_t deadline) {
    const timespec t{static_cast<time_t>(deadline / 1000000000LL), static_cast<long>(deadline % 1000000000LL)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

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
    std::vector<nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    float inc_;
    float phase_[6] = {};
};

struct PacedEngine {
    commands::CommandSender tx;
    rt::GarbageReceiver gc_rx;
    core::TestBackend backend{2, 4096};

    PacedEngine(bool pooled, uint32_t frames, size_t tracks, bool analysers = true) {
        auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        tx = std::move(ctx);
        gc_rx = std::move(grx);
        auto bus = std::make_unique<mixbus::MixBus>();
        bus->configure(kRate);
        bus->grow_buffers(frames);
        bus->sync_tracks(core::max_engine_tracks);
        if (analysers) {
            for (std::uint64_t t = 0; t < 4; ++t) bus->acquire_analyser({mixbus::kAnalyserTrackFx, t, 0});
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
            s.project.tracks.push_back(std::move(track));
            s.track_node_index.push_back(s.rt_pool->add_node(std::make_unique<FixedCostSynth>(110.0f + 7.0f * t)));
        }
        (void)tx.send(cmd::Play{});
    }
};

void paced_render(benchmark::State& state) {
    const size_t tracks = static_cast<size_t>(state.range(0));
    const uint32_t frames = static_cast<uint32_t>(state.range(1));
    const bool pooled = state.range(2) != 0;
    PacedEngine e(pooled, frames, tracks);
    const int64_t period = int64_t{frames} * 1000000000LL / kRate;
    // About two seconds of audio, after a short warm-up that lets the pool measure its jobs.
    const size_t buffers = std::max<size_t>(200, static_cast<size_t>(2.0 * kRate / frames));
    for (int i = 0; i < 20; ++i) e.backend.pump(frames);

    std::vector<double> fractions;
    fractions.reserve(buffers);
    int64_t cpu0 = 0, wall0 = 0, cpu1 = 0, wall1 = 0;
    for (auto _ : state) {
        fractions.clear();
        wall0 = clock_ns(CLOCK_MONOTONIC);
        cpu0 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
        for (size_t b = 0; b < buffers; ++b) {
            sleep_until_ns(wall0 + static_cast<int64_t>(b + 1) * period);
            const int64_t t0 = clock_ns(CLOCK_MONOTONIC);
            auto out = e.backend.pump(frames);
            benchmark::DoNotOptimize(out.data());
            fractions.push_back(static_cast<double>(clock_ns(CLOCK_MONOTONIC) - t0) / static_cast<double>(period));
        }
        cpu1 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
        wall1 = clock_ns(CLOCK_MONOTONIC);
    }
    std::sort(fractions.begin(), fractions.end());
    auto pct = [&](double p) { return fractions[std::min(fractions.size() - 1, static_cast<size_t>(p * fractions.size()))]; };
    state.counters["p50_of_period"] = pct(0.50);
    state.counters["p99_of_period"] = pct(0.99);
    state.counters["max_of_period"] = fractions.back();
    state.counters["cpu_pct_of_core"] = 100.0 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(wall1 - wall0);
    state.SetLabel(pooled ? "pool" : "serial");
}

// An idle engine: transport stopped, no tracks.
void paced_idle(benchmark::State& state) {
    const uint32_t frames = static_cast<uint32_t>(state.range(0));
    PacedEngine e(true, frames, 0, false);
    (void)e.tx.send(cmd::Stop{});
    const int64_t period = int64_t{frames} * 1000000000LL / kRate;
    const size_t buffers = static_cast<size_t>(3.0 * kRate / frames);
    int64_t cpu0 = 0, wall0 = 0, cpu1 = 0, wall1 = 0, rendering = 0;
    for (auto _ : state) {
        wall0 = clock_ns(CLOCK_MONOTONIC);
        cpu0 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
        for (size_t b = 0; b < buffers; ++b) {
            sleep_until_ns(wall0 + static_cast<int64_t>(b + 1) * period);
            const int64_t t0 = clock_ns(CLOCK_MONOTONIC);
            benchmark::DoNotOptimize(e.backend.pump(frames).data());
            rendering += clock_ns(CLOCK_MONOTONIC) - t0;
        }
        cpu1 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
        wall1 = clock_ns(CLOCK_MONOTONIC);
    }
    state.counters["cpu_pct_of_core"] = 100.0 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(wall1 - wall0);
    // The render alone; the rest of the CPU figure is the pacing thread's own wake-ups.
    state.counters["render_pct_of_core"] = 100.0 * static_cast<double>(rendering) / static_cast<double>(wall1 - wall0);
}

}  // namespace

BENCHMARK(paced_render)
    ->ArgNames({"tracks", "frames", "pool"})
    ->ArgsProduct({{1, 2, 4, 8, 32, 64, 128}, {64, 128, 256, 512}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(paced_idle)->ArgName("frames")->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
