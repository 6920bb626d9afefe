/*
 * Keeps a project, a MixBus and the buffers and tables it works on in one struct, so that a test
 * sets fields, calls run and reads the mix. Each run prepares the mixer buffers, lets a callback
 * write the track signals, binds everything into a MixInputs and calls bus.render, which fills
 * output. The bus, effects and instruments carry their state from one run to the next, while
 * position stays where the caller put it.
 */
#pragma once
// A small rig that drives MixBus::process buffer by buffer on prepared track signals, with effect
// doubles for gain, latency and sidechain probing.

#include "mixbus/mix_bus.hpp"
#include "pool/rt_thread_pool.hpp"
#include "rt/channel.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

namespace plix::mixbus::testing {

// Multiplies by its parameter 0.
class GainFx : public nodes::EffectNode {
public:
    explicit GainFx(float g = 1.0f) : gain(g) {}
    float gain;
    bool bypass = false;
    void process(std::span<float> b, size_t frames, float) override {
        // Buffers are interleaved stereo, so a block of 256 frames needs a span of at least 512
        // values.
        for (size_t i = 0; i < 2 * frames; ++i) b[i] *= gain;
    }
    void process_with_sidechain(std::span<float> b, std::span<const float>, size_t frames, float rate) override {
        process(b, frames, rate);
    }
    void reset() override {}
    nodes::EffectState get_state() const override { return {}; }
    void load_state(const nodes::EffectState&) override {}
    std::string_view name() const override { return "Gain"; }
    bool is_bypassed() const override { return bypass; }
    void set_bypassed(bool v) override { bypass = v; }
    std::span<const nodes::ParamDescriptor> parameters() const override {
        // Static, because the returned span points into it after the call has ended.
        static const nodes::ParamDescriptor table[] = {{"Gain", "", "", 0, 0.0f, 2.0f, 1.0f}};
        return table;
    }
    void set_param(size_t i, float v) override {
        if (i == 0) gain = v;
    }
    float get_param(size_t i) const override { return i == 0 ? gain : 0.0f; }
};

// Delays by `latency` frames and says so, like a look-ahead plug-in.
class LatencyFx : public nodes::EffectNode {
public:
    explicit LatencyFx(uint32_t frames) : latency(frames), line(2 * frames, 0.0f) {}
    // Also the ring length. The constructor sizes line from it once, so raising it later would
    // index past the end.
    uint32_t latency;
    std::vector<float> line;
    size_t pos = 0;
    bool bypass = false;
    void process(std::span<float> b, size_t frames, float) override {
        // With no latency the line is empty and the modulo below would divide by zero, so audio
        // passes unchanged.
        if (latency == 0) return;
        for (size_t i = 0; i < frames; ++i) {
            // The swap takes out the oldest frame and stores the new one in a single step. With a
            // latency of 3, input a b c d comes out as 0 0 0 a while pos runs 0, 1, 2, 0. pos
            // outlives the call, so the delay carries across buffers.
            std::swap(b[2 * i], line[2 * pos]);
            std::swap(b[2 * i + 1], line[2 * pos + 1]);
            pos = (pos + 1) % latency;
        }
    }
    // pos can stay where it is: with every slot zero, the next frames are silent from any starting
    // point.
    void reset() override { std::fill(line.begin(), line.end(), 0.0f); }
    nodes::EffectState get_state() const override { return {}; }
    void load_state(const nodes::EffectState&) override {}
    std::string_view name() const override { return "Latency"; }
    bool is_bypassed() const override { return bypass; }
    void set_bypassed(bool v) override { bypass = v; }
    uint32_t latency_samples() const override { return latency; }
    void process_with_sidechain(std::span<float> b, std::span<const float>, size_t frames, float rate) override {
        process(b, frames, rate);
    }
    void set_param(size_t, float) override {}
    float get_param(size_t) const override { return 0.0f; }
};

// Records the peak of the sidechain it was given and passes audio through.
class SidechainProbe : public nodes::EffectNode {
public:
    // -1 means the last call brought no sidechain, which a peak of absolute values can't produce;
    // 0 means it was silent or empty.
    float sidechain_peak = -1.0f;
    void process(std::span<float>, size_t, float) override { sidechain_peak = -1.0f; }
    void process_with_sidechain(std::span<float>, std::span<const float> sc, size_t, float) override {
        sidechain_peak = 0.0f;
        for (float v : sc) sidechain_peak = std::max(sidechain_peak, std::fabs(v));
    }
    bool uses_sidechain() const override { return true; }
    void reset() override {}
    nodes::EffectState get_state() const override { return {}; }
    void load_state(const nodes::EffectState&) override {}
    std::string_view name() const override { return "Probe"; }
    bool is_bypassed() const override { return false; }
    void set_bypassed(bool) override {}
    void set_param(size_t, float) override {}
    float get_param(size_t) const override { return 0.0f; }
};

// A sine instrument with a latency it reports.
class Tone : public nodes::InstrumentNode {
public:
    explicit Tone(double freq = 440.0, float amp = 0.05f, uint64_t latency = 0) : freq_(freq), amp_(amp), latency_(latency) {}
    void process(const nodes::ProcessArgs& a) override {
        const size_t frames = a.buffer.size() / 2;
        for (size_t i = 0; i < frames; ++i) {
            const float v = amp_ * static_cast<float>(std::sin(phase_));
            // The phase is kept between calls, so the sine runs on smoothly over buffer borders.
            // 440 Hz at 48000 adds about 0.0576 radians a frame.
            phase_ += 2.0 * 3.141592653589793 * freq_ / a.sample_rate;
            // Adds to what the buffer already holds instead of replacing it.
            a.buffer[2 * i] += v;
            a.buffer[2 * i + 1] += v;
        }
    }
    // The id is ignored, so a change to any parameter sets the amplitude.
    void set_param(uint32_t, float v) override { amp_ = v; }
    float get_param(uint32_t) const override { return amp_; }
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    // Only reported: process doesn't shift the sine by it.
    uint64_t latency_samples() const override { return latency_; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }

private:
    double freq_;
    float amp_;
    uint64_t latency_;
    double phase_ = 0.0;
};

struct Rig {
    static constexpr std::uint32_t kRate = 48000;
    // mb and the bus buffers are sized from this in the constructor, so it can't simply be raised
    // afterwards.
    std::size_t frames;
    std::size_t channels = 2;
    model::Project project = model::Project::make_default();
    // Before the bus: its meter thread publishes into these until the bus goes.
    MeterTable meters;
    SpectrumTapTable taps;
    MixBus bus;
    core::ModulatorValueTable mod_values;
    core::ModulatorTrailTable mod_trails;

