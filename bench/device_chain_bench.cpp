// The device chain row of the bottom panel drawn headless: a track with an instrument and eight
// effect cards, each with its modulator drawer open and two modulators in it. The counter
// `chain_ms` is the median time of one frame of the row; the target is under 3 ms in the release
// build.

#include "../host/tests/support/memory_secret_store.hpp"
#include "../host/tests/ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "device_chain/device_chain_row.hpp"
#include "device_chain/modulator_drawer.hpp"
#include "fx_menu/add_fx_menu.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using namespace plix;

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
    app->app_settings.autosave_enabled = false;

    auto track = project::new_track_state();
    track.data.plugin_path = "builtin://polysynth";
    const char* kinds[] = {"EQ", "Compressor", "Delay", "Filter", "Reverb", "Chorus", "Noise Gate", "Saturator"};
    for (const char* k : kinds)
        for (const auto& row : fx::builtin_fx_rows())
            if (std::string_view(row.label) == k) track.data.fx_slots.push_back(fx::builtin_slot(row));
    for (std::uint64_t s = 0; s < 8; ++s)
        for (int m = 0; m < 2; ++m) {
            model::LiveModulator mod;
            mod.id = Uuid::new_v4();
            mod.owner = model::OwnerFx{s};
            mod.name = "LFO";
            track.modulators.push_back(mod);
        }
    app->tracks.push_back(std::move(track));
    app->bottom_panel_open = true;
    // The param list asked once stays awaited: no request in the measured frames.
    ui.frame([&] {
        device_chain::ModDrawerHost host{{0, 0}, "fx", app->tracks[0].modulators, {}, app->command_tx, {}, nullptr};
        for (std::uint64_t s = 0; s < 8; ++s) host.set_open(s, true);
    });
    const auto body = [&](double* took) {
        ImGui::SetNextWindowPos(ImVec2(0, 700));
        ImGui::SetNextWindowSize(ImVec2(1920, 340));
        ImGui::Begin("bottom", nullptr, ImGuiWindowFlags_NoDecoration);
        const auto start = std::chrono::steady_clock::now();
        device_chain::device_chain_row(*app);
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
    std::sort(times.begin(), times.end());
    state.counters["chain_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    app->project_dirty = false;
    sent = {};
    app.reset();
    std::filesystem::remove_all(config);
}
BENCHMARK(BM_DeviceChainRow)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
