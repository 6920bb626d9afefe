// The frame time of the PolySynth and Bass Synth editors drawn headless through the instrument
// editor dispatch, header bars, global row and five panels with their previews and the filter
// display, with two modulation routings on each of 20 controls: polysynth_page_ms and
// bass_synth_page_ms are one whole frame (the toolkit's frame and the editor, up to the finished
// draw lists) in milliseconds. The target is below 3 ms each. reaction_page_ms_p95 is the 95th
// percentile of the chemistry synthesizer's whole editor with six elements in the recipe and the
// reactor moving from frame to frame; its target is below 4 ms. Under a display the same editor
// is also timed through the OpenGL renderer, beside an empty window (below).

#include "../host/tests/ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "rt/channel.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "synths/bass_synth/params.hpp"
#include "synths/polysynth/params.hpp"
#include "shell/renderer.hpp"
#include "ui/context.hpp"
#include "devices/param_controls.hpp"
#include "quick.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

using namespace plix;

// Controls of the first view of both pages: warmth, the oscillators' tuning and shape, sub,
// noise, mix, the filter, the amp envelope and the volume.
constexpr std::array<std::uint32_t, 20> modulated = {105, 1, 3, 57, 5, 7, 58, 13, 14, 9,
                                                     16,  17, 18, 19, 20, 21, 22, 23, 24, 54};

std::vector<devices::InstrumentParamDescriptor> polysynth_descriptors() {
    std::vector<devices::InstrumentParamDescriptor> out;
    for (const auto& p : synths::polysynth::param_table()) out.push_back({p.id, p.min, p.max, p.default_value});
    return out;
}

std::vector<devices::InstrumentParamDescriptor> bass_descriptors() {
    std::vector<devices::InstrumentParamDescriptor> out;
    const auto& t = synths::bass_synth::param_table();
    for (std::uint32_t id = 0; id < t.size(); ++id)
        if (!t[id].name.empty()) out.push_back({id, t[id].min, t[id].max, t[id].default_value});
    return out;
}

void run_editor(benchmark::State& state, const char* uri, std::vector<devices::InstrumentParamDescriptor> descriptors,
                const char* counter) {
    const ImVec2 size(1500, 600);
    ui::test::HeadlessUi ui(size);
    ui.keep_triangles = false;
    // As the OpenGL 3 and Vulkan renderers declare: a panel's painter may exceed 16-bit indices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    std::map<std::uint32_t, float> overrides;
    devices::ModOverlayMap overlay;
    for (std::uint32_t id : modulated)
        overlay.routes[devices::ModOverlayKey::synth(id)] = {{0, 0.3f, IM_COL32(255, 120, 0, 255), 0.1f, 0},
                                                             {1, -0.2f, IM_COL32(0, 180, 255, 255), 0.5f, 0}};
    ui.frame([&] { devices::ModOverlayMap::publish(overlay); });
    bool detached = false;
    float zoom = 1.0f;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        synth_panels::InstrumentPanelArgs args{overrides, descriptors, tx, 0, uri, detached, zoom, {}};
        (void)synth_panels::instrument_panel(args);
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

// The chemistry synthesizer's editor with six elements in its recipe, its reactor moving from
// frame to frame.
struct ReactionEditor {
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides{{8176, 1}};
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    bool detached = false;
    float zoom = 1.0f;

    ReactionEditor() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t), rx = std::move(r);
        for (std::uint32_t id = 0; id < 38; ++id) descriptors.push_back({id, 0, 2, id == 10 ? 1.0 : 0.0});
        const float elements[] = {1, 6, 8, 16, 26, 79};
        for (std::uint32_t i = 0; i < 6; ++i) overrides[4096 + i] = elements[i], overrides[4352 + i] = 1.0f + i;
    }
    // `with_editor` false draws the same window empty.
    void draw(ImVec2 size, bool with_editor = true) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        if (with_editor) {
            synth_panels::InstrumentPanelArgs args{overrides, descriptors, tx, 0, "builtin://alchemy", detached, zoom, {}};
            (void)synth_panels::instrument_panel(args);
        }
        ImGui::End();
        while (rx.try_recv()) {
        }
    }
};

double p95(std::vector<double>& v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(v.size())))];
}

// With a display (tools/run-in-xvfb.sh --size 1920x1080 for llvmpipe) the same editor is also
// drawn by the OpenGL renderer: reaction_gl_ms_p95 is the whole frame with its drawing, beside
// empty_gl_ms_p95, the same frame loop with nothing in the window.
void reaction_page_on_display(benchmark::State& state, double& clock) {
    if (!std::getenv("DISPLAY") || SDL_Init(SDL_INIT_VIDEO) != 0) return;
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 1920, 1080, shell::window_flags(shell::RendererKind::OpenGl));
    if (!window) return;
    {
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        auto renderer = shell::make_opengl_renderer(window, false);
        if (renderer) {
            ReactionEditor editor;
            std::vector<double> gl, empty;
            const int half = plix::bench::sized(200, 20);
            for (int i = 0; i < 2 * half; ++i) {
                const bool with_editor = i >= half;
                const auto t0 = std::chrono::steady_clock::now();
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                context.input.time = clock += 1.0 / 60.0;
                ui::begin_frame(context, ImVec2(1920, 1080), 1.0f / 60);
                editor.draw(ImVec2(1920, 1080), with_editor);
                ImDrawData* d = ui::end_frame();
                context.input.begin_frame();
                glViewport(0, 0, 1920, 1080);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(d);
                glFinish();
                const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                // The first frames of each half build fonts and buffers.
                if (i % half >= 10) (with_editor ? gl : empty).push_back(t);
                SDL_GL_SwapWindow(window);
            }
            state.counters["reaction_gl_ms_p95"] = p95(gl);
            state.counters["empty_gl_ms_p95"] = p95(empty);
        }
    }
    SDL_DestroyWindow(window);
}

void BM_ReactionPageWithSixElementsAnimating(benchmark::State& state) {
    const ImVec2 size(1700, 600);
    ui::test::HeadlessUi ui(size);
    ui.keep_triangles = false;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ReactionEditor editor;
    std::vector<double> times;
    double clock = 0;
    int vertices = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ImGui::SetCurrentContext(ui.window().imgui());
        ui.window().input.time = clock += 1.0 / 60.0;
        ui::begin_frame(ui.window(), size, 1.0f / 60.0f);
        editor.draw(size);
        const ImDrawData* drawn = ui::end_frame();
        vertices = drawn ? drawn->TotalVtxCount : 0;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["reaction_page_ms_p95"] = p95(times);
    state.counters["vertices"] = vertices;  // that the whole editor was drawn
    reaction_page_on_display(state, clock);
}
BENCHMARK(BM_ReactionPageWithSixElementsAnimating)->Iterations(plix::bench::iterations(600))->Unit(benchmark::kMillisecond);

}  // namespace
