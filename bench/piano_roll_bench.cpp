// The piano roll's frame time on a big clip: 5,000 notes drawn headless with the whole editor
// (toolbar, scale bar, ruler, keyboard, grid and note canvas), once zoomed out so that every note
// is on screen and once at 400 pixels per beat. Prints the 95th percentile of the frame times as
// notes_ms_p95; the target is below 4 ms.

#include "../host/tests/ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "piano_roll/piano_roll_editor.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

using namespace plix;

void BM_PianoRollFrame(benchmark::State& state) {
    ui::test::HeadlessUi ui(ImVec2(1600, 900));
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    model::Clip clip;
    clip.length = 1250;
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        model::Note n = piano_roll::new_note(i * 0.25, static_cast<std::uint8_t>(48 + rng() % 24), 0.25 + (rng() % 4) * 0.25);
        n.selected = i % 7 == 0;
        clip.notes.push_back(n);
    }
    piano_roll::ClipEditorState s;
    s.scroll = {0, 1400};
    s.row_height = 12;
    s.pixels_per_beat = state.range(0) == 0 ? 1.2f : 400.0f;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1600, 900));
        ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
        piano_roll::EditorInputs in{clip, s, tx, {0, 0}, 120, 48000, "Bench"};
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
BENCHMARK(BM_PianoRollFrame)->Arg(0)->Arg(1)->ArgNames({"zoomed_in"})->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
