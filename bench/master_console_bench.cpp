// The expanded master console's frame time, drawn headless in a 1920 x 1080 window, the
// toolkit's frame included.
//
// `console_ms_p95`: the console's top bar and strip pane with 64 track strips (two inserts and
// four sends each), 4 return-bus strips and the master strip with a compressor and a limiter,
// under live meters: before every frame the meter table the engine would publish takes new,
// scripted levels and loudness for every track and the master. The target is under 4 ms.
//
// `changed_parts_ms_p95`: over the same frames, what the window thread spends to draw only what
// changed (finding the changed parts and cutting the draw lists into them), with the share of the
// window those parts cover (`changed_share`) and their number.
//
// `analyzers_ms_p95`: the frame of the four analyzers (spectrum with pre, post and peak traces,
// loudness timeline with a full 3,000-sample history, stereo field, oscilloscope) over scripted
// engine records, built and drawn by the OpenGL renderer when a display is there (llvmpipe under
// tools/run-in-xvfb.sh); target under 2 ms. `empty_frame_ms_p95` is the same window with nothing
// in it, what the renderer costs on its own, and `analyzers_build_ms_p95` the headless build. `reference_decode_s`: decoding and measuring
// a five-minute 44.1 kHz stereo FLAC made by sox (skipped without sox), as the reference
// section's worker does.
//
// The 95th percentile of one frame in milliseconds. Measured in the release build:
//   tools/run-in-xvfb.sh --size 1920x1080 -- build/release/bench/bench_master_console_bench

#include "../host/tests/ui/headless_ui.hpp"

#include "app/file_dialogs.hpp"
#include "app/file_picks.hpp"
#include "app/loudness_readouts.hpp"
#include "app/master_panel_context.hpp"
#include "commands/engine_command.hpp"
#include "document/project_document.hpp"
#include "engine_link/engine_link.hpp"
#include "master_panel/analyzers.hpp"
#include "master_panel/console_strips.hpp"
#include "master_panel/reference_track.hpp"
#include "master_panel/master_header.hpp"
#include "mixbus/meters.hpp"
#include "mixbus/mix_bus.hpp"
#include "mixbus/scope_tap.hpp"
#include "mixbus/spectrum.hpp"
#include "model/master_console.hpp"
#include "rt/channel.hpp"
#include "shell/changed_area.hpp"
#include "shell/renderer.hpp"
#include "quick.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>
#include <imgui_impl_opengl3.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plix;
using Clock = std::chrono::steady_clock;

const ImVec2 kWindow(1920, 1080);
constexpr std::size_t kTracks = 64;
constexpr std::size_t kReturns = 4;

double p95(std::vector<double> times) {
    if (times.empty()) return 0.0;
    std::sort(times.begin(), times.end());
    return times[std::min(times.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(times.size())))];
}

model::FxSlotData effect(const char* name, std::vector<float> values) {
    model::FxSlotData s;
    s.fx_type = name;
    s.values = std::move(values);
    return s;
}

// The console's regions as the docked console fills them, but with the meters of the rig's table
// instead of a running engine's.
class Sections final : public app::MasterConsoleSections {
public:
    Sections(const app::MasterPanelContext& app, const mixbus::MeterTable& meters) : app_(app), meters_(meters) {}
    void header(const app::LoudnessReading& reading, app::MasterConsoleState& console, app::ConsoleLayoutFlags& flags) override {
        master_panel::console_top_bar(reading, console, app_.master_console, flags);
    }
    void analyzer_row(const app::ConsoleRowInputs&, float) override {}
    void strip_row(const app::ConsoleRowInputs&) override {
        master_panel::console::StripRequests requests;
        master_panel::console::strips_pane(app_, &meters_, requests);
    }
    void bottom_row(const app::ConsoleRowInputs&, float) override {}

private:
    const app::MasterPanelContext& app_;
    const mixbus::MeterTable& meters_;
};

