// The scratch deck's editor panel drawn headless with the platter turning: an engine thread
// answers the panel's request for the playhead cell, which then moves every frame, the jog is
// held off centre and the curve editor shows an active slot of 500 points. Prints the 95th percentile of the frame times as deck_panel_ms_p95; the target
// is below 3 ms. With a display (run under tools/run-in-xvfb.sh --size 1920x1080 for llvmpipe)
// the same frames are also drawn by the OpenGL renderer: deck_panel_gl_ms_p95, the whole frame
// with its drawing, beside empty_gl_ms_p95, the same frame loop with nothing in the window. deck_load_s is the time to load a five-minute 44.1 kHz FLAC (made with sox
// in a temporary folder) into the deck of a 48 kHz engine: decoding, conversion and hand-over.

#include "../host/tests/ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "document/scratch_curve_slots.hpp"
#include "shell/renderer.hpp"
#include "synth_panels/scratch_working_copies.hpp"
#include "synth_panels/scratch_deck_panel.hpp"
#include "synth_panels/scratch_deck_sample.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "quick.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace plix;
namespace fs = std::filesystem;

constexpr std::uint64_t track = 0;
const Uuid track_id = Uuid::new_v4();  // the deck's track, by which its curves are kept

// The engine's side: answers the playhead request with one cell and drops everything else.
struct Engine {
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    std::shared_ptr<std::atomic<float>> cell = std::make_shared<std::atomic<float>>(0.0f);
    std::atomic<bool> stop{false};
    std::thread thread;
    Engine() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t), rx = std::move(r);
        thread = std::thread([this] {
            while (!stop.load()) {
                if (auto c = rx.try_recv()) {
                    if (auto* q = c->get_if<commands::cmd::GetImageSynthState>())
                        (void)q->reply.send(std::pair<nodes::SharedUiState, nodes::SharedUiState>{cell, nullptr});
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
        });
    }
    ~Engine() {
        stop = true;
        thread.join();
    }
};

struct Deck {
    std::map<std::uint32_t, float> params{{1, 0.2f}, {2, 0.5f}, {9, 3.0f}};
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    bool detached = false;
    float zoom = 1.0f;
    bool curve_ready = false;
    void draw(Engine& engine, int frame) {
        if (!curve_ready) {
            auto curve = model::ScratchCurveSpec::make_default();
            curve.position.clear();
            for (int i = 0; i < 500; ++i) {
                const float u = static_cast<float>(i) / 499.0f;
                curve.position.push_back({u, 0.8f * std::sin(u * 40.0f)});
            }
            document::store_working_copy(synth_panels::curve_editor::working_copies(), track_id, 3, std::move(curve));
            curve_ready = true;
        }
        engine.cell->store(static_cast<float>(frame % 240) / 240.0f);
        ui::memory().insert_temp(ui::memory_id(fmt::format("scratch_deck_jog#{}", track_id.to_string())), 0.4f);
        synth_panels::scratch_deck::DeckContext ctx{params, descriptors, engine.tx, track};
        ctx.track_id = track_id;
        synth_panels::scratch_deck::deck_panel(ctx, detached, zoom);
    }
};

double p95(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

void BM_DeckPanel(benchmark::State& state) {
    ui::test::HeadlessUi ui(ImVec2(1920, 1080));
    ui.keep_triangles = false;
    Engine engine;
    Deck deck;
    std::vector<double> ms;
    int frame = 0;
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1920, 1080));
        ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
        deck.draw(engine, frame);
        ImGui::End();
    };
    // The first frames fetch the cell from the engine thread; they are not what is measured.
    for (int i = 0; i < 20; ++i) ui.frame(body);
    for (auto _ : state) {
        ++frame;
        const auto t0 = std::chrono::steady_clock::now();
        ui.frame(body);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["deck_panel_ms_p95"] = p95(ms);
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
            Deck gl_deck;
            // The same loop with an empty window first: what llvmpipe costs without the panel.
            std::vector<double> gl, empty;
            const int half = plix::bench::sized(300, 30);
            for (int i = 0; i < 2 * half; ++i) {
                const bool with_panel = i >= half;
                const auto t0 = std::chrono::steady_clock::now();
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                ui::begin_frame(context, ImVec2(1920, 1080), 1.0f / 60);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(1920, 1080));
                ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
                if (with_panel) gl_deck.draw(engine, i);
                ImGui::End();
                ImDrawData* d = ui::end_frame();
                context.input.begin_frame();
                glViewport(0, 0, 1920, 1080);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(d);
                glFinish();
                const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                if (i % half >= 20) (with_panel ? gl : empty).push_back(t);
                SDL_GL_SwapWindow(window);
            }
            state.counters["deck_panel_gl_ms_p95"] = p95(gl);
            state.counters["empty_gl_ms_p95"] = p95(empty);
        }
    }
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_DeckPanel)->Iterations(plix::bench::iterations(600))->Unit(benchmark::kMillisecond);

void BM_DeckLoad(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("scratch_deck_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path flac = dir / "five_minutes.flac";
    const std::string make = fmt::format(
        "sox -n -r 44100 -c 2 -b 16 '{}' synth 300 sine 200-2000 sine 330 >/dev/null 2>&1", flac.string());
    if (std::system(make.c_str()) != 0 || !fs::exists(flac)) {
        fs::remove_all(dir);
        state.SkipWithError("sox could not make the FLAC file");
        return;
    }
    ui::test::HeadlessUi ui(ImVec2(800, 600));
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    std::vector<double> seconds;
    for (auto _ : state) {
        ui.frame([&] {
            synth_panels::scratch_deck::publish_engine_sample_rate(48000.0f);
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(synth_panels::scratch_deck::load_sample(tx, track, track_id, flac.string()));
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        });
        while (rx.try_recv()) {
        }
    }
    std::sort(seconds.begin(), seconds.end());
    state.counters["deck_load_s"] = seconds.empty() ? 0.0 : seconds[seconds.size() / 2];
    fs::remove_all(dir);
}
BENCHMARK(BM_DeckLoad)->Iterations(plix::bench::iterations(3))->Unit(benchmark::kMillisecond);

}  // namespace
