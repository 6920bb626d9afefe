#pragma once
// An engine on the test back end with a full mix bus, a few tracks and instruments, driven one
// buffer at a time from the test thread, plus the small doubles the command tests share.

#include "../support/engine_doubles.hpp"

#include "assets/audio_pool.hpp"
#include "commands/command_processor.hpp"
#include "commands/modulation_rack_commands.hpp"
#include "commands/spent_commands.hpp"
#include "mixbus/mix_bus.hpp"

#include <memory>
#include <string>
#include <vector>

namespace plix::test {

// An instrument with a saved state, a parameter table and values read back.
class StateInstrument final : public nodes::InstrumentNode {
public:
    std::vector<uint8_t> state{1, 2, 3};
    std::vector<nodes::InstrumentParameter> table;
    float cutoff = 0.25f;
    bool accept_state = true;

    void process(const nodes::ProcessArgs&) override {}
    void set_param(uint32_t, float) override {}
    float get_param(uint32_t id) const override { return id == 7 ? cutoff : 0.0f; }
    std::span<const nodes::InstrumentParameter> parameters() const override { return table; }
    std::string display_name() const override { return "Probe Synth"; }
    Result<std::vector<uint8_t>> save_state() override { return state; }
    Status load_state(std::vector<uint8_t> s) override {
        if (!accept_state) return fail("Not supported");
        state = std::move(s);
        return {};
    }
};

// An effect with a two-entry parameter table whose values are its state.
class TableFx final : public nodes::EffectNode {
public:
    std::vector<float> values{0.5f, 0.25f};
    void process(std::span<float>, size_t, float) override {}
    void process_with_sidechain(std::span<float>, std::span<const float>, size_t, float) override {}
    void reset() override {}
    nodes::EffectState get_state() const override {
        return {builtin_fx::FxKind{model::FxKind::Filter}, values, false};
    }
    void load_state(const nodes::EffectState& s) override { values = s.values; }
    std::string_view name() const override { return "Table"; }
    bool is_bypassed() const override { return false; }
    void set_bypassed(bool) override {}
    std::span<const nodes::ParamDescriptor> parameters() const override {
        static const nodes::ParamDescriptor table[] = {{"Drive", "", "", 0, 0.0f, 2.0f, 1.0f},
                                                       {"Mix", "", "", 1, 0.0f, 1.0f, 0.5f}};
        return table;
    }
    void set_param(size_t i, float v) override {
        if (i < values.size()) values[i] = v;
    }
    float get_param(size_t i) const override { return i < values.size() ? values[i] : 0.0f; }
};

// A rack that takes edits and evaluates nothing: it only holds the slots the commands edit.
class SlotRack final : public mixbus::ModulationRack, public commands::EditableRack {
public:
    SlotRack() { slots_.reserve(commands::modulator_room); }
    void note_on(float) override {}
    void note_off() override {}
    const mixbus::RackResult& evaluate(const mixbus::RackInput&) override { return result_; }
    const mixbus::RackResult& last_result() const override { return result_; }
    std::span<const core::DisplaySource> display_sources() const override { return {}; }

    std::vector<commands::ModulatorSlot>& slots() override { return slots_; }
    void set_has_modulator_routes(bool v) override { has_modulator_routes = v; }
    void set_source_param(commands::ModulatorSlot&, uint32_t id, float v) override { last_param = {id, v}; }
    void trigger(commands::ModulatorSlot&) override { ++triggers; }
    std::optional<double> modulatable_range(size_t, uint32_t id) const override {
        return id < 4 ? std::optional<double>(1.0) : std::nullopt;
    }

    bool has_modulator_routes = false;
    std::pair<uint32_t, float> last_param{};
    int triggers = 0;

private:
    std::vector<commands::ModulatorSlot> slots_;
    mixbus::RackResult result_;
};

struct CommandFixture {
    TestEngine e;
    mixbus::MixBus* bus = nullptr;
    std::vector<StateInstrument*> instruments;

    explicit CommandFixture(size_t tracks = 2) {
        auto& s = e.state();
        auto mix = std::make_unique<mixbus::MixBus>();
        mix->configure(48000);
        mix->sync_tracks(32);
        mix->grow_buffers(4096);
        bus = mix.get();
        s.mix_bus = std::move(mix);
        for (size_t t = 0; t < tracks; ++t) add_track("Track " + std::to_string(t + 1));
    }
    void add_track(std::string name) {
        auto& s = e.state();
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.name = std::move(name);
        t.clips.assign(2, model::Clip::make_default());
        s.project.tracks.push_back(std::move(t));
        auto inst = std::make_unique<StateInstrument>();
        inst->publish_parameters();  // as the thread that hands an instrument over does
        instruments.push_back(inst.get());
        s.track_node_index.push_back(s.rt_pool->add_node(std::move(inst)));
    }
    void run(commands::EngineCommand c) {
        e.send(std::move(c));
        e.backend.pump(64);
    }
    // Destroys what the buffers handed to the garbage-collection thread, as that thread does: the
    // spent messages among them, with any reply sender left in them.
    void collect() {
        e.backend.pump(64);
        while (auto g = e.gc_rx.try_recv()) {
        }
    }
    // Applies a command at once, outside a buffer, so that what it wrote for the render can be seen.
    void apply_now(commands::EngineCommand c) {
        auto ctx = commands::EngineContext::of(e.state());
        commands::apply_command(ctx, c);
    }
    model::Project& project() { return e.state().project; }
    model::Track& track(size_t i) { return project().tracks[i]; }
    std::vector<model::ArrangementClip>& arrangement(size_t t) { return track(t).arrangement.clips; }
    model::ArrangementClip& add_arrangement_clip(size_t t, uint64_t start, uint64_t length) {
        auto c = model::ArrangementClip::make_default();
        c.start_time.samples = start;
        c.length.samples = length;
        arrangement(t).push_back(c);
        return arrangement(t).back();
    }
    SlotRack* install_track_rack(size_t t) {
        auto rack = std::make_unique<SlotRack>();
        auto* raw = rack.get();
        bus->track_racks[t] = std::move(rack);
        return raw;
    }
};

}  // namespace plix::test