// A project of 64 tracks and 4 return buses shown in the expanded console, its meters in a table
// of the rig's that `script_meters` changes as the audio thread would between two frames.
struct ConsoleRig {
    ConsoleRig() : link(make_tx()), meters(std::make_unique<mixbus::MeterTable>()) {
        ui.keep_triangles = false;
        auto& state = document.state;
        state.master_volume = 0.9f;
        state.master_fx = {effect("Compressor", {-20, 4, 10, 100, 3, 0, 1}), effect("Limiter", {-0.3f, 100, 0})};
        for (std::size_t b = 0; b < kReturns; ++b) {
            project::ReturnBusState bus;
            bus.name = fmt::format("Return {}", b + 1);
            bus.volume = 0.8f;
            bus.fx = {effect(b % 2 ? "Delay" : "Reverb", {})};
            state.return_buses.push_back(std::move(bus));
        }
        for (std::size_t t = 0; t < kTracks; ++t) {
            project::TrackState track;
            track.id = Uuid::new_v4();
            track.data.name = fmt::format("Track {}", t + 1);
            track.data.volume = 0.5f + 0.01f * static_cast<float>(t % 40);
            track.data.pan = static_cast<float>(static_cast<int>(t % 9) - 4) / 5.0f;
            track.data.color = {static_cast<std::uint8_t>(40 + 3 * t), 150, static_cast<std::uint8_t>(220 - 3 * t)};
            track.data.send_levels.assign(kReturns, 0.25f);
            track.data.send_pre_fader.assign(kReturns, t % 2 == 0);
            track.data.fx_slots = {effect("EQ", {}), effect(t % 3 ? "Compressor" : "Saturator", {})};
            state.tracks.push_back(std::move(track));
        }
        state.master_console.strip_narrow = false;
        state.master_console.expanded = true;
    }

