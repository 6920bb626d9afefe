// The side browser with a large library: 5,000 scanned plug-ins in the plug-ins tab and a folder
// of 2,000 audio files in the samples tab, each drawn headless in a 300-point panel as tall as a
// 1080-line display. `browser_frame_ms_p95` is the 95th percentile of one frame (the toolkit's
// frame and the shown tab, up to the finished draw lists) over both tabs; the target is below
// 2 ms. With a display (run under tools/run-in-xvfb.sh --size 1920x1080 for llvmpipe) the same
// frames are drawn by the OpenGL renderer too: `browser_gl_ms_p95`, the whole frame with its
// drawing, beside `empty_gl_ms_p95`, the same loop with nothing in the window.
//
// `history_tab_ms_p95` is the same percentile for the generated-sound tab over a history of 2,000
// sounds, each with its file, half the frames unfiltered and half with a search text; the target
// is below 2 ms as well.
//
// `chord_analysis_s_per_min` is the wall time of the chord analysis of one minute of 44.1 kHz
// audio (a WAV file of sine chords, decoded and analysed as the samples tab's worker does).

#include "../host/tests/ui/headless_ui.hpp"

#include "app/browser_context.hpp"
#include "browser/browser_panel.hpp"
#include "browser/chord_analyzer.hpp"
#include "shell/renderer.hpp"
#include "ui/context.hpp"
#include "quick.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace plix;
namespace fs = std::filesystem;

const ImVec2 kPanel(300, 1080);

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "plix-browser-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

void put(std::string& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A mono 16-bit WAV file of the samples.
void write_wav(const std::string& path, const std::vector<float>& mono, std::uint32_t rate) {
    const auto bytes = static_cast<std::uint32_t>(mono.size() * 2);
    std::string b = "RIFF";
    put(b, 36 + bytes, 4);
    b += "WAVEfmt ";
    put(b, 16, 4);
    put(b, 1, 2);
    put(b, 1, 2);
    put(b, rate, 4);
    put(b, rate * 2, 4);
    put(b, 2, 2);
    put(b, 16, 2);
    b += "data";
    put(b, bytes, 4);
    for (float v : mono) put(b, static_cast<std::uint32_t>(static_cast<std::int16_t>(std::lround(v * 32767.0f))), 2);
    std::ofstream(path, std::ios::binary) << b;
}

// A library as a well-stocked machine has it: plug-ins of every category and format, some
// favourites, and a sample folder of drum hits and loops.
struct Library {
    TempDir dir;
    settings::BrowserSettings settings;
    app::PendingClipLoad pending;
    browser::BrowserState plugins = browser::make_browser_state();
    browser::BrowserState samples = browser::make_browser_state();

    Library() {
        static const char* formats[] = {"CLAP", "VST3", "LV2"};
        static const settings::PluginCategory categories[] = {
            settings::PluginCategory::Instrument, settings::PluginCategory::Effect, settings::PluginCategory::Analyzer,
            settings::PluginCategory::Other};
        for (int i = 0; i < 5000; ++i) {
            settings::ScannedPlugin p;
            p.name = fmt::format("Plugin {:04} {}", i, i % 7 == 0 ? "Synth" : "Processor");
            p.vendor = fmt::format("Maker {}", i % 40);
            p.path = fmt::format("/usr/lib/plugins/maker{}/plugin{:04}.so", i % 40, i);
            p.format = formats[i % 3];
            p.category = categories[i % 4];
            p.favorite = i % 50 == 0;
            settings.scanned_plugins.push_back(std::move(p));
        }
        settings.plugin_scan_paths = {{"/usr/lib/lv2", true}, {"/usr/lib/clap", true}};
        const std::string folder = dir.dir() + "/samples";
        fs::create_directories(folder);
        for (int i = 0; i < 2000; ++i)
            std::ofstream(fmt::format("{}/{} {:04}.wav", folder, i % 3 == 0 ? "Kick" : i % 3 == 1 ? "Snare" : "Loop", i))
                << std::string(static_cast<std::size_t>(64 + i), 'x');
        settings.sample_shortcuts.push_back({"samples", folder});
        plugins.current_tab = browser::BrowserTab::Plugins;
        samples.current_tab = browser::BrowserTab::Samples;
        samples.selected_shortcut = 0;
        samples.current_folder = folder;
        samples.entries = browser::list_dir(folder);
    }
    app::BrowserContext context() {
        app::BrowserContext c{settings, pending, 0, 1, {}, {}, {}};
        c.save_settings = [](const settings::BrowserSettings&) {};
        return c;
    }
    // The panel as the window docks it, with one of the two tabs shown.
    void draw(bool plugins_tab) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(kPanel);
        ImGui::Begin("##browser_bench", nullptr, ImGuiWindowFlags_NoDecoration);
        browser::show_browser(context(), plugins_tab ? plugins : samples);
        ImGui::End();
    }
};

