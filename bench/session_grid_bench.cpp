// Frame time of the clip launcher: 32 tracks of 8 slots, every slot holding a sample whose
// waveform the grid draws, one playing and one queued per track. The headless toolkit draws the
// grid's row each iteration; the counter grid_ms is the mean time of one frame (target: under
// 4 ms). The time of the same grid through the OpenGL renderer under Xvfb is not measured here.

#include "../host/tests/ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "app/session_context.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "session/session_grid.hpp"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>

namespace {

std::unique_ptr<plix::app::PlixApp> make_app() {
    // A private configuration folder, so that the benchmark reads and writes no user settings.
    static const std::filesystem::path config =
        std::filesystem::temp_directory_path() / ("plix-grid-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    plix::app::StartupServices s;
    s.start_engine = [](plix::commands::CommandReceiver, plix::rt::GarbageSender,
                        const plix::audio_engine::EngineStartOptions&)
        -> plix::Result<std::unique_ptr<plix::audio_engine::AudioEngine>> { return plix::fail("no engine"); };
    auto [tx, rx] = plix::rt::unbounded<plix::commands::EngineCommand>();
    auto app = std::make_unique<plix::app::PlixApp>(tx, std::move(rx), std::move(s));
    app->prefs.app.autosave_enabled = false;
    // One second of stereo audio shared by every slot.
    auto samples = std::make_shared<std::vector<float>>(96000);
    for (std::size_t i = 0; i < samples->size(); ++i) (*samples)[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.01));
    for (int t = 0; t < 32; ++t) {
        auto ctx = plix::app::session_context(*app);
        plix::session::central_panel::create_track_from_button(ctx, true);
        auto& track = app->document.state.tracks.back();
        track.data.sampler->source_id = 1;
        for (auto& slot : track.slots) {
            slot.clip.sampler.source_id = 1;
            slot.clip.sampler.sample_end = 48000;
            slot.audio_cache = samples;
        }
        track.data.active_clip_index = 0;
        track.data.queued_clip_index = 1;
    }
    app->transport.playing = true;
    return app;
}

void BM_SessionGridFrame(benchmark::State& state) {
    auto app = make_app();
    plix::ui::test::HeadlessUi ui(ImVec2(1920, 1080));
    ui.keep_triangles = false;
    // As the window's renderers do: large draw lists are split rather than refused.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    plix::session::GridReports reports;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1920, 1080));
        ImGui::Begin("grid_bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_HorizontalScrollbar);
        reports = {};
        auto ctx = plix::app::session_context(*app);
        plix::session::central_panel::track_row(ctx, reports);
        ImGui::End();
    };
    for (int i = 0; i < 3; ++i) ui.frame(body);
    double total_ms = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ui.frame(body);
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    state.counters["grid_ms"] = frames > 0 ? total_ms / static_cast<double>(frames) : 0.0;
    app->document.state.project_dirty = false;
}
BENCHMARK(BM_SessionGridFrame)->Unit(benchmark::kMillisecond);

}  // namespace

// The same grid through the OpenGL renderer on a virtual display (llvmpipe) at 1920 x 1080: the
// benchmark runs itself again under tools/run-in-xvfb.sh and reports the child's mean frame time,
// from the start of the frame to the end of the renderer's draw calls and a glFinish, as gl_ms
// (target: under 16 ms).
#include "shell/renderer.hpp"
#include "ui/style.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

double gl_frames_ms(int frames) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return -1;
    plix::shell::prepare_window_attributes(plix::shell::RendererKind::OpenGl);
    const int W = 1920, H = 1080;
    SDL_Window* window = SDL_CreateWindow("grid", 0, 0, W, H, plix::shell::window_flags(plix::shell::RendererKind::OpenGl));
    if (!window) return -1;
    double mean = -1;
    {
        plix::ui::UiShared shared;
        plix::ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = plix::shell::make_opengl_renderer(window, false);
        if (renderer) {
            auto app = make_app();
            plix::session::GridReports reports;
            double total = 0;
            for (int f = 0; f < frames + 3; ++f) {
                const auto start = std::chrono::steady_clock::now();
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                plix::ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(W, H));
                ImGui::Begin("grid_bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_HorizontalScrollbar);
                reports = {};
                auto ctx = plix::app::session_context(*app);
                plix::session::central_panel::track_row(ctx, reports);
                ImGui::End();
                ImDrawData* draw = plix::ui::end_frame();
                glViewport(0, 0, W, H);
                glClearColor(0, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(draw);
                glFinish();
                context.input.begin_frame();
                if (f >= 3) total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            }
            mean = total / frames;
            app->document.state.project_dirty = false;
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return mean;
}

void BM_SessionGridGlFrame(benchmark::State& state) {
    if (const char* out = std::getenv("PLIX_GRID_GL_CHILD")) {
        std::ofstream(out) << gl_frames_ms(120);
        for (auto _ : state) {}
        return;
    }
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        state.SkipWithError("Xvfb missing (tools/install-deps.sh)");
        for (auto _ : state) {}
        return;
    }
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    std::filesystem::path tools;
    for (auto p = self.parent_path(); !p.empty() && p != p.parent_path(); p = p.parent_path())
        if (std::filesystem::exists(p / "tools" / "run-in-xvfb.sh")) {
            tools = p / "tools";
            break;
        }
    if (tools.empty()) {
        state.SkipWithError("tools/run-in-xvfb.sh not found");
        for (auto _ : state) {}
        return;
    }
    const auto result = std::filesystem::temp_directory_path() / ("plix-grid-gl-" + std::to_string(::getpid()));
    const std::string cmd = "env -u WAYLAND_DISPLAY LIBGL_ALWAYS_SOFTWARE=1 PLIX_GRID_GL_CHILD='" + result.string() + "' '" +
                            (tools / "run-in-xvfb.sh").string() + "' --size 1920x1080 -- '" + self.string() +
                            "' --benchmark_filter=BM_SessionGridGlFrame >/dev/null 2>&1";
    double ms = -1;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) == 0) {
            std::ifstream in(result);
            in >> ms;
        }
    }
    std::filesystem::remove(result);
    if (ms < 0) state.SkipWithError("the display or the renderer did not start");
    state.counters["gl_ms"] = ms;
}
BENCHMARK(BM_SessionGridGlFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
