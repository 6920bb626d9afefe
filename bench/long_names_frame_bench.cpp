// The main window's whole frame, drawn headless at 1280 x 800, over a project opened from a file
// whose name and whose one track's name are 20 MB each (a load cuts them), and over the same
// project with short names. The counters are the median frame of each, `long_names_frame_ms` and
// `short_names_frame_ms`, and `open_ms`, the median open of the long-named file. The long names
// should cost a frame what the short ones do: the window measures only what the load kept.
// `whole_names_frame_ms` is a frame with the two names put back whole, as a load kept them before
// it cut them, for comparison.

#include "../host/tests/support/memory_secret_store.hpp"
#include "../host/tests/ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "project_io/project_file.hpp"
#include "shell/window_shell.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace plix;

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::filesystem::path write_song(const std::filesystem::path& folder, const std::string& file, std::size_t name_bytes) {
    model::Project p = model::Project::make_default();
    p.name = std::string(name_bytes, 'P');
    p.arrangement_mode = false;
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = std::string(name_bytes, 'T');
    p.tracks = {t};
    const auto path = folder / file;
    std::ofstream(path, std::ios::binary) << project_io::project_text(p);
    return path;
}

void BM_LongNamesFrame(benchmark::State& state) {
    const auto config = std::filesystem::temp_directory_path() / "plix-long-names-bench";
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::size_t long_bytes = bench::sized<std::size_t>(20u << 20, 1u << 20);
    const auto long_song = write_song(config, "long.plix", long_bytes);
    const auto short_song = write_song(config, "short.plix", 8);

    test::MemorySecretStore store;
    app::StartupServices services;
    services.secret_store = &store;
    services.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
        -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    ui::test::HeadlessUi ui(ImVec2(1280, 800));
    ui.keep_triangles = false;
    auto app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(services));
    app->prefs.app.autosave_enabled = false;
    const auto frame = [&] {
        const auto start = std::chrono::steady_clock::now();
        ui.frame([&] {
            shell::ShellFrame f(nullptr, ui.window());
            app->update(f);
        });
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    const int frames = bench::sized(60, 2);

    const int whole_frames = bench::sized(5, 1);
    std::vector<double> opens, long_frames, short_frames, whole_names_frames;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!app::open_project(*app, long_song.string())) state.SkipWithError("the long-named song did not open");
        opens.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (app->document.state.tracks.size() != 1 || app->document.state.tracks[0].data.name.size() >= long_bytes)
            state.SkipWithError("the long-named song's track was not cut");
        frame();  // the first frame after an open lays the panels out
        for (int i = 0; i < frames; ++i) long_frames.push_back(frame());
        state.counters["widgets_drawn"] = static_cast<double>(ui.window().widgets.this_frame().size());
        state.PauseTiming();
        // The same names kept whole, as a load kept them before it cut them: for comparison.
        app->document.state.project_name = std::string(long_bytes, 'P');
        app->document.state.tracks[0].data.name = std::string(long_bytes, 'T');
        for (int i = 0; i < whole_frames; ++i) whole_names_frames.push_back(frame());
        if (!app::open_project(*app, short_song.string())) state.SkipWithError("the short-named song did not open");
        frame();
        for (int i = 0; i < frames; ++i) short_frames.push_back(frame());
        state.ResumeTiming();
    }
    state.counters["open_ms"] = median(opens);
    state.counters["long_names_frame_ms"] = median(long_frames);
    state.counters["short_names_frame_ms"] = median(short_frames);
    state.counters["whole_names_frame_ms"] = median(whole_names_frames);
    app->document.state.project_dirty = false;
    app.reset();
    std::filesystem::remove_all(config);
}
BENCHMARK(BM_LongNamesFrame)->Iterations(plix::bench::iterations(5))->Unit(benchmark::kMillisecond);

}  // namespace
