// The mix bus on rendered buffers: pan law, sends, groups, sidechains, delay compensation,
// loop wrap, device layouts, captures and the objects a rebuild keeps.
#include "mix_rig.hpp"

#include "commands/engine_command.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace plix::mixbus {
namespace {

using testing::db;
using testing::GainFx;
using testing::LatencyFx;
using testing::Rig;
using testing::SidechainProbe;

constexpr float kLevel = 0.01f;  // small enough that the soft clipper is transparent

auto constant(float v) {
    return [v](std::size_t, float* b) {
        for (std::size_t i = 0; i < 2 * 256; ++i) b[i] = v;
    };
}

TEST(MixBusRender, PanCentreIsMinus3DbPerSideAndTheTrackMeterSeesIt) {
    Rig rig(1, 256);
    const auto& out = rig.run(constant(kLevel));
    EXPECT_NEAR(db(out[100]) - db(kLevel), -3.0103, 0.01);
    EXPECT_NEAR(db(out[101]) - db(kLevel), -3.0103, 0.01);
    EXPECT_NEAR(rig.meters.tracks[0].peak_left.load(), kLevel * std::sqrt(0.5f), 1e-6);
    rig.mb.pan[0] = -1.0f;
    const auto& hard = rig.run(constant(kLevel));
    EXPECT_NEAR(hard[100], kLevel, 1e-6);
    EXPECT_NEAR(hard[101], 0.0f, 1e-6);
}

TEST(MixBusRender, SendThresholdAndPreOrPostFader) {
    struct Case {
        float level;
        bool pre;
        float fader;
        float expected;  // what the return adds to each channel
    };
    const Case cases[] = {
        {0.0009f, true, 1.0f, 0.0f},  {0.001f, true, 1.0f, 0.001f * kLevel}, {0.5f, true, 0.0f, 0.5f * kLevel},
        {0.5f, false, 0.0f, 0.0f},     {0.5f, false, 0.5f, 0.25f * kLevel},
    };
    for (const auto& c : cases) {
        Rig rig(1, 256);
        rig.bus.add_return_bus("Verb");
        rig.bus.send_levels[0][0] = c.level;
        rig.bus.send_pre_fader[0][0] = c.pre ? 1 : 0;
        rig.mb.gain[0] = c.fader;
        const auto& out = rig.run(constant(kLevel));
        const float dry = c.fader * kLevel * std::sqrt(0.5f);
        EXPECT_NEAR(out[100] - dry, c.expected, 2e-7) << c.level << " pre " << c.pre << " fader " << c.fader;
    }
}

TEST(MixBusRender, ReturnBelowItsThresholdIsNotHeardEvenWithItsOwnSound) {
    Rig rig(1, 256);
    rig.bus.add_return_bus("Noise");
    rig.bus.return_buses[0].level = 0.0009f;
    // A return effect that makes sound on its own (a constant offset).
    struct Hum : GainFx {
        void process(std::span<float> b, size_t frames, float) override {
            for (size_t i = 0; i < 2 * frames; ++i) b[i] += 0.5f;
        }
    };
    rig.add_fx<Hum>(rig.bus.return_buses[0].chain);
    rig.mb.gain[0] = 0.0f;
    const auto& out = rig.run(constant(kLevel));
    for (float v : out) EXPECT_LT(std::fabs(v), 1e-6f);
}

TEST(MixBusRender, GroupCarriesChildWithFaderNotPanAndCycleIsSilent) {
    Rig rig(3, 256);
    rig.group(0, 1);  // track 0 into group 1
    rig.mb.pan[0] = -1.0f;
    rig.mb.gain[0] = 0.5f;
    const auto& out = rig.run([](std::size_t t, float* b) {
        if (t == 0)
            for (std::size_t i = 0; i < 512; ++i) b[i] = kLevel;
    });
    // Child's fader applies, not its pan: the group is centred.
    EXPECT_NEAR(out[100], 0.5f * kLevel * std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(out[101], 0.5f * kLevel * std::sqrt(0.5f), 1e-6);
    EXPECT_EQ(rig.meters.tracks[0].peak_left.load(), 0.0f);  // reaches the master only through the group

    Rig cycle(3, 256);
    cycle.group(0, 1);
    cycle.group(1, 2);
    cycle.group(2, 1);  // 1 and 2 name each other
    const auto& silent = cycle.run(constant(kLevel));
    for (float v : silent) EXPECT_LT(std::fabs(v), 1e-6f);
}

TEST(MixBusRender, SidechainHearsTheDrySource) {
    Rig rig(2, 256);
    rig.add_fx<GainFx>(rig.chain(0), 0.0f);  // the source mutes itself in its own chain
    auto* probe = rig.add_fx<SidechainProbe>(rig.chain(1));
    rig.bus.sidechain_sources[1] = {model::SidechainTrack{0}};
    rig.run([](std::size_t t, float* b) {
        if (t == 0)
            for (std::size_t i = 0; i < 512; ++i) b[i] = 0.25f;
    });
    EXPECT_FLOAT_EQ(probe->sidechain_peak, 0.25f);
}

// An impulse at frame 10 on every track; returns the frames where the left and right outputs
// carry sound over the first `blocks` blocks.
std::vector<std::pair<std::size_t, int>> impulse_frames(Rig& rig, int blocks) {
    std::vector<std::pair<std::size_t, int>> hits;
    for (int b = 0; b < blocks; ++b) {
        const auto& out = rig.run([b](std::size_t, float* buf) {
            if (b == 0) buf[20] = buf[21] = 0.1f;
        });
        for (std::size_t f = 0; f < rig.frames; ++f)
            for (int ch = 0; ch < 2; ++ch)
                if (std::fabs(out[2 * f + ch]) > 1e-4f) hits.emplace_back(b * rig.frames + f, ch);
    }
    return hits;
}

TEST(MixBusRender, LatentTrackAndDryTrackComeOutAligned) {
    Rig rig(2, 128);
    rig.add_fx<LatencyFx>(rig.chain(0), 64);
    rig.mb.pan[0] = -1.0f;  // latent track on the left
    rig.mb.pan[1] = 1.0f;   // dry track on the right
    const auto hits = impulse_frames(rig, 3);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].first, 74u);
    EXPECT_EQ(hits[1].first, 74u);
    EXPECT_EQ(rig.mb.track_latency[0], 64u);
    EXPECT_EQ(rig.mb.track_latency[1], 0u);
}

