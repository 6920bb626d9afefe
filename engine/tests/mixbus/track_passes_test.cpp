// The per-track passes (insert chains, buffer C, meters and loudness, mono copies, faders and pan,
// sends and the return chains) run side by side on
// the real-time pool's workers when it shares the instruments: the mix is the same to the bit as
// the one rendered on the calling thread alone.
#include "mix_rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace plix::mixbus {
namespace {

using testing::GainFx;
using testing::Rig;
using testing::Tone;

struct Mix {
    std::vector<std::vector<float>> outputs;
    std::vector<float> track_peaks;
    std::vector<float> track_rms;
    std::vector<float> track_loudness;
    std::vector<float> monos;
};

Mix render(bool pooled) {
    constexpr std::size_t kTracks = 12;
    Rig rig(kTracks, 256);
    auto [gc_tx, gc_rx] = rt::bounded<rt::Garbage>(256);
    rig.gc_rx_ = std::make_unique<rt::Receiver<rt::Garbage>>(std::move(gc_rx));
    rig.pool = std::make_unique<pool::RtThreadPool>(std::move(gc_tx), pool::PoolOptions{3, true});
    for (std::size_t t = 0; t < kTracks; ++t)
        rig.node_index.push_back(rig.pool->add_node(std::make_unique<Tone>(97.0 * (t + 1), 0.004f * (t + 1))));
    rig.feed.assign(kTracks, 1);
    rig.serial = !pooled;
    rig.bus.add_return_bus("Return");
    rig.bus.add_return_bus("Second");
    rig.bus.sync_tracks(kTracks);
    rig.add_fx<GainFx>(rig.bus.return_buses[0].chain, 0.7f);
    rig.add_fx<GainFx>(rig.bus.return_buses[1].chain, 1.3f);
    for (std::size_t t = 0; t < kTracks; ++t) {
        if (t % 3 != 2) rig.add_fx<GainFx>(rig.chain(t), 0.5f + 0.1f * static_cast<float>(t));
        rig.bus.send_levels[t][0] = 0.05f * static_cast<float>(t);
        rig.bus.send_levels[t][1] = 0.3f - 0.02f * static_cast<float>(t);
        rig.bus.send_pre_fader[t][1] = t % 2;
    }
    rig.group(4, 9);  // a group's chain runs after its children
    rig.bus.acquire_analyser({kAnalyserTrackFx, 1, 0});  // an analysed chain among the rest
    rig.mb.pan.resize(kTracks, 0.0f);
    rig.mb.gain.resize(kTracks, 1.0f);
    for (std::size_t t = 0; t < kTracks; ++t) {
        rig.mb.pan[t] = -1.0f + 2.0f * static_cast<float>(t) / kTracks;
        rig.mb.gain[t] = 0.3f + 0.05f * static_cast<float>(t);
    }
    Mix mix;
    for (int i = 0; i < 90; ++i) {  // long enough for a momentary loudness
        // Track 6's arrangement audio, which its effects process; set after the buffers'
        // preparation, which clears it.
        mix.outputs.push_back(rig.run([&](std::size_t t, float*) {
            if (t != 6) return;
            rig.mb.buffer_c_used[6] = 1;
            std::fill(rig.mb.buffer_c[6].begin(), rig.mb.buffer_c[6].end(), 0.001f * static_cast<float>(i));
        }));
    }
    rig.bus.settle_meters();
    for (std::size_t t = 0; t < kTracks; ++t) {
        mix.track_peaks.push_back(rig.meters.tracks[t].peak_left.load());
        mix.track_rms.push_back(rig.meters.tracks[t].rms_right.load());
        mix.track_loudness.push_back(rig.meters.tracks[t].momentary.load());
        const auto& mono = rig.bus.strips[t].mono;
        mix.monos.insert(mix.monos.end(), mono.begin(), mono.end());
    }
    return mix;
}

TEST(MixBusTrackPasses, PooledPassesMatchTheCallingThreadToTheBit) {
    const Mix serial = render(false);
    const Mix pooled = render(true);
    ASSERT_EQ(serial.outputs.size(), pooled.outputs.size());
    for (std::size_t i = 0; i < serial.outputs.size(); ++i) {
        ASSERT_EQ(serial.outputs[i].size(), pooled.outputs[i].size());
        EXPECT_EQ(std::memcmp(serial.outputs[i].data(), pooled.outputs[i].data(), serial.outputs[i].size() * sizeof(float)), 0)
            << "buffer " << i;
    }
    EXPECT_EQ(serial.track_peaks, pooled.track_peaks);
    EXPECT_EQ(serial.track_rms, pooled.track_rms);
    EXPECT_EQ(serial.track_loudness, pooled.track_loudness);
    EXPECT_TRUE(std::isfinite(pooled.track_loudness[0])) << "no loudness published";
    EXPECT_EQ(serial.monos, pooled.monos);
    EXPECT_GT(*std::max_element(serial.outputs.back().begin(), serial.outputs.back().end()), 0.001f);
}

// Loudness is copied from an instrument's result by the worker that rendered it, when nothing
// changes the track's buffer before its fader. Tracks without inserts (one whose instrument now
// and then puts out a NaN, one with arrangement audio joining it, one that hears another's output
// in place of its own, one with an insert among them),
// with and without a latency that brings in delay compensation: the meters read what the calling
// thread alone measures.
class Poisoning final : public Tone {
public:
    using Tone::Tone;
    void process(const nodes::ProcessArgs& a) override {
        Tone::process(a);
        if (++calls_ % 5 == 0) a.buffer[3] = std::numeric_limits<float>::quiet_NaN();
    }

private:
    int calls_ = 0;
};

Mix render_bare(bool pooled, std::uint64_t latency) {
    constexpr std::size_t kTracks = 6;
    Rig rig(kTracks, 128);
    auto [gc_tx, gc_rx] = rt::bounded<rt::Garbage>(256);
    rig.gc_rx_ = std::make_unique<rt::Receiver<rt::Garbage>>(std::move(gc_rx));
    rig.pool = std::make_unique<pool::RtThreadPool>(std::move(gc_tx), pool::PoolOptions{3, true});
    for (std::size_t t = 0; t < kTracks; ++t) {
        const double freq = 131.0 * static_cast<double>(t + 1);
        const float amp = 0.03f * static_cast<float>(t + 1);
        if (t == 1) rig.node_index.push_back(rig.pool->add_node(std::make_unique<Poisoning>(freq, amp)));
        else rig.node_index.push_back(rig.pool->add_node(std::make_unique<Tone>(freq, amp, t == 4 ? latency : 0)));
    }
    rig.feed.assign(kTracks, 1);
    rig.serial = !pooled;
    rig.bus.sync_tracks(kTracks);
    rig.add_fx<GainFx>(rig.chain(5), 0.8f);
    // Track 3 hears track 0's output in place of its own instrument's.
    rig.project.tracks[3].audio_source.source = model::TrackAudioSource::AuxOutput{rig.project.tracks[0].id, 0};
    rig.bus.resolve_aux_inputs(rig.project.tracks);
    Mix mix;
    for (int i = 0; i < 200; ++i) {  // long enough for a momentary loudness
        // Bursts, so that a delay shows in the loudness.
        for (std::size_t t = 0; t < kTracks; ++t)
            rig.pool->node(rig.node_index[t])->set_param(0, 0.03f * static_cast<float>(t + 1) * ((i / 7) % 2 ? 1.0f : 0.1f));
        mix.outputs.push_back(rig.run([&](std::size_t t, float*) {
            if (t != 2) return;
            rig.mb.buffer_c_used[2] = 1;
            for (std::size_t v = 0; v < rig.mb.buffer_c[2].size(); ++v)
                rig.mb.buffer_c[2][v] = 0.02f * static_cast<float>(i % 9) * (v % 4 < 2 ? 1.0f : -1.0f);
        }));
    }
    rig.bus.settle_meters();
    for (std::size_t t = 0; t < kTracks; ++t) {
        mix.track_peaks.push_back(rig.meters.tracks[t].peak_left.load());
        mix.track_loudness.push_back(rig.meters.tracks[t].momentary.load());
        mix.track_loudness.push_back(rig.meters.tracks[t].integrated.load());
    }
    return mix;
}

TEST(MixBusTrackPasses, LoudnessTakenBesideTheInstrumentsMatchesTheCallingThread) {
    for (const std::uint64_t latency : {std::uint64_t{0}, std::uint64_t{1500}}) {
        SCOPED_TRACE(latency);
        const Mix serial = render_bare(false, latency);
        const Mix pooled = render_bare(true, latency);
        ASSERT_EQ(serial.outputs.size(), pooled.outputs.size());
        for (std::size_t i = 0; i < serial.outputs.size(); ++i)
            ASSERT_EQ(serial.outputs[i], pooled.outputs[i]) << "buffer " << i;
        EXPECT_EQ(serial.track_peaks, pooled.track_peaks);
        EXPECT_EQ(serial.track_loudness, pooled.track_loudness);
        for (const float v : pooled.track_loudness) EXPECT_TRUE(std::isfinite(v)) << "a track's loudness is missing";
    }
}

// Answers each buffer it renders with a note of its own, and records whether its output was ever
// asked for while it still ran.
class Answering : public nodes::InstrumentNode {
public:
    explicit Answering(std::uint8_t key) : key_(key) {}
    void process(const nodes::ProcessArgs&) override {
        running.store(true);
        // Held until the test lets go, so lateness never depends on how busy the machine is.
        while (hold.load()) std::this_thread::yield();
        ++rendered_;
        running.store(false);
    }
    void take_midi_output(std::vector<core::BlockEvent>& events) override {
        if (running.load()) taken_while_running.store(true);
        if (answered_ == rendered_ || events.size() == events.capacity()) return;
        answered_ = rendered_;
        core::BlockEvent e;
        e.key = key_;
        e.velocity = static_cast<std::uint8_t>(rendered_);
        e.kind = 0x0F;
        events.push_back(e);
    }
    std::size_t aux_output_count() const override { return 1; }
    std::size_t copy_aux_output(std::size_t, std::span<float> destination, std::size_t) override {
        if (running.load()) taken_while_running.store(true);
        ++aux_copies;
        std::fill(destination.begin(), destination.end(), 0.25f);
        return destination.size();
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }

