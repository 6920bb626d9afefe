// The track jobs' costs. `freeze_speed`: a freeze render of one minute of a built-in synthesizer
// playing chords through four built-in effects, as a multiple of real time (the target is at
// least 10 in the release build). `strips_ms`: the median headless frame time of 64 mixer strips
// with their meters fed by a meter table (the target is under 4 ms).

#include "../host/tests/support/memory_secret_store.hpp"
#include "../host/tests/ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "app/session_context.hpp"
#include "audio_engine/audio_engine.hpp"
#include "backend/device_layer.hpp"
#include "commands/engine_command.hpp"
#include "mixbus/meters.hpp"
#include "nodes/instrument_factory.hpp"
#include "offline_render/freeze_render.hpp"
#include "session/session_grid.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using namespace plix;

// The clip's length in samples and the seconds of audio in the result are both derived from this
// rate, so the clip stays a minute long if it changes.
constexpr float kRate = 48000.0f;
constexpr float kBpm = 120.0f;

// A minute of four-note chords, one a beat, on a synthesizer with four effects after it.
model::Track minute_of_chords() {
    model::Track t;
    t.name = "Chords";
    t.plugin_path = "builtin://polysynth";
    for (const char* kind : {"EQ", "Compressor", "Delay", "Reverb"}) {
        model::FxSlotData slot;
        slot.fx_type = kind;
        t.fx_slots.push_back(slot);
    }
    auto clip = model::ArrangementClip::make_default();
    clip.name = "chords";
    clip.start_time.samples = 0;
    clip.length.samples = static_cast<std::uint64_t>(60.0f * kRate);
    // Notes are placed in beats, not samples: 60 * 120 / 60 gives 120 beats, hence 120 chords and
    // 480 notes. The render must get the same kBpm, or the notes no longer fill the clip's minute.
    const double beats = 60.0 * kBpm / 60.0;
    for (double b = 0; b < beats; b += 1.0)
        for (std::uint8_t key : {48, 55, 60, 64}) {
            model::Note n;
            n.start = b;
            // Ends a tenth of a beat, 0.05 s, before the next chord starts, so the releases are
            // rendered too.
            n.duration = 0.9;
            // The chord climbs two semitones a beat and starts over after four: the lowest key
            // runs 48, 50, 52, 54, then 48 again.
            n.key = static_cast<std::uint8_t>(key + (static_cast<int>(b) % 4) * 2);
            n.velocity = 100;
            clip.midi_notes.push_back(n);
        }
    t.arrangement.clips.push_back(std::move(clip));
    return t;
}

// Renders the same track once per iteration and divides the length of the audio by the time spent
// in render_track. That time is summed with a separate clock, because an iteration's own timing
// also takes in the destruction of the instrument and the samples.
void BM_FreezeRender(benchmark::State& state) {
    const auto track = minute_of_chords();
    const auto end = freeze_render::compute_render_range(track, kRate);
    if (!end) {
        state.SkipWithError("the track has nothing to render");
        return;
    }
    double seconds = 0.0;
    std::size_t renders = 0;
    for (auto _ : state) {
        // Each render gets a new instrument, so no sounding voice carries over from the one
        // before. Making it is kept out of the timing.
        state.PauseTiming();
        auto made = nodes::create_plugin_node(track.plugin_path, nodes::PluginHostMode::InProcess, kRate);
        if (!made) {
            state.SkipWithError(made.error().c_str());
            return;
        }
        auto instrument = std::move(made).value();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto samples = freeze_render::render_track(track, kBpm, kRate, instrument.get(), nullptr, *end);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++renders;
        benchmark::DoNotOptimize(samples.data());
    }
    // Three renders of 2,880,000 frames are 180 s of audio; if they took 9 s together, the speed
    // is 20.
    const double audio = static_cast<double>(*end) / kRate * static_cast<double>(renders);
    state.counters["freeze_speed"] = seconds > 0.0 ? audio / seconds : 0.0;
}
BENCHMARK(BM_FreezeRender)->Iterations(plix::bench::iterations(3))->Unit(benchmark::kMillisecond);

