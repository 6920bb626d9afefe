// Cost per 512-frame block of the bass synth (eight voices, every filter mode) and of the scratch
// deck playing a gesture, as a fraction of the block period.
#include "real_song.hpp"
#include "synths/bass_synth/bass_synth.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace {

using namespace plix::synths;
constexpr float kRate = 48000.0f;
constexpr size_t kFrames = 512;

template <class Node>
void time_blocks(benchmark::State& state, Node& node, plix::nodes::ProcessArgs& a) {
    const double period = static_cast<double>(kFrames) / kRate;
    std::vector<double> fractions;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        node.process(a);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(a.buffer.data());
        fractions.push_back(std::chrono::duration<double>(t1 - t0).count() / period);
    }
    std::sort(fractions.begin(), fractions.end());
    if (!fractions.empty()) {
        state.counters["p50_of_period"] = fractions[fractions.size() / 2];
        state.counters["p99_of_period"] = fractions[std::min(fractions.size() - 1, fractions.size() * 99 / 100)];
    }
}

// args: filter mode, unison count, distortion on
void BassSynthEightVoices(benchmark::State& state) {
    bass_synth::BassSynth synth(kRate);
    synth.set_param(48, 0.0f);  // poly
    synth.set_param(15, static_cast<float>(state.range(0)));
    synth.set_param(49, static_cast<float>(state.range(1)));
    if (state.range(2)) {
        synth.set_param(52, 0.6f);
        synth.set_param(68, 0.4f);
        synth.set_param(37, 0.5f);
    }
    synth.set_param(23, 1.0f);
    std::vector<float> buffer(2 * kFrames);
    std::vector<plix::core::BlockEvent> notes;
    for (int k = 0; k < 8; ++k) notes.push_back({static_cast<uint8_t>(36 + 3 * k), 100, 0, 0, 0});
    plix::nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = notes;
    a.sample_rate = kRate;
    synth.process(a);
    a.events = {};
    time_blocks(state, synth, a);
}
BENCHMARK(BassSynthEightVoices)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 9, 1), {1, 8}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// One bass track of the real song (the default patch, mono, its eighth-note line) for one
// two-bar clip per iteration in 512-frame blocks: the instrument cost of a track as exported.
void BassSynthRealSongTrack(benchmark::State& state) {
    bass_synth::BassSynth synth(kRate);
    constexpr size_t clip_frames = plix::bench::kRealSongClipFrames;
    constexpr double frames_per_beat = 60.0 * kRate / 120.0;
    std::vector<float> buffer(2 * kFrames);
    std::vector<plix::core::BlockEvent> block;
    size_t clip = 0;
    for (auto _ : state) {
        // The clip's note edges in frame order (offs before ons at one frame, as the sequencer
        // sends them).
        std::vector<std::pair<size_t, plix::core::BlockEvent>> edges;
        for (const auto& n : plix::bench::real_song_detail::clip_notes(3, clip++, 17)) {
            const auto on = static_cast<size_t>(n.start * frames_per_beat);
            const auto off = static_cast<size_t>((n.start + n.duration) * frames_per_beat);
            edges.push_back({on, {n.key, n.velocity, 0, 0, 0}});
            edges.push_back({off, {n.key, 0, 0, 0, 0}});
        }
        std::stable_sort(edges.begin(), edges.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second.velocity < b.second.velocity;
        });
        size_t e = 0;
        for (size_t at = 0; at < clip_frames; at += kFrames) {
            block.clear();
            for (; e < edges.size() && edges[e].first < at + kFrames; ++e) {
                auto event = edges[e].second;
                event.offset = static_cast<uint32_t>(edges[e].first - at);
                block.push_back(event);
            }
            plix::nodes::ProcessArgs a;
            a.buffer = buffer;
            a.events = block;
            a.sample_rate = kRate;
            synth.process(a);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(clip_frames) / kRate,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BassSynthRealSongTrack)->Unit(benchmark::kMillisecond);

// The deck playing a gesture that moves fast (the anti-alias filter follows its speed).
void ScratchDeckGesture(benchmark::State& state) {
    scratch_deck::ScratchDeck deck(kRate);
    deck.set_param(3, 32.0f);  // a long gesture, so that it never reaches its end
    std::vector<float> buffer(2 * kFrames);
    plix::core::BlockEvent note{static_cast<uint8_t>(60 + state.range(0)), 110, 0, 0, 0};
    plix::nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = std::span<const plix::core::BlockEvent>(&note, 1);
    deck.process(a);
    a.events = {};
    time_blocks(state, deck, a);
}
BENCHMARK(ScratchDeckGesture)->DenseRange(0, 11)->Unit(benchmark::kMicrosecond);

}  // namespace
