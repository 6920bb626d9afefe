// The device chain row of the bottom panel drawn headless: a track with an instrument and eight
// effect cards, each with its modulator drawer open and two modulators in it. The counter
// `chain_ms` is the median time of one frame of the row; the target is under 3 ms in the release
// build.
//
// The whole main window drawn on a real display by the OpenGL renderer: the same track opened as
// a project in the application with its own engine on the device layer without hardware, the
// bottom panel open on the device chain, in a 1920 x 1080 window. `gl_ms` is the median time of
// one frame from the toolkit's new frame to the swap, `ui_ms` the application's part of it (the
// frame logic, the panels and the toolkit's draw lists), `render_ms` the renderer's (draw calls,
// rasterising, swap); the target for `gl_ms` is under 16 ms on llvmpipe. Measured apart after
// them: `draw_ms`, the draw calls until the picture is finished, and `swap_ms`, the swap alone;
// `vertices` and `draw_cmds` count the frame's draw data. It needs a display:
//   tools/run-in-xvfb.sh --size 1920x1080 -- build/release/bench/bench_device_chain_bench

#include "../host/tests/support/memory_secret_store.hpp"
#include "../host/tests/ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "app/device_chain_context.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "device_chain/device_chain_row.hpp"
#include "device_chain/modulator_drawer.hpp"
#include "synth_panels/track_editor.hpp"
#include "devices/add_fx_menu.hpp"
#include "shell/renderer.hpp"
#include "shell/window_shell.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/style.hpp"
#include "frame_io/textures.hpp"
#include "quick.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using namespace plix;

// The track both benchmarks draw: the polysynth and eight built-in effects, each effect with two
// modulators in its drawer.
project::TrackState chain_track() {
    auto track = project::new_track_state();
    track.data.plugin_path = "builtin://polysynth";
    const char* kinds[] = {"EQ", "Compressor", "Delay", "Filter", "Reverb", "Chorus", "Noise Gate", "Saturator"};
    for (const char* k : kinds)
        for (const auto& row : devices::fx::builtin_fx_rows())
            if (std::string_view(row.label) == k) track.data.fx_slots.push_back(devices::fx::builtin_slot(row));
    for (std::uint64_t s = 0; s < 8; ++s)
        for (int m = 0; m < 2; ++m) {
            model::LiveModulator mod;
            mod.id = Uuid::new_v4();
            mod.owner = model::OwnerFx{s};
            mod.name = "LFO";
            track.modulators.push_back(mod);
        }
    return track;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_DeviceChainRow(benchmark::State& state) {
    const auto config = std::filesystem::temp_directory_path() / "plix-device-chain-bench";
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    test::MemorySecretStore store;
    app::StartupServices services;
    services.secret_store = &store;
    commands::CommandReceiver sent;
    services.start_engine = [&sent](commands::CommandReceiver rx, rt::GarbageSender, const audio_engine::EngineStartOptions&)
        -> Result<std::unique_ptr<audio_engine::AudioEngine>> {
        sent = std::move(rx);
        return fail("no sound device here");
    };
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    ui::test::HeadlessUi ui(ImVec2(1920, 1080));
    ui.keep_triangles = false;
    auto app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(services));
    app->prefs.app.autosave_enabled = false;

    auto track = chain_track();
    app->document.state.tracks.push_back(std::move(track));
    app->view.panels.bottom_panel_open = true;
    // The param list asked once stays awaited: no request in the measured frames.
    ui.frame([&] {
        device_chain::ModDrawerHost host{{0, 0}, "fx", app->document.state.tracks[0].modulators, {}, app->engine_link.command_tx, {}, nullptr};
        host.track_id = app->document.state.tracks[0].id;  // the row keeps its drawers by the track's identity
        for (std::uint64_t s = 0; s < 8; ++s) host.set_open(s, true);
    });
    const auto body = [&](double* took) {
        ImGui::SetNextWindowPos(ImVec2(0, 700));
        ImGui::SetNextWindowSize(ImVec2(1920, 340));
        ImGui::Begin("bottom", nullptr, ImGuiWindowFlags_NoDecoration);
        const auto start = std::chrono::steady_clock::now();
        device_chain::device_chain_row(app::device_chain_context(*app), synth_panels::track_instrument_editor);
        if (took) *took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ImGui::End();
    };
    for (int i = 0; i < 3; ++i) ui.frame([&] { body(nullptr); });

    std::vector<double> times;
    for (auto _ : state) {
        double took = 0.0;
        ui.frame([&] { body(&took); });
        times.push_back(took);
        state.PauseTiming();
        while (sent.try_recv()) {
        }
        state.ResumeTiming();
    }
    state.counters["chain_ms"] = median(times);
    app->document.state.project_dirty = false;
    sent = {};
    app.reset();
    std::filesystem::remove_all(config);
}
BENCHMARK(BM_DeviceChainRow)->Iterations(plix::bench::iterations(200))->Unit(benchmark::kMillisecond);

