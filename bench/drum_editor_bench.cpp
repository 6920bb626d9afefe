// The drum synthesizer editor's sequencer page, drawn headless: eight channels of 64 steps with
// hits and accents, the lane row shown, a macro knob on every channel and the playhead moving
// every frame. Prints the 95th percentile of the frame times as drum_seq_page_ms_p95; the target
// is below 3 ms. With a display (run under tools/run-in-xvfb.sh --size 1920x1080 for llvmpipe)
// the same frames are also drawn by the OpenGL renderer: drum_seq_gl_ms_p95, the whole frame with
// its drawing, beside empty_gl_ms_p95, the same frame loop with nothing in the window.

#include "../host/tests/ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "shell/renderer.hpp"
#include "synth_panels/drum_host.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "ui/context.hpp"
#include "ui/transport_snapshot.hpp"
#include "quick.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

using namespace plix;

struct Editor {
    std::map<std::uint32_t, float> overrides;
    std::vector<devices::InstrumentParamDescriptor> descriptors{{0, 20, 2000, 100}};
    std::vector<project::ClipState> clips{project::ClipState{model::Clip::make_default(), nullptr}};
    std::vector<model::MacroAssignment> macros;
    std::optional<zirkan::Pattern> pending = zirkan::Pattern::make_default();
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    bool detached = false;
    float zoom = 1.0f;
    Uuid track_id = Uuid::new_v4();  // the drum track, by which the editor keeps its state
    ui::TransportSnapshot transport{};  // what the frame hands the sequencer page

    Editor() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t), rx = std::move(r);
        for (std::uint64_t c = 0; c < 8; ++c) {
            auto& ch = pending->channels[c];
            ch.length = 64;
            for (auto& l : ch.lane_lengths) l = 64;
            for (std::size_t s = 0; s < 64; ++s) ch.steps[s].trigger = (s + c) % 3 == 0, ch.steps[s].accent = s % 8 == 0;
            macros.push_back({c, 101, "Cutoff", 20, 20000, true});
        }
    }
    void draw(double beat) {
        transport = {beat, 120.0f, true};
        if (auto* st = synth_panels::zirka_editor_state(track_id)) st->show_lane = true;
        draw_page(2);
    }
    void draw_page(std::uint64_t page) {
        if (auto* st = synth_panels::zirka_editor_state(track_id)) st->page = page;
        const std::string uri = "builtin://zirka";
        synth_panels::InstrumentPanelArgs args{overrides, descriptors, tx, 0, uri, detached, zoom, {}};
        args.track_id = track_id;
        args.transport = transport;
        synth_panels::ZirkaHostInputs in{&clips, 0, &macros, &pending};
        args.drum_host = &in;
        synth_panels::instrument_panel(args);
        while (rx.try_recv()) {
        }
    }
};

void BM_DrumSeqPage(benchmark::State& state) {
    ui::test::HeadlessUi ui(ImVec2(1920, 1080));
    ui.keep_triangles = false;
    Editor editor;
    double beat = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        beat += 0.05;
        ui.move_pointer(ImVec2(400.0f + static_cast<float>(ms.size() % 800), 200));
        auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1920, 1080));
            ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
            editor.draw(beat);
            ImGui::End();
        };
        const auto t0 = std::chrono::steady_clock::now();
        ui.frame(body);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["drum_seq_page_ms_p95"] = ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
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
            Editor gl_editor;
            // The same loop with an empty window first: what llvmpipe costs without the editor.
            std::vector<double> gl, empty;
            const int half = plix::bench::sized(200, 20);
            for (int i = 0; i < 2 * half; ++i) {
                const bool with_editor = i >= half;
                beat += 0.05;
                const auto t0 = std::chrono::steady_clock::now();
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                ui::begin_frame(context, ImVec2(1920, 1080), 1.0f / 60);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(1920, 1080));
                ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
                if (with_editor) gl_editor.draw(beat);
                ImGui::End();
                ImDrawData* d = ui::end_frame();
                context.input.begin_frame();
                glViewport(0, 0, 1920, 1080);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(d);
                glFinish();
                const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                if (i % half >= 10) (with_editor ? gl : empty).push_back(t);
                SDL_GL_SwapWindow(window);
            }
            const auto p95 = [](std::vector<double>& v) {
                std::sort(v.begin(), v.end());
                return v[std::min(v.size() - 1, v.size() * 95 / 100)];
            };
            state.counters["drum_seq_gl_ms_p95"] = p95(gl);
            state.counters["empty_gl_ms_p95"] = p95(empty);
        }
    }
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_DrumSeqPage)->Iterations(plix::bench::iterations(600))->Unit(benchmark::kMillisecond);

