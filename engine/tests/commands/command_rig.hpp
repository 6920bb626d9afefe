#pragma once
// An engine core on the test back end with the real mix bus, driven one buffer at a time, with
// the garbage channels kept so tests can see what left the engine; and small doubles: an
// instrument that records what the commands asked of it and effects (a gain, a fixed latency).

#include "commands/command_processor.hpp"
#include "commands/engine_command.hpp"
#include "../support/test_backend.hpp"
#include "core/callback_state.hpp"
#include "audio_engine/engine_core.hpp"
#include "mixbus/mix_bus.hpp"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace plix::test {

// Records the calls the commands make; its level is written while a note is held.
class RecordingInstrument final : public nodes::InstrumentNode {
public:
    struct Log {
        std::vector<std::pair<uint32_t, float>> params;
        std::vector<size_t> commands;  // variant indices given to handle_command
        std::vector<std::vector<uint8_t>> loaded_states;
        int editors = 0;
        int crashes = 0;
        int sampler_changes = 0;
        std::atomic<int> destroyed{0};
    };
    explicit RecordingInstrument(std::shared_ptr<Log> log = std::make_shared<Log>(),
                                 std::vector<nodes::InstrumentParameter> params = {}, bool accepts_state = true,
                                 size_t aux = 0)
        : log_(std::move(log)), params_(std::move(params)), accepts_state_(accepts_state), aux_(aux) {}
    ~RecordingInstrument() override { log_->destroyed.fetch_add(1); }

    void process(const nodes::ProcessArgs&) override {}
    void set_param(uint32_t i, float v) override { log_->params.emplace_back(i, v); }
    std::span<const nodes::InstrumentParameter> parameters() const override { return params_; }
    void simulate_crash() override { ++log_->crashes; }
    void open_editor() override { ++log_->editors; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t> state) override {
        log_->loaded_states.push_back(std::move(state));
        if (!accepts_state_) return fail("refused");
        return {};
    }
    void handle_command(commands::EngineCommand&& c) override { log_->commands.push_back(c.index()); }
    void sampler_changed(const model::SamplerData&) override { ++log_->sampler_changes; }
    size_t aux_output_count() const override { return aux_; }
    std::shared_ptr<Log> log() const { return log_; }

private:
    std::shared_ptr<Log> log_;
    std::vector<nodes::InstrumentParameter> params_;
    bool accepts_state_;
    size_t aux_;
};

// Multiplies by its parameter 0; its state carries the gain, so state edits reach it.
class GainFx : public nodes::EffectNode {
public:
    struct Log {
        int editors = 0;
        int state_loads = 0;
        std::atomic<int> destroyed{0};
    };
    explicit GainFx(float g = 1.0f, std::shared_ptr<Log> log = std::make_shared<Log>()) : gain(g), log_(std::move(log)) {}
    ~GainFx() override { log_->destroyed.fetch_add(1); }
    float gain;
    bool bypass = false;
    void process(std::span<float> b, size_t frames, float) override {
        for (size_t i = 0; i < 2 * frames && i < b.size(); ++i) b[i] *= gain;
    }
    void process_with_sidechain(std::span<float> b, std::span<const float>, size_t frames, float rate) override {
        process(b, frames, rate);
    }
    void reset() override {}
    nodes::EffectState get_state() const override { return {builtin_fx::FxKind{}, {gain}, bypass}; }
    void load_state(const nodes::EffectState& s) override {
        ++log_->state_loads;
        if (!s.values.empty()) gain = s.values[0];
    }
    std::string_view name() const override { return "Gain"; }
    bool is_bypassed() const override { return bypass; }
    void set_bypassed(bool v) override { bypass = v; }
    void open_editor() override { ++log_->editors; }
    std::span<const nodes::ParamDescriptor> parameters() const override {
        static const nodes::ParamDescriptor table[] = {{"Gain", "", "", 0, 0.0f, 2.0f, 1.0f}};
        return table;
    }
    void set_param(size_t i, float v) override {
        if (i == 0) gain = v;
    }
    float get_param(size_t i) const override { return i == 0 ? gain : 0.0f; }
    std::shared_ptr<Log> log() const { return log_; }

private:
    std::shared_ptr<Log> log_;
};

