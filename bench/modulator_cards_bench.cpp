// The frame time of a device's modulator drawer drawn headless, the toolkit's frame included.
//
// `mod_cards_ms_p95`: a drawer of sixteen expanded cards, the offered kinds in menu order over
// and over, each with eight routings to the instrument's parameters; the target is under 2 ms.
//
// `mod_generators_ms_p95`: a drawer with one expanded card of each of the ten generator kinds
// (LFO, step sequencer, granular, random steps, cellular, Markov, attractor, orbit, vibrating
// plate, tidal drift), animating: before every frame an engine-side rack holding the same
// modulators renders the frame's 800 samples at 120 BPM with the transport playing and publishes
// its readings as the audio thread does, and the transport the step sequencer's playhead follows
// moves on. The target is under 3 ms.
//
// Both are the 95th percentile of one frame in milliseconds. Measured in the release build:
//   tools/run-in-xvfb.sh --size 1920x1080 -- build/release/bench/bench_modulator_cards_bench

#include "../host/tests/ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "device_chain/mod_routing.hpp"
#include "device_chain/modulator_drawer.hpp"
#include "mixbus/modulator_display.hpp"
#include "modulation/rack.hpp"
#include "rt/channel.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "devices/modulator_kinds.hpp"
#include "ui/transport_snapshot.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plix;

constexpr double kRate = 48000.0;
constexpr double kFps = 60.0;

double p95(std::vector<double> times) {
    if (times.empty()) return 0.0;
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(times.size())))];
}

// The instrument's parameters the routings name, as the parameter query answers them.
std::vector<commands::AutomatableParam> instrument_params() {
    std::vector<commands::AutomatableParam> out;
    const char* names[] = {"Osc 1 Shape", "Osc 1 Level", "Osc 2 Shape", "Osc 2 Level", "Sub Level",
                           "Noise Level", "Filter Cutoff", "Filter Reso", "Drive", "Env Depth"};
    for (std::uint32_t i = 0; i < std::size(names); ++i) {
        commands::AutomatableParam p;
        p.name = names[i];
        p.group = "Instrument";
        p.target = model::autom_target::SynthParam{i};
        p.max = 1.0f;
        out.push_back(p);
    }
    return out;
}

// A drawer on track 0's instrument with these modulators, drawn in a window wide enough for all
// of its cards; the readings come from `values` and `trails`.
struct DrawerRig {
    explicit DrawerRig(std::vector<model::LiveModulator> mods, float width)
        : size(width, 400), ui(size), rack(std::move(mods)), params(instrument_params()),
          values(std::make_unique<core::ModulatorValueTable>()), trails(std::make_unique<core::ModulatorTrailTable>()) {
        ui.keep_triangles = false;
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
        names.track_params = params;
        host = std::make_unique<device_chain::ModDrawerHost>(device_chain::ModDrawerHost{
            {0, 0}, "instrument", rack, [](std::uint64_t) { return model::ModulatorOwner(model::OwnerInstrument{}); }, tx,
            {}, {}, &names, {values.get(), trails.get()}});
    }
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("drawer", nullptr, ImGuiWindowFlags_NoDecoration);
        host->show(0);
        ImGui::End();
    }
    // One frame, timed from the toolkit's new frame to its finished draw lists.
    double timed_frame() {
        const auto start = std::chrono::steady_clock::now();
        ImGui::SetCurrentContext(ui.window().imgui());
        ui::begin_frame(ui.window(), size, static_cast<float>(1.0 / kFps));
        body();
        benchmark::DoNotOptimize(ui::end_frame());
        ui.window().input.begin_frame();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        while (rx.try_recv()) {
        }
        return ms;
    }

    ImVec2 size;
    ui::test::HeadlessUi ui;
    std::vector<model::LiveModulator> rack;
    std::vector<commands::AutomatableParam> params;
    device_chain::RoutingNames names;
    std::unique_ptr<core::ModulatorValueTable> values;
    std::unique_ptr<core::ModulatorTrailTable> trails;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    std::unique_ptr<device_chain::ModDrawerHost> host;

    // How many cards, and routing rows, the last frame drew: a measure of a drawer that drew
    // less than it holds would be worth nothing.
    std::size_t drawn(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& w : ui.window().widgets.this_frame()) n += w.label.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

model::LiveModulator modulator_of(std::uint8_t kind, std::string name) {
    model::LiveModulator m;
    m.id = Uuid::new_v4();
    m.source_kind = static_cast<model::ModSourceKind>(kind);
    m.name = std::move(name);
    return m;
}

model::LiveModRouting to_instrument(std::uint32_t id, float amount) {
    model::LiveModRouting r;
    r.target.kind = model::LiveModTarget::Kind::SynthParam;
    r.target.param_id = id;
    r.amount = amount;
    return r;
}

