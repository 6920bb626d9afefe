// The sample editor's waveform with a ten-minute 48 kHz stereo sample: the time to build the
// main area's peak columns for 1,920 points at zooms 1, 256 and 65,536 (waveform_rebuild_ms_z1,
// _z256, _z65536), and the whole editor's frame with a valid cache, headless (build_ms_p95) and
// through the OpenGL renderer when a display is there (run it under
// tools/run-in-xvfb.sh --size 1920x1080 for llvmpipe). Through the renderer the editor's frames
// alternate with frames of the same window left empty, so that both see the same load:
// waveform_frame_ms_p95 is the editor's own cost (each editor frame less the empty frame beside
// it), window_frame_ms_p95 the whole window with the editor, empty_frame_ms_p95 what the window
// costs with nothing in it. Target: waveform_frame_ms_p95 under 2.
// The tabs: the Granular tab with its grain cloud animating during playback and the Mod Matrix
// tab with all twelve slots in use, each frame through OpenGL (sampler_tabs_ms_p95, the slower of
// the two; target under 2 ms each), headless without a display.

#include "commands/engine_command.hpp"
#include "device_chain/sample_editor_parts.hpp"
#include "device_chain/sample_editor_view.hpp"
#include "rt/channel.hpp"
#include "shell/renderer.hpp"
#include "ui/context.hpp"
#include "quick.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace plix;
using Clock = std::chrono::steady_clock;

// One size serves the ImGui display, the SDL window and the GL viewport; the peak cache rebuild
// below passes its 1920 points as a literal, which has to follow a change here.
constexpr int kW = 1920, kH = 1080;

// Takes its vector by value because it sorts it. The index is 95% of the count, rounded down: 300
// samples give index 285, while 20 give 19 and 10 give 9, the slowest sample in both cases. An
// empty vector gives 0.
double p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * 0.95))];
}

std::vector<float> ten_minutes() {
    // Two interleaved channels of 28.8 million frames, 57.6 million floats or about 230 MB. The
    // channels get different amplitudes and frequencies, so their peaks differ.
    std::vector<float> v(2ull * 48000 * 600);
    for (std::size_t f = 0; f < v.size() / 2; ++f) {
        v[2 * f] = 0.6f * std::sin(static_cast<float>(f) * 0.003f);
        v[2 * f + 1] = 0.4f * std::sin(static_cast<float>(f) * 0.0021f);
    }
    return v;
}