// The FX page with each of its nine effects in turn, every display animating: the pictured values
// move a little on every frame, as automation or a turned knob moves them. Prints
// drum_fx_page_ms_p95; the target is below 3 ms.
void BM_DrumFxPage(benchmark::State& state) {
    ui::test::HeadlessUi ui(ImVec2(1920, 1080));
    ui.keep_triangles = false;
    Editor editor;
    std::vector<double> ms;
    std::uint64_t frame = 0;
    for (auto _ : state) {
        ++frame;
        const float phase = static_cast<float>(frame % 120) / 120.0f;
        // Drive, crush, shift, carrier, delay time, reverb size, phaser depth, chorus depth,
        // EQ mid and width: each display's main values.
        const std::pair<std::uint32_t, float> moving[] = {{150, 100 * phase},   {151, 60 * phase},    {161, 1000 * phase - 500},
                                                          {163, 20 + 2000 * phase}, {153, 50 + 900 * phase}, {156, 100 * phase},
                                                          {172, phase},          {176, phase},         {168, 24 * phase - 12},
                                                          {165, phase},          {152, 0.8f},          {154, 0.7f},
                                                          {155, 0.9f},           {162, 0.8f},          {164, 0.8f}};
        for (const auto& [id, v] : moving) editor.overrides[id] = v;
        const std::uint64_t tab = (frame / 20) % 9;
        auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1920, 1080));
            ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
            if (auto* st = synth_panels::zirka_editor_state(editor.track_id)) st->fx_tab = tab;
            editor.draw_page(1);
            ImGui::End();
        };
        const auto t0 = std::chrono::steady_clock::now();
        ui.frame(body);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    // A figure for a page that drew no effect would mean nothing.
    if (!ui.window().widgets.find("fx_display")) state.SkipWithError("the FX page drew no effect display");
    std::sort(ms.begin(), ms.end());
    state.counters["drum_fx_page_ms_p95"] = ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}
BENCHMARK(BM_DrumFxPage)->Iterations(plix::bench::iterations(900))->Unit(benchmark::kMillisecond);

}  // namespace