void BM_SixteenCardsEightRoutings(benchmark::State& state) {
    std::vector<model::LiveModulator> mods;
    for (std::size_t i = 0; i < 16; ++i) {
        const auto& k = devices::MODULATOR_KINDS[i % devices::MODULATOR_KINDS.size()];
        auto m = modulator_of(k.kind, std::string(k.name));
        for (std::uint32_t r = 0; r < 8; ++r) m.routings.push_back(to_instrument(r, 0.1f * static_cast<float>(r) - 0.35f));
        mods.push_back(std::move(m));
    }
    DrawerRig rig(std::move(mods), 12800);
    // Still readings: a value for every card, a trail for the kinds that draw one.
    const std::size_t row = core::display_rack(core::track_rack_kind, 0);
    for (std::size_t s = 0; s < 16; ++s) {
        const std::size_t at = row * core::display_sources_per_rack + s;
        rig.values->values[at].store(0.1f * static_cast<float>(s % 8), std::memory_order_relaxed);
        for (std::size_t k = 0; k < core::trail_points; ++k) {
            rig.trails->xs[at * core::trail_points + k].store(0.02f * static_cast<float>(k) - 0.3f);
            rig.trails->ys[at * core::trail_points + k].store(0.3f - 0.015f * static_cast<float>(k));
        }
    }
    // The first frames size the drawer and place the cards.
    for (int i = 0; i < 3; ++i) rig.timed_frame();
    if (rig.drawn("mod_card_") != 16 || rig.drawn("routing depth ") != 16 * 8)
        state.SkipWithError("the drawer does not show its sixteen cards with their routings");
    std::vector<double> times;
    for (auto _ : state) times.push_back(rig.timed_frame());
    state.counters["mod_cards_ms_p95"] = p95(std::move(times));
}
BENCHMARK(BM_SixteenCardsEightRoutings)->Unit(benchmark::kMillisecond);

void BM_ChaosCards(benchmark::State& state) {
    using K = model::ModSourceKind;
    const K kinds[] = {K::Lfo,      K::StepSeq, K::Granular, K::Marbles, K::Cellular,
                       K::Markov,   K::Lorenz,  K::Orbital,  K::Chladni, K::Tidal};
    std::vector<model::LiveModulator> mods;
    modulation::Rack engine;
    for (const K kind : kinds) {
        const auto code = static_cast<std::uint8_t>(kind);
        std::string name = "?";
        for (const auto& k : devices::MODULATOR_KINDS)
            if (k.kind == code) name = std::string(k.name);
        auto m = modulator_of(code, name);
        m.routings.push_back(to_instrument(6, 0.25f));
        auto source = nodes::ModulatorSource::from_type(code).value();
        // The step sequencer: sixteen steps of a pattern, following the transport so that its
        // playhead moves.
        if (kind == K::StepSeq) {
            for (std::uint32_t i = 0; i < 262; ++i) m.params.push_back(source.get_param(i));
            for (std::uint32_t i = 0; i < 16; ++i) m.params[i] = static_cast<float>((i * 7) % 16) / 7.5f - 1.0f;
            m.params[256] = 16;
            m.params[258] = 1;
        }
        for (std::size_t i = 0; i < m.params.size(); ++i) source.set_param(static_cast<std::uint32_t>(i), m.params[i]);
        auto slot = commands::make_modulator_slot(m.id, m.owner, m.name, std::move(source));
        commands::ModRouteTarget cutoff;
        cutoff.type = static_cast<std::uint32_t>(commands::RouteKind::SynthParam);
        cutoff.param_id = 6;
        slot.routes.push_back({cutoff, 0.25f, 1.0f, true});
        engine.slots().push_back(std::move(slot));
        mods.push_back(std::move(m));
    }
    DrawerRig rig(std::move(mods), 7600);
    const std::size_t row = core::display_rack(core::track_rack_kind, 0);
    mixbus::RackInput in;
    in.frames = static_cast<std::size_t>(kRate / kFps);
    in.sample_rate = static_cast<float>(kRate);
    in.tempo = 120.0;
    in.beats_per_sample = in.tempo / 60.0 / kRate;
    in.playing = true;
    std::vector<float> sidechain(in.frames, 0.0f);
    in.sidechain = sidechain;
    // What the audio thread renders and publishes between two frames, and the transport the
    // frame hands the cards; not part of the panels' time.
    const auto advance = [&] {
        engine.evaluate(in);
        core::modulator_display::publish(engine.display_sources(), row, *rig.values, *rig.trails);
        in.position_beats += static_cast<double>(in.frames) * in.beats_per_sample;
        rig.host->live.transport = ui::TransportSnapshot{in.position_beats, 120.0f, true};
    };
    ImGui::SetCurrentContext(rig.ui.window().imgui());
    for (int i = 0; i < 40; ++i) {
        advance();
        rig.timed_frame();
    }
    if (rig.drawn("mod_card_") != 10) state.SkipWithError("the drawer does not show its ten cards");
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        ImGui::SetCurrentContext(rig.ui.window().imgui());
        advance();
        state.ResumeTiming();
        times.push_back(rig.timed_frame());
    }
    state.counters["mod_generators_ms_p95"] = p95(std::move(times));
}
BENCHMARK(BM_ChaosCards)->Unit(benchmark::kMillisecond);

}  // namespace