// Holds references and owns nothing, so the context, sampler, view state, sender and samples must
// outlive it. The context's ImGui context must already be current when build() runs; the
// benchmarks set it first.
struct Editor {
    ui::WindowContext& context;
    model::SamplerData& sampler;
    view_state::SampleEditorViewState& state;
    commands::CommandSender& tx;
    const std::vector<float>& samples;
    // Runs one complete UI frame with the editor filling the window. The returned draw data
    // belongs to ImGui and holds until the next frame begins, so it has to be rendered before
    // build() is called again.
    ImDrawData* build() {
        ui::begin_frame(context, ImVec2(kW, kH), 1.0f / 60);
        // Position and size apply to the next window begun, so both calls must come before Begin.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kW, kH));
        ImGui::Begin("sample editor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        device_chain::sample_editor::waveform_view({sampler, state, tx, &samples, 48000.0f, 120.0f, 0, std::size_t{0}, true, 480000});
        ImGui::End();
        ImDrawData* d = ui::end_frame();
        context.input.begin_frame();
        return d;
    }
};

// Measures in three stages: the peak cache rebuild by itself, whole frames without a renderer,
// then frames through OpenGL if a display and renderer can be had. The stages share the samples
// and fonts, but each has its own view state, so no cache carries over.
void BM_SampleEditorWaveform(benchmark::State& bench) {
    const std::vector<float> samples = ten_minutes();
    ui::UiShared shared;
    shared.fonts.rebuild_if_needed();
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    double rebuild[3] = {0, 0, 0};
    // The -1 values stay in place when the OpenGL stage doesn't run, and the report at the end
    // tells by them that there is nothing to print.
    double build_p95 = 0, gl_p95 = -1, window_p95 = -1, empty_p95 = -1;
    int vertices = 0;
    bool cache_valid = false;
    std::string renderer_name;
    for (auto _ : bench) {
        const float zooms[3] = {1.0f, 256.0f, 65536.0f};
        for (int z = 0; z < 3; ++z) {
            view_state::SampleEditorViewState state;
            state.zoom = zooms[z];
            // 2,880,000, one minute of frames at 48 kHz, which keeps the view away from the start
            // of the sample.
            state.scroll = 48000.0 * 60;
            std::vector<double> ms;
            for (int i = 0; i < 20; ++i) {
                // The call below passes source 1, so a stored 0 can't match. Without this reset,
                // rounds after the first could find the cache valid and time almost nothing.
                state.peak_cache_source = 0;  // a changed key
                const auto t0 = Clock::now();
                device_chain::sample_editor::refresh_peak_cache(state, samples, 1, 1920);
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            rebuild[z] = p95(ms);
        }
        model::SamplerData sampler = model::SamplerData::make_default();
        sampler.source_id = 1;
        sampler.source_path = "/samples/ten minutes.wav";
        sampler.playback_mode = model::PlaybackMode::Loop;
        // The loop spans frames 480,000 to 960,000, well inside the 28.8 million of the sample.
        sampler.loop_start = 48000 * 10;
        sampler.loop_end = 48000 * 20;
        {
            ui::WindowContext context(shared);
            ImGui::SetCurrentContext(context.imgui());
            // No backend is attached here to set this flag. It lets ImGui give draw commands a
            // vertex offset, so a mesh may pass 65,536 vertices with 16-bit indices; the OpenGL
            // stage sets it too, so both stages build under the same setting.
            ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
            unsigned char* px;
            int w, h;
            // With no renderer to fetch the font atlas, this call makes ImGui produce it before
            // the first frame. The pixels and sizes it returns are not used.
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
            view_state::SampleEditorViewState state;
            Editor e{context, sampler, state, tx, samples};
            // An untimed frame fills the peak cache, so the timed ones below measure drawing with
            // a valid cache.
            e.build();
            std::vector<double> ms;
            for (int i = 0; i < plix::bench::sized(300, 10); ++i) {
                const auto t0 = Clock::now();
                e.build();
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            build_p95 = p95(ms);
        }
        // SDL is started only if DISPLAY is set; SDL_Init returns 0 on success. Failing either
        // test skips the stage without failing the benchmark.
        if (std::getenv("DISPLAY") && SDL_Init(SDL_INIT_VIDEO) == 0) {
            // SDL reads its OpenGL attributes when a window is created, so they must be set before
            // it.
            shell::prepare_window_attributes(shell::RendererKind::OpenGl);
            SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kW, kH, shell::window_flags(shell::RendererKind::OpenGl));
            if (window) {
                // Context and renderer live inside this block, so they are destroyed, the renderer
                // first, before SDL_DestroyWindow takes away the window they depend on.
                ui::WindowContext context(shared);
                ImGui::SetCurrentContext(context.imgui());
                ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
                auto renderer = shell::make_opengl_renderer(window, false);
                if (renderer) {
                    // Needs a current OpenGL context, hence after the renderer is made. The text
                    // is copied into a string because it is printed after the window has gone.
                    renderer_name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
                    view_state::SampleEditorViewState state;
                    Editor e{context, sampler, state, tx, samples};
                    // The same window with nothing in it: what the renderer costs on its own.
                    auto empty = [&] {
                        // Follows Editor::build() step for step, leaving out waveform_view. The
                        // subtraction below counts as the editor's cost whatever differs between
                        // the two, so a change to one frame must be made in the other.
                        ui::begin_frame(context, ImVec2(kW, kH), 1.0f / 60);
                        ImGui::SetNextWindowPos(ImVec2(0, 0));
                        ImGui::SetNextWindowSize(ImVec2(kW, kH));
                        ImGui::Begin("sample editor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                        ImGui::End();
                        ImDrawData* d = ui::end_frame();
                        context.input.begin_frame();
                        return d;
                    };
                    auto timed = [&](auto&& build) {
                        // The clock covers the renderer's new frame, the UI build, the clear and
                        // the drawing. Buffers are not swapped, so no wait for the display's
                        // refresh gets into the figure.
                        const auto t0 = Clock::now();
                        (*renderer)->new_frame();
                        ImDrawData* d = build();
                        glViewport(0, 0, kW, kH);
                        glClear(GL_COLOR_BUFFER_BIT);
                        ImGui_ImplOpenGL3_RenderDrawData(d);
                        // OpenGL may return before the drawing is done; glFinish waits for it.
                        // Without it the clock would cover little more than queuing the commands.
                        glFinish();
                        return std::pair{std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
                                         d->TotalVtxCount};
                    };
                    // std::function lets two lambdas of different types share an array, which the
                    // loop needs to pick by index: 0 is the empty frame, 1 the editor.
                    const std::function<ImDrawData*()> frames[2] = {empty, [&] { return e.build(); }};
                    // Ten untimed pairs let the peak cache and the renderer's first-use work
                    // settle. The vertex count kept is that of the last editor frame.
                    for (int i = 0; i < 10; ++i) {
                        timed(frames[0]);
                        vertices = timed(frames[1]).second;
                    }
                    // Taken after the warm-up, so any later increase means a timed frame rebuilt
                    // the cache.
                    const std::uint64_t builds = state.peak_cache_builds;
                    std::vector<double> own, whole, bare;
                    for (int i = 0; i < plix::bench::sized(200, 10); ++i) {
                        // Which of the pair goes first alternates, so that neither is always
                        // the one that follows the other's work.
                        const int first = i % 2;
                        const double a = timed(frames[first]).first;
                        const double b = timed(frames[1 - first]).first;
                        // Sorts the two times back by what was drawn. For i = 0 the empty frame
                        // ran first, so the editor's time is b; for i = 1 the editor ran first and
                        // its time is a.
                        const double with = first == 1 ? a : b, without = first == 1 ? b : a;
                        whole.push_back(with);
                        bare.push_back(without);
                        // Subtracts pair by pair: 5.0 ms with the editor and 3.2 ms without gives
                        // 1.8 ms. The percentile is then taken over these differences, so it need
                        // not equal window_p95 less empty_p95.
                        own.push_back(with - without);
                    }
                    cache_valid = state.peak_cache_builds == builds;
                    gl_p95 = p95(own);
                    window_p95 = p95(whole);
                    empty_p95 = p95(bare);
                }
                SDL_DestroyWindow(window);
            }
            SDL_Quit();
        }
        // Nothing here carries out the editor's commands; draining them empties the unbounded
        // queue.
        while (rx.try_recv()) {}
    }
    bench.counters["waveform_rebuild_ms_z1"] = rebuild[0];
    bench.counters["waveform_rebuild_ms_z256"] = rebuild[1];
    bench.counters["waveform_rebuild_ms_z65536"] = rebuild[2];
    bench.counters["build_ms_p95"] = build_p95;
    std::printf("waveform_rebuild_ms zoom 1 %.3f\nwaveform_rebuild_ms zoom 256 %.3f\nwaveform_rebuild_ms zoom 65536 %.3f\n"
                "build_ms_p95 %.3f (headless frame)\n",
                rebuild[0], rebuild[1], rebuild[2], build_p95);
    if (gl_p95 >= 0) {
        bench.counters["waveform_frame_ms_p95"] = gl_p95;
        bench.counters["window_frame_ms_p95"] = window_p95;
        bench.counters["empty_frame_ms_p95"] = empty_p95;
        bench.counters["frame_vertices"] = vertices;
        std::printf("renderer %s\n"
                    "waveform_frame_ms_p95 %.3f (target < 2: the editor's own cost, its frame less the empty one)\n"
                    "window_frame_ms_p95 %.3f (the whole window with the editor, %d vertices)\n"
                    "empty_frame_ms_p95 %.3f (the same window empty: the fixed cost of a frame)\n",
                    renderer_name.c_str(), gl_p95, window_p95, vertices, empty_p95);
        // Frames that rebuilt the cache would mix rebuild time into the drawing time, so the
        // figures are printed but flagged.
        if (!cache_valid) std::printf("the peak cache was rebuilt while frames were timed: the figures are not valid\n");
    } else
        std::printf("waveform_frame_ms_p95 not measured: no display (run under tools/run-in-xvfb.sh --size 1920x1080)\n");
}

// One iteration is enough because the body repeats its own measurements; a second would overwrite
// the results of the first. The figures that count are the counters, not the library's time for
// the whole run.
BENCHMARK(BM_SampleEditorWaveform)->Iterations(1)->Unit(benchmark::kMillisecond);

// Times the same editor on two of its tabs with one sampler, set up so that both have much to
// draw. The OpenGL figures are the main ones when they can be had; otherwise the headless ones
// take their place.
void BM_SamplerTabs(benchmark::State& bench) {
    // Twenty seconds of stereo, 1,920,000 floats, with the same sine in both channels.
    std::vector<float> samples(2ull * 48000 * 20);
    for (std::size_t f = 0; f < samples.size() / 2; ++f)
        samples[2 * f] = samples[2 * f + 1] = 0.6f * std::sin(static_cast<float>(f) * 0.003f);
    ui::UiShared shared;
    shared.fonts.rebuild_if_needed();
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    model::SamplerData sampler = model::SamplerData::make_default();
    sampler.source_id = 1;
    sampler.source_path = "/samples/pad.wav";
    sampler.playback_mode = model::PlaybackMode::Granular;
    sampler.granular.density = 16;
    sampler.granular.grain_size_ms = 400;  // a full cloud
    sampler.granular.spray = 0.6f;
    sampler.granular.reverse_probability = 0.3f;
    sampler.lfo1.enabled = sampler.lfo2.enabled = true;
    // Fills the matrix to its slot count: sources alternate between enumerators 0 and 1, targets
    // cycle through 8, 9 and 10, and amounts rise by 0.05 from 0.25, reaching 0.8 in the twelfth.
    // The casts go by numeric value, so reordering those enums changes what is shown.
    for (std::size_t i = 0; i < device_chain::sample_editor::mod_slot_count; ++i)
        sampler.mod_matrix.push_back({static_cast<model::SamplerModSource>(i % 2),
                                      static_cast<model::SamplerModTarget>(8 + i % 3), 0.25f + 0.05f * static_cast<float>(i)});
    double granular_p95 = 0, matrix_p95 = 0, granular_headless_p95 = 0, matrix_headless_p95 = 0;
    bool through_gl = false;
    for (auto _ : bench) {
        // One frame of the editor on `tab`, drawn through `draw` (none: headless).
        auto measure = [&](ui::WindowContext& context, std::uint8_t tab, const auto& draw) {
            // A new view state per call, so the second tab starts without anything the first left
            // behind.
            view_state::SampleEditorViewState state;
            state.tab = tab;
            Editor e{context, sampler, state, tx, samples};
            std::vector<double> ms;
            // The first 31 frames are drawn but not recorded: 300 leave 269 samples, and the quick
            // mode's 40 leave 9. A quick count of 31 or less would leave none, and p95 would then
            // report 0.
            for (int i = 0; i < plix::bench::sized(300, 40); ++i) {
                const auto t0 = Clock::now();
                draw(e);
                if (i > 30) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            return p95(ms);
        };
        auto headless = [](Editor& e) { e.build(); };
        if (std::getenv("DISPLAY") && SDL_Init(SDL_INIT_VIDEO) == 0) {
            shell::prepare_window_attributes(shell::RendererKind::OpenGl);
            SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kW, kH, shell::window_flags(shell::RendererKind::OpenGl));
            if (window) {
                ui::WindowContext context(shared);
                ImGui::SetCurrentContext(context.imgui());
                ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
                auto renderer = shell::make_opengl_renderer(window, false);
                if (renderer) {
                    // The same sequence as the waveform benchmark's timed frame, but the clock is
                    // in measure(). No empty frame is subtracted, so these figures include the
                    // renderer's fixed cost.
                    auto gl = [&renderer](Editor& e) {
                        (*renderer)->new_frame();
                        ImDrawData* d = e.build();
                        glViewport(0, 0, kW, kH);
                        glClear(GL_COLOR_BUFFER_BIT);
                        ImGui_ImplOpenGL3_RenderDrawData(d);
                        glFinish();
                    };
                    // The view state's tab number selects the page: 5 for the granular one, 4 for
                    // the matrix.
                    granular_p95 = measure(context, 5, gl);
                    matrix_p95 = measure(context, 4, gl);
                    // Set once both tabs are measured; it decides whether the headless figures
                    // stand in below and which label the report prints.
                    through_gl = true;
                }
                SDL_DestroyWindow(window);
            }
            SDL_Quit();
        }
        {
            // Headless as well, so that a run under llvmpipe shows the tabs' own cost beside the
            // renderer's, which an empty window's fill already dominates there.
            ui::WindowContext context(shared);
            ImGui::SetCurrentContext(context.imgui());
            ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
            unsigned char* px;
            int w, h;
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
            granular_headless_p95 = measure(context, 5, headless);
            matrix_headless_p95 = measure(context, 4, headless);
            // Without OpenGL results the main counters take the headless figures, so they exist on
            // a machine with no display too.
            if (!through_gl) granular_p95 = granular_headless_p95, matrix_p95 = matrix_headless_p95;
        }
        while (rx.try_recv()) {}
    }
    // The slower tab stands for both: 1.2 and 1.7 ms report 1.7, so this one counter under 2 means
    // both are.
    bench.counters["sampler_tabs_ms_p95"] = std::max(granular_p95, matrix_p95);
    bench.counters["granular_tab_ms_p95"] = granular_p95;
    bench.counters["mod_matrix_tab_ms_p95"] = matrix_p95;
    std::printf("sampler_tabs_ms_p95 %.3f (%s; target < 2 each)\ngranular_tab_ms_p95 %.3f (cloud animating)\n"
                "mod_matrix_tab_ms_p95 %.3f (twelve slots)\n",
                std::max(granular_p95, matrix_p95), through_gl ? "through OpenGL" : "headless, no display", granular_p95,
                matrix_p95);
    // Reported with or without a display; without one they equal the main counters.
    bench.counters["granular_tab_headless_ms_p95"] = granular_headless_p95;
    bench.counters["mod_matrix_tab_headless_ms_p95"] = matrix_headless_p95;
    std::printf("granular_tab_headless_ms_p95 %.3f\nmod_matrix_tab_headless_ms_p95 %.3f\n", granular_headless_p95,
                matrix_headless_p95);
}

BENCHMARK(BM_SamplerTabs)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