    core::MixerBuffers mb;
    std::uint64_t position = 0;
    bool playing = true;
    bool recording = false;
    float master_volume = 1.0f;
    float tempo = 120.0f;    // the block's tempo
    double map_tempo = 0.0;  // the project tempo the tempo map starts from (0: the block's)
    const ExportCaptureRequest* export_capture = nullptr;
    const TrackCaptureRequest* track_capture = nullptr;
    std::unique_ptr<pool::RtThreadPool> pool;
    std::vector<std::uint32_t> node_index;
    std::vector<std::uint8_t> feed;
    bool serial = false;
    std::chrono::nanoseconds pool_bound = std::chrono::milliseconds(20);
    std::vector<float> output;

    Rig(std::size_t track_count, std::size_t block) : frames(block) {
        for (std::size_t i = 0; i < track_count; ++i) {
            auto t = model::Track::make_default();
            // group links tracks by id, so each one needs its own.
            t.id = Uuid::new_v4();
            t.volume = 1.0f;
            project.tracks.push_back(t);
        }
        bus.configure(kRate);
        bus.grow_buffers(frames);
        bus.sync_tracks(std::max<std::size_t>(track_count, 32));
        // Comes after the loop because it counts the project's tracks.
        resize();
    }

    // Replaces mb whole, so events and record producers put into it earlier are lost. The 2 is for
    // stereo: 256 frames give 512 values.
    void resize() { mb = core::engine::alloc_mixer_buffers(std::max<std::size_t>(32, project.tracks.size()), 2 * frames); }

    model::Track& track(std::size_t i) { return project.tracks[i]; }

    // Gives every track an instrument on a real-time pool.
    template <class Make>
    void with_instruments(Make&& make, unsigned workers = 2) {
        auto [gc_tx, gc_rx] = rt::bounded<rt::Garbage>(256);
        // Held in a member so that the receiving end outlives this call.
        gc_rx_ = std::make_unique<rt::Receiver<rt::Garbage>>(std::move(gc_rx));
        pool = std::make_unique<pool::RtThreadPool>(std::move(gc_tx), workers);
        // Old indices belong to the pool just replaced. Entry t must be the node of track t, which
        // the loop's order ensures.
        node_index.clear();
        for (std::size_t t = 0; t < project.tracks.size(); ++t) node_index.push_back(pool->add_node(make(t)));
        feed.assign(project.tracks.size(), 1);
    }
    std::unique_ptr<rt::Receiver<rt::Garbage>> gc_rx_;
    EffectChain& chain(std::size_t i) { return bus.track_fx_chains[i]; }

    template <class Fx, class... A>
    Fx* add_fx(EffectChain& c, A&&... args) {
        auto fx = std::make_unique<Fx>(std::forward<A>(args)...);
        // Taken before the move, which empties fx. The chain owns the effect, so the pointer holds
        // only while the effect stays there.
        Fx* raw_ptr = fx.get();
        c.effects.push_back(std::move(fx));
        return raw_ptr;
    }

    void group(std::size_t child, std::size_t parent) {
        project.tracks[parent].is_group = true;
        // Copies the id, so the parent must keep it from here on.
        project.tracks[child].group_target = project.tracks[parent].id;
    }

    // Runs one buffer; `fill(t, buffer)` writes each track's signal (what the instrument rendered).
    template <class Fill>
    const std::vector<float>& run(Fill&& fill) {
        const std::size_t n = project.tracks.size();
        // Runs before the callbacks, so nothing but render touches the buffers after they are
        // filled.
        core::mixer::process(mb, frames, n, 2 * frames);
        for (std::size_t t = 0; t < n; ++t) fill(t, mb.buffer_a[t].data());
        // Samples that render leaves unwritten stay at -7, where 0 would pass for silence.
        output.assign(frames * channels, -7.0f);
        // Built afresh for each buffer, so fields changed between runs count from the next one.
        // The values go by position and must keep this order.
        MixInputs ctx{mb, project, pool.get(), node_index, feed, meters, taps, &mod_values, &mod_trails,
                       export_capture, track_capture, project.loop_region, playing, recording, false, position,
                       master_volume, kRate, frames, channels, n, tempo, MixTransport{}, output};
        // The play state goes in twice, above and in the transport, and both must agree.
        ctx.transport.playing = playing;
        ctx.map_tempo = map_tempo;
        ctx.serial_instruments = serial;
        ctx.pool_bound = pool_bound;
        bus.render(ctx);
        // A reference to the member, which the next run overwrites; copy it to compare two
        // buffers.
        return output;
    }
    const std::vector<float>& run_silence() {
        return run([](std::size_t, float*) {});
    }
};

// The sign is dropped: 0.5 and -0.5 both give about -6.02, and 0 gives minus infinity.
inline double db(double v) { return 20.0 * std::log10(std::fabs(v)); }

}  // namespace plix::mixbus::testing
