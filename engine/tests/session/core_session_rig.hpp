/*
 * Builds a complete engine in the test's process: CoreSessionEngine wires two channels, the audio
 * pool and the mix stage into build_core and starts the resulting callback on the test back end. A
 * test then adds assets and tracks, sends commands, calls play and pulls audio with render. Tracks
 * go straight into the callback's state and not through the command channel, so add them between
 * renders. ModulatingMixStage turns the rendered tracks into output and moves the song position,
 * while ControllerProbe makes controller events readable as sample values.
 */
#pragma once
// The engine core as the program builds it, with its own sequencer and session launcher, an
// audio pool, and a mix stage double that renders the instruments, sums every track's main
// buffer into the output and hands the samplers the modulation offsets a test sets.

#include "../support/sequencing_fixture.hpp"

#include "core/instrument_stage.hpp"
#include "model/track.hpp"
#include "nodes/instrument_node.hpp"
#include "sequencing/session/session_feedback.hpp"

#include <memory>
#include <vector>

namespace plix::test {

class ModulatingMixStage final : public core::MixStage {
public:
    // The outer index is the track. The 32 empty lists exist from the start, so a test can assign
    // offsets[0] without resizing, and an empty list means no modulation.
    std::vector<std::vector<core::ModulatedParam>> offsets = std::vector<std::vector<core::ModulatedParam>>(32);

    void sync_tracks(size_t) override {}
    void resolve_aux_inputs(const std::vector<model::Track>&) override {}
    void reset_effects() override {}
    void set_track_fx_param(size_t, size_t, size_t, float) override {}
    void set_master_fx_param(size_t, size_t, float) override {}
    void set_return_fx_param(size_t, size_t, size_t, float) override {}
    void update_modulation(core::MixContext&) override {}
    // The span borrows the track's list, so change offsets only between renders. A track past the
    // end gets an empty span.
    std::span<const core::ModulatedParam> sampler_offsets(size_t track) const override {
        return track < offsets.size() ? std::span<const core::ModulatedParam>(offsets[track]) : std::span<const core::ModulatedParam>{};
    }

    void process(core::MixContext& ctx) override {
        auto& s = ctx.state;
        core::render_instruments(s, ctx.frames, ctx.track_count);
        auto& mb = s.mixer_buffers;
        // The loop below adds track after track, so the output has to start from zero.
        std::fill(ctx.output.begin(), ctx.output.end(), 0.0f);
        for (size_t t = 0; t < ctx.track_count && t < mb.buffer_a.size(); ++t)
            for (size_t f = 0; f < ctx.frames; ++f)
                for (size_t c = 0; c < ctx.channels && c < 2; ++c) {
                    // Track buffers are interleaved stereo whatever the output's channel count: a
                    // mono output takes the left side only, and output channels past the second
                    // stay silent.
                    float v = mb.buffer_a[t][2 * f + c];
                    if (t < mb.buffer_c_used.size() && mb.buffer_c_used[t]) v += mb.buffer_c[t][2 * f + c];
                    ctx.output[f * ctx.channels + c] += v * mb.gain[t];
                }
        // Advanced after the instruments have rendered, so the counter still holds the block's
        // first frame while they run. It stands still while stopped.
        if (ctx.playing) s.cells->sample_position.fetch_add(ctx.frames, std::memory_order_relaxed);
    }
};

// Writes each controller event of its block into its buffer at the event's frame: the value on
// the left, the controller number on the right. Silent elsewhere.
class ControllerProbe final : public nodes::InstrumentNode {
public:
    void process(const nodes::ProcessArgs& a) override {
        for (const auto& c : a.controllers) {
            // Both samples of the frame must fit: a buffer of 1024 floats takes offset 511
            // (samples 1022 and 1023) and skips offset 512.
            if (2 * c.offset + 1 >= a.buffer.size()) continue;
            a.buffer[2 * c.offset] = c.value;
            a.buffer[2 * c.offset + 1] = c.cc;
        }
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }
};

struct CoreSessionEngine {
    static constexpr uint32_t rate = 48000;
    commands::CommandSender tx;
    rt::GarbageReceiver gc_rx;
    std::shared_ptr<assets::SharedAudioPool> pool = std::make_shared<assets::SharedAudioPool>();
    core::TestBackend backend;
    std::shared_ptr<const sequencing::SessionFeedback> feedback;
    // Not owned: the stage itself moves into the core's options, so the pointer is taken before
    // that move.
    ModulatingMixStage* mix = nullptr;

    explicit CoreSessionEngine(uint32_t buffer = 512) : backend(2, 4096) {
        auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        tx = std::move(ctx);
        gc_rx = std::move(grx);
        core::EngineCoreOptions o;
        o.sample_rate = rate;
        o.buffer_size = buffer;
        o.worker_count = 1;
        o.pooled_render = false;
        auto stage = std::make_unique<ModulatingMixStage>();
        mix = stage.get();
        o.mix_bus = std::move(stage);
        o.audio_pool = pool->holder();
        auto core = core::build_core(std::move(crx), std::move(gtx), std::move(o));
        if (!core.ok()) throw std::runtime_error(core.error());
        // Copied out here because the core object ends with the constructor.
        feedback = core.value().session_feedback;
        (void)backend.start(std::move(core.value().callback));
    }

    core::AudioCallbackState& state() { return *backend.state(); }
    // The reference cast throws std::bad_cast if the state holds some other sequencing stage.
    sequencing::Sequencer& sequencer() { return dynamic_cast<sequencing::Sequencer&>(*state().sequencing); }
    void send(commands::EngineCommand c) { (void)tx.send(std::move(c)); }

    uint32_t add_asset(std::vector<float> stereo) {
        return pool->update([&](assets::AudioPool& p) { return p.insert_stereo_asset(std::move(stereo), "test", rate); });
    }
    uint32_t load_asset(const std::string& path) {
        auto r = pool->update([&](assets::AudioPool& p) { return p.load_file(path, rate); });
        if (!r.ok()) throw std::runtime_error(r.error());
        return r.value();
    }
    // Overwrites the track's id and volume, and gives a track without a node a gain of 1. The
    // returned index is the track's place in the project.
    size_t add_track(model::Track t, std::unique_ptr<nodes::InstrumentNode> node = nullptr) {
        t.id = Uuid::new_v4();
        t.volume = 1.0f;
        auto& s = state();
        s.project.tracks.push_back(std::move(t));
        if (!node) node = std::make_unique<nodes::GainNode>(1.0f);
        // Pushed in step with the project's tracks, so entry i is the node of track i.
        s.track_node_index.push_back(s.rt_pool->add_node(std::move(node)));
        return s.project.tracks.size() - 1;
    }
    void play() { state().cells->playing.store(true); }
    std::vector<float> render(size_t buffers, size_t frames) { return backend.pump_many(buffers, frames); }
};

inline model::Track session_track(std::vector<model::Clip> clips) {
    auto t = model::Track::make_default();
    t.playback_source = model::PlaybackSource::Session;
    t.clips = std::move(clips);
    return t;
}

inline model::Track arrangement_track() {
    auto t = model::Track::make_default();
    t.playback_source = model::PlaybackSource::Arrangement;
    return t;
}

}  // namespace plix::test