    std::atomic<bool> running{false};
    std::atomic<bool> taken_while_running{false};
    std::atomic<bool> hold{false};
    std::atomic<int> aux_copies{0};

private:
    std::uint8_t key_;
    int rendered_ = 0;
    int answered_ = 0;
};

// The instruments' MIDI output is taken once per buffer they render, on whichever thread ran
// them; after a batch that ran out of time, neither it nor an auxiliary output is read from one
// a late worker still runs.
TEST(MixBusTrackPasses, InstrumentsMidiOutputIsTakenOnceAndNeverWhileTheyRun) {
    constexpr std::size_t kTracks = 6;
    for (const int mode : {0, 1, 2}) {  // serial, pooled, pooled with a buffer lost to a late job
        SCOPED_TRACE(mode);
        Rig rig(kTracks, 128);
        auto [gc_tx, gc_rx] = rt::bounded<rt::Garbage>(256);
        rig.gc_rx_ = std::make_unique<rt::Receiver<rt::Garbage>>(std::move(gc_rx));
        pool::PoolOptions options{3, true};
        options.caller_takes_jobs = mode != 2;  // the late job is a worker's
        rig.pool = std::make_unique<pool::RtThreadPool>(std::move(gc_tx), options);
        std::vector<Answering*> instruments;
        for (std::size_t t = 0; t < kTracks; ++t) {
            auto node = std::make_unique<Answering>(static_cast<std::uint8_t>(60 + t));
            instruments.push_back(node.get());
            rig.node_index.push_back(rig.pool->add_node(std::move(node)));
        }
        rig.feed.assign(kTracks, 1);
        rig.serial = mode == 0;
        // Long enough that only the held instrument is ever late, however loaded the machine.
        rig.pool_bound = std::chrono::seconds(1);
        rig.bus.strips[5].aux = AuxInput{true, 2, 1};  // track 5 hears track 2's auxiliary output
        for (int i = 1; i <= 4; ++i) {
            SCOPED_TRACE(i);
            const bool late = mode == 2 && i == 2;
            instruments[2]->hold.store(late);
            rig.run_silence();
            for (std::size_t t = 0; t < kTracks; ++t) {
                std::size_t answers = 0;
                for (const auto& e : rig.mb.events[t]) answers += e.kind == 0x0F && e.key == 60 + t;
                // The late instrument's output waits for a buffer it renders in time.
                EXPECT_EQ(answers, late && t == 2 ? 0u : 1u) << "track " << t;
            }
            if (late) {
                EXPECT_TRUE(instruments[2]->running.load()) << "the batch did not run out of time";
                instruments[2]->hold.store(false);
                rig.pool->wait_idle();
            }
        }
        for (const auto* inst : instruments) EXPECT_FALSE(inst->taken_while_running.load());
        EXPECT_EQ(instruments[2]->aux_copies.load(), mode == 2 ? 3 : 4);
    }
}

// The fader pass of a plain mix (no inserts, no pool): tracks panned and summed into the master
// in track order with their meters and loudness, a group among them, a track with a pan curve,
// one whose buffer is poisoned, a closed fader, and an odd block length. What is heard and
// metered is pinned to the bit: the sums may be taken several tracks at a time, never in
// another order.
std::uint64_t fnv1a(std::uint64_t h, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

TEST(MixBusTrackPasses, PlainMixIsPinnedToTheBit) {
    constexpr std::size_t kTracks = 11;
    constexpr std::size_t kFrames = 301;
    Rig rig(kTracks, kFrames);
    rig.group(2, 7);
    rig.group(3, 7);
    rig.mb.pan.resize(kTracks, 0.0f);
    rig.mb.gain.resize(kTracks, 1.0f);
    for (std::size_t t = 0; t < kTracks; ++t) {
        rig.mb.pan[t] = -0.9f + 1.8f * static_cast<float>(t) / kTracks;
        rig.mb.gain[t] = 0.2f + 0.13f * static_cast<float>(t);
    }
    rig.mb.gain[9] = 0.0f;
    std::uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < 90; ++i) {
        // Faders that move now and then, and one that moves every buffer.
        if (i % 7 == 2) rig.mb.gain[1] = 0.2f + 0.01f * static_cast<float>(i);
        if (i % 5 == 4) rig.mb.pan[6] = -rig.mb.pan[6];
        rig.mb.pan[8] = 0.5f * std::sin(0.3f * static_cast<float>(i));
        const auto& out = rig.run([&](std::size_t t, float* buf) {
            for (std::size_t f = 0; f < kFrames; ++f) {
                const double ph = 0.002 * static_cast<double>((t + 1) * (static_cast<std::size_t>(i) * kFrames + f));
                buf[2 * f] = 0.3f * static_cast<float>(std::sin(ph));
                buf[2 * f + 1] = 0.25f * static_cast<float>(std::cos(1.3 * ph));
            }
            if (t == 5 && i % 10 == 3) buf[17] = std::numeric_limits<float>::quiet_NaN();
            if (t == 4) {
                rig.mb.mono_used[4] = 1;
                for (std::size_t f = 0; f < kFrames; ++f)
                    rig.mb.mono[4][f] = std::sin(0.01f * static_cast<float>(f + static_cast<std::size_t>(i)));
            }
        });
        h = fnv1a(h, out.data(), out.size() * sizeof(float));
        for (std::size_t t = 0; t < kTracks; ++t) {
            const float levels[4] = {rig.meters.tracks[t].peak_left.load(), rig.meters.tracks[t].peak_right.load(),
                                     rig.meters.tracks[t].rms_left.load(), rig.meters.tracks[t].rms_right.load()};
            h = fnv1a(h, levels, sizeof levels);
        }
        const float master[4] = {rig.meters.master.peak_left.load(), rig.meters.master.peak_right.load(),
                                 rig.meters.master.rms_left.load(), rig.meters.master.rms_right.load()};
        h = fnv1a(h, master, sizeof master);
    }
    rig.bus.settle_meters();
    for (std::size_t t = 0; t < kTracks; ++t) {
        const float momentary = rig.meters.tracks[t].momentary.load();
        h = fnv1a(h, &momentary, sizeof momentary);
    }
    EXPECT_TRUE(std::isfinite(rig.meters.tracks[0].momentary.load())) << "no loudness published";
    EXPECT_EQ(h, 0x359cb22bc26341e2ull) << std::hex << h;
}

}  // namespace
}  // namespace plix::mixbus