TEST(MixBusRender, LatentReturnStaysInLineWithDrySignalAndOtherTracks) {
    Rig rig(2, 128);
    rig.add_fx<LatencyFx>(rig.chain(0), 64);
    rig.mb.pan[0] = -1.0f;
    rig.mb.pan[1] = 1.0f;
    rig.bus.add_return_bus("Slow");
    rig.bus.add_return_bus("Fast");
    rig.bus.sync_tracks(2);
    rig.add_fx<LatencyFx>(rig.bus.return_buses[0].chain, 128);
    rig.bus.send_levels[1][0] = 1.0f;  // the dry track feeds the slow return
    rig.bus.send_levels[0][1] = 1.0f;  // the latent track feeds the fast one
    const auto hits = impulse_frames(rig, 4);
    ASSERT_FALSE(hits.empty());
    for (const auto& h : hits) EXPECT_EQ(h.first, 10u + 64u + 128u) << "channel " << h.second;
}

TEST(MixBusRender, ChildrenOfALatentGroupLineUpWithTheOtherTracks) {
    Rig rig(3, 128);
    rig.group(0, 1);
    rig.add_fx<LatencyFx>(rig.chain(1), 64);  // the group's chain is late by 64 frames
    rig.mb.pan[2] = 1.0f;  // a dry track on the right; the group comes out in the centre
    const auto hits = impulse_frames(rig, 3);
    ASSERT_FALSE(hits.empty());
    for (const auto& h : hits) EXPECT_EQ(h.first, 10u + 64u) << "channel " << h.second;
}