double p95(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

void BM_BrowserWithLargeLibrary(benchmark::State& state) {
    Library lib;
    ui::test::HeadlessUi ui(kPanel);
    ui.keep_triangles = false;
    std::vector<double> ms, plugins_ms, samples_ms;
    std::size_t frame = 0;
    for (auto _ : state) {
        // Half the run on each tab; the pointer crossing the rows as a user's does.
        const bool plugins_tab = frame < 300;
        ui.move_pointer(ImVec2(150, 100.0f + static_cast<float>(frame % 60) * 15.0f));
        const auto t0 = std::chrono::steady_clock::now();
        ui.frame([&] { lib.draw(plugins_tab); });
        const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // The first frames of a tab size its lists and fonts.
        if (frame % 300 >= 10) {
            ms.push_back(t);
            (plugins_tab ? plugins_ms : samples_ms).push_back(t);
        }
        ++frame;
    }
    state.counters["browser_frame_ms_p95"] = p95(ms);
    state.counters["plugins_tab_ms_p95"] = p95(plugins_ms);
    state.counters["samples_tab_ms_p95"] = p95(samples_ms);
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
            Library gl_lib;
            // An empty window first: what llvmpipe costs without the browser; then each tab.
            std::vector<double> gl, empty;
            const int third = plix::bench::sized(200, 20);
            for (int i = 0; i < 3 * third; ++i) {
                const int phase = i / third;
                const auto t0 = std::chrono::steady_clock::now();
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                ui::begin_frame(context, ImVec2(1920, 1080), 1.0f / 60);
                if (phase == 0) {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(kPanel);
                    ImGui::Begin("##browser_bench", nullptr, ImGuiWindowFlags_NoDecoration);
                    ImGui::End();
                } else {
                    gl_lib.draw(phase == 1);
                }
                ImDrawData* d = ui::end_frame();
                context.input.begin_frame();
                glViewport(0, 0, 1920, 1080);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(d);
                glFinish();
                const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                if (i % third >= 10) (phase == 0 ? empty : gl).push_back(t);
                SDL_GL_SwapWindow(window);
            }
            state.counters["browser_gl_ms_p95"] = p95(gl);
            state.counters["empty_gl_ms_p95"] = p95(empty);
        }
    }
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_BrowserWithLargeLibrary)->Iterations(plix::bench::iterations(600))->Unit(benchmark::kMillisecond);