    commands::CommandSender make_tx() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        rx = std::make_unique<commands::CommandReceiver>(std::move(r));
        return t;
    }

    app::MasterPanelContext ctx() {
        auto& state = document.state;
        return {{state.tracks, state.selected_track}, state.return_buses, state.master_volume, state.master_fx,
                state.master_console, state.metering_mode, state.held_back_plugins, document::EditInlet{document},
                link.command_tx, link.view(), panels, prefs, console, layout_before, plugin_factories, pick_plugin_file,
                pick_script_fx_file, pick_lv2_bundle, file_dialogs, file_picks, export_jobs, export_settings};
    }

    // New readings for frame `n`: every track's levels and loudness move, and the master's.
    void script_meters(std::uint64_t n) {
        constexpr auto relaxed = std::memory_order_relaxed;
        const auto wave = [n](std::size_t i, double speed) {
            return 0.5 + 0.45 * std::sin(speed * static_cast<double>(n) + 0.7 * static_cast<double>(i));
        };
        for (std::size_t t = 0; t < kTracks; ++t) {
            auto& r = meters->tracks[t];
            const auto level = static_cast<float>(wave(t, 0.21));
            r.peak_left.store(level, relaxed);
            r.peak_right.store(0.9f * level, relaxed);
            r.rms_left.store(0.6f * level, relaxed);
            r.rms_right.store(0.55f * level, relaxed);
            r.momentary.store(static_cast<float>(-30.0 + 20.0 * wave(t, 0.13)), relaxed);
            r.short_term.store(static_cast<float>(-28.0 + 16.0 * wave(t, 0.05)), relaxed);
            r.integrated.store(static_cast<float>(-24.0 + 8.0 * wave(t, 0.01)), relaxed);
        }
        auto& m = meters->master;
        const auto level = static_cast<float>(wave(kTracks, 0.17));
        m.peak_left.store(level, relaxed);
        m.peak_right.store(0.95f * level, relaxed);
        m.rms_left.store(0.5f * level, relaxed);
        m.rms_right.store(0.48f * level, relaxed);
        m.momentary.store(master_momentary(n), relaxed);
        m.short_term.store(static_cast<float>(-15.0 + 4.0 * wave(kTracks, 0.04)), relaxed);
        m.integrated.store(static_cast<float>(-14.0 + 2.0 * wave(kTracks, 0.01)), relaxed);
        m.true_peak_left.store(1.05f * level, relaxed);
        m.true_peak_right.store(level, relaxed);
        m.correlation.store(static_cast<float>(2.0 * wave(kTracks, 0.09) - 1.0), relaxed);
        m.loudness_range.store(static_cast<float>(4.0 + 3.0 * wave(kTracks, 0.02)), relaxed);
    }
    static float master_momentary(std::uint64_t n) { return -16.0f + static_cast<float>(n % 80) * 0.1f; }

    // The console as the master panel draws it once expanded: the top bar, the (empty) analyzer
    // row, the strip row and the (empty) bottom row in a window the size of the display.
    void body() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(kWindow);
        ImGui::Begin("console", nullptr, ImGuiWindowFlags_NoDecoration);
        const auto app = ctx();
        Sections sections(app, *meters);
        app::ConsoleRowInputs in;
        in.meters = &meters->master;
        in.command_tx = &link.command_tx;
        in.console = &console;
        in.settings = &document.state.master_console;
        in.master_volume = &document.state.master_volume;
        in.master_fx = &document.state.master_fx;
        in.tracks = &document.state.tracks;
        in.return_buses = &document.state.return_buses;
        in.metering_mode = &document.state.metering_mode;
        app::ConsoleLayoutFlags flags{document.state.master_console.expanded, layout_before, panels.show_return_panel, panels.show_browser};
        app::loudness_readouts(in, flags, sections);
        ImGui::End();
    }

    // One frame with the readings of frame `n`, timed from the toolkit's new frame to its
    // finished draw lists.
    double timed_frame(std::uint64_t n) {
        script_meters(n);
        const auto start = std::chrono::steady_clock::now();
        ui.frame([this] { body(); });
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        while (rx->try_recv()) {
        }
        return ms;
    }

    std::size_t drawn(const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& w : ui.window().widgets.this_frame()) n += w.label.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    bool shows(const std::string& label) { return drawn(label) > 0; }

    // What is wrong with the frame just drawn for frame `n`, or nothing: every strip with its
    // fader, the track strips with their inserts and loudness read-outs, and the top bar with
    // the master's momentary loudness of this frame.
    std::optional<std::string> fault(std::uint64_t n) {
        if (drawn("track fader ") != kTracks) return fmt::format("{} track faders drawn of {}", drawn("track fader "), kTracks);
        if (drawn("return fader ") != kReturns) return fmt::format("{} return faders drawn of {}", drawn("return fader "), kReturns);
        if (!shows("master fader")) return "no master fader";
        if (drawn("track insert ") < kTracks * 2) return "the track strips lack their inserts";
        std::size_t lufs = 0;
        for (const auto& w : ui.window().widgets.this_frame())
            lufs += w.label.size() > 5 && w.label.compare(w.label.size() - 5, 5, " LUFS") == 0 ? 1 : 0;
        if (lufs != kTracks) return fmt::format("{} track strips read their loudness of {}", lufs, kTracks);
        const std::string momentary = master_panel::loudness_text(master_momentary(n));
        if (!shows(momentary)) return fmt::format("the top bar does not read the master's momentary {}", momentary);
        return std::nullopt;
    }

    ui::test::HeadlessUi ui{kWindow};
    std::unique_ptr<commands::CommandReceiver> rx;
    document::Document document;
    engine_link::EngineLink link;
    view_state::PanelsViewState panels;
    settings::SettingsHolder prefs;
    app::MasterConsoleState console;
    std::optional<app::PanelLayout> layout_before;
    std::optional<project::PluginFactories> plugin_factories;
    ui::FileChooser pick_plugin_file;
    ui::FileChooser pick_script_fx_file;
    ui::FileChooser pick_lv2_bundle;
    std::unique_ptr<app::FileDialogs> file_dialogs;
    app::FilePicks file_picks;
    export_jobs::ExportJobs export_jobs;
    export_jobs::ExportSettings export_settings;
    std::unique_ptr<mixbus::MeterTable> meters;
};

