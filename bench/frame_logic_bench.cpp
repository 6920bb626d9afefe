// The per-frame logic of the main window at a large session: 200 tracks of 8 clips, 500 learned
// controller bindings and 1,000 MIDI messages arriving in each frame from the engine's input
// ring. The counter `frame_logic_ms` is the median time of one call; the target is under 2 ms in
// the release build.

#include "../host/tests/support/memory_secret_store.hpp"
#include "../host/tests/ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "app/update_logic/frame_logic.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "project/project_state.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using namespace plix;

// An engine that plays every track and delivers a controller flood each frame.
class BusyEngine final : public app::update_logic::EngineReadout {
public:
    std::vector<std::uint32_t> per_frame;
    float sample_rate() const override { return 48000.0f; }
    bool stream_dead() const override { return false; }
    bool on_audio_server() const override { return false; }
    std::uint32_t step16() const override { return step_; }
    std::uint64_t sample_position() const override { return 0; }
    double playhead_beat() const override { return step_ * 0.25; }
    std::size_t session_rows() const override { return 256; }
    std::int32_t playing_slot(std::size_t t) const override { return static_cast<std::int32_t>(t % 8); }
    bool stop_pending(std::size_t) const override { return false; }
    double launch_beat(std::size_t) const override { return 0.0; }
    void take_midi_in(std::vector<std::uint32_t>& out) override {
        out.insert(out.end(), per_frame.begin(), per_frame.end());
        ++step_;
    }
    void take_midi_out(std::vector<core::MidiOutRecord>&) override {}

private:
    std::uint32_t step_ = 0;
};

void BM_FrameLogic(benchmark::State& state) {
    const auto config = std::filesystem::temp_directory_path() / "plix-frame-logic-bench";
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    test::MemorySecretStore store;
    app::StartupServices services;
    services.secret_store = &store;
    commands::CommandReceiver sent;
    services.start_engine = [&sent](commands::CommandReceiver rx, rt::GarbageSender, const audio_engine::EngineStartOptions&)
        -> Result<std::unique_ptr<audio_engine::AudioEngine>> {
        sent = std::move(rx);  // kept, as a running engine keeps it
        return fail("no sound device here");
    };
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    ui::test::HeadlessUi ui(ImVec2(1280, 800));
    ui.keep_triangles = false;
    auto app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(services));
    app->prefs.app.autosave_enabled = false;
    BusyEngine engine;
    app->windows.frame_logic.engine_override = &engine;
    app->transport.playing = true;

    for (int t = 0; t < 200; ++t) {
        auto track = project::new_track_state();
        track.data.plugin_path = "builtin://polysynth";
        track.slots.resize(8);
        app->document.state.tracks.push_back(std::move(track));
    }
    // 500 bindings: volume, pan, mute, solo and arm of 100 tracks on 16 channels.
    auto& learn = app->windows.frame_logic.shared.midi_learn;
    std::vector<std::pair<midi_learn::LearnTarget, midi_learn::StoredBinding>> bindings;
    for (std::uint64_t i = 0; i < 500; ++i) {
        const std::uint64_t t = i / 5;
        midi_learn::LearnTarget target;
        switch (i % 5) {
            case 0: target = midi_learn::target::TrackVolume{t}; break;
            case 1: target = midi_learn::target::TrackPan{t}; break;
            case 2: target = midi_learn::target::TrackMute{t}; break;
            case 3: target = midi_learn::target::TrackSolo{t}; break;
            default: target = midi_learn::target::TrackArm{t}; break;
        }
        midi_learn::StoredBinding b;
        b.binding.channel = static_cast<std::uint8_t>(i % 16);
        b.binding.cc = static_cast<std::uint8_t>(i / 16);
        bindings.emplace_back(target, b);
    }
    learn.rebuild_indexes(std::move(bindings));
    // 1,000 messages: control changes on the bound controllers and notes, packed as the ring holds them.
    for (std::uint32_t m = 0; m < 1000; ++m) {
        const std::uint32_t channel = m % 16, value = m % 128;
        if (m % 4 == 3)
            engine.per_frame.push_back((0x90 | channel) | ((36 + m % 48) << 8) | (value << 16) | (3u << 24));
        else
            engine.per_frame.push_back((0xB0 | channel) | ((m / 16 % 31) << 8) | (value << 16) | (3u << 24));
    }

    std::vector<double> times;
    for (auto _ : state) {
        double took = 0.0;
        ui.frame([&] {
            const auto start = std::chrono::steady_clock::now();
            app::update_logic::run_frame_logic(*app, ui.window());
            took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        });
        times.push_back(took);
        // The commands a frame sends are the engine's to take; drop them between frames.
        state.PauseTiming();
        while (sent.try_recv()) {
        }
        state.ResumeTiming();
    }
    std::sort(times.begin(), times.end());
    state.counters["frame_logic_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    app->document.state.project_dirty = false;
    sent = {};
    app.reset();
    std::filesystem::remove_all(config);
}
BENCHMARK(BM_FrameLogic)->Iterations(plix::bench::iterations(200))->Unit(benchmark::kMillisecond);

}  // namespace
