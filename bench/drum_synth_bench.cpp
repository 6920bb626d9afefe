// Eight drum voices with every effect and modulation slot on, each retriggered every sixteenth
// note at 120 BPM (a new patch applied first, as the block render does), rendered per buffer at
// 48 kHz. `period_fraction` is the p99 render time of a buffer over its period; `trigger_us` the
// mean cost of one patch application with its trigger.
#include "synths/zirka/voice.hpp"
#include "zirka/voice_probe.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace plix::synths::zirka;
constexpr float kRate = 48000.0f;
// A beat at 120 BPM is half a second, 24000 frames at kRate, and a quarter of it 6000. Changing
// kRate means recomputing this value.
constexpr std::uint64_t kSixteenth = 6000;  // frames of a sixteenth at 120 BPM and 48 kHz

// Each iteration renders and times one buffer. The share of buffers that hold a trigger is about
// frames / 6000: 1.07% at 64 frames and 17% at 1024. So at 64 frames the p99 sits right at the
// edge between buffers with and without a trigger, while at the larger sizes it falls among those
// with one, if they are the slowest.
void BM_ZirkaVoices(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    std::vector<std::unique_ptr<ChannelVoice>> voices;
    std::vector<DrumPatch> patches;
    for (int i = 0; i < 8; ++i) {
        voices.push_back(std::make_unique<ChannelVoice>(kRate));
        DrumPatch p = probe::everything_on();
        p.osc.freq = 50.0f + 25.0f * static_cast<float>(i);
        // Voices 0 to 6 take the values 0 to 6 and voice 7 wraps round to 0. Together with the
        // noise type's cycle of three and the pitches from 50 to 225 Hz, no two voices do the same
        // work.
        p.filter.model = static_cast<DrumFilterModel>(i % 7);
        p.noise.type_ = static_cast<NoiseType>(i % 3);
        patches.push_back(p);
    }
    std::vector<float> out(2 * frames);
    std::vector<double> fractions;
    double trigger_seconds = 0.0;
    std::uint64_t triggers = 0;
    // Runs on across buffers, so the sixteenths keep their spacing whatever the buffer size.
    // Starting at 0 triggers the voices before their first frame is rendered.
    std::uint64_t clock = 0;
    const double period = static_cast<double>(frames) / kRate;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        double spent_triggering = 0.0;
        // The voices add into the buffer, so it must be zeroed for each one. The clearing counts
        // towards the buffer's time.
        std::fill(out.begin(), out.end(), 0.0f);
        for (std::size_t f = 0; f < frames; ++f, ++clock) {
            if (clock % kSixteenth == 0) {
                // One pair of clock readings spans all eight voices, which spreads the cost of
                // reading the clock. This time is also part of the buffer's own t1 - t0.
                const auto a = std::chrono::steady_clock::now();
                for (int i = 0; i < 8; ++i) {
                    voices[i]->apply_patch(patches[i]);
                    voices[i]->trigger(0.9f);
                }
                spent_triggering += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
                triggers += 8;
            }
            for (auto& v : voices) {
                auto [l, r] = v->render_frame();
                out[2 * f] += l;
                out[2 * f + 1] += r;
            }
        }
        benchmark::DoNotOptimize(out.data());
        const auto t1 = std::chrono::steady_clock::now();
        trigger_seconds += spent_triggering;
        fractions.push_back(std::chrono::duration<double>(t1 - t0).count() / period);
    }
    std::sort(fractions.begin(), fractions.end());
    // The integer index rounds down: 250 buffers give 247, a single one gives 0. The check for
    // empty comes first because size() - 1 would wrap round.
    if (!fractions.empty())
        state.counters["period_fraction"] = fractions[std::min(fractions.size() - 1, fractions.size() * 99 / 100)];
    if (triggers) state.counters["trigger_us"] = trigger_seconds / static_cast<double>(triggers) * 1e6;
}
// The library may call the function several times while it looks for an iteration count that fills
// the minimum time. Each call builds fresh voices and starts the clock at 0.
BENCHMARK(BM_ZirkaVoices)->Arg(64)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond)->MinTime(plix::bench::min_time(2.0));

}  // namespace