void BM_ConsoleStrips(benchmark::State& state) {
    ConsoleRig rig;
    std::uint64_t n = 0;
    // The first frames size the windows and lay out the strips.
    for (; n < 5; ++n) rig.timed_frame(n);
    if (const auto f = rig.fault(n - 1)) {
        state.SkipWithError(f->c_str());
        return;
    }
    std::vector<double> times;
    for (auto _ : state) times.push_back(rig.timed_frame(n++));
    if (const auto f = rig.fault(n - 1)) {
        state.SkipWithError(f->c_str());
        return;
    }
    state.counters["console_ms_p95"] = p95(std::move(times));
}
BENCHMARK(BM_ConsoleStrips)->Unit(benchmark::kMillisecond);

// The window thread's share of drawing only what changed, over the strips' frames under live
// meters: finding the changed parts of the frame and cutting its draw lists into them.
void BM_ConsoleChangedParts(benchmark::State& state) {
    ConsoleRig rig;
    shell::ChangedArea changed;
    shell::PartPass pass;
    const auto w = static_cast<int>(kWindow.x), h = static_cast<int>(kWindow.y);
    std::uint64_t n = 0;
    for (; n < 5; ++n) {
        rig.timed_frame(n);
        changed.update(*ImGui::GetDrawData(), w, h, ImVec4(0, 0, 0, 1), false);
    }
    std::vector<double> times;
    double area = 0;
    std::size_t parts = 0;
    for (auto _ : state) {
        rig.timed_frame(n++);
        ImDrawData& draw = *ImGui::GetDrawData();
        const auto start = std::chrono::steady_clock::now();
        const auto rects = changed.update(draw, w, h, ImVec4(0, 0, 0, 1), false);
        pass.cut(draw, rects);
        pass.restore(draw);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        for (const auto& r : rects) area += r.area();
        parts += rects.size();
    }
    const auto frames = static_cast<double>(std::max<std::size_t>(times.size(), 1));
    state.counters["changed_parts_ms_p95"] = p95(std::move(times));
    state.counters["changed_share"] = area / frames / (kWindow.x * kWindow.y);
    state.counters["parts"] = static_cast<double>(parts) / frames;
}
BENCHMARK(BM_ConsoleChangedParts)->Unit(benchmark::kMillisecond);


// The analyzers pane over engine records that a script changes before every frame, as the audio
// thread would between two frames: a new spectrum before and after the chain, a new block of 512
// frames in the scope ring and a new momentary loudness.
struct AnalyzerRig {
    AnalyzerRig() {
        table->set_header(0, key);
        meters.master.correlation.store(0.7f);
        settings.spectrum_peak_hold = true;
        for (int i = 0; i < 3000; ++i) console.loudness_history.push_back({-14.0f + std::sin(i * 0.01f), -15.0f, -14.5f});
        in.meters = &meters.master;
        in.spectrum = table;
        in.scope = scope;
        in.command_tx = &tx;
        in.console = &console;
        in.settings = &settings;
    }

    void script(int frame) {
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
    }

    // One frame of the toolkit holding the pane (or, `empty`, the same window with nothing in it).
    ImDrawData* build(ui::WindowContext& context, bool empty = false) {
        ui::begin_frame(context, kWindow, 1.0f / 30);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kWindow.x, 220));
        ImGui::Begin("analyzers", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (!empty) master_panel::analyzers_pane(in, app::analyzer_row_height);
        ImGui::End();
        ImDrawData* d = ui::end_frame();
        context.input.begin_frame();
        return d;
    }

    void drain() {
        while (rx.try_recv()) {
        }
    }

    std::pair<commands::CommandSender, commands::CommandReceiver> channel = rt::unbounded<commands::EngineCommand>();
    commands::CommandSender& tx = channel.first;
    commands::CommandReceiver& rx = channel.second;
    std::shared_ptr<mixbus::SpectrumTapTable> table = std::make_shared<mixbus::SpectrumTapTable>();
    const mixbus::AnalyserKey key{mixbus::kAnalyserMaster, 0, mixbus::kMasterBusSlot};
    std::shared_ptr<mixbus::ScopeTap> scope = std::make_shared<mixbus::ScopeTap>();
    mixbus::MeterTable meters;
    app::MasterConsoleState console;
    model::MasterConsoleSettings settings;
    app::ConsoleRowInputs in;
    std::vector<float> block = std::vector<float>(2 * 512);
    std::uint64_t written = 0;
};