void BM_MainWindowFrameGl(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("needs a display: run under tools/run-in-xvfb.sh --size 1920x1080");
        return;
    }
    const auto config = std::filesystem::temp_directory_path() / "plix-device-chain-gl-bench";
    std::filesystem::remove_all(config);
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("PLIX_AUDIO_BACKEND", "null", 1);

    const int W = 1920, H = 1080;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    SDL_Window* window = SDL_CreateWindow("Plix Host", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    if (!window) {
        state.SkipWithError(SDL_GetError());
        SDL_Quit();
        return;
    }
    std::vector<double> total, ui_part, render_part, draw_part, swap_part;
    double vertices = 0, draw_cmds = 0;
    {
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto made = shell::make_opengl_renderer(window, false);
        if (!made) {
            state.SkipWithError(made.error().c_str());
        } else {
            auto renderer = std::move(made).value();
            frame_io::set_textures(context.imgui(), renderer.get());
            {
                test::MemorySecretStore store;
                app::StartupServices services;
                services.secret_store = &store;
                auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
                auto app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(services));
                app->prefs.app.autosave_enabled = false;
                // Saved and opened again, so that the engine holds the same track as the window.
                app->document.state.tracks.push_back(chain_track());
                const std::string file = (config / "chain.plix").string();
                const bool opened = app::save_project(*app, file).ok() && app::open_project(*app, file).ok();
                app->document.state.selected_track = 0;
                app->view.panels.bottom_panel_open = true;
                app->view.panels.bottom_view = view_state::BottomView::DeviceChain;
                const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
                bool drawers_opened = false;
                // The application's part of a frame, as the window shell runs it.
                const auto build = [&]() -> ImDrawData* {
                    SDL_Event e;
                    while (SDL_PollEvent(&e)) {
                    }
                    if (shared.fonts.rebuild_if_needed()) renderer->reload_fonts();
                    renderer->new_frame();
                    ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                    if (!drawers_opened && !app->document.state.tracks.empty()) {
                        // As the headless row: every effect's drawer open.
                        device_chain::ModDrawerHost host{{0, 0}, "fx", app->document.state.tracks[0].modulators, {}, app->engine_link.command_tx, {}, nullptr};
                        host.track_id = app->document.state.tracks[0].id;
                        for (std::uint64_t s = 0; s < 8; ++s) host.set_open(s, true);
                        drawers_opened = true;
                    }
                    shell::ShellFrame f(window, context);
                    app->update(f);
                    return ui::end_frame();
                };
                const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
                if (!opened) {
                    state.SkipWithError("the benchmark's project could not be saved and opened");
                } else {
                    // The instrument is built and the parameter lists arrive during the first frames.
                    for (int i = 0; i < 120; ++i) {
                        renderer->render(build(), clear);
                        context.input.begin_frame();
                    }
                    for (auto _ : state) {
                        const auto t0 = std::chrono::steady_clock::now();
                        ImDrawData* data = build();
                        const auto t1 = std::chrono::steady_clock::now();
                        renderer->render(data, clear);
                        const auto t2 = std::chrono::steady_clock::now();
                        context.input.begin_frame();
                        total.push_back(ms(t0, t2));
                        ui_part.push_back(ms(t0, t1));
                        render_part.push_back(ms(t1, t2));
                        vertices = data->TotalVtxCount;
                        draw_cmds = 0;
                        for (int l = 0; l < data->CmdListsCount; ++l) draw_cmds += data->CmdLists[l]->CmdBuffer.Size;
                    }
                    // Where the renderer's part goes: the draw calls up to the finished picture,
                    // and the swap that hands it to the display, each timed alone.
                    for (int i = 0; i < 100; ++i) {
                        ImDrawData* data = build();
                        const auto t0 = std::chrono::steady_clock::now();
                        glViewport(0, 0, W, H);
                        glClearColor(clear.x, clear.y, clear.z, clear.w);
                        glClear(GL_COLOR_BUFFER_BIT);
                        ImGui_ImplOpenGL3_RenderDrawData(data);
                        glFinish();
                        const auto t1 = std::chrono::steady_clock::now();
                        SDL_GL_SwapWindow(window);
                        const auto t2 = std::chrono::steady_clock::now();
                        context.input.begin_frame();
                        draw_part.push_back(ms(t0, t1));
                        swap_part.push_back(ms(t1, t2));
                    }
                }
                app->document.state.project_dirty = false;
                app.reset();
            }
            frame_io::set_textures(context.imgui(), nullptr);
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    std::filesystem::remove_all(config);
    state.counters["gl_ms"] = median(total);
    state.counters["ui_ms"] = median(ui_part);
    state.counters["render_ms"] = median(render_part);
    state.counters["draw_ms"] = median(draw_part);
    state.counters["swap_ms"] = median(swap_part);
    state.counters["vertices"] = vertices;
    state.counters["draw_cmds"] = draw_cmds;
}
BENCHMARK(BM_MainWindowFrameGl)->Iterations(plix::bench::iterations(300))->Unit(benchmark::kMillisecond);

}  // namespace
