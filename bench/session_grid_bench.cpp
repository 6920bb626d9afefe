// Frame time of the clip launcher: 32 tracks of 8 slots, every slot holding a sample whose
// waveform the grid draws, one playing and one queued per track. The headless toolkit draws the
// grid's row each iteration; the counter grid_ms is the mean time of one frame (target: under
// 4 ms). The time of the same grid through the OpenGL renderer under Xvfb is not measured here.

#include "../host/tests/ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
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
    app->app_settings.autosave_enabled = false;
    // One second of stereo audio shared by every slot.
    auto samples = std::make_shared<std::vector<float>>(96000);
    for (std::size_t i = 0; i < samples->size(); ++i) (*samples)[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.01));
    for (int t = 0; t < 32; ++t) {
        plix::central_panel::create_track_from_button(*app, true);
        auto& track = app->tracks.back();
        track.data.sampler->source_id = 1;
        for (auto& slot : track.slots) {
            slot.clip.sampler.source_id = 1;
            slot.clip.sampler.sample_end = 48000;
            slot.audio_cache = samples;
        }
        track.data.active_clip_index = 0;
        track.data.queued_clip_index = 1;
    }
    app->playing = true;
    return app;
}

void BM_SessionGridFrame(benchmark::State& state) {
    auto app = make_app();
    plix::ui::test::HeadlessUi ui(ImVec2(1920, 1080));
    // As the window's renderers do: large draw lists are split rather than refused.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    plix::session::GridReports reports;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1920, 1080));
        ImGui::Begin("grid_bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_HorizontalScrollbar);
        reports = {};
        plix::central_panel::track_row(*app, reports);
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
    app->project_dirty = false;
}
BENCHMARK(BM_SessionGridFrame)->Unit(benchmark::kMillisecond);

}  // namespace
