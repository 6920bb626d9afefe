// The reverbs, granular clouds, the modal resonator and the sequenced effect per stereo frame,
// each in its most expensive setting, at 64, 512 and 4096-frame blocks; the convolution reverb
// with a 1 s and an 8 s response; and the time the baker takes to build an 8 s response.
// "core_pct_48k" is the share of one core that one instance takes at 48 kHz.
#include "builtin_fx/convolution_reverb.hpp"
#include "builtin_fx/factory.hpp"
#include "builtin_fx/sequenced_fx.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace plix;
using builtin_fx::FxKind;
using Tag = model::FxKind;

std::shared_ptr<const std::vector<float>> response(double seconds) {
    auto ir = std::make_shared<std::vector<float>>(static_cast<std::size_t>(2 * 48000 * seconds));
    std::uint64_t s = 1;
    for (std::size_t i = 0; i < ir->size(); ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        const double decay = std::exp(-3.0 * static_cast<double>(i / 2) / (48000.0 * seconds));
        (*ir)[i] = static_cast<float>(decay * (static_cast<double>(s >> 40) / 8388608.0 - 1.0));
    }
    return ir;
}

nodes::EffectNodePtr make(Tag tag, std::vector<float> values, double ir_seconds = 0.0) {
    auto fx = builtin_fx::create(FxKind{tag}, 48000.0f);
    fx->load_state({FxKind{tag}, std::move(values), false});
    if (ir_seconds > 0.0) {
        auto* conv = static_cast<builtin_fx::ConvolutionReverb*>(fx.get());
        conv->queue_impulse_response("ir", response(ir_seconds));
        std::vector<float> none;
        while (!conv->has_impulse_response()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            fx->process(none, 0, 48000.0f);
        }
    }
    if (tag == Tag::SequencedFx) {
        // Four rows, all on, switching values every step: reverb, resonator, clouds, reverb.
        auto* ed = fx->as<builtin_fx::SequencedFxEditor>();
        const std::pair<Tag, std::vector<float>> rows[] = {
            {Tag::Reverb, {1, 0.5f, 1, 0.5f, 50, 0}},
            {Tag::ModalResonator, {30, 0.8f, 1, 0.9f, 0.4f, 0.5f, 5, 1}},
            {Tag::GranularClouds, {0.3f, 0, 7, 1, 1, 0.5f, 1, 0.5f, 1, 0}},
            {Tag::Reverb, {0.5f, 0.2f, 1, 0.3f, 10, 0}}};
        for (const auto& [t, base] : rows) {
            model::SequencedFxRowData row;
            row.base_values = base;
            row.grid.resize(16);
            for (std::size_t s = 0; s < 16; ++s) {
                row.grid[s].active = true;
                auto v = base;
                v[0] *= 0.9f + 0.01f * static_cast<float>(s);
                row.grid[s].params = v;
            }
            ed->grid().rows.push_back(std::move(row));
            auto e = builtin_fx::create(FxKind{t}, 48000.0f);
            e->load_state({FxKind{t}, base, false});
            ed->row_effects().push_back(std::move(e));
        }
    }
    return fx;
}

void run(benchmark::State& state, Tag tag, std::vector<float> values, double ir_seconds = 0.0) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    auto fx = make(tag, std::move(values), ir_seconds);
    std::vector<float> buf(2 * frames);
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = 0.5f * std::sin(0.013f * static_cast<float>(i));
    const auto input = buf;
    double beat = 0.0;
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), buf.begin());
        fx->set_transport(true, beat, 120.0);
        beat += static_cast<double>(frames) / 24000.0;  // 120 bpm at 48 kHz
        fx->process(buf, frames, 48000.0f);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(frames);
    state.counters["s_per_frame"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_pct_48k"] =
        benchmark::Counter(n / (48000.0 * 100.0), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Reverb(benchmark::State& s) { run(s, Tag::Reverb, {1, 0.5f, 1, 1, 100, 0}); }
void BM_ConvolutionReverb1s(benchmark::State& s) { run(s, Tag::ConvolutionReverb, {1, 1}, 1.0); }
void BM_ConvolutionReverb8s(benchmark::State& s) { run(s, Tag::ConvolutionReverb, {1, 1}, 8.0); }
// Density 1 at the smallest size: slots are stolen continuously; pitched, spread and diffused.
void BM_GranularClouds(benchmark::State& s) { run(s, Tag::GranularClouds, {0.3f, 0, 7, 1, 1, 1, 1, 0.5f, 1, 0}); }
void BM_ModalResonator(benchmark::State& s) { run(s, Tag::ModalResonator, {30, 0.8f, 1, 0.9f, 0.4f, 1, 5, 1}); }
void BM_SequencedFxFourRows(benchmark::State& s) { run(s, Tag::SequencedFx, {16, 0.0625f}); }

// What the baker spends on one 8 s stereo response: both convolvers, every partition's spectrum.
void BM_Bake8sResponse(benchmark::State& state) {
    const builtin_fx::ConvolutionReverb::IrRequest request{"8 s", response(8.0)};
    for (auto _ : state) {
        auto baked = builtin_fx::ConvolutionReverb::bake(request);
        benchmark::DoNotOptimize(baked);
    }
}

#define PLIX_BLOCKS ->Arg(64)->Arg(512)->Arg(4096)
BENCHMARK(BM_Reverb) PLIX_BLOCKS;
BENCHMARK(BM_ConvolutionReverb1s) PLIX_BLOCKS;
BENCHMARK(BM_ConvolutionReverb8s) PLIX_BLOCKS;
BENCHMARK(BM_GranularClouds) PLIX_BLOCKS;
BENCHMARK(BM_ModalResonator) PLIX_BLOCKS;
BENCHMARK(BM_SequencedFxFourRows) PLIX_BLOCKS;
BENCHMARK(BM_Bake8sResponse)->Unit(benchmark::kMillisecond);

}  // namespace
