// The mix bus with 32 pooled tracks, sends into two returns (one with a latent effect),
// automation, analysers and loudness on, per buffer as a fraction of the buffer period.
#include "bench_filter.hpp"
#include "mixbus/mix_bus.hpp"
#include "pool/rt_thread_pool.hpp"
#include "rt/channel.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

using namespace plix;

// A sine source that adds to both channels of an interleaved stereo buffer. The phase carries over
// from one buffer to the next, so the tone runs on without a jump at the boundary. It has no
// parameters and its saved state is empty.
class Tone final : public nodes::InstrumentNode {
public:
    explicit Tone(double f) : freq_(f) {}
    void process(const nodes::ProcessArgs& a) override {
        // Two samples make one frame, so a buffer of 128 samples is 64 frames.
        const size_t frames = a.buffer.size() / 2;
        for (size_t i = 0; i < frames; ++i) {
            const float v = 0.01f * static_cast<float>(std::sin(phase_));
            // One step in radians: at 55 Hz and 48 kHz about 0.0072.
            phase_ += 2.0 * 3.141592653589793 * freq_ / a.sample_rate;
            // Added, not assigned, so whatever the buffer already holds stays in the mix.
            a.buffer[2 * i] += v;
            a.buffer[2 * i + 1] += v;
        }
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }

private:
    double freq_;
    double phase_ = 0.0;
};

using plix::bench::Filter;


void BM_MixBus32Tracks(benchmark::State& state) {
    constexpr std::uint32_t kRate = 48000;
    constexpr std::size_t kTracks = 32;
    const auto frames = static_cast<std::size_t>(state.range(0));

    model::Project project = model::Project::make_default();
    for (std::size_t t = 0; t < kTracks; ++t) {
        auto tr = model::Track::make_default();
        tr.id = Uuid::new_v4();
        tr.volume = 1.0f;
        model::AutomationLane lane;
        lane.target = model::autom_target::FxParam{0, 0};
        // The value goes from 0.2 at beat 0 to 1.0 at beat 64, while the loop region set below
        // covers beats 0 to 16.
        lane.points = {{0.0, 0.2f}, {64.0, 1.0f}};
        tr.automation.lanes.push_back(lane);
        project.tracks.push_back(tr);
    }
    project.loop_region = model::LoopRegion{0.0, 16.0, true};

    mixbus::MeterTable meters;  // before the bus: its loudness thread publishes here
    mixbus::MixBus bus;
    bus.configure(kRate);
    bus.grow_buffers(frames);
    bus.add_return_bus("Reverb");
    bus.add_return_bus("Delay");
    // Comes after both returns are added and before the loop below, which indexes
    // `track_fx_chains` by track and `send_levels` by track and return.
    bus.sync_tracks(kTracks);
    bus.return_buses[0].chain.effects.push_back(std::make_unique<Filter>());
    // Return 1 holds the latent effect; the filter on return 0 is built without that argument.
    bus.return_buses[1].chain.effects.push_back(std::make_unique<Filter>(64));
    bus.master_chain.effects.push_back(std::make_unique<Filter>());
    for (std::size_t t = 0; t < kTracks; ++t) {
        bus.track_fx_chains[t].effects.push_back(std::make_unique<Filter>());
        bus.send_levels[t][0] = 0.3f;
        bus.send_levels[t][1] = 0.2f;
    }
    // With the four calls below this makes eight analysers: four on track inserts, two on the
    // returns and two on the master that differ only in their slot.
    for (std::uint64_t t = 0; t < 4; ++t) bus.acquire_analyser({mixbus::kAnalyserTrackFx, t, 0});
    bus.acquire_analyser({mixbus::kAnalyserReturnFx, 0, 0});
    bus.acquire_analyser({mixbus::kAnalyserReturnFx, 1, 0});
    bus.acquire_analyser({mixbus::kAnalyserMaster, 0, mixbus::kMasterBusSlot});
    bus.acquire_analyser({mixbus::kAnalyserMaster, 0, 0});

    // Nothing reads `gc_rx` here. It is declared before the pool, which takes the sender, and so
    // outlives it.
    auto [gc_tx, gc_rx] = rt::bounded<rt::Garbage>(256);
    pool::RtThreadPool pool(std::move(gc_tx));
    std::vector<std::uint32_t> node_index;
    // Entry t is the pool's index for track t's tone. The tones are multiples of 55 Hz, from 55 up
    // to 1760, and the pool owns them.
    for (std::size_t t = 0; t < kTracks; ++t) node_index.push_back(pool.add_node(std::make_unique<Tone>(55.0 * (t + 1))));
    std::vector<std::uint8_t> feed(kTracks, 1);

    // Sized in samples, not frames: 64 frames need 128 floats per track.
    auto mb = core::engine::alloc_mixer_buffers(kTracks, 2 * frames);
    mixbus::SpectrumTapTable taps;
    auto values = std::make_unique<core::ModulatorValueTable>();
    auto trails = std::make_unique<core::ModulatorTrailTable>();
    std::uint64_t position = 0;
    std::vector<float> output(2 * frames);

    // One buffer of work, shared by the warm-up and the timed loop: the mixer step runs on `mb`
    // first, then the bus renders from the same buffers into `output`.
    auto render = [&] {
        core::mixer::process(mb, frames, kTracks, 2 * frames);
        mixbus::MixInputs ctx{mb, project, &pool, node_index, feed, meters, taps, values.get(), trails.get(),
                               nullptr, nullptr, project.loop_region, true, false, false, position, 0.8f, kRate,
                               frames, 2, kTracks, 120.0f, mixbus::MixTransport{}, output};
        // The transport is built afresh on each call, so the flag has to be set again before every
        // render.
        ctx.transport.playing = true;
        bus.render(ctx);
    };
    // Unmeasured buffers, so that first-use costs stay out of the figures: about 67 ms of audio at
    // 64 frames, 533 ms at 512.
    for (int i = 0; i < 50; ++i) render();

    std::vector<double> fractions;
    fractions.reserve(1 << 16);
    // In seconds: 64 frames last 1.33 ms, so a render of 0.2 ms counts as 0.15.
    const double period = static_cast<double>(frames) / kRate;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        render();
        const auto t1 = std::chrono::steady_clock::now();
        fractions.push_back(std::chrono::duration<double>(t1 - t0).count() / period);
        benchmark::DoNotOptimize(output.data());
    }
    // The meter thread publishes into tables declared after the bus: let it finish first.
    bus.settle_meters();
    std::sort(fractions.begin(), fractions.end());
    if (!fractions.empty()) {
        state.counters["p50_of_period"] = fractions[fractions.size() / 2];
        // Indexing gives a percentile only because the list is sorted. 1000 samples read index
        // 990; with 100 or fewer this is the slowest buffer.
        state.counters["p99_of_period"] = fractions[std::min(fractions.size() - 1, fractions.size() * 99 / 100)];
    }
}
BENCHMARK(BM_MixBus32Tracks)->Arg(64)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