TEST(MixBusRender, BypassingTheLatencyRemovesTheDelay) {
    Rig rig(2, 128);
    auto* fx = rig.add_fx<LatencyFx>(rig.chain(0), 64);
    fx->bypass = true;
    rig.mb.pan[0] = -1.0f;
    rig.mb.pan[1] = 1.0f;
    const auto hits = impulse_frames(rig, 2);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].first, 10u);
    EXPECT_EQ(rig.bus.applied_latency.tracks, 0u);
}

TEST(MixBusRender, LoopWrapsAtTheExactFrame) {
    Rig rig(1, 512);
    rig.project.loop_region = model::LoopRegion{4.0, 8.0, true};
    rig.position = 192000 - 100;
    rig.run_silence();
    EXPECT_EQ(rig.position, 96000u + 412u);
    rig.run_silence();
    EXPECT_EQ(rig.position, 96000u + 412u + 512u);
    rig.playing = false;
    rig.run_silence();
    EXPECT_EQ(rig.position, 96000u + 412u + 512u);  // stopped: the position stays
}

TEST(MixBusRender, WithATempoMapTheLoopEndIsWalkedFromTheProjectTempo) {
    Rig rig(1, 512);
    rig.project.tempo_map.points = {model::TempoPoint{4.0, 60.0, model::TempoCurve::Step}};
    rig.project.loop_region = model::LoopRegion{4.0, 8.0, true};
    rig.map_tempo = 120.0;  // beats 0-4 at 120 BPM (96,000 frames), then 60 BPM
    rig.tempo = 60.0f;      // the tempo where the block plays
    rig.position = 288000 - 100;  // beat 8 = 96,000 + 192,000
    rig.run_silence();
    EXPECT_EQ(rig.position, 96000u + 412u);
}

TEST(MixBusRender, DeviceLayouts) {
    Rig mono(1, 256);
    mono.channels = 1;
    mono.mb.pan[0] = -1.0f;
    const auto& m = mono.run(constant(kLevel));
    ASSERT_EQ(m.size(), 256u);
    EXPECT_NEAR(m[10], kLevel * 0.5f, 1e-6);  // (L + R) / 2 with everything on the left

    Rig wide(1, 256);
    wide.channels = 6;
    wide.mb.pan[0] = -1.0f;
    const auto& w = wide.run(constant(kLevel));
    ASSERT_EQ(w.size(), 256u * 6);
    for (std::size_t f = 0; f < 256; f += 37) {
        EXPECT_NEAR(w[6 * f], kLevel, 1e-6);
        EXPECT_NEAR(w[6 * f + 1], 0.0f, 1e-6);
        for (int c = 2; c < 6; ++c) EXPECT_EQ(w[6 * f + c], 0.0f);
    }
}

TEST(MixBusRender, ExportCaptureTakesTheMixBeforeMonitoringWithoutGrowing) {
    Rig rig(1, 256);
    auto buffer = std::make_shared<commands::CaptureBuffer>();
    buffer->samples.reserve(2 * 600);
    const float* data = buffer->samples.data();
    ExportCaptureRequest req{buffer.get(), CaptureRange{0, 10000}};
    rig.export_capture = &req;
    rig.bus.monitor.mute = true;
    for (int i = 0; i < 4; ++i) {
        const auto& out = rig.run(constant(kLevel));
        for (float v : out) EXPECT_EQ(v, 0.0f);  // muted monitor
    }
    EXPECT_EQ(buffer->samples.size(), 1200u);  // filled to the reservation, never beyond
    EXPECT_EQ(buffer->samples.data(), data);
    // No dither while exporting: the captured mix is exactly the panned track.
    EXPECT_FLOAT_EQ(buffer->samples[0], soft_clip(kLevel * std::sqrt(0.5f)));
}

TEST(MixBusRender, TrackCaptureAppendsThePostEffectSignalUntilItsEnd) {
    Rig rig(2, 256);
    rig.add_fx<GainFx>(rig.chain(1), 2.0f);
    auto buffer = std::make_shared<commands::CaptureBuffer>();
    buffer->samples.reserve(2 * 1024);
    TrackCaptureRequest req{1, 512, buffer.get()};
    rig.track_capture = &req;
    for (int i = 0; i < 4; ++i) rig.run(constant(kLevel));
    EXPECT_EQ(buffer->samples.size(), 2u * 512);  // blocks starting at 0 and 256, then past the end
    EXPECT_FLOAT_EQ(buffer->samples[0], 2.0f * kLevel);
}