// ---- The Main page ---------------------------------------------------------------------------
// The Main page, each of its six section tabs in turn, with the values its displays picture moving
// every frame: the filter and noise-filter curves, the oscillator previews cycling through classic
// waves and models, the envelope, click and compressor pictures. Prints drum_main_page_ms_p95 (the
// headless frame; the target is below 3 ms) and, with a display, drum_main_gl_ms_p95 (the whole
// window's frame under the OpenGL renderer) beside empty_main_gl_ms_p95 (the same loop with an
// empty window), in the same run.
namespace {

// Frames each section tab is shown for; the quick mode shows every tab too, two frames each.
const std::uint64_t kMainSectionFrames = plix::bench::sized<std::uint64_t>(100, 2);

void draw_main_page(Editor& e, std::uint64_t frame) {
    const double t = static_cast<double>(frame);
    const auto wave = [&](double period) { return static_cast<float>(0.5 + 0.5 * std::sin(t / period)); };
    auto& v = e.overrides;
    v[101] = 20.0f * std::pow(1000.0f, wave(23));  // filter cutoff 20 Hz .. 20 kHz
    v[102] = wave(31);
    v[103] = wave(41);
    v[106] = static_cast<float>((frame / 50) % 4);
    v[3] = static_cast<float>((frame / 7) % 5);
    v[33] = static_cast<float>((frame / 11) % 31);
    v[34] = wave(13);
    v[5] = 0.1f + 0.8f * wave(17);
    v[36] = static_cast<float>((frame / 13) % 31);
    v[52] = 2000.0f * wave(19);
    v[53] = 1.0f + 1999.0f * wave(29);
    v[54] = 20.0f * std::pow(1000.0f, wave(37));
    v[55] = 0.1f + 9.9f * wave(43);
    v[70] = 20.0f * std::pow(1000.0f, wave(47));
    v[304] = wave(11);
    v[307] = 0.1f + 19.9f * wave(21);
    v[110] = -100.0f + 200.0f * wave(27);
    v[111] = -100.0f + 200.0f * wave(33);
    v[112] = 100.0f * wave(39);
    v[113] = 1.0f + 19.0f * wave(45);
    v[301] = wave(15);
    v[205] = -100.0f + 200.0f * wave(25);
    if (auto* st = synth_panels::zirka_editor_state(e.track_id)) st->page = 0, st->section = (frame / kMainSectionFrames) % 6;
    const std::string uri = "builtin://zirka";
    synth_panels::InstrumentPanelArgs args{e.overrides, e.descriptors, e.tx, 0, uri, e.detached, e.zoom, {}};
    args.track_id = e.track_id;
    synth_panels::ZirkaHostInputs in{&e.clips, 0, &e.macros, &e.pending};
    args.drum_host = &in;
    synth_panels::instrument_panel(args);
    while (e.rx.try_recv()) {
    }
}

void BM_DrumMainPage(benchmark::State& state) {
    ui::test::HeadlessUi ui(ImVec2(1920, 1080));
    ui.keep_triangles = false;
    Editor editor;
    std::uint64_t frame = 0;
    std::vector<double> ms;
    bool drew_display = false;
    for (auto _ : state) {
        ui.move_pointer(ImVec2(400.0f + static_cast<float>(frame % 800), 300));
        auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1920, 1080));
            ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
            draw_main_page(editor, frame);
            ImGui::End();
        };
        const auto t0 = std::chrono::steady_clock::now();
        ui.frame(body);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        drew_display = drew_display || ui.window().widgets.find("filter_plot") != nullptr;
        ++frame;
    }
    // A figure for a page that drew none of its sections would mean nothing.
    if (!drew_display) state.SkipWithError("the Main page drew no filter display");
    const auto p95 = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
    };
    state.counters["drum_main_page_ms_p95"] = p95(ms);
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
            Editor gl_editor;
            // An empty window first, then the page through every tab: 600 frames each (24 in the
            // quick mode), the first ten of each half left out while the renderer warms.
            std::vector<double> gl, empty;
            const std::uint64_t half = plix::bench::sized<std::uint64_t>(600, 24);
            for (std::uint64_t i = 0; i < 2 * half; ++i) {
                const bool with_page = i >= half;
                const auto t0 = std::chrono::steady_clock::now();
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                ui::begin_frame(context, ImVec2(1920, 1080), 1.0f / 60);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(1920, 1080));
                ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
                if (with_page) draw_main_page(gl_editor, i - half);
                ImGui::End();
                ImDrawData* d = ui::end_frame();
                context.input.begin_frame();
                glViewport(0, 0, 1920, 1080);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(d);
                glFinish();
                const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                if (i % half >= 10) (with_page ? gl : empty).push_back(t);
                SDL_GL_SwapWindow(window);
            }
            state.counters["drum_main_gl_ms_p95"] = p95(gl);
            state.counters["empty_main_gl_ms_p95"] = p95(empty);
        }
    }
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_DrumMainPage)->Iterations(plix::bench::sized<benchmark::IterationCount>(600, 12))->Unit(benchmark::kMillisecond);

}  // namespace
