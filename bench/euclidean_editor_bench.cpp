// The Euclidean editor's frame time, drawn headless: the toolbar and body on eight channels of 64
// steps with every step a hit and a modifier lane shown, the ring's playhead moving every frame,
// and 500 user presets in the preset folder, which the toolbar lists afresh on every frame.
// Prints the 95th percentile of the frame times as euclid_view_ms_p95; the target is below 3 ms.
// With a display (run under tools/run-in-xvfb.sh --size 1920x1080 for llvmpipe) the same frames
// are also drawn by the OpenGL renderer: euclid_gl_ms_p95, the whole frame with its drawing.

#include "../host/tests/ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "piano_roll/euclid_presets_menu.hpp"
#include "piano_roll/euclid_toolbar.hpp"
#include "piano_roll/euclid_view.hpp"
#include "shell/renderer.hpp"
#include "ui/context.hpp"
#include "quick.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

using namespace plix;

// Measures in two passes over the same data: first headless frames in the benchmark loop, then, if
// a display and a renderer can be had, a loop of its own with OpenGL. The second pass lies outside
// the library's timing and reports only through counters.
void BM_EuclidView(benchmark::State& state) {
    char tmpl[] = "/tmp/plix-euclid-bench-XXXXXX";
    // mkdtemp replaces the X's in place, which is why the name is a writable array and not a
    // string literal.
    const std::filesystem::path root = mkdtemp(tmpl);
    // Set before the first frame, so that the toolbar lists the 500 files made here and not the
    // presets of whoever runs the benchmark. The variable stays set for the rest of the process.
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    const auto folder = root / "plix" / "euclidean_presets";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 500; ++i) std::ofstream(folder / ("Preset " + std::to_string(i) + ".json")) << "{}";

    ui::test::HeadlessUi ui(ImVec2(1920, 1080));
    ui.keep_triangles = false;
    auto data = model::EuclideanSequencerData::make_default();
    for (std::size_t i = 0; i < 8; ++i) {
        auto& c = data.channels[i];
        // Pulses run from 40 to 47 and offsets from 0 to 7, so no two channels share a pattern.
        c.steps = 64, c.pulses = 40 + i, c.offset = i;
        c.active_modifier = model::EuclideanModifier::Velocity;
    }
    for (std::uint8_t i = 0; i < 8; ++i) data.mod_matrix.push_back({static_cast<std::uint8_t>(i % 4), i, model::EuclideanModTarget::Pulses, 0.5f});
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    piano_roll::euclidean_view::RingPopup popup;
    std::vector<std::uint8_t> pads;
    double beat = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        beat += 0.05;
        // The pointer moves one pixel a frame, from x = 200 to 599 and round again, so hover
        // handling is part of the cost.
        ui.move_pointer(ImVec2(200.0f + static_cast<float>(ms.size() % 400), 300));
        auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1920, 1080));
            ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
            bool changed = false;
            piano_roll::euclidean_view::EuclidInputs in{data, 0, 0, 48000.0f, tx, beat, pads, popup};
            piano_roll::euclidean_view::handle_shortcuts(in, changed);
            piano_roll::euclidean_view::globals_row(data, changed);
            (void)piano_roll::euclidean_view::euclidean_toolbar(data, piano_roll::euclidean_view::preset_menu_state(), changed);
            piano_roll::euclidean_view::editor_body(in, changed);
            benchmark::DoNotOptimize(changed);
            ImGui::End();
        };
        const auto t0 = std::chrono::steady_clock::now();
        ui.frame(body);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        // The frames may queue engine commands and nothing else reads them. Emptying the channel
        // after the clock is read keeps it from growing without adding to the frame's time.
        while (rx.try_recv()) {
        }
    }
    std::sort(ms.begin(), ms.end());
    // With 300 frames this reads entry 285 of the sorted times.
    state.counters["euclid_view_ms_p95"] = ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    // SDL is started only when DISPLAY is set. Without it, or when SDL fails to start, the OpenGL
    // counters are simply absent.
    if (std::getenv("DISPLAY") && SDL_Init(SDL_INIT_VIDEO) == 0) {
        // SDL applies OpenGL attributes when a window is created, so they have to be set before
        // SDL_CreateWindow.
        shell::prepare_window_attributes(shell::RendererKind::OpenGl);
        SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 1920, 1080, shell::window_flags(shell::RendererKind::OpenGl));
        if (window) {
            ui::UiShared shared;
            ui::WindowContext context(shared);
            ImGui::SetCurrentContext(context.imgui());
            // Tells ImGui that the renderer handles vertex offsets, so that one draw list can hold
            // more than 64K vertices with 16-bit indices.
            ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
            auto renderer = shell::make_opengl_renderer(window, false);
            if (renderer) {
                // The same frame loop with an empty window first: what llvmpipe costs without the editor.
                std::vector<double> gl, empty;
                // Frames for each of the two parts: 200, or 20 in the quick mode. The first part
                // draws the empty window, the second the editor.
                const int half = plix::bench::sized(200, 20);
                for (int i = 0; i < 2 * half; ++i) {
                    const bool editor = i >= half;
                    beat += 0.05;
                    const auto t0 = std::chrono::steady_clock::now();
                    // A rebuilt font atlas has to reach the renderer before the new frame starts,
                    // or text would be drawn from the old texture.
                    if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                    (*renderer)->new_frame();
                    ui::begin_frame(context, ImVec2(1920, 1080), 1.0f / 60);
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1920, 1080));
                    ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
                    if (editor) {
                        bool changed = false;
                        piano_roll::euclidean_view::EuclidInputs in{data, 0, 0, 48000.0f, tx, beat, pads, popup};
                        piano_roll::euclidean_view::handle_shortcuts(in, changed);
                        piano_roll::euclidean_view::globals_row(data, changed);
                        (void)piano_roll::euclidean_view::euclidean_toolbar(data, piano_roll::euclidean_view::preset_menu_state(), changed);
                        piano_roll::euclidean_view::editor_body(in, changed);
                    }
                    ImGui::End();
                    ImDrawData* d = ui::end_frame();
                    context.input.begin_frame();
                    glViewport(0, 0, 1920, 1080);
                    glClear(GL_COLOR_BUFFER_BIT);
                    ImGui_ImplOpenGL3_RenderDrawData(d);
                    // OpenGL may return before anything is drawn. Waiting here puts the drawing
                    // itself into the measured time; no buffers are swapped, so the display's
                    // refresh does not hold the loop back.
                    glFinish();
                    const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                    // The first ten frames of each part are dropped as warm-up, leaving 190
                    // samples each, or 10 in the quick mode. Neither vector can therefore be empty
                    // when the percentiles are read.
                    if (i % half >= 10) (editor ? gl : empty).push_back(t);
                    while (rx.try_recv()) {
                    }
                }
                std::sort(gl.begin(), gl.end());
                std::sort(empty.begin(), empty.end());
                state.counters["euclid_gl_ms_p95"] = gl[std::min(gl.size() - 1, gl.size() * 95 / 100)];
                state.counters["empty_gl_ms_p95"] = empty[std::min(empty.size() - 1, empty.size() * 95 / 100)];
            }
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }
    // With an error code remove_all reports a failure instead of throwing, so a leftover folder
    // does not end the run.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
// A fixed count keeps the library from calling the function repeatedly to find one, which would
// write the 500 files and run the OpenGL pass each time.
BENCHMARK(BM_EuclidView)->Iterations(plix::bench::iterations(300))->Unit(benchmark::kMillisecond);

}  // namespace