TEST(MixBusRender, NoTracksNoCapturesGiveZeros) {
    Rig rig(0, 128);
    const auto& out = rig.run_silence();
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(MixBusRender, FreshBusKeepsWhatTheInterfaceHolds) {
    Rig rig(1, 256);
    auto scope = rig.bus.scope;
    auto reference = rig.bus.reference;
    auto fresh = rig.bus.replace_with_fresh();
    EXPECT_EQ(fresh->scope, scope);
    EXPECT_EQ(fresh->reference, reference);
    EXPECT_EQ(fresh->configured_rate, Rig::kRate);
    EXPECT_EQ(fresh->loudness->rate(), Rig::kRate);
    EXPECT_GE(fresh->track_fx_chains.size(), 32u);
    EXPECT_TRUE(fresh->return_buses.empty());
}

TEST(MixBusRender, ScopeAndReferenceSeeTheFinalOutput) {
    Rig rig(1, 256);
    rig.run(constant(kLevel));
    std::vector<float> scope(2 * 256);
    ASSERT_EQ(rig.bus.scope->read_latest(scope, 256), 256u);
    EXPECT_NEAR(scope[10], kLevel * std::sqrt(0.5f), 1e-6);

    auto asset = std::make_shared<ReferenceAsset>();
    asset->sample_rate = Rig::kRate;
    asset->frames = 2;
    asset->samples = {0.3f, -0.3f, 0.3f, -0.3f};
    rig.bus.reference->asset.publish(asset);
    rig.bus.reference->enabled = true;
    const auto& out = rig.run(constant(kLevel));
    EXPECT_FLOAT_EQ(out[0], 0.3f);
    EXPECT_FLOAT_EQ(out[1], -0.3f);
    // The meters were taken from the mix, before the reference replaced it.
    EXPECT_LT(rig.meters.master.peak_left.load(), 0.01f);
}

// A bus whose chains no view analyses (that of an engine that only works out an export's
// blocks ahead of its mix) holds no analyser slot, nor does the bus that takes its place when a
// project loads: a request for one is ignored, as a full table ignores it.
TEST(MixBusRender, ABusMadeWithoutAnalysersKeepsNoneThroughARequestAndAReplacement) {
    MixBus bare(FftPlan::shared(), nullptr, nullptr, nullptr, nullptr, MixBus::Analysers::None);
    bare.configure(Rig::kRate);
    const AnalyserKey key{kAnalyserTrackFx, 0, 0};
    bare.acquire_analyser(key);
    EXPECT_TRUE(bare.analysers.empty());
    const auto replaced = bare.replace_with_fresh();
    EXPECT_TRUE(replaced->analysers.empty());
    replaced->acquire_analyser(key);
    EXPECT_TRUE(replaced->analysers.empty());

    MixBus watched;
    watched.configure(Rig::kRate);
    EXPECT_EQ(watched.analysers.size(), kAnalyserSlots);
    EXPECT_EQ(watched.replace_with_fresh()->analysers.size(), kAnalyserSlots);
}

TEST(MixBusRender, AnalyserAroundATrackEffectPublishesPreAndPost) {
    Rig rig(1, 512);
    rig.add_fx<GainFx>(rig.chain(0), 0.1f);
    const AnalyserKey key{kAnalyserTrackFx, 0, 0};
    rig.bus.acquire_analyser(key);
    rig.bus.acquire_analyser(key);
    int used = 0;
    for (const auto& s : rig.bus.analysers) used += s.key == key;
    EXPECT_EQ(used, 1);
    // The spectra are measured on the meter thread, which keeps up with a device's pace: the
    // render here is faster, so it waits for the meter thread after every buffer.
    for (int b = 0; b < 20; ++b) {
        rig.run([b](std::size_t, float* buf) {
            for (std::size_t i = 0; i < 512; ++i)
                buf[2 * i] = buf[2 * i + 1] =
                    0.1f * static_cast<float>(std::sin(2 * std::numbers::pi * 1031.25 * (b * 512 + i) / Rig::kRate));
        });
        rig.bus.settle_meters();
    }
    const auto pre = rig.taps.read(key);
    const auto post = rig.taps.read_alt(key);
    const auto peak = std::max_element(pre.begin(), pre.end()) - pre.begin();
    // A sine 20 dB under full scale reads about there, inside the clamp, so the difference is the
    // true one.
    EXPECT_GT(pre[peak], -30.0f);
    EXPECT_LT(pre[peak], -17.0f);
    EXPECT_NEAR(pre[peak] - post[peak], 20.0f, 0.5f);  // the effect took 20 dB off
    rig.bus.release_analyser(key);
    rig.run_silence();
    EXPECT_EQ(rig.taps.read(key)[peak], -96.0f);
}

}  // namespace
}  // namespace plix::mixbus

