// The synth engines' cost: ns per sample of every oscillator model, and the PolySynth's cost per
// 512-frame block as a fraction of the block period for 1 and 16 voices, unison 1 and 8 and every
// filter kind. Sixteen voices with unison 8 and the ladder filter must stay below 0.25.
#include "real_song.hpp"
#include "synths/braids_osc/braids_osc.hpp"
#include "synths/kernels/kernels.hpp"
#include "synths/polysynth/polysynth.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace plix::synths;
constexpr float kRate = 48000.0f;

void OscillatorModel(benchmark::State& state) {
    const auto model = static_cast<uint8_t>(state.range(0));
    state.SetLabel(std::string(braids_osc::model_labels()[model]));
    braids_osc::MacroOscState s;
    float phase = 0.0f, acc = 0.0f;
    const float dt = 500.0f / kRate;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) {
            if (model < 6) {
                phase += dt;
                if (phase >= 1.0f) phase -= 1.0f;
                acc += kernels::classic_osc(model, phase, dt, 0.5f);
            } else {
                acc += braids_osc::render(model, s, 500.0f, kRate, 0.4f, 0.6f);
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    // Seconds per sample; the report prints it with an SI prefix (n for nanoseconds).
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1024.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(OscillatorModel)->DenseRange(0, 30)->Unit(benchmark::kMicrosecond);

// args: voices, unison, filter mode
void PolySynthBlock(benchmark::State& state, bool sweep) {
    const int voices = static_cast<int>(state.range(0));
    const int unison = static_cast<int>(state.range(1));
    const int mode = static_cast<int>(state.range(2));
    polysynth::PolySynth synth(kRate);
    // A filter envelope that decays for a minute: the cutoff moves every frame of every block, as
    // in the first half second of each note with the default envelope.
    if (sweep) synth.set_param(29, 60000.0f);
    synth.set_param(48, static_cast<float>(unison));
    synth.set_param(15, static_cast<float>(mode));
    synth.set_param(21, 1.0f);
    synth.set_param(23, 1.0f);
    constexpr size_t frames = 512;
    std::vector<float> buffer(2 * frames);
    std::vector<plix::core::BlockEvent> notes;
    for (int k = 0; k < voices; ++k) notes.push_back({static_cast<uint8_t>(36 + 3 * k), 100, 0, 0, 0});
    plix::nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = notes;
    a.sample_rate = kRate;
    synth.process(a);
    a.events = {};
    const double period = static_cast<double>(frames) / kRate;
    std::vector<double> fractions;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        synth.process(a);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(buffer.data());
        fractions.push_back(std::chrono::duration<double>(t1 - t0).count() / period);
    }
    std::sort(fractions.begin(), fractions.end());
    if (!fractions.empty()) {
        state.counters["p50_of_period"] = fractions[fractions.size() / 2];
        state.counters["p99_of_period"] = fractions[std::min(fractions.size() - 1, fractions.size() * 99 / 100)];
    }
}
void PolySynthBlockHeld(benchmark::State& state) { PolySynthBlock(state, false); }
void PolySynthBlockSweep(benchmark::State& state) { PolySynthBlock(state, true); }
BENCHMARK(PolySynthBlockHeld)
    ->Name("PolySynthBlock")
    ->ArgsProduct({{1, 16}, {1, 8}, benchmark::CreateDenseRange(0, 9, 1)})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PolySynthBlockSweep)->ArgsProduct({{16}, {1}, {0, 1, 5}})->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

std::string fmt_label(int in_step) { return in_step == 1 ? "one voice at a time" : std::to_string(in_step) + " voices in step"; }

// The ladder kernel alone for four voices: one voice at a time, two in step, four in step.
void LadderFourVoices(benchmark::State& state) {
    const int in_step = static_cast<int>(state.range(0));
    state.SetLabel(fmt_label(in_step));
    kernels::FilterMemory m[4][2];
    float phase = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < 512; ++i) {
            phase += 0.01f;
            if (phase > 1.0f) phase -= 1.0f;
            float x[8];
            for (int c = 0; c < 8; ++c) x[c] = phase * (0.2f + 0.1f * c) - 0.3f;
            if (in_step == 4) {
                kernels::FilterMemory* const lanes[8] = {&m[0][0], &m[0][1], &m[1][0], &m[1][1],
                                                         &m[2][0], &m[2][1], &m[3][0], &m[3][1]};
                const float g[8] = {0.2f, 0.2f, 0.3f, 0.3f, 0.25f, 0.25f, 0.1f, 0.1f};
                const float k[8] = {2, 2, 2.5f, 2.5f, 3, 3, 1, 1};
                kernels::ladder_eight(lanes, g, k, x);
            } else if (in_step == 2) {
                kernels::ladder_quad(m[0], m[1], 0.2f, 2.0f, 0.3f, 2.5f, x[0], x[1], x[2], x[3]);
                kernels::ladder_quad(m[2], m[3], 0.25f, 3.0f, 0.1f, 1.0f, x[4], x[5], x[6], x[7]);
            } else {
                for (int v = 0; v < 4; ++v) kernels::ladder_two(m[v], 0.2f, 2.0f, x[2 * v], x[2 * v + 1]);
            }
            benchmark::DoNotOptimize(x);
        }
    }
}
BENCHMARK(LadderFourVoices)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// One PolySynth track of the real song with its default patch: 16 seconds (four clips) of the pad,
// arpeggio or lead part in 128-frame blocks, from a fresh instrument each iteration, so that the
// attacks, releases and silent stretches weigh as much as in the export.
void PolySynthRealSongTrack(benchmark::State& state) {
    const int role = static_cast<int>(state.range(0));
    state.SetLabel(role == 0 ? "pad" : role == 1 ? "arpeggio" : "lead");
    struct Event {
        uint64_t frame;
        uint8_t key, velocity;
    };
    constexpr size_t clips = 4;
    constexpr double frames_per_beat = 0.5 * kRate;
    std::vector<Event> events;
    for (size_t clip = 0; clip < clips; ++clip)
        for (const auto& n : plix::bench::real_song_detail::clip_notes(role, clip, static_cast<size_t>(role))) {
            const auto at = clip * plix::bench::kRealSongClipFrames;
            events.push_back({at + static_cast<uint64_t>(n.start * frames_per_beat), n.key, n.velocity});
            events.push_back({at + static_cast<uint64_t>((n.start + n.duration) * frames_per_beat), n.key, 0});
        }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
    constexpr size_t frames = 128;
    std::vector<float> buffer(2 * frames);
    std::vector<plix::core::BlockEvent> block_events;
    block_events.reserve(events.size());
    for (auto _ : state) {
        polysynth::PolySynth synth(kRate);
        size_t next = 0;
        for (uint64_t start = 0; start < clips * plix::bench::kRealSongClipFrames; start += frames) {
            block_events.clear();
            for (; next < events.size() && events[next].frame < start + frames; ++next)
                block_events.push_back({events[next].key, events[next].velocity, 0,
                                        static_cast<uint32_t>(events[next].frame - start), 0});
            plix::nodes::ProcessArgs a;
            a.buffer = buffer;
            a.events = block_events;
            a.sample_rate = kRate;
            synth.process(a);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
}
BENCHMARK(PolySynthRealSongTrack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
