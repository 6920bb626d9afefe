// The frame time of the PolySynth and Bass Synth editors drawn headless through the instrument
// editor dispatch, header bars, global row and five panels with their previews and the filter
// display, with two modulation routings on each of 20 controls: polysynth_page_ms and
// bass_synth_page_ms are one whole frame (the toolkit's frame and the editor, up to the finished
// draw lists) in milliseconds. The target is below 3 ms each. reaction_page_ms_p95 is the 95th
// percentile of the chemistry synthesizer's whole editor with six elements in the recipe and the
// reactor moving from frame to frame; its target is below 4 ms.

#include "../host/tests/ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "rt/channel.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "synths/bass_synth/params.hpp"
#include "synths/polysynth/params.hpp"
#include "ui/param_controls.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <vector>

namespace {

using namespace plix;

// Controls of the first view of both pages: warmth, the oscillators' tuning and shape, sub,
// noise, mix, the filter, the amp envelope and the volume.
constexpr std::array<std::uint32_t, 20> modulated = {105, 1, 3, 57, 5, 7, 58, 13, 14, 9,
                                                     16,  17, 18, 19, 20, 21, 22, 23, 24, 54};

std::vector<widgets::InstrumentParamDescriptor> polysynth_descriptors() {
    std::vector<widgets::InstrumentParamDescriptor> out;
    for (const auto& p : synths::polysynth::param_table()) out.push_back({p.id, p.min, p.max, p.default_value});
    return out;
}

std::vector<widgets::InstrumentParamDescriptor> bass_descriptors() {
    std::vector<widgets::InstrumentParamDescriptor> out;
    const auto& t = synths::bass_synth::param_table();
    for (std::uint32_t id = 0; id < t.size(); ++id)
        if (!t[id].name.empty()) out.push_back({id, t[id].min, t[id].max, t[id].default_value});
    return out;
}

void run_editor(benchmark::State& state, const char* uri, std::vector<widgets::InstrumentParamDescriptor> descriptors,
                const char* counter) {
    const ImVec2 size(1500, 600);
    ui::test::HeadlessUi ui(size);
    ui.keep_triangles = false;
    // As the OpenGL 3 and Vulkan renderers declare: a panel's painter may exceed 16-bit indices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    std::map<std::uint32_t, float> overrides;
    widgets::ModOverlayMap overlay;
    for (std::uint32_t id : modulated)
        overlay.routes[widgets::ModOverlayKey::synth(id)] = {{0, 0.3f, IM_COL32(255, 120, 0, 255), 0.1f, 0},
                                                             {1, -0.2f, IM_COL32(0, 180, 255, 255), 0.5f, 0}};
    ui.frame([&] { widgets::ModOverlayMap::publish(overlay); });
    bool detached = false;
    float zoom = 1.0f;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        synths::InstrumentPanelArgs args{overrides, descriptors, tx, 0, uri, detached, zoom, {}};
        (void)synths::instrument_panel(args);
        ImGui::End();
    };
    double total_ms = 0;
    std::int64_t frames = 0;
    int vertices = 0;
    for (auto _ : state) {
        // The toolkit's frame and the editor, without the harness's read-back of the geometry.
        const auto start = std::chrono::steady_clock::now();
        ImGui::SetCurrentContext(ui.window().imgui());
        ui::begin_frame(ui.window(), size, 1.0f / 60.0f);
        body();
        const ImDrawData* drawn = ui::end_frame();
        vertices = drawn ? drawn->TotalVtxCount : 0;
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    state.counters[counter] = frames ? total_ms / static_cast<double>(frames) : 0.0;
    state.counters["vertices"] = vertices;  // that the whole editor was drawn
}

void BM_PolySynthEditorWithTwentyModulatedControls(benchmark::State& state) {
    run_editor(state, "builtin://polysynth", polysynth_descriptors(), "polysynth_page_ms");
}
BENCHMARK(BM_PolySynthEditorWithTwentyModulatedControls)->Unit(benchmark::kMillisecond);

void BM_BassSynthEditorWithTwentyModulatedControls(benchmark::State& state) {
    run_editor(state, "builtin://bass-synth", bass_descriptors(), "bass_synth_page_ms");
}
BENCHMARK(BM_BassSynthEditorWithTwentyModulatedControls)->Unit(benchmark::kMillisecond);

void BM_ReactionPageWithSixElementsAnimating(benchmark::State& state) {
    const ImVec2 size(1700, 600);
    ui::test::HeadlessUi ui(size);
    ui.keep_triangles = false;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    std::vector<widgets::InstrumentParamDescriptor> descriptors;
    for (std::uint32_t id = 0; id < 38; ++id) descriptors.push_back({id, 0, 2, id == 10 ? 1.0 : 0.0});
    std::map<std::uint32_t, float> overrides{{8176, 1}};
    const float elements[] = {1, 6, 8, 16, 26, 79};
    for (std::uint32_t i = 0; i < 6; ++i) overrides[4096 + i] = elements[i], overrides[4352 + i] = 1.0f + i;
    bool detached = false;
    float zoom = 1.0f;
    std::vector<double> times;
    double clock = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ImGui::SetCurrentContext(ui.window().imgui());
        ui.window().input.time = clock += 1.0 / 60.0;
        ui::begin_frame(ui.window(), size, 1.0f / 60.0f);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        synths::InstrumentPanelArgs args{overrides, descriptors, tx, 0, "builtin://alchemy", detached, zoom, {}};
        (void)synths::instrument_panel(args);
        ImGui::End();
        (void)ui::end_frame();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        while (rx.try_recv()) {
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["reaction_page_ms_p95"] =
        times.empty() ? 0.0 : times[std::min(times.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(times.size())))];
}
BENCHMARK(BM_ReactionPageWithSixElementsAnimating)->Unit(benchmark::kMillisecond);

}  // namespace
