// The mastering console's analyzers and reference loading. analyzers_ms_p95: the headless frame
// build of the four analyzers (spectrum with pre, post and peak traces, loudness timeline with a
// full 3,000-sample history, stereo field, oscilloscope) over scripted engine records; target
// under 2 ms. reference_decode_s: decoding and measuring a five-minute 44.1 kHz stereo FLAC made
// by sox (skipped without sox), as the reference section's worker does.

#include "app/loudness_readouts.hpp"
#include "commands/engine_command.hpp"
#include "master_panel/analyzers.hpp"
#include "master_panel/reference_track.hpp"
#include "mixbus/meters.hpp"
#include "mixbus/mix_bus.hpp"
#include "mixbus/scope_tap.hpp"
#include "mixbus/spectrum.hpp"
#include "model/master_console.hpp"
#include "ui/context.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using namespace plix;
using Clock = std::chrono::steady_clock;

double p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * 0.95))];
}

void BM_MasterAnalyzers(benchmark::State& bench) {
    ui::UiShared shared;
    shared.fonts.rebuild_if_needed();
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    auto table = std::make_shared<mixbus::SpectrumTapTable>();
    const mixbus::AnalyserKey key{mixbus::kAnalyserMaster, 0, mixbus::kMasterBusSlot};
    table->set_header(0, key);
    auto scope = std::make_shared<mixbus::ScopeTap>();
    mixbus::MeterTable meters;
    meters.master.correlation.store(0.7f);
    app::MasterConsoleState console;
    model::MasterConsoleSettings settings;
    settings.spectrum_peak_hold = true;
    for (int i = 0; i < 3000; ++i)
        console.loudness_history.push_back({-14.0f + std::sin(i * 0.01f), -15.0f, -14.5f});
    app::ConsoleRowInputs in;
    in.meters = &meters.master;
    in.spectrum = table;
    in.scope = scope;
    in.command_tx = &tx;
    in.console = &console;
    in.settings = &settings;
    std::vector<float> block(2 * 512);
    double ms_p95 = 0;
    for (auto _ : bench) {
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        unsigned char* px;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        std::vector<double> ms;
        std::uint64_t written = 0;
        for (int frame = 0; frame < 400; ++frame) {
            // What the engine would have published since the last frame.
            mixbus::Spectrum pre{}, post{};
            for (std::size_t b = 0; b < pre.size(); ++b) {
                pre[b] = -30.0f - 0.3f * static_cast<float>(b) + 3.0f * std::sin(frame * 0.1f + b);
                post[b] = pre[b] + 2.0f;
            }
            table->publish(key, pre, false);
            table->publish(key, post, true);
            for (std::size_t i = 0; i < 512; ++i, ++written) {
                block[2 * i] = 0.5f * std::sin(written * 0.13f);
                block[2 * i + 1] = 0.4f * std::sin(written * 0.13f + 0.4f);
            }
            scope->write(block.data(), 512);
            meters.master.momentary.store(-14.0f + std::sin(frame * 0.05f));
            const auto t0 = Clock::now();
            ui::begin_frame(context, ImVec2(1920, 1080), 1.0f / 30);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1920, 220));
            ImGui::Begin("analyzers", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            master_panel::analyzers_pane(in, app::analyzer_row_height);
            ImGui::End();
            benchmark::DoNotOptimize(ui::end_frame());
            context.input.begin_frame();
            if (frame >= 20) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        ms_p95 = p95(ms);
        while (rx.try_recv()) {}
    }
    bench.counters["analyzers_ms_p95"] = ms_p95;
}
BENCHMARK(BM_MasterAnalyzers)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReferenceDecode(benchmark::State& bench) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        bench.SkipWithError("sox is not installed");
        return;
    }
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("plix_reference_bench_{}", ::getpid());
    std::filesystem::create_directories(dir);
    const auto flac = dir / "five_minutes.flac";
    if (std::system(fmt::format("sox -n -r 44100 -b 16 -c 2 '{}' synth 300 pinknoise vol 0.3", flac.string()).c_str()) != 0) {
        bench.SkipWithError("sox could not make the file");
        return;
    }
    double seconds = 0;
    for (auto _ : bench) {
        app::MasterConsoleState console;
        model::MasterConsoleSettings settings;
        auto player = std::make_shared<mixbus::ReferencePlayer>();
        const auto t0 = Clock::now();
        master_panel::start_reference_decode(console, flac.string(), player);
        while (console.reference_decoding) {
            (void)master_panel::drain_reference_results(console, settings);
            if (console.reference_decoding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!console.reference_loaded) bench.SkipWithError(console.reference_error.value_or("decode failed").c_str());
    }
    bench.counters["reference_decode_s"] = seconds;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ReferenceDecode)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
