// The frame time of a device panel of 200 knob cells drawn headless, with a modulation overlay
// on every knob and a MIDI-learn badge on every other one: the counter panel_ms is the time of
// one whole frame (the toolkit's frame and the cells, up to the finished draw lists) in
// milliseconds. The target is below 2 ms.

#include "../host/tests/ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "rt/channel.hpp"
#include "devices/param_controls.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace plix;

constexpr int knob_count = 200;

void BM_PanelOf200KnobCells(benchmark::State& state) {
    ui::test::HeadlessUi ui(ImVec2(1600, 1000));
    ui.keep_triangles = false;
    // As the OpenGL 3 and Vulkan renderers declare: a panel's painter may exceed 16-bit indices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    std::map<std::uint32_t, float> overrides;
    devices::InstrumentParamContext owner{overrides, {}, tx, 0, {}};
    std::vector<std::string> labels;
    std::vector<devices::ParamSpec> specs;
    devices::ModOverlayMap overlay;
    midi_learn::MidiLearnUiContext learn;
    labels.reserve(knob_count);
    for (int i = 0; i < knob_count; ++i) labels.push_back("P" + std::to_string(i));
    for (int i = 0; i < knob_count; ++i) {
        const auto id = static_cast<std::uint32_t>(i);
        specs.push_back({labels[static_cast<std::size_t>(i)].c_str(), id, true, 20, 20000});
        overrides[id] = 100.0f + static_cast<float>(i);
        overlay.routes[devices::ModOverlayKey::synth(id)] = {{0, 0.3f, IM_COL32(255, 120, 0, 255), 0.1f, 0},
                                                             {1, -0.2f, IM_COL32(0, 180, 255, 255), 0.5f, 0}};
        if (i % 2 == 0) learn.bindings[midi_learn::target::PluginParam{0, id}].binding.cc = static_cast<std::uint8_t>(i % 128);
    }
    ui.frame([&] { devices::ModOverlayMap::publish(overlay); });
    ui.shared().memory.insert_persisted(ui::memory_id("midi_learn.ui_context"), learn);
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1600, 1000));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        for (int i = 0; i < knob_count; ++i) {
            if (i % 20 != 0) ImGui::SameLine();
            devices::param_knob_cell(owner, specs[static_cast<std::size_t>(i)], 30);
        }
        ImGui::End();
    };
    double total_ms = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // The toolkit's frame and the panel, without the harness's read-back of the geometry.
        const auto start = std::chrono::steady_clock::now();
        ImGui::SetCurrentContext(ui.window().imgui());
        ui::begin_frame(ui.window(), ImVec2(1600, 1000), 1.0f / 60.0f);
        body();
        benchmark::DoNotOptimize(ui::end_frame());
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    state.counters["panel_ms"] = frames ? total_ms / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_PanelOf200KnobCells)->Unit(benchmark::kMillisecond);

}  // namespace
