// The delay, saturator, chorus, phaser, transient shaper and multiband dynamics per stereo frame,
// each in its most expensive setting, at 64, 512 and 4096-frame blocks; and the delay's reset,
// which the engine calls for every effect on transport events.
#include "builtin_fx/factory.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace plix;
using Tag = model::FxKind;

struct Heavy {
    Tag tag;
    std::vector<float> values;
};

std::vector<float> multiband_rms_compressing() {
    auto v = builtin_fx::create(builtin_fx::FxKind{Tag::MultibandDynamics}, 48000.0f)->get_state().values;
    v[3] = 1;
    for (std::size_t b = 0; b < 3; ++b) {
        v[6 + 11 * b + 4] = -50;
        v[6 + 11 * b + 5] = 2;
        v[6 + 11 * b + 6] = -20;
        v[6 + 11 * b + 7] = 4;
    }
    return v;
}

const Heavy& heavy(int which) {
    static const Heavy setups[] = {
        // BBD analog: compander, saturation and noise on both lines.
        {Tag::Delay, {375, 0.8f, 0.5f, 1, 6000, 1, 0.01f, 500, 750, 1000, 0.8f, 0.6f, 0.4f, 0.25f, 300, 600, 100, 0, 0, 0.7f}},
        // Multi-tap: eight cubic reads per frame.
        {Tag::Delay, {375, 0.8f, 0.5f, 0, 6000, 2, 0.0f, 500, 750, 1000, 0.8f, 0.6f, 0.4f, 0.25f, 300, 600, 100, 0, 0, 0.7f}},
        {Tag::Saturator, {24, 4, 0.7f, -6}},  // fold at four times the rate
        {Tag::Saturator, {24, 0, 0.7f, -6}},  // tape: a logarithm and an exponential per sample
        {Tag::Chorus, {5, 20, 0.5f, 0.9f}},
        {Tag::Phaser, {5, 1, 0.9f, 12, 1, 20, 20000}},
        {Tag::TransientShaper, {12, -12, 0.1f, 500, 80, 0.5f, 3, 0.8f}},
        {Tag::MultibandDynamics, multiband_rms_compressing()},
    };
    return setups[which];
}

void run(benchmark::State& state, int which) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const Heavy& h = heavy(which);
    auto fx = builtin_fx::create(builtin_fx::FxKind{h.tag}, 48000.0f);
    fx->load_state({builtin_fx::FxKind{h.tag}, h.values, false});
    std::vector<float> buf(2 * frames);
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = 0.5f * std::sin(0.013f * static_cast<float>(i));
    const auto input = buf;
    std::vector<float> settle(buf);
    for (int i = 0; i < 50; ++i) fx->process(settle, frames, 48000.0f);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), buf.begin());
        if (fx->uses_sidechain())
            fx->process_with_sidechain(buf, input, frames, 48000.0f);
        else
            fx->process(buf, frames, 48000.0f);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(frames);
    state.counters["ns_per_frame"] =
        benchmark::Counter(n / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DelayBbd(benchmark::State& s) { run(s, 0); }
void BM_DelayMultiTap(benchmark::State& s) { run(s, 1); }
void BM_SaturatorFold(benchmark::State& s) { run(s, 2); }
void BM_SaturatorTape(benchmark::State& s) { run(s, 3); }
void BM_Chorus(benchmark::State& s) { run(s, 4); }
void BM_Phaser12Stages(benchmark::State& s) { run(s, 5); }
void BM_TransientShaper(benchmark::State& s) { run(s, 6); }
void BM_MultibandRms(benchmark::State& s) { run(s, 7); }

// A reset between blocks followed by one 64-frame block: the cost a transport event adds.
void BM_DelayResetAndBlock(benchmark::State& state) {
    auto fx = builtin_fx::create(builtin_fx::FxKind{Tag::Delay}, 48000.0f);
    std::vector<float> buf(2 * 64, 0.25f);
    for (auto _ : state) {
        fx->reset();
        fx->process(buf, 64, 48000.0f);
        benchmark::DoNotOptimize(buf.data());
    }
}

#define PLIX_BLOCKS ->Arg(64)->Arg(512)->Arg(4096)
BENCHMARK(BM_DelayBbd) PLIX_BLOCKS;
BENCHMARK(BM_DelayMultiTap) PLIX_BLOCKS;
BENCHMARK(BM_SaturatorFold) PLIX_BLOCKS;
BENCHMARK(BM_SaturatorTape) PLIX_BLOCKS;
BENCHMARK(BM_Chorus) PLIX_BLOCKS;
BENCHMARK(BM_Phaser12Stages) PLIX_BLOCKS;
BENCHMARK(BM_TransientShaper) PLIX_BLOCKS;
BENCHMARK(BM_MultibandRms) PLIX_BLOCKS;
BENCHMARK(BM_DelayResetAndBlock);

}  // namespace