// The whole node playing a full pattern (every sixteenth on all eight channels) at morph 0.5, so
// that every trigger blends two patches, with the sequencer and the mix.
#include "commands/engine_command.hpp"
#include "engine_base/block_events.hpp"
#include "synths/zirka/storage.hpp"
#include "synths/zirka/zirka_synth.hpp"

namespace {

void BM_ZirkaNode(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    ZirkaSynth node(kRate);
    node.set_param(9999, 0.5f);
    plix::zirkan::Pattern p = plix::zirkan::Pattern::make_default();
    for (auto& ch : p.channels)
        for (std::size_t i = 0; i < 16; ++i) ch.steps[i].trigger = true;
    node.handle_command(plix::commands::EngineCommand(plix::commands::cmd::PlayDrumSynthSlotPattern{true, 0, 0, 0.0}));
    node.handle_command(plix::commands::EngineCommand(
        plix::commands::cmd::SetDrumSynthPattern{std::make_unique<plix::zirkan::Pattern>(p), 0, std::nullopt}));
    // No real transport runs here: the benchmark sets the shared snapshot to playing at 120 BPM
    // itself and moves the beat position before every buffer.
    auto& ts = plix::core::transport_snapshot();
    ts.playing.store(1);
    ts.tempo.store(120.0);
    std::vector<float> out(2 * frames);
    std::vector<plix::core::BlockEvent> midi;
    // Reserved before the loop, and clear() keeps the capacity, so collecting up to 8192 events
    // need not grow the vector inside the timed part.
    midi.reserve(8192);
    std::vector<double> fractions;
    double beat = 0.0;
    const double period = static_cast<double>(frames) / kRate;
    for (auto _ : state) {
        ts.beat_position.store(beat);
        plix::nodes::ProcessArgs a;
        a.buffer = out;
        a.sample_rate = kRate;
        const auto t0 = std::chrono::steady_clock::now();
        node.process(a);
        midi.clear();
        node.take_midi_output(midi);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out.data());
        fractions.push_back(std::chrono::duration<double>(t1 - t0).count() / period);
        // 120 BPM is two beats a second, so 512 frames advance the position by about 0.0213 beats.
        // The factor 2.0 must follow the tempo stored above.
        beat += 2.0 * static_cast<double>(frames) / kRate;
    }
    std::sort(fractions.begin(), fractions.end());
    if (!fractions.empty())
        state.counters["period_fraction"] = fractions[std::min(fractions.size() - 1, fractions.size() * 99 / 100)];
}
BENCHMARK(BM_ZirkaNode)->Arg(512)->Unit(benchmark::kMicrosecond)->MinTime(plix::bench::min_time(2.0));

// Both state benchmarks use this blob: the kits of a fresh node and 64 default patterns under the
// keys 0 to 63, beside the main pattern.
ZirkaState blob_with_clip_patterns() {
    ZirkaSynth node(kRate);
    ZirkaState s{node.kit_a(), node.kit_b(), {}, {}, 0.5f, plix::zirkan::Pattern::make_default(), {}, {}};
    for (std::uint64_t k = 0; k < 64; ++k) s.clip_patterns.emplace_back(k, plix::zirkan::Pattern::make_default());
    return s;
}

void BM_ZirkaStateEncode(benchmark::State& state) {
    const ZirkaState s = blob_with_clip_patterns();
    for (auto _ : state) {
        // The result is built and destroyed in every iteration, so its allocation and release are
        // part of the measured time.
        auto bytes = encode_state(s);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ZirkaStateEncode)->Unit(benchmark::kMicrosecond);

void BM_ZirkaStateDecode(benchmark::State& state) {
    // Encoded once, outside the loop, so that only decoding is timed. The size is reported as a
    // counter to read the time against.
    const auto bytes = encode_state(blob_with_clip_patterns());
    for (auto _ : state) {
        auto s = decode_state(bytes);
        benchmark::DoNotOptimize(s);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ZirkaStateDecode)->Unit(benchmark::kMicrosecond);

}  // namespace
