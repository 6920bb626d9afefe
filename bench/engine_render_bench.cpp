// Render time of one buffer against track count and buffer size, on the worker pool and serially,
// reported as a fraction of the buffer period (p50 and p99 over the measured buffers).
#include "../engine/tests/support/engine_doubles.hpp"

#include "rt/thread.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using namespace plix;
namespace cmd = plix::commands::cmd;

namespace {

// A few oscillators per voice, so a track costs about what a light synthesizer costs.
class BenchSynth final : public nodes::InstrumentNode {
public:
    // The phase counts in cycles, so the step per frame is the frequency over the rate, fixed here
    // at 48 kHz: 110 Hz gives about 0.0023.
    explicit BenchSynth(float freq) : inc_(freq / 48000.0f) {}
    void process(const nodes::ProcessArgs& a) override {
        for (size_t f = 0; f + 1 < a.buffer.size(); f += 2) {
            float v = 0.0f;
            for (int o = 0; o < 8; ++o) {
                // Oscillator o sounds harmonic o + 1 at 1 / (o + 1) of the level. One subtraction
                // is enough to wrap the phase as long as the step stays below 1; the highest used
                // here is 8 * 420 / 48000 = 0.07.
                phase_[o] += inc_ * static_cast<float>(o + 1);
                if (phase_[o] >= 1.0f) phase_[o] -= 1.0f;
                v += std::sin(6.2831853f * phase_[o]) / static_cast<float>(o + 1);
            }
            // Adds to what the buffer already holds, the same value on both channels of the
            // interleaved frame.
            a.buffer[f] += 0.1f * v;
            a.buffer[f + 1] += 0.1f * v;
        }
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    float inc_;
    float phase_[8] = {};
};

void render_buffers(benchmark::State& state) {
    const size_t tracks = static_cast<size_t>(state.range(0));
    const uint32_t frames = static_cast<uint32_t>(state.range(1));
    const bool pooled = state.range(2) != 0;
    unsigned workers = pool::RtThreadPool::worker_count_for(rt::available_processors());
    test::TestEngine e(pooled, frames, workers);
    auto& s = e.state();
    // The measurement wants a real deadline: a straggler is given one buffer period.
    s.pool_wait_bound = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * frames / 48000.0));
    // The project's tracks and track_node_index are filled in the same pass, so entry t of the
    // index belongs to track t. Pitches rise by 10 Hz a track, from 110 to 420 Hz for 32 tracks.
    for (size_t t = 0; t < tracks; ++t) {
        auto track = model::Track::make_default();
        track.id = Uuid::new_v4();
        track.volume = 0.3f;
        s.project.tracks.push_back(std::move(track));
        s.track_node_index.push_back(s.rt_pool->add_node(std::make_unique<BenchSynth>(110.0f + 10.0f * t)));
    }
    e.send(cmd::Play{});
    // Thirty-two buffers go by unmeasured after Play, so that start-up costs stay out of the
    // percentiles.
    for (int i = 0; i < 32; ++i) e.backend.pump(frames);

    // The time one buffer may take, in nanoseconds: 256 frames give about 5.33 million. A fraction
    // above 1 is a missed deadline.
    const double period_ns = 1e9 * frames / 48000.0;
    std::vector<double> fractions;
    fractions.reserve(100000);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto out = e.backend.pump(frames);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out.data());
        fractions.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / period_ns);
    }
    std::sort(fractions.begin(), fractions.end());
    // Reads the sorted fractions, so it must come after the sort: with 1000 buffers p50 is entry
    // 500. The min keeps the index in range even for p = 1, and no buffers give 0.
    auto pct = [&](double p) { return fractions.empty() ? 0.0 : fractions[std::min(fractions.size() - 1, static_cast<size_t>(p * fractions.size()))]; };
    state.counters["p50_of_period"] = pct(0.50);
    state.counters["p99_of_period"] = pct(0.99);
    state.SetLabel(pooled ? "pool" : "serial");
}

}  // namespace

// Eighteen combinations, each run with the pool and serially, so the two can be compared at equal
// track count and buffer size.
BENCHMARK(render_buffers)
    ->ArgNames({"tracks", "frames", "pool"})
    ->ArgsProduct({{1, 8, 32}, {64, 256, 512}, {1, 0}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(plix::bench::min_time(0.5));