namespace plix::mixbus {
namespace {

TEST(MixBusRender, MasterLoudnessOfAMinus23DbfsSineThroughTheMix) {
    Rig rig(1, 512);
    rig.mb.gain[0] = std::sqrt(2.0f);  // undo the pan law: -23 dBFS on each channel
    const double amp = std::pow(10.0, -23.0 / 20.0);
    std::size_t frame = 0;
    for (int b = 0; b < 20 * 48000 / 512; ++b) {
        rig.run([&](std::size_t, float* buf) {
            for (std::size_t i = 0; i < 512; ++i) {
                const float v = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * 1000.0 * (frame + i) / 48000.0));
                buf[2 * i] = buf[2 * i + 1] = v;
            }
        });
        frame += 512;
    }
    rig.bus.settle_meters();
    EXPECT_NEAR(rig.meters.master.integrated.load(), -23.0f, 0.1f);
    EXPECT_NEAR(rig.meters.master.momentary.load(), -23.0f, 0.1f);
    EXPECT_NEAR(rig.meters.tracks[0].integrated.load(), -23.0f, 0.1f);  // fed before the fader
    EXPECT_NEAR(rig.meters.master.correlation.load(), 1.0f, 1e-3);

    // A silent stretch afterwards leaves the integrated figure where it was.
    const float before = rig.meters.master.integrated.load();
    for (int b = 0; b < 200; ++b) rig.run_silence();
    rig.bus.settle_meters();
    EXPECT_NEAR(rig.meters.master.integrated.load(), before, 0.01f);
}

// Each track's loudness is its own, before its fader, whether the fader pass or (for a group)
// the group's chain hands it over.
TEST(MixBusRender, EachTrackReadsItsOwnLoudness) {
    constexpr std::size_t frames = 512;
    Rig rig(4, frames);
    rig.group(1, 3);
    rig.mb.gain[0] = 0.25f;
    const double amps[3] = {std::pow(10.0, -23.0 / 20.0), std::pow(10.0, -33.0 / 20.0), std::pow(10.0, -28.0 / 20.0)};
    std::size_t frame = 0;
    for (int b = 0; b < 5 * 48000 / static_cast<int>(frames); ++b) {
        rig.run([&](std::size_t t, float* buf) {
            if (t > 2) return;
            for (std::size_t i = 0; i < frames; ++i) {
                const float v =
                    static_cast<float>(amps[t] * std::sin(2.0 * std::numbers::pi * 1000.0 * (frame + i) / 48000.0));
                buf[2 * i] = buf[2 * i + 1] = v;
            }
        });
        frame += frames;
    }
    rig.bus.settle_meters();
    EXPECT_NEAR(rig.meters.tracks[0].integrated.load(), -23.0f, 0.1f);
    EXPECT_NEAR(rig.meters.tracks[1].integrated.load(), -33.0f, 0.1f);
    EXPECT_NEAR(rig.meters.tracks[2].integrated.load(), -28.0f, 0.1f);
    EXPECT_NEAR(rig.meters.tracks[3].integrated.load(), -33.0f, 0.1f);  // the group, its one child at unity
    EXPECT_EQ(rig.bus.loudness->dropped_frames(), 0u);
}

}  // namespace
}  // namespace plix::mixbus

