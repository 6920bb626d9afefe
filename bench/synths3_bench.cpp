// Cost per 512-frame block at 48 kHz, as a fraction of the block period (`period_fraction`, the
// mean; `p99_of_period`), of the Alchemy synthesizer with sixteen voices and four tail voices, and
// of the image synthesizer at a typical load (8 voices, one head, 96 partials) and at its full
// load (16 voices, two heads, 256 partials); and the time to bake a 4000 x 4000 picture.
#include "synths/alchemy/alchemy_synth.hpp"
#include "synths/iris/engine.hpp"

#include "commands/engine_command.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace {

using namespace plix;
using namespace plix::synths;
constexpr float kRate = 48000.0f;
constexpr size_t kFrames = 512;

void report(benchmark::State& state, std::vector<double>& fractions) {
    if (fractions.empty()) return;
    std::sort(fractions.begin(), fractions.end());
    state.counters["period_fraction"] = std::accumulate(fractions.begin(), fractions.end(), 0.0) / fractions.size();
    state.counters["p99_of_period"] = fractions[std::min(fractions.size() - 1, fractions.size() * 99 / 100)];
}

void BM_Alchemy(benchmark::State& state) {
    synths::alchemy::AlchemySynth synth(kRate);
    synth.set_param(23, 0.5f);  // the granular processor in the mix
    std::vector<float> buffer(2 * kFrames);
    std::vector<core::BlockEvent> held;
    for (uint8_t k = 0; k < 16; ++k) held.push_back({static_cast<uint8_t>(36 + 2 * k), 100, 0, 0, 0});
    // Four of the held notes struck again every block: their old sound fades in the tail voices.
    std::vector<core::BlockEvent> restrike;
    for (uint8_t k = 0; k < 4; ++k) restrike.push_back({static_cast<uint8_t>(36 + 8 * k), 100, 0, 0, 0});
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.sample_rate = kRate;
    a.events = held;
    synth.process(a);
    a.events = restrike;
    const double period = kFrames / kRate;
    std::vector<double> fractions;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        synth.process(a);
        fractions.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / period);
        benchmark::DoNotOptimize(buffer.data());
    }
    report(state, fractions);
}
BENCHMARK(BM_Alchemy)->Unit(benchmark::kMicrosecond);

synths::iris::ImagePtr noise_picture(uint32_t w, uint32_t h) {
    auto img = std::make_shared<synths::iris::IrisImage>();
    img->width = w;
    img->height = h;
    img->pixels.resize(size_t{4} * w * h);
    uint32_t x = 0x12345678u;
    for (auto& p : img->pixels) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p = static_cast<uint8_t>(64 + (x & 0x7F));  // every cell above the noise floor
    }
    return img;
}

void run_iris(benchmark::State& state, size_t voices, bool two_heads, float partials) {
    synths::iris::IrisSynth synth(kRate);
    synth.set_param(5, partials);
    synth.set_param(29, static_cast<float>(voices));
    synth.set_param(10, 0.5f);  // spread the partials across the stereo field
    if (two_heads) {
        synth.set_param(18, 1.0f);
        synth.set_param(24, 0.5f);
    }
    auto msg = std::make_unique<synths::iris::IrisPictureMessage>();
    msg->image = noise_picture(512, 256);
    synth.handle_command(commands::EngineCommand(commands::cmd::SetImageSynthImage{std::move(msg), 0}));
    synth.wait_for_tables(std::chrono::seconds(10));
    std::vector<float> buffer(2 * kFrames);
    std::vector<core::BlockEvent> notes;
    for (size_t k = 0; k < voices; ++k) notes.push_back({static_cast<uint8_t>(40 + 2 * k), 100, 0, 0, 0});
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.sample_rate = kRate;
    a.events = notes;
    synth.process(a);
    a.events = {};
    const double period = kFrames / kRate;
    std::vector<double> fractions;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        synth.process(a);
        fractions.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / period);
        benchmark::DoNotOptimize(buffer.data());
    }
    report(state, fractions);
}

void BM_IrisTypical(benchmark::State& state) { run_iris(state, 8, false, 96); }
BENCHMARK(BM_IrisTypical)->Unit(benchmark::kMicrosecond);

void BM_IrisFull(benchmark::State& state) { run_iris(state, 16, true, 256); }
BENCHMARK(BM_IrisFull)->Unit(benchmark::kMicrosecond);

void BM_IrisBake4000(benchmark::State& state) {
    synths::iris::IrisBakeJob job{synths::iris::BakeSettings{}, noise_picture(4000, 4000)};
    job.settings.partial_count = 256;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto tables = synths::iris::bake_tables(job);
        state.counters["bake_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(tables.amps.data());
    }
}
BENCHMARK(BM_IrisBake4000)->Unit(benchmark::kMillisecond)->Iterations(plix::bench::iterations(3));

}  // namespace
