// Every panel's frame over a real song: each scene of the window's scene walk (every panel,
// window, menu and detached panel the glyph, contrast and clipping passes draw, with the states
// those passes add) opened over the 32-track song of real_song.hpp while the transport plays,
// drawn headless at 1920 x 1080. Each panel's frames are timed one by one, the toolkit's frame
// included (up to the finished draw lists), and a table gives every panel's median and 95th
// percentile, then names the three slowest by their median.
//
// Budgets: a panel's whole frame stays under 16 ms at the 95th percentile. Where a benchmark of
// its own gives the panel a target (the synthesizer pages, the effect panels, the piano roll...),
// the panel's own share of the frame (its median less the median of the song with no panel open)
// stays under that target too. A panel over either is reported on a line of its own starting
// with "ERROR:", and counted in `panels_over_budget`.
//
// The quick mode walks three of the scenes over two frames each, and checks no budget.
// Measured in the release build:
//   build/release/bench/bench_panel_frames_bench

#include "../host/tests/device_chain/scene_walk.hpp"

#include "app/plix_app.hpp"
#include "app/update_logic/engine_readout.hpp"
#include "project/command_sink.hpp"
#include "project/project_loader.hpp"
#include "real_song.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace plix;

// The transport of an engine playing the song from its start at 120 BPM, a display frame of
// samples further on at each frame. Arrangement mode: no session slot plays.
class PlayingEngine final : public app::update_logic::EngineReadout {
public:
    void advance() { position_ += bench::kRealSongRate / 60; }
    float sample_rate() const override { return static_cast<float>(bench::kRealSongRate); }
    bool stream_dead() const override { return false; }
    bool on_audio_server() const override { return false; }
    std::uint32_t step16() const override { return static_cast<std::uint32_t>(playhead_beat() * 4.0); }
    std::uint64_t sample_position() const override { return position_; }
    double playhead_beat() const override { return static_cast<double>(position_) / bench::kRealSongRate * 2.0; }
    std::size_t session_rows() const override { return 0; }
    std::int32_t playing_slot(std::size_t) const override { return -1; }
    bool stop_pending(std::size_t) const override { return false; }
    double launch_beat(std::size_t) const override { return 0.0; }
    void take_midi_in(std::vector<std::uint32_t>&) override {}
    void take_midi_out(std::vector<core::MidiOutRecord>&) override {}

private:
    std::uint64_t position_ = 0;
};

// A target of a panel's own benchmark, for the scenes whose name starts with `scene`.
struct PanelTarget {
    std::string_view scene;
    double own_ms;
    std::string_view from;
};

constexpr PanelTarget kTargets[] = {
    {"song", 4.0, "arrangement_frame_bench build_ms_p95"},
    {"main window", 3.0, "device_chain_bench chain_ms"},
    {"clip editor", 4.0, "piano_roll_bench notes_ms_p95"},
    {"drum machine clip", 3.0, "step_editor_bench drum_view_ms_p95"},
    {"drum machine sequencer", 3.0, "drum_editor_bench drum_seq_page_ms_p95"},
    {"instrument PolySynth", 3.0, "synth_pages_bench polysynth_page_ms"},
    {"instrument Bass Synth", 3.0, "synth_pages_bench bass_synth_page_ms"},
    {"instrument Alchemy", 4.0, "synth_pages_bench reaction_page_ms_p95"},
    {"instrument Scratch Deck", 3.0, "scratch_deck_bench deck_panel_ms_p95"},
    {"effect EQ", 2.0, "effect_panels_bench eq_panel_ms"},
    {"effect MultibandDynamics", 2.0, "effect_panels_bench multiband_ms"},
    {"browser tab", 2.0, "browser_bench browser_frame_ms_p95"},
    {"sample editor tab", 2.0, "sample_editor_bench sampler_tabs_ms_p95"},
    {"detached panel MasterConsole", 4.0, "master_console_bench console_ms_p95"},
};
constexpr double kFrameBudgetMs = 16.0;