// Starts the app with its engine, adds 64 tracks and draws only their mixer strips in a headless
// window. The reported figure covers the strip loop alone, not the rest of the interface frame.
void BM_MixerStrips(benchmark::State& state) {
    const auto config = std::filesystem::temp_directory_path() / "plix-track-jobs-bench";
    std::filesystem::create_directories(config);
    // Has to happen before the app is made, so that whatever looks up this variable finds the
    // temporary directory instead of the user's own configuration.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    // The services carry a plain pointer to this store, so it is declared before the app and
    // outlives it, on the early return as well.
    test::MemorySecretStore store;
    app::StartupServices services;
    services.secret_store = &store;
    // An engine without a sound card, so that the strips read a real meter table.
    services.start_engine = [](commands::CommandReceiver rx, rt::GarbageSender gc, const audio_engine::EngineStartOptions& o) {
        // Static because the engine is given the layer by reference and runs on after this
        // function has returned.
        static const auto layer = backend::make_null_layer();
        auto options = o;
        options.sample_rate = 48000;
        options.buffer_size = 256;
        return audio_engine::AudioEngine::start(std::move(rx), std::move(gc), options, *layer,
                                                audio_engine::default_core_builder());
    };
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    ui::test::HeadlessUi ui(ImVec2(1920, 1080));
    ui.keep_triangles = false;
    auto app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(services));
    app->prefs.app.autosave_enabled = false;
    // The feed below writes straight into the engine's meter table, so without an engine or a
    // table there is nothing to measure.
    if (!app->engine_link.engine || !app->engine_link.engine->track_meters) {
        state.SkipWithError("the engine did not start");
        return;
    }
    // The strips' tracks live in the interface only: the engine leaves their meter records to
    // the levels written here.
    for (int t = 0; t < 64; ++t) {
        auto track = project::new_track_state();
        track.data.name = "Track " + std::to_string(t + 1);
        model::FxSlotData eq;
        eq.fx_type = "EQ";
        track.data.fx_slots = {eq, eq};
        app->document.state.tracks.push_back(std::move(track));
    }
    app->view.session.show_strip_pan_trim = app->view.session.show_strip_sends = app->view.session.show_strip_lufs = true;
    // Levels that move from frame to frame, as a playing project's do.
    auto& meters = *app->engine_link.engine->track_meters;
    std::uint32_t frame = 0;
    const auto feed = [&] {
        for (std::size_t t = 0; t < 64 && t < meters.tracks.size(); ++t) {
            // A sawtooth from 0.2 up to just under 0.8 that repeats every 50 frames, shifted by 7
            // steps per track: at frame 0, track 0 is at 0.2 and track 1 at 0.2 + 0.6 * 7 / 50 =
            // 0.284.
            const float level = 0.2f + 0.6f * static_cast<float>((frame + 7 * t) % 50) / 50.0f;
            auto& m = meters.tracks[t];
            // Relaxed stores are enough: each level is a number of its own, and no other data is
            // published through it.
            m.peak_left.store(level, std::memory_order_relaxed);
            m.peak_right.store(level * 0.9f, std::memory_order_relaxed);
            m.rms_left.store(level * 0.7f, std::memory_order_relaxed);
            m.rms_right.store(level * 0.6f, std::memory_order_relaxed);
            m.integrated.store(-14.0f - static_cast<float>(t % 6), std::memory_order_relaxed);
        }
        ++frame;
    };
    // Draws one frame's strips. `took` receives the milliseconds of the loop alone, without the
    // window's setup and end; the warm-up frames pass null.
    const auto body = [&](double* took) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1920, 1080));
        ImGui::Begin("strips", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_HorizontalScrollbar);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t t = 0; t < app->document.state.tracks.size(); ++t) {
            // Keeps the strips in one row; without it each would start a new line.
            if (t) ImGui::SameLine();
            auto ctx = app::session_context(*app);
            session::mixer::track_strip(ctx, t);
        }
        if (took) *took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ImGui::End();
    };
    // Three frames are drawn unmeasured first, so that work done only on first use does not end up
    // in the samples.
    for (int i = 0; i < 3; ++i) ui.frame([&] { body(nullptr); });

    std::vector<double> times;
    for (auto _ : state) {
        feed();
        double took = 0.0;
        ui.frame([&] { body(&took); });
        times.push_back(took);
    }
    std::sort(times.begin(), times.end());
    // With 200 samples this is element 100 of the sorted times, the upper of the two middle ones.
    state.counters["strips_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    app->document.state.project_dirty = false;
    // The app is destroyed before its directory is removed, so nothing it still does on the way
    // out can touch files that are already gone.
    app.reset();
    std::filesystem::remove_all(config);
}
BENCHMARK(BM_MixerStrips)->Iterations(plix::bench::iterations(200))->Unit(benchmark::kMillisecond);

}  // namespace
