// Render time of one 512-frame buffer as a fraction of its period (p50, p99): 32 tracks playing
// warped audio clips, and 32 sampler tracks with eight sounding voices each.
#include "../engine/tests/support/sequencing_fixture.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using namespace plix;

namespace {

// At 48 kHz a buffer of 512 frames lasts about 10.67 ms, the period that every render time is
// divided by.
constexpr uint32_t frames = 512;
// Samples per beat: 24,000 at 48 kHz is half a second, or 120 bpm.
constexpr uint64_t spb = 24000;
constexpr size_t tracks = 32;

// Returns n frames as 2n interleaved floats, with the same sine in both channels.
std::vector<float> tone(size_t n, double hz) {
    std::vector<float> v(2 * n);
    for (size_t i = 0; i < n; ++i) v[2 * i] = v[2 * i + 1] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * hz * i / 48000.0));
    return v;
}

// Expects an engine whose tracks are already added. Each value kept is render time over period, so
// 1.0 means a buffer took as long to render as it lasts.
void measure(benchmark::State& state, test::SequencingEngine& e) {
    e.play();
    // These 32 untimed buffers cover 16,384 samples, about 0.68 beats, which keeps the start of
    // the voices out of the figures: the last sampler note begins at 0.07 beats.
    for (int i = 0; i < 32; ++i) e.backend.pump(frames);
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
    auto pct = [&](double p) {
        // Relies on the sort above. The index is p times the count, rounded down: with 150 values,
        // 0.99 picks index 148.
        return fractions.empty() ? 0.0 : fractions[std::min(fractions.size() - 1, static_cast<size_t>(p * fractions.size()))];
    };
    state.counters["p50_of_period"] = pct(0.50);
    state.counters["p99_of_period"] = pct(0.99);
}

void warped_clips(benchmark::State& state) {
    test::SequencingEngine e(frames, tracks);  // one clip voice per track
    const uint32_t asset = e.add_asset(tone(48000 * 20, 330.0));
    for (size_t t = 0; t < tracks; ++t) {
        auto track = model::Track::make_default();
        model::ArrangementClip clip;
        clip.source_id = asset;
        clip.length.samples = 600 * spb;
        clip.warp_mode = model::WarpMode::Complex;
        // 20 s of audio over 36 beats at 120 bpm: stretched to 18 s.
        clip.warp_markers = {{0, 0.0}, {48000 * 20, 36.0}};
        track.arrangement.clips.push_back(clip);
        e.add_track(std::move(track));
    }
    measure(state, e);
}

void sampler_voices(benchmark::State& state) {
    test::SequencingEngine e(frames);
    const uint32_t asset = e.add_asset(tone(48000 * 4, 220.0));
    for (size_t t = 0; t < tracks; ++t) {
        auto track = model::Track::make_default();
        auto sampler = model::SamplerData::make_default();
        sampler.source_id = asset;
        sampler.playback_mode = model::PlaybackMode::Loop;
        sampler.filter.enabled = true;
        sampler.filter.cutoff = 3000.0f;
        sampler.lfo1.enabled = true;
        track.sampler = sampler;
        model::ArrangementClip clip;
        clip.clip_type = model::ArrangementClipType::Midi;
        clip.length.samples = 600 * spb;
        // Eight held notes at once, restarted every 4 beats.
        clip.loop_length = 4 * spb;
        // Starts are 0.01 beats, or 240 samples, apart, and pitches climb by 3 from 48 to 69.
        // Every note ends before the 4-beat loop restarts it.
        for (int n = 0; n < 8; ++n) clip.midi_notes.push_back(test::note_at(0.01 * n, 3.9, static_cast<uint8_t>(48 + 3 * n)));
        track.arrangement.clips.push_back(clip);
        e.add_track(std::move(track));
    }
    measure(state, e);
}

}  // namespace

// The library may call the function several times with growing iteration counts; each call builds
// a new engine and gathers its own fractions.
BENCHMARK(warped_clips)->Unit(benchmark::kMicrosecond)->MinTime(plix::bench::min_time(0.5));
BENCHMARK(sampler_voices)->Unit(benchmark::kMicrosecond)->MinTime(plix::bench::min_time(0.5));
