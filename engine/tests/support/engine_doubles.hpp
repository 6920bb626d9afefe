#pragma once
// Small doubles for engine tests and the render benchmark: a mix stage that renders the
// instruments through the real instrument stage and sums the tracks into the output, and
// instruments whose output shows what they were given.

#include "commands/engine_command.hpp"
#include "test_backend.hpp"
#include "core/callback_state.hpp"
#include "audio_engine/engine_core.hpp"
#include "core/instrument_stage.hpp"
#include "engine_base/mix_stage.hpp"
#include "nodes/instrument_node.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace plix::test {

// Renders the instruments and sums track buffer A x gain into the output; advances the song
// position while playing. Records what the render cycle asked of it.
class SummingMixStage final : public core::MixStage {
public:
    struct Log {
        int effect_resets = 0;
        int modulation_updates = 0;
        std::vector<float> fx_defaults;  // values put by set_*_fx_param
        pool::BatchReport last_batch;
    };
    explicit SummingMixStage(std::shared_ptr<Log> log = std::make_shared<Log>()) : log_(std::move(log)) {}

    void sync_tracks(size_t) override {}
    void resolve_aux_inputs(const std::vector<model::Track>&) override {}
    void reset_effects() override { ++log_->effect_resets; }
    void set_track_fx_param(size_t, size_t, size_t, float v) override { log_->fx_defaults.push_back(v); }
    void set_master_fx_param(size_t, size_t, float v) override { log_->fx_defaults.push_back(v); }
    void set_return_fx_param(size_t, size_t, size_t, float v) override { log_->fx_defaults.push_back(v); }
    void update_modulation(core::MixContext&) override { ++log_->modulation_updates; }

    void process(core::MixContext& ctx) override {
        auto& s = ctx.state;
        log_->last_batch = core::render_instruments(s, ctx.frames, ctx.track_count);
        std::fill(ctx.output.begin(), ctx.output.end(), 0.0f);
        auto& mb = s.mixer_buffers;
        for (size_t t = 0; t < ctx.track_count && t < mb.buffer_a.size(); ++t) {
            const float g = mb.gain[t];
            const auto& a = mb.buffer_a[t];
            for (size_t f = 0; f < ctx.frames; ++f)
                for (size_t c = 0; c < ctx.channels && c < 2; ++c)
                    ctx.output[f * ctx.channels + c] += a[2 * f + c] * g;
        }
        if (ctx.playing) s.cells->sample_position.fetch_add(ctx.frames, std::memory_order_relaxed);
    }

    std::shared_ptr<Log> log() const { return log_; }

private:
    std::shared_ptr<Log> log_;
};

// A sine-free, deterministic instrument: writes a constant per frame (its level) while a note
// is held, starting at the note-on's offset and stopping at the note-off's offset. Every event it
// received is recorded.
class ProbeInstrument final : public nodes::InstrumentNode {
public:
    struct Seen {
        std::vector<core::BlockEvent> events;
        std::atomic<int> calls{0};
        std::atomic<int> sampler_changes{0};
        std::vector<std::pair<uint32_t, float>> params;
    };
    explicit ProbeInstrument(float level = 0.5f, std::shared_ptr<Seen> seen = std::make_shared<Seen>())
        : level_(level), seen_(std::move(seen)) {}

    void process(const nodes::ProcessArgs& a) override {
        seen_->calls.fetch_add(1, std::memory_order_relaxed);
        size_t frames = a.buffer.size() / 2;
        std::vector<core::BlockEvent> sorted;  // small; tests only
        for (const auto& e : a.events) {
            if (record_events_) seen_->events.push_back(e);
            sorted.push_back(e);
        }
        std::stable_sort(sorted.begin(), sorted.end(), [](auto& x, auto& y) { return x.offset < y.offset; });
        size_t next = 0;
        for (size_t f = 0; f < frames; ++f) {
            while (next < sorted.size() && sorted[next].offset <= f) {
                const auto& e = sorted[next++];
                if (e.kind == core::block_event_not_a_note) continue;
                if (e.velocity) held_ |= (uint64_t{1} << (e.key % 64));
                else held_ &= ~(uint64_t{1} << (e.key % 64));
            }
            float v = held_ ? level_ * static_cast<float>(1 + (phase_++ % 7)) / 7.0f : 0.0f;
            a.buffer[2 * f] += v;
            a.buffer[2 * f + 1] += v * 0.5f;
        }
    }
    void set_param(uint32_t i, float v) override {
        if (record_events_) seen_->params.emplace_back(i, v);
    }
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }
    void sampler_changed(const model::SamplerData&) override { seen_->sampler_changes++; }

    // The allocation test turns recording off: recording grows a vector on the audio thread.
    void set_recording(bool on) { record_events_ = on; }

private:
    float level_;
    std::shared_ptr<Seen> seen_;
    uint64_t held_ = 0;
    uint64_t phase_ = 0;
    bool record_events_ = true;
};

// A running core on the test back end with a summing mix stage.
struct TestEngine {
    commands::CommandSender tx;
    rt::GarbageReceiver gc_rx;
    core::TestBackend backend;
    std::shared_ptr<core::EngineShared> cells;
    rt::RingConsumer<core::MidiOutRecord> midi_out;
    std::shared_ptr<SummingMixStage::Log> mix_log = std::make_shared<SummingMixStage::Log>();

    explicit TestEngine(bool pooled = true, uint32_t buffer = 256, unsigned workers = 2) : backend(2, 4096) {
        auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        tx = std::move(ctx);
        gc_rx = std::move(grx);
        core::EngineCoreOptions o;
        o.sample_rate = 48000;
        o.buffer_size = buffer;
        o.worker_count = workers;
        o.pooled_render = pooled;
        o.pool_wait_bound = std::chrono::seconds(10);
        o.mix_bus = std::make_unique<SummingMixStage>(mix_log);
        auto core = core::build_core(std::move(crx), std::move(gtx), std::move(o));
        if (!core.ok()) throw std::runtime_error(core.error());
        cells = core.value().cells;
        midi_out = std::move(core.value().midi_out_reader);
        (void)backend.start(std::move(core.value().callback));
    }

    void send(commands::EngineCommand c) { (void)tx.send(std::move(c)); }
    core::AudioCallbackState& state() { return *backend.state(); }
};

}  // namespace plix::test