// Delays by `latency` frames and says so.
class LatencyFx : public GainFx {
public:
    explicit LatencyFx(uint32_t frames) : latency(frames), line(2 * frames, 0.0f) {}
    uint32_t latency;
    std::vector<float> line;
    size_t pos = 0;
    void process(std::span<float> b, size_t frames, float) override {
        for (size_t i = 0; latency && i < frames; ++i) {
            std::swap(b[2 * i], line[2 * pos]);
            std::swap(b[2 * i + 1], line[2 * pos + 1]);
            pos = (pos + 1) % latency;
        }
    }
    uint32_t latency_samples() const override { return latency; }
};

struct CommandRig {
    commands::CommandSender tx;
    rt::GarbageReceiver gc_rx;
    rt::GarbageReceiver mixbus_gc_rx;
    rt::Receiver<core::RecorderMessage> recorder_rx;
    core::TestBackend backend{2, 4096};
    static constexpr uint32_t block = 64;

    // Bounded garbage channels: sends from the audio thread never allocate.
    explicit CommandRig(size_t gc_room = 8192) {
        auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::bounded<rt::Garbage>(gc_room);
        auto [mtx, mrx] = rt::bounded<rt::Garbage>(64);
        auto [rtx, rrx] = rt::bounded<core::RecorderMessage>(core::kRecorderChannelCapacity);
        tx = std::move(ctx);
        gc_rx = std::move(grx);
        mixbus_gc_rx = std::move(mrx);
        recorder_rx = std::move(rrx);
        core::EngineCoreOptions o;
        o.sample_rate = 48000;
        o.buffer_size = 256;
        o.worker_count = 1;
        o.pooled_render = false;
        auto mix = std::make_unique<mixbus::MixBus>();
        mix->configure(48000);
        mix->grow_buffers(4096);
        mix->sync_tracks(32);
        o.mix_bus = std::move(mix);
        o.mixbus_gc_tx = std::move(mtx);
        o.recorder_tx = std::move(rtx);
        auto core = core::build_core(std::move(crx), std::move(gtx), std::move(o));
        if (!core.ok()) throw std::runtime_error(core.error());
        (void)backend.start(std::move(core.value().callback));
        // Spent messages die where they ran here, so that the collector sees only what the
        // handlers retire and its count tells instruments and effects apart from messages.
        state().links.spent.reset();
    }

    core::AudioCallbackState& state() { return *backend.state(); }
    model::Project& project() { return state().project; }
    mixbus::MixBus& bus() { return *dynamic_cast<mixbus::MixBus*>(state().mix_bus.get()); }
    void send(commands::EngineCommand c) { (void)tx.send(std::move(c)); }
    void run(commands::EngineCommand c) {
        send(std::move(c));
        backend.pump(block);
    }
    // Applies a command between buffers, as the command processor does, without rendering (the
    // render cycle consumes the parameter log).
    void apply(commands::EngineCommand c) {
        auto ctx = commands::EngineContext::of(state());
        commands::apply_command(ctx, c);
    }
    // Counts and destroys what reached the garbage-collection thread.
    size_t collect() {
        size_t n = 0;
        while (auto g = gc_rx.try_recv()) ++n;
        return n;
    }
    // A track with an instrument, put straight into the state.
    size_t add_track(nodes::InstrumentNodePtr node, std::string plugin_path = {}) {
        auto& s = state();
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.volume = 1.0f;
        t.plugin_path = std::move(plugin_path);
        t.clips.assign(2, model::Clip::make_default());
        s.project.tracks.push_back(std::move(t));
        s.track_node_index.push_back(s.rt_pool->add_node(std::move(node)));
        return s.project.tracks.size() - 1;
    }
};

}  // namespace plix::test
