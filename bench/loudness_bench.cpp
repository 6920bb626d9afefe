// The loudness station measuring what the mix hands it while 32 tracks play: a second of audio
// for every track's meter and the master's, in buffers of 128 frames, with a publish every
// fifteenth, reported as the measuring thread's processor time per second of audio in percent
// of one core. Also a lone meter, each kind, per second of audio. The station thread's own time
// counts, so a loaded machine adds little; callgrind on this counts the work itself.
#include "mixbus/loudness.hpp"
#include "mixbus/loudness_station.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using namespace plix;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 128;
constexpr std::size_t kTracks = mixbus::kLoudnessTracks;

// A second of a different tone under noise for each track, so that no meter rests.
std::vector<std::vector<float>> track_audio() {
    std::vector<std::vector<float>> audio(kTracks + 1, std::vector<float>(2 * kRate));
    std::uint32_t seed = 99;
    for (std::size_t t = 0; t < audio.size(); ++t) {
        for (std::size_t i = 0; i < kRate; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
                audio[t][2 * i + ch] = static_cast<float>(
                    0.05 * noise + 0.2 * std::sin(2.0 * std::numbers::pi * (110.0 + 37.0 * t) * i / kRate + ch));
            }
        }
    }
    return audio;
}

void BM_LoudnessStation32Tracks(benchmark::State& state) {
    const auto audio = track_audio();
    mixbus::MeterTable table;
    mixbus::LoudnessStation station;
    station.set_rate(kRate);
    std::array<std::uint32_t, kTracks> meters{};
    for (std::size_t t = 0; t < kTracks; ++t) meters[t] = static_cast<std::uint32_t>(t);
    std::int64_t seconds = 0;
    const auto cpu0 = station.thread_cpu_time();
    for (auto _ : state) {
        for (std::size_t at = 0, buffer = 0; at + kFrames <= kRate; at += kFrames, ++buffer) {
            const auto window = station.reserve(meters, kFrames);
            for (std::size_t t = 0; t < kTracks; ++t) window.write(t, audio[t].data() + 2 * at);
            station.commit(window);
            station.add(mixbus::kMasterLoudnessMeter, audio[kTracks].data() + 2 * at, kFrames);
            if (buffer % 15 == 14) station.publish(&table);
            if (buffer % 64 == 63) station.settle();
        }
        station.settle();
        ++seconds;
    }
    const auto used = station.thread_cpu_time() - cpu0;
    state.counters["loudness_cpu_pct_of_core"] =
        100.0 * static_cast<double>(used.count()) / (1e9 * static_cast<double>(seconds));
    benchmark::DoNotOptimize(table.master.integrated.load());
}
BENCHMARK(BM_LoudnessStation32Tracks)->Unit(benchmark::kMillisecond)->MinTime(plix::bench::min_time(2.0));

// One meter fed a second of audio in buffers of 128 frames and read every fifteenth: a track's
// (no true peak, no range) or the master's.
void BM_LoudnessMeter(benchmark::State& state) {
    const bool master = state.range(0) != 0;
    const auto audio = track_audio();
    auto meter = mixbus::LoudnessMeter::create(kRate, master, master);
    double sink = 0.0;
    for (auto _ : state) {
        for (std::size_t at = 0, buffer = 0; at + kFrames <= kRate; at += kFrames, ++buffer) {
            meter->add_frames(audio[0].data() + 2 * at, kFrames);
            if (buffer % 15 == 14) sink += meter->momentary() + meter->short_term() + meter->integrated();
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRate);
}
BENCHMARK(BM_LoudnessMeter)->ArgName("master")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