// The passes around the instrument batch alone: 32 tracks without inserts, sends or groups, as a
// plain song plays them live (meters, loudness and the master analysers on). The instruments'
// output is laid into the track buffers before each buffer, so only the bus's own work is timed
// beside a copy per track.
void BM_MixBusPlainPasses(benchmark::State& state) {
    constexpr std::uint32_t kRate = 48000;
    const auto tracks = static_cast<std::size_t>(state.range(0));
    const auto frames = static_cast<std::size_t>(state.range(1));

    model::Project project = model::Project::make_default();
    for (std::size_t t = 0; t < tracks; ++t) {
        auto tr = model::Track::make_default();
        tr.id = Uuid::new_v4();
        tr.volume = 0.3f;
        project.tracks.push_back(tr);
    }
    mixbus::MeterTable meters;
    mixbus::MixBus bus;
    bus.configure(kRate);
    bus.grow_buffers(frames);
    bus.sync_tracks(tracks);
    bus.acquire_analyser({mixbus::kAnalyserMaster, 0, mixbus::kMasterBusSlot});
    bus.acquire_analyser({mixbus::kAnalyserMaster, 0, 0});

    auto mb = core::engine::alloc_mixer_buffers(tracks, 2 * frames);
    // Spreads the tracks from left towards right: with 32 tracks the step is 0.05, from -0.8 to
    // 0.75.
    for (std::size_t t = 0; t < tracks; ++t) mb.pan[t] = -0.8f + 1.6f * static_cast<float>(t) / static_cast<float>(tracks);
    // A different tone on each track, long enough that consecutive buffers differ and short
    // enough to stay in the caches, as an instrument's fresh output would be.
    constexpr std::size_t kToneFrames = 4096;
    // 32 KiB per track, so 1 MiB for 32 tracks and 4 MiB for 128.
    std::vector<std::vector<float>> tones(tracks, std::vector<float>(2 * kToneFrames));
    for (std::size_t t = 0; t < tracks; ++t)
        for (std::size_t i = 0; i < kToneFrames; ++i) {
            const double ph = 2.0 * 3.141592653589793 * (110.0 + 7.0 * static_cast<double>(t)) * static_cast<double>(i) / kRate;
            tones[t][2 * i] = 0.05f * static_cast<float>(std::sin(ph));
            // The right channel runs one percent higher than the left, 111.1 against 110 Hz on
            // track 0, so the two channels carry different signals.
            tones[t][2 * i + 1] = 0.05f * static_cast<float>(std::sin(1.01 * ph));
        }
    mixbus::SpectrumTapTable taps;
    auto values = std::make_unique<core::ModulatorValueTable>();
    auto trails = std::make_unique<core::ModulatorTrailTable>();
    std::uint64_t position = 0;
    std::size_t at = 0;
    std::vector<float> output(2 * frames);
    // Both stay empty and the pool passed below is null: the track buffers are filled by the copy
    // in `render` instead of by instrument nodes.
    std::vector<std::uint32_t> node_index;
    std::vector<std::uint8_t> feed;

    auto render = [&] {
        core::mixer::process(mb, frames, tracks, 2 * frames);
        // Tested before the copy so that it stays inside the tone. At 256 frames, sixteen buffers
        // bring `at` to 4096 and the next one starts again at 0. This holds only while `frames` is
        // at most `kToneFrames`.
        if (at + frames > kToneFrames) at = 0;
        for (std::size_t t = 0; t < tracks; ++t)
            std::copy_n(tones[t].data() + 2 * at, 2 * frames, mb.buffer_a[t].data());
        at += frames;
        mixbus::MixInputs ctx{mb, project, nullptr, node_index, feed, meters, taps, values.get(), trails.get(),
                               nullptr, nullptr, project.loop_region, true, false, false, position, 0.8f, kRate,
                               frames, 2, tracks, 120.0f, mixbus::MixTransport{}, output};
        ctx.transport.playing = true;
        bus.render(ctx);
    };
    for (int i = 0; i < 50; ++i) render();
    for (auto _ : state) {
        render();
        benchmark::DoNotOptimize(output.data());
    }
    bus.settle_meters();
}
// Track counts come first, then frames, in the order `range(0)` and `range(1)` read them: four
// runs, each track count with each buffer size.
BENCHMARK(BM_MixBusPlainPasses)->ArgsProduct({{32, 128}, {64, 256}})->Unit(benchmark::kMicrosecond);

}  // namespace