namespace plix::mixbus {
namespace {

TEST(ReferencePlayer, GainInDecibelsAndUnload) {
    ReferencePlayer p;
    p.set_gain_db(-6.0f);
    EXPECT_NEAR(p.gain.load(), 0.501f, 0.001f);
    p.set_gain_db(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(p.gain.load(), 0.0f);
    auto reader = p.asset.reader();
    p.asset.publish(std::make_shared<ReferenceAsset>());
    p.enabled = true;
    p.position = 12.0;
    p.unload();
    EXPECT_FALSE(p.enabled.load());
    EXPECT_EQ(p.position.load(), 0.0);
    EXPECT_FALSE(reader.read());
}

// A return bus rendered ahead of the mix (as an export renders it beside the mix, from the
// signals of the tracks that render ahead): the mix takes its block and hears the same as when
// it sums and runs the bus itself, and when a send's level, a fader or a send's pre/post setting
// has changed in the mix since (a command the rendering ahead could not know), the mix says the
// block is not its own instead of playing it.
TEST(MixBusRender, AReturnRenderedAheadIsTheMixsOwnUntilASendChangesUnderIt) {
    struct Change {
        const char* name;
        void (*apply)(Rig&);
    };
    const Change changes[] = {
        {"a send's level", [](Rig& r) { r.bus.send_levels[1][0] = 0.2f; }},
        {"a fader", [](Rig& r) { r.mb.gain[0] = 0.25f; }},
        {"a send turned pre-fader", [](Rig& r) { r.bus.send_pre_fader[1][0] = 1; }},
    };
    const auto signal = [](std::size_t t, float* b) {
        for (std::size_t i = 0; i < 2 * 256; ++i) b[i] = kLevel * static_cast<float>((t + 1) * (i % 7)) / 7.0f;
    };
    const auto make = [](Rig& rig) {
        rig.bus.add_return_bus("Verb");
        rig.add_fx<GainFx>(rig.bus.return_buses[0].chain, 0.7f);
        rig.bus.send_levels[0][0] = 0.5f;
        rig.bus.send_levels[1][0] = 0.3f;
        rig.mb.gain[0] = 0.8f;
        rig.mb.gain[1] = 0.6f;
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        Rig mixed(2, 256);
        make(mixed);
        const std::vector<float> reference = mixed.run(signal);

        Rig ahead(2, 256);
        make(ahead);
        std::vector<std::vector<float>> signals(2, std::vector<float>(2 * 256));
        for (std::size_t t = 0; t < 2; ++t) signal(t, signals[t].data());
        ReturnBlock block;
        block.shares = {0.5f * 0.8f, 0.3f * 0.6f};
        block.sent = {1, 1};
        TrackBlockInputs in;
        in.frames = 256;
        in.transport_tempo = MixTransport{}.tempo;
        in.transport_playing = true;
        std::vector<float> out(2 * 256);
        ahead.bus.render_return_ahead(0, {signals[0].data(), signals[1].data()}, block, in, out.data(), Rig::kRate);
        ahead.bus.set_return_ahead(0, ReturnAheadBlock{out.data(), &block});
        const std::vector<float> taken = ahead.run(signal);
        EXPECT_FALSE(ahead.bus.stretch_diverged());
        ASSERT_EQ(taken.size(), reference.size());
        for (std::size_t i = 0; i < taken.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(taken[i]), std::bit_cast<std::uint32_t>(reference[i])) << i;

        change.apply(ahead);
        ahead.bus.render_return_ahead(0, {signals[0].data(), signals[1].data()}, block, in, out.data(), Rig::kRate);
        (void)ahead.run(signal);
        EXPECT_TRUE(ahead.bus.stretch_diverged());
    }
}

}  // namespace
}  // namespace plix::mixbus
