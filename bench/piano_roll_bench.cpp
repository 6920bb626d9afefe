// The piano roll's frame time on a big clip: 5,000 notes drawn headless with the whole editor
// (toolbar, scale bar, ruler, keyboard, grid and note canvas), once zoomed out so that every note
// is on screen and once at 400 pixels per beat. Prints the 95th percentile of the frame times as
// notes_ms_p95; the target is below 4 ms. Also: a CC lane of 10,000 points and the expression
// strip of a 5,000-note clip drawn headless (cc_ms, the 95th percentile; target below 3 ms), and
// the slowest of the progression presets generated with voice leading (preset_ms; target below
// 1 ms).

#include "../host/tests/piano_roll/no_note_history.hpp"
#include "../host/tests/ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "piano_roll/cc_lanes_view.hpp"
#include "piano_roll/note_expressions.hpp"
#include "piano_roll/piano_roll_editor.hpp"
#include "theory/progressions.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

using namespace plix;

// The frames measured make no edits that anyone takes back: the history keeps nothing.
using NoHistory = piano_roll::test::NoNoteHistory;

void BM_PianoRollFrame(benchmark::State& state) {
    ui::test::HeadlessUi ui(ImVec2(1600, 900));
    ui.keep_triangles = false;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    model::Clip clip;
    clip.length = 1250;
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        model::Note n = view_state::new_note(i * 0.25, static_cast<std::uint8_t>(48 + rng() % 24), 0.25 + (rng() % 4) * 0.25);
        n.selected = i % 7 == 0;
        clip.notes.push_back(n);
    }
    view_state::ClipEditorState s;
    NoHistory history;
    s.scroll = {0, 1400};
    s.row_height = 12;
    s.pixels_per_beat = state.range(0) == 0 ? 1.2f : 400.0f;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1600, 900));
        ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
        piano_roll::EditorInputs in{.clip = clip, .state = s, .tx = tx, .ref = {0, 0}, .history = history, .tempo = 120,
                                    .sample_rate = 48000, .track_name = "Bench", .playback_position = std::nullopt};
        piano_roll::piano_roll_editor(in);
        ImGui::End();
    };
    std::vector<double> ms;
    int frame = 0;
    for (auto _ : state) {
        // The pointer sweeps across the grid, as it does while a user looks for a note.
        ui.move_pointer(ImVec2(100.0f + static_cast<float>(frame++ % 1400), 450));
        const auto t0 = std::chrono::steady_clock::now();
        ui.frame(body);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        while (rx.try_recv()) {
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["notes_ms_p95"] = ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}
BENCHMARK(BM_PianoRollFrame)->Arg(0)->Arg(1)->ArgNames({"zoomed_in"})->Iterations(plix::bench::iterations(300))->Unit(benchmark::kMillisecond);

void BM_CcLaneAndExpressions(benchmark::State& state) {
    ui::test::HeadlessUi ui(ImVec2(1600, 900));
    ui.keep_triangles = false;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    model::Clip clip;
    clip.length = 1250;
    std::mt19937 rng(11);
    for (int i = 0; i < 5000; ++i) clip.notes.push_back(view_state::new_note(i * 0.25, static_cast<std::uint8_t>(48 + rng() % 24), 0.25));
    model::MidiCCLane lane = model::MidiCCLane::make_default();
    lane.cc_number = 1;
    lane.name = "Mod Wheel";
    lane.interpolation = model::CcInterpolation::Linear;
    for (int i = 0; i < 10000; ++i) lane.points.push_back({i * 0.125, static_cast<std::uint8_t>(rng() % 128)});
    clip.cc_lanes.push_back(lane);
    view_state::ClipEditorState s;
    NoHistory history;
    s.cc_lanes_visible = true;
    s.pixels_per_beat = 1.2f;  // every point and every note on screen
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1600, 900));
        ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
        piano_roll::cc_lanes_panel({clip, s, history, {0, 0}, 0, s.pixels_per_beat, clip.length});
        view_state::NoteContext notes{clip, s, tx, {0, 0}, history};
        piano_roll::note_expressions::expression_lane(notes, s.pixels_per_beat, 0, piano_roll::note_expressions::kStripHeight);
        ImGui::End();
    };
    std::vector<double> ms;
    int frame = 0;
    for (auto _ : state) {
        ui.move_pointer(ImVec2(100.0f + static_cast<float>(frame++ % 1400), 60));
        const auto t0 = std::chrono::steady_clock::now();
        ui.frame(body);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        while (rx.try_recv()) {
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["cc_ms"] = ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}
BENCHMARK(BM_CcLaneAndExpressions)->Iterations(plix::bench::iterations(300))->Unit(benchmark::kMillisecond);

void BM_PresetGeneration(benchmark::State& state) {
    theory::ProgressionParams p;
    p.bars = 16;
    p.voice_leading = true;
    p.chord_type = 16;  // ninths: the most tones to lead
    double slowest = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < theory::progression_presets().size(); ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            auto notes = theory::build_preset_progression_notes(i, p);
            benchmark::DoNotOptimize(notes.data());
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    state.counters["preset_ms"] = slowest;
}
BENCHMARK(BM_PresetGeneration)->Iterations(plix::bench::iterations(50))->Unit(benchmark::kMillisecond);

}  // namespace
