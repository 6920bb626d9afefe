// The step editors' frame time, drawn headless: the step-sequencer view (module panel and lane) on
// a pattern of 64-step lanes, each frame on the next of its 16 lanes; the drum machine's header
// and grid with 32 pads of 64 steps; and the step view with the module panel's generator on LIVE
// while one of its knobs is dragged every frame, each frame ending with the whole-pattern send
// that the clip editor makes of a changed frame. Prints the 95th percentile of the frame times as
// step_view_ms_p95, drum_view_ms_p95 and module_panel_ms_p95; the target is below 3 ms for each.

#include "../host/tests/ui/headless_ui.hpp"

#include "commands/areas/clip_pattern.hpp"
#include "commands/engine_command.hpp"
#include "piano_roll/drum_view.hpp"
#include "piano_roll/step_seq_view.hpp"
#include "rt/channel.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

using namespace plix;

template <class T>
void sixty_four(model::SequencerLane<T>& lane, T value) {
    lane.steps.assign(64, value);
    lane.loop_start = 0;
    lane.loop_end = 64;
}

model::StepSequencerData long_pattern() {
    auto p = model::StepSequencerData::make_default();
    std::mt19937 rng(3);
    sixty_four(p.pitch, std::uint8_t{60});
    sixty_four(p.velocity, std::uint8_t{100});
    sixty_four(p.gate, 0.5f);
    sixty_four(p.probability, std::uint8_t{100});
    sixty_four(p.performance_octave, std::int8_t{0});
    sixty_four(p.performance_bend, std::uint8_t{0});
    sixty_four(p.performance_chord, std::uint8_t{0});
    sixty_four(p.performance_roll, std::uint8_t{0});
    sixty_four(p.performance_random, std::uint8_t{0});
    sixty_four(p.conditions, model::StepCondition{});
    sixty_four(p.nudge, std::int8_t{0});
    sixty_four(p.slide, std::uint8_t{0});
    sixty_four(p.ratchet, model::RatchetSettings{});
    sixty_four(p.accent, false);
    sixty_four(p.note_length, 0.5f);
    for (auto& v : p.velocity.steps) v = static_cast<std::uint8_t>(rng() % 128);
    p.muted.assign(64, false);
    model::ModulationTarget t;
    t.name = "Cutoff";
    sixty_four(t.lane, std::uint8_t{64});
    p.modulation_targets.push_back(t);
    return p;
}

template <class Body>
double p95_of_frames(ui::test::HeadlessUi& ui, Body&& body, benchmark::State& state) {
    std::vector<double> ms;
    int frame = 0;
    for (auto _ : state) {
        // The pointer sweeps over the cells without pressing, as while a user looks for a step.
        ui.move_pointer(ImVec2(100.0f + static_cast<float>(frame++ % 1400), 300));
        const auto t0 = std::chrono::steady_clock::now();
        ui.frame(body);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

void BM_StepView(benchmark::State& state) {
    ui::test::HeadlessUi ui(ImVec2(2400, 900));
    ui.keep_triangles = false;
    auto pattern = long_pattern();
    piano_roll::step_seq_view::SeqUiState view;
    std::uint64_t lane = 0, frame = 0;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(2400, 900));
        ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
        lane = frame++ % 16;
        piano_roll::step_seq_view::StepViewInputs in{pattern, lane, 3.0, view};
        benchmark::DoNotOptimize(piano_roll::step_seq_view::handle_shortcuts(in));
        ImGui::End();
    };
    state.counters["step_view_ms_p95"] = p95_of_frames(ui, body, state);
}
BENCHMARK(BM_StepView)->Iterations(plix::bench::iterations(320))->Unit(benchmark::kMillisecond);

void BM_DrumView(benchmark::State& state) {
    ui::test::HeadlessUi ui(ImVec2(2400, 1400));
    ui.keep_triangles = false;
    model::DrumRackData rack;
    for (int i = 0; i < 32; ++i) rack.pads.push_back(piano_roll::drum_view::new_pad(rack.pads));
    piano_roll::drum_view::resize_pad_patterns(rack.pads, 64);
    std::mt19937 rng(5);
    for (auto& pad : rack.pads)
        for (auto&& m : pad.seq.muted) m = rng() % 3 != 0;
    piano_roll::drum_view::DrumViewState view;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(2400, 1400));
        ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
        bool changed = false;
        piano_roll::drum_view::drum_header(false, 1.0f, rack, changed, view.show_plocks);
        piano_roll::drum_view::RowRequests req;
        piano_roll::drum_view::grid_rows(64, view, 1.0f, rack, false, changed, req, 3.0);
        benchmark::DoNotOptimize(changed);
        ImGui::End();
    };
    state.counters["drum_view_ms_p95"] = p95_of_frames(ui, body, state);
}
BENCHMARK(BM_DrumView)->Iterations(plix::bench::iterations(300))->Unit(benchmark::kMillisecond);

// SHAPE and EUCLIDEAN in turn, LIVE on: the pointer drags the Cycle (or Steps) knob up and
// down by a few points every frame, so every frame rewrites the active lane and sends the clip.
void BM_ModulePanelLive(benchmark::State& state) {
    ui::test::HeadlessUi ui(ImVec2(2400, 900));
    ui.keep_triangles = false;
    model::Clip clip = model::Clip::make_default();
    clip.step_sequencer = long_pattern();
    piano_roll::step_seq_view::SeqUiState view;
    view.generator_live = true;
    view.generator_mode = state.range(0);
    view.euclid_steps = 64;
    view.euclid_pulses = 9;
    std::uint64_t lane = model::lane_index::velocity;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    std::size_t sends = 0;
    bool changed = false;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(2400, 900));
        ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
        piano_roll::step_seq_view::StepViewInputs in{clip.step_sequencer, lane, 3.0, view, &clip.pattern_banks};
        changed = piano_roll::step_seq_view::handle_shortcuts(in);
        ImGui::End();
        if (changed) {
            // With the banks, as the workstation sends them.
            commands::ClipPatternData data{clip.step_sequencer, clip.euclidean_sequencer, clip.drum_rack, clip.pattern_banks};
            commands::prepare_pattern_states(data);
            (void)tx.try_send(commands::cmd::SetClipPatternData{std::make_unique<commands::ClipPatternData>(std::move(data)), 0, 0,
                                                               model::SequencerMode::StepSequencer});
            ++sends;
        }
    };
    ui.frame(body);
    ui.frame(body);
    const auto* knob = ui.window().widgets.find(view.generator_mode ? "Cycle" : "Steps");
    if (!knob) {
        state.SkipWithError("knob not found");
        return;
    }
    const ImVec2 at = knob->center();
    ui.move_pointer(at);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    std::vector<double> ms;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        ui.move_pointer(ImVec2(at.x + static_cast<float>((frame / 20) % 2 ? 20 - frame % 20 : frame % 20), at.y));
        const auto t0 = std::chrono::steady_clock::now();
        ui.frame(body);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        while (rx.try_recv()) {
        }
    }
    ui.press(false);
    std::sort(ms.begin(), ms.end());
    state.counters["module_panel_ms_p95"] = ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["sent_frames"] = static_cast<double>(sends);
}
BENCHMARK(BM_ModulePanelLive)->Arg(1)->Arg(0)->Iterations(plix::bench::iterations(300))->Unit(benchmark::kMillisecond);

}  // namespace
