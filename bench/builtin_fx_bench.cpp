// The built-in effects per stereo frame, each in its most expensive setting and in bypass, at 64,
// 512 and 4096-frame blocks. "core_pct_48k" is the share of one core that one instance takes at
// 48 kHz; the 8-band EQ with every band at the doubled rate must stay below 2 %.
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

const Heavy& heavy(int which) {
    static const Heavy setups[] = {
        // Eight bands, all Peak or High Shelf above 8 kHz with gain: all at twice the rate.
        {Tag::Eq, {8, 8500, 6, 1, 0, 9500, -6, 2, 0, 10500, 3, 1, 2, 11500, 4, 1, 0, 12500, -3, 1, 0,
                   13500, 5, 1, 2, 14500, 2, 3, 0, 16000, -4, 1, 0}},
        // Clean model at 48 dB/octave and 4x oversampling with drive: the most steps per frame.
        {Tag::Filter, {2000, 0.7f, 0, 2, 12, 0.6f, 0, 5, 2, 0.5f, 7}},
        {Tag::Filter, {2000, 0.7f, 0, 2, 12, 0.6f, 3, 5, 2, 0.5f, 7}},  // Moog ladder
        {Tag::Compressor, {-30, 8, 1, 200, 6, 3, 0.7f, 1, 0.5f, 1, 1}},  // RMS, auto release
        {Tag::Gate, {-30, 6, 1, 20, 50, -60, 4, 6, 1, 0.5f, 200, 8000, 1, 1, 10, 0.7f}},  // key filters, RMS
        {Tag::Limiter, {-3, 50, 6}},  // knee
    };
    return setups[which];
}

void run(benchmark::State& state, int which, bool bypassed) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const Heavy& h = heavy(which);
    auto fx = builtin_fx::create(builtin_fx::FxKind{h.tag}, 48000.0f);
    fx->load_state({builtin_fx::FxKind{h.tag}, h.values, bypassed});
    std::vector<float> buf(2 * frames);
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = 0.5f * std::sin(0.013f * static_cast<float>(i));
    const auto input = buf;
    std::vector<float> settle(buf);
    for (int i = 0; i < 50; ++i) fx->process(settle, frames, 48000.0f);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), buf.begin());
        // As the engine runs a chain: a bypassed effect is skipped.
        if (!fx->is_bypassed()) {
            if (fx->uses_sidechain())
                fx->process_with_sidechain(buf, input, frames, 48000.0f);
            else
                fx->process(buf, frames, 48000.0f);
        }
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(frames);
    state.counters["s_per_frame"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_pct_48k"] = benchmark::Counter(n / (48000.0 * 100.0), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Eq8BandsDoubledRate(benchmark::State& s) { run(s, 0, false); }
void BM_FilterClean48dB4x(benchmark::State& s) { run(s, 1, false); }
void BM_FilterMoog48dB4x(benchmark::State& s) { run(s, 2, false); }
void BM_Compressor(benchmark::State& s) { run(s, 3, false); }
void BM_Gate(benchmark::State& s) { run(s, 4, false); }
void BM_Limiter(benchmark::State& s) { run(s, 5, false); }
void BM_EqBypassed(benchmark::State& s) { run(s, 0, true); }
void BM_FilterBypassed(benchmark::State& s) { run(s, 1, true); }
void BM_CompressorBypassed(benchmark::State& s) { run(s, 3, true); }
void BM_GateBypassed(benchmark::State& s) { run(s, 4, true); }
void BM_LimiterBypassed(benchmark::State& s) { run(s, 5, true); }

#define PLIX_BLOCKS ->Arg(64)->Arg(512)->Arg(4096)
BENCHMARK(BM_Eq8BandsDoubledRate) PLIX_BLOCKS;
BENCHMARK(BM_FilterClean48dB4x) PLIX_BLOCKS;
BENCHMARK(BM_FilterMoog48dB4x) PLIX_BLOCKS;
BENCHMARK(BM_Compressor) PLIX_BLOCKS;
BENCHMARK(BM_Gate) PLIX_BLOCKS;
BENCHMARK(BM_Limiter) PLIX_BLOCKS;
BENCHMARK(BM_EqBypassed) PLIX_BLOCKS;
BENCHMARK(BM_FilterBypassed) PLIX_BLOCKS;
BENCHMARK(BM_CompressorBypassed) PLIX_BLOCKS;
BENCHMARK(BM_GateBypassed) PLIX_BLOCKS;
BENCHMARK(BM_LimiterBypassed) PLIX_BLOCKS;

// The inserts of the real song (bench/real_song.hpp) at their default settings, the state every
// track of it runs: the compressor on a signal that crosses its knee, the delay in its standard
// mode, the EQ with its three bands at 0 dB and the limiter on the master; and the EQ as a user
// sets it, its three bands with gain at the block rate.
void run_default(benchmark::State& state, Tag tag, std::vector<float> values = {}) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    auto fx = builtin_fx::create(builtin_fx::FxKind{tag}, 48000.0f);
    if (!values.empty()) fx->load_state({builtin_fx::FxKind{tag}, std::move(values), false});
    std::vector<float> input(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // A 220 Hz tone whose level swings between -40 and 0 dB five times a second.
        const float t = static_cast<float>(i) / 48000.0f;
        const float level = std::pow(10.0f, (-20.0f + 20.0f * std::sin(31.4f * t)) / 20.0f);
        input[2 * i] = level * std::sin(1382.3f * t);
        input[2 * i + 1] = level * std::sin(1382.3f * t + 0.5f);
    }
    std::vector<float> buf(input);
    for (int i = 0; i < 50; ++i) {
        std::copy(input.begin(), input.end(), buf.begin());
        fx->process(buf, frames, 48000.0f);
    }
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), buf.begin());
        fx->process(buf, frames, 48000.0f);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(frames);
    state.counters["s_per_frame"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_pct_48k"] = benchmark::Counter(n / (48000.0 * 100.0), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_RealSongCompressor(benchmark::State& s) { run_default(s, Tag::Compressor); }
void BM_RealSongDelay(benchmark::State& s) { run_default(s, Tag::Delay); }
void BM_RealSongEq(benchmark::State& s) { run_default(s, Tag::Eq); }
void BM_RealSongLimiter(benchmark::State& s) { run_default(s, Tag::Limiter); }
void BM_EqThreeBandsWithGain(benchmark::State& s) { run_default(s, Tag::Eq, {3, 200, 3, 0.7f, 1, 1000, -2, 1, 0, 5000, 2, 0.7f, 2}); }
BENCHMARK(BM_RealSongCompressor)->Arg(128)->Arg(4096);
BENCHMARK(BM_RealSongDelay)->Arg(128)->Arg(4096);
BENCHMARK(BM_RealSongEq)->Arg(128)->Arg(4096);
BENCHMARK(BM_RealSongLimiter)->Arg(128)->Arg(4096);
BENCHMARK(BM_EqThreeBandsWithGain)->Arg(128)->Arg(4096);

}  // namespace