void BM_MasterAnalyzers(benchmark::State& bench) {
    ui::UiShared shared;
    shared.fonts.rebuild_if_needed();
    AnalyzerRig rig;
    double build_p95 = 0, gl_p95 = -1, empty_p95 = -1;
    for (auto _ : bench) {
        {
            ui::WindowContext context(shared);
            ImGui::SetCurrentContext(context.imgui());
            ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
            unsigned char* px;
            int w, h;
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
            std::vector<double> ms;
            for (int frame = 0, frames = plix::bench::sized(400, 30); frame < frames; ++frame) {
                rig.script(frame);
                const auto t0 = Clock::now();
                benchmark::DoNotOptimize(rig.build(context));
                if (frame >= 20) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            build_p95 = p95(ms);
            rig.drain();
        }
        // The same frames drawn by the program's OpenGL renderer, waited for to the last pixel.
        if (std::getenv("DISPLAY") && SDL_Init(SDL_INIT_VIDEO) == 0) {
            shell::prepare_window_attributes(shell::RendererKind::OpenGl);
            const int w = static_cast<int>(kWindow.x), h = static_cast<int>(kWindow.y);
            if (SDL_Window* window = SDL_CreateWindow("bench", 0, 0, w, h, shell::window_flags(shell::RendererKind::OpenGl))) {
                ui::WindowContext context(shared);
                ImGui::SetCurrentContext(context.imgui());
                ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
                if (auto renderer = shell::make_opengl_renderer(window, false)) {
                    const auto drawn = [&](int frame, bool empty) {
                        rig.script(frame);
                        const auto t0 = Clock::now();
                        (*renderer)->new_frame();
                        ImDrawData* d = rig.build(context, empty);
                        glViewport(0, 0, w, h);
                        glClear(GL_COLOR_BUFFER_BIT);
                        ImGui_ImplOpenGL3_RenderDrawData(d);
                        glFinish();
                        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                    };
                    // Empty and full frames take turns, so that a load on the machine that comes
                    // and goes weighs on both alike.
                    std::vector<double> empty, ms;
                    for (int frame = 0, frames = plix::bench::sized(800, 60); frame < frames; ++frame) {
                        const double t = drawn(frame / 2, frame % 2 == 0);
                        if (frame >= 40) (frame % 2 == 0 ? empty : ms).push_back(t);
                    }
                    empty_p95 = p95(std::move(empty));
                    gl_p95 = p95(std::move(ms));
                } else {
                    bench.SkipWithError(renderer.error().c_str());
                }
                SDL_DestroyWindow(window);
            }
            SDL_Quit();
        }
        rig.drain();
    }
    bench.counters["analyzers_build_ms_p95"] = build_p95;
    if (gl_p95 >= 0) {
        bench.counters["analyzers_ms_p95"] = gl_p95;
        bench.counters["empty_frame_ms_p95"] = empty_p95;
        std::printf("analyzers_ms_p95 %.3f (target < 2)\nempty_frame_ms_p95 %.3f (the empty window alone)\n", gl_p95, empty_p95);
    } else {
        std::printf("analyzers_ms_p95 not measured: no display (run under tools/run-in-xvfb.sh --size 1920x1080)\n");
    }
    std::printf("analyzers_build_ms_p95 %.3f (headless frame)\n", build_p95);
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
