// The frame time of a track's MIDI-effect chain drawn headless with one card of every kind (the
// 18 built-in kinds and a script effect with two declared parameters), the toolkit's frame
// included. `midi_fx_panel_ms_p95` is the 95th percentile of one frame in milliseconds; the
// target is under 2 ms.

#include "../host/tests/ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "device_chain/midi_fx_chain.hpp"
#include "rt/channel.hpp"
#include "devices/midi_fx/mod.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace plix;

void BM_MidiFxChainOneCardOfEveryKind(benchmark::State& state) {
    const ImVec2 size(6400, 400);
    ui::test::HeadlessUi ui(size);
    ui.keep_triangles = false;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    const auto script = std::filesystem::temp_directory_path() / "plix_midi_fx_panels_bench.plfx";
    std::ofstream(script) << "@name: Bench\n@desc: Two knobs\n"
                             "@param[0] name=\"Depth\" min=0 max=1 default=0.5\n"
                             "@param[1] name=\"Spread\" min=-12 max=12 default=3\n";
    std::vector<model::MidiFxSlotData> slots;
    for (const auto& row : devices::midi_fx_panels::midi_fx_kinds()) slots.push_back({model::MidiFxType::of(row.kind), false, row.defaults});
    slots.push_back({model::MidiFxType::script(script.string()), false, std::vector<float>(64, 0.0f)});
    device_chain::MidiFxChainContext ctx{0, slots, tx, nullptr, {}};
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("chain", nullptr, ImGuiWindowFlags_NoDecoration);
        device_chain::midi_fx_chain_panel(ctx);
        ImGui::End();
    };
    // The first frames place the cards.
    for (int i = 0; i < 3; ++i) ui.frame(body);
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ImGui::SetCurrentContext(ui.window().imgui());
        ui::begin_frame(ui.window(), size, 1.0f / 60.0f);
        body();
        benchmark::DoNotOptimize(ui::end_frame());
        ui.window().input.begin_frame();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        while (rx.try_recv()) {
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["midi_fx_panel_ms_p95"] =
        times.empty() ? 0.0 : times[std::min(times.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(times.size())))];
    std::filesystem::remove(script);
}
BENCHMARK(BM_MidiFxChainOneCardOfEveryKind)->Unit(benchmark::kMillisecond);

}  // namespace