const PanelTarget* target_of(std::string_view scene) {
    for (const auto& t : kTargets)
        if (scene == t.scene || (scene.starts_with(t.scene) && scene.size() > t.scene.size() && scene[t.scene.size()] == ' '))
            return &t;
    return nullptr;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct PanelFigure {
    std::string scene;
    double median_ms = 0, p95_ms = 0;
    bool alone = false;  // drawn without the window around it (the sample editor's tabs)
};

// The scene walk's fixture, driven from the benchmark: each scene on a fresh application, as
// the passes draw it, with the song loaded and playing underneath.
class PanelWalk final : public device_chain::test::SceneWalk {
public:
    PanelWalk() { window_size = ImVec2(1920, 1080); }
    void TestBody() override {}
    void start() { SetUp(); }
    void finish() { TearDown(); }

    // The scene as the walk has it, its setup run over the song. A panel that opens on a track of
    // its own (an instrument, an effect) opens on a 33rd track, which is selected.
    device_chain::test::Scene over_song(device_chain::test::Scene scene) {
        scene.setup = [this, setup = std::move(scene.setup)](app::PlixApp& a) {
            load_song(a);
            const auto tracks = a.document.state.tracks.size();
            setup(a);
            if (a.document.state.tracks.size() > tracks) a.document.state.selected_track = a.document.state.tracks.size() - 1;
        };
        return scene;
    }

    // The scene's frames, timed one by one once it has settled. False when the scene could not be
    // set up (a click that found no widget, an unknown instrument): the walk's check reports it.
    bool measure(const device_chain::test::Scene& scene, int frames, std::vector<double>& ms) {
        const auto failures_before = failures();
        show(over_song(scene));
        if (failures() != failures_before) return false;
        ui->keep_triangles = false;
        for (int i = 0; i < frames; ++i) {
            engine.advance();
            const auto start = std::chrono::steady_clock::now();
            next_frame();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        return true;
    }

private:
    static int failures() { return ::testing::UnitTest::GetInstance()->failed_test_count() +
                                   ::testing::UnitTest::GetInstance()->ad_hoc_test_result().total_part_count(); }

    // The song as a file opens it, without the waits for an engine's answers that no engine gives.
    void load_song(app::PlixApp& a) {
        auto services = app::load_services(a);
        services.asset_wait = std::chrono::milliseconds(0);
        services.return_bus_wait = std::chrono::milliseconds(0);
        project::ChannelSink sink(a.engine_link.command_tx);
        project::load_project(a.document.state, bench::real_song(), "/music/projects/Real Song.plix", services, sink);
        ++a.document.serial;
        engine = PlayingEngine{};
        a.windows.frame_logic.engine_override = &engine;
        a.transport.playing = true;
    }

    PlayingEngine engine;
};

void BM_PanelFrames(benchmark::State& state) {
    auto scenes = device_chain::test::scenes_with_states();
    // The song alone first: what every panel's own share is measured against.
    scenes.insert(scenes.begin(), device_chain::test::Scene{"song", [](app::PlixApp&) {}, {}, ""});
    if (bench::quick()) {
        // One of each way a scene is drawn: the whole window, an instrument's panel answered as the
        // engine would, a detached panel.
        std::erase_if(scenes, [](const auto& s) {
            return s.name != "song" && s.name != "instrument PolySynth" && s.name != "detached panel Mixer";
        });
    }
    const int frames = bench::sized(120, 2);

    std::vector<PanelFigure> figures;
    std::vector<std::string> errors;
    for (auto _ : state) {
        figures.clear();
        errors.clear();
        PanelWalk walk;
        walk.start();
        for (const auto& scene : scenes) {
            std::vector<double> ms;
            if (!walk.measure(scene, frames, ms)) {
                errors.push_back(scene.name + ": the scene could not be set up");
                continue;
            }
            figures.push_back({scene.name, percentile(ms, 0.5), percentile(ms, 0.95), scene.sample_editor_tab >= 0});
        }
        walk.finish();
    }

    std::size_t over = 0;
    const double base_ms = figures.empty() || figures.front().scene != "song" ? 0.0 : figures.front().median_ms;
    std::printf("%-52s %10s %10s %10s %8s\n", "panel", "median ms", "p95 ms", "own ms", "target");
    for (const auto& f : figures) {
        const PanelTarget* t = target_of(f.scene);
        // The song alone has no panel to take away, and a panel drawn alone has no window around
        // it: their whole frame is their own.
        const double own = f.scene == "song" || f.alone ? f.median_ms : f.median_ms - base_ms;
        char target[16] = "-";
        if (t) std::snprintf(target, sizeof target, "%.1f", t->own_ms);
        std::printf("%-52s %10.3f %10.3f %10.3f %8s\n", f.scene.c_str(), f.median_ms, f.p95_ms, own, target);
        if (bench::quick()) continue;  // its figures mean nothing
        if (f.p95_ms > kFrameBudgetMs) {
            ++over;
            std::printf("ERROR: %s: frame p95 %.3f ms over the %.0f ms budget\n", f.scene.c_str(), f.p95_ms, kFrameBudgetMs);
        } else if (t && own > t->own_ms) {
            ++over;
            std::printf("ERROR: %s: own share %.3f ms over its %.1f ms target (%s)\n", f.scene.c_str(), own, t->own_ms,
                        std::string(t->from).c_str());
        }
    }
    // The slowest by their usual frame: on a shared machine the 95th percentile of a fast panel
    // is often one frame that lost its processor.
    auto worst = figures;
    std::sort(worst.begin(), worst.end(), [](const auto& a, const auto& b) { return a.median_ms > b.median_ms; });
    std::printf("slowest panels by median:");
    for (std::size_t i = 0; i < std::min<std::size_t>(3, worst.size()); ++i)
        std::printf("%s %s (%.3f ms, p95 %.3f ms)", i ? "," : "", worst[i].scene.c_str(), worst[i].median_ms,
                    worst[i].p95_ms);
    std::printf("\n");
    std::fflush(stdout);

    if (!errors.empty()) {
        for (const auto& e : errors) std::printf("ERROR: %s\n", e.c_str());
        state.SkipWithError(errors.front().c_str());
        return;
    }
    state.counters["panels"] = static_cast<double>(figures.size());
    state.counters["panels_over_budget"] = static_cast<double>(over);
    state.counters["song_ms"] = base_ms;
    state.counters["worst_median_ms"] = worst.empty() ? 0.0 : worst.front().median_ms;
    double worst_p95 = 0.0;
    for (const auto& f : figures) worst_p95 = std::max(worst_p95, f.p95_ms);
    state.counters["worst_p95_ms"] = worst_p95;
}
BENCHMARK(BM_PanelFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