// A user who has generated sounds for a long while: 2,000 effects and speech takes, newest last.
void BM_HistoryTabWithLongHistory(benchmark::State& state) {
    TempDir dir;
    const fs::path folder = fs::path(dir.dir()) / "elevenlabs_history";
    fs::create_directories(folder);
    std::vector<elevenlabs_history::HistoryEntry> history;
    static const char* prompts[] = {"rain on a tin roof", "deep kick drum with a long tail", "door slam in a hall",
                                    "glass breaking", "whoosh past the listener"};
    for (int i = 0; i < 2000; ++i) {
        elevenlabs_history::HistoryEntry e;
        e.id = Uuid::new_v4();
        e.prompt = fmt::format("{} take {}", prompts[i % 5], i);
        e.file_name = fmt::format("sfx_{}_{:04}.mp3", 1767000000 + i, i);
        e.created_unix = 1767000000 + static_cast<std::uint64_t>(i);
        e.size_bytes = 40000 + static_cast<std::uint64_t>(i);
        if (i % 4 == 0) {
            e.entry_type = elevenlabs_history::HistoryEntryType::Tts;
            e.tts_voice_name = "Narrator";
        }
        std::ofstream(folder / e.file_name) << std::string(64, 'x');
        history.push_back(std::move(e));
    }
    settings::BrowserSettings settings;
    app::PendingClipLoad pending;
    std::optional<elevenlabs_history::HistoryEntry> reopen;
    browser::BrowserState s = browser::make_browser_state();
    s.current_tab = browser::BrowserTab::ElevenLabs;
    ui::test::HeadlessUi ui(kPanel);
    ui.keep_triangles = false;
    std::vector<double> ms;
    std::size_t frame = 0;
    for (auto _ : state) {
        s.history_search = frame < 300 ? "" : "kick";
        ui.move_pointer(ImVec2(150, 100.0f + static_cast<float>(frame % 60) * 15.0f));
        const auto t0 = std::chrono::steady_clock::now();
        ui.frame([&] {
            app::BrowserContext c{settings, pending, 0, 1, {}, {}, {}};
            c.save_settings = [](const settings::BrowserSettings&) {};
            c.sound_history = &history;
            c.sound_history_dir = folder;
            c.pending_sound_reopen = &reopen;
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(kPanel);
            ImGui::Begin("##history_bench", nullptr, ImGuiWindowFlags_NoDecoration);
            browser::show_browser(c, s);
            ImGui::End();
        });
        const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (frame % 300 >= 10) ms.push_back(t);
        ++frame;
    }
    state.counters["history_tab_ms_p95"] = p95(ms);
}
BENCHMARK(BM_HistoryTabWithLongHistory)->Iterations(plix::bench::iterations(600))->Unit(benchmark::kMillisecond);

// One minute of four chords a bar at 120 bpm, each a sum of sines with a little decay.
std::vector<float> minute_of_chords(std::uint32_t rate) {
    static const int chords[4][3] = {{60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {57, 60, 64}};
    std::vector<float> out(static_cast<std::size_t>(rate) * 60);
    const std::size_t chord_len = static_cast<std::size_t>(rate) * 2;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto& c = chords[(i / chord_len) % 4];
        const double t = static_cast<double>(i % chord_len) / rate;
        double v = 0;
        for (int n : c) v += std::sin(2 * std::numbers::pi * 440.0 * std::pow(2.0, (n - 69) / 12.0) * t);
        out[i] = static_cast<float>(0.25 * v * std::exp(-0.4 * t));
    }
    return out;
}

void BM_ChordAnalysisOfAMinute(benchmark::State& state) {
    TempDir dir;
    const std::string path = dir.dir() + "/minute.wav";
    write_wav(path, minute_of_chords(44100), 44100);
    double total_s = 0;
    std::int64_t runs = 0;
    std::size_t chords = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto a = browser::analyze_chords(path);
        total_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++runs;
        if (!a) {
            state.SkipWithError(a.error().c_str());
            return;
        }
        chords = a->progression.size();
        benchmark::DoNotOptimize(chords);
    }
    state.counters["chord_analysis_s_per_min"] = runs ? total_s / static_cast<double>(runs) : 0.0;
    state.counters["progression_chords"] = static_cast<double>(chords);  // that the whole minute was read
}
BENCHMARK(BM_ChordAnalysisOfAMinute)->Iterations(plix::bench::iterations(5))->Unit(benchmark::kMillisecond);

}  // namespace
