// The frame time of the two heaviest effect panels drawn headless: an eight-band EQ with both
// spectra shown (eq_panel_ms) and the multiband dynamics panel with its spectra (multiband_ms),
// each one whole frame in milliseconds, the toolkit's frame included. The target is below 2 ms.

#include "../host/tests/ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "mixbus/spectrum.hpp"
#include "rt/channel.hpp"
#include "devices/fx/panels.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

using namespace plix;

// A table measuring track 0's slot 0, both spectra filled with a falling slope.
void fill_taps(mixbus::SpectrumTapTable& taps) {
    const mixbus::AnalyserKey key{0, 0, 0};
    taps.set_header(0, key);
    mixbus::Spectrum s{};
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = -20.0f - 0.5f * static_cast<float>(i);
    taps.publish(key, s, false);
    taps.publish(key, s, true);
}

void run_panel(benchmark::State& state, model::FxSlotData slot, void (*panel)(devices::fx::FxPanelArgs&), const char* counter) {
    ui::test::HeadlessUi ui(ImVec2(1600, 900));
    ui.keep_triangles = false;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    mixbus::SpectrumTapTable taps;
    fill_taps(taps);
    const devices::fx::FxParamTarget target{devices::fx::FxParamTarget::Tag::Track, 0, 0, 0};
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1600, 900));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        devices::fx::FxPanelArgs args{slot, tx, target, 0, &taps, devices::fx::SidechainSources{4, 2}, 48000.0f};
        panel(args);
        ImGui::End();
    };
    double total_ms = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ImGui::SetCurrentContext(ui.window().imgui());
        ui::begin_frame(ui.window(), ImVec2(1600, 900), 1.0f / 60.0f);
        body();
        benchmark::DoNotOptimize(ui::end_frame());
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++frames;
        while (rx.try_recv()) {
        }
    }
    state.counters[counter] = frames ? total_ms / static_cast<double>(frames) : 0.0;
}

void BM_EqPanelEightBandsWithSpectra(benchmark::State& state) {
    model::FxSlotData slot;
    slot.fx_type = "EQ";
    slot.values = {8};
    for (int j = 0; j < 8; ++j)
        slot.values.insert(slot.values.end(), {60.0f * std::pow(2.2f, static_cast<float>(j)), 3.0f, 1.0f,
                                               static_cast<float>(j % 7)});
    run_panel(state, slot, devices::fx::eq_panel, "eq_panel_ms");
}
BENCHMARK(BM_EqPanelEightBandsWithSpectra)->Unit(benchmark::kMillisecond);

void BM_MultibandPanelWithSpectra(benchmark::State& state) {
    model::FxSlotData slot;
    slot.fx_type = "MultibandDynamics";
    run_panel(state, slot, devices::fx::multiband_panel, "multiband_ms");
}
BENCHMARK(BM_MultibandPanelWithSpectra)->Unit(benchmark::kMillisecond);

}  // namespace
