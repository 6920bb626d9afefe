#pragma once
// The application without a window or a sound device: its commands land in a channel the test
// reads, a fake engine supplies the shared cells and the rings, a test clock drives the timers,
// and a step recorder stands in for the other areas' steps.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "project/project_state.hpp"
#include "app/update_logic/frame_logic.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plix::app::update_logic::test {

class FakeEngine final : public EngineReadout {
public:
    float rate = 44100.0f;
    bool dead = false;
    bool on_server = false;
    std::uint32_t step = 0;
    std::uint64_t samples = 0;
    double beat = 0.0;
    std::vector<std::int32_t> playing;  // one row per published track
    std::vector<std::uint8_t> stops;
    std::vector<double> launches;
    std::vector<std::uint32_t> midi_in;
    std::vector<core::MidiOutRecord> midi_out;

    explicit FakeEngine(std::size_t rows = 256) : playing(rows, -1), stops(rows, 0), launches(rows, 0.0) {}

    float sample_rate() const override { return rate; }
    bool stream_dead() const override { return dead; }
    bool on_audio_server() const override { return on_server; }
    std::uint32_t step16() const override { return step; }
    std::uint64_t sample_position() const override { return samples; }
    double playhead_beat() const override { return beat; }
    std::size_t session_rows() const override { return playing.size(); }
    std::int32_t playing_slot(std::size_t t) const override { return playing[t]; }
    bool stop_pending(std::size_t t) const override { return stops[t] != 0; }
    double launch_beat(std::size_t t) const override { return launches[t]; }
    void take_midi_in(std::vector<std::uint32_t>& out) override {
        out.insert(out.end(), midi_in.begin(), midi_in.end());
        midi_in.clear();
    }
    void take_midi_out(std::vector<core::MidiOutRecord>& out) override {
        out.insert(out.end(), midi_out.begin(), midi_out.end());
        midi_out.clear();
    }
};

// Notes which of the other areas' steps ran, in order.
class StepRecorder final : public FrameSteps {
public:
    explicit StepRecorder(std::vector<std::string>& log) : log_(log) {}
    void restart_engine(app::PlixApp&, RestartCause cause) override {
        log_.push_back(cause == RestartCause::StreamDead ? "restart(dead)" : "restart");
        if (on_restart) on_restart();
    }
    // The JACK server as the check finds it, and how often it was asked.
    bool audio_server_back(app::PlixApp&) override {
        ++server_questions;
        return server_answers;
    }
    bool server_answers = false;
    int server_questions = 0;
    std::function<void()> on_restart;
    void dropped_files(app::PlixApp&, const std::vector<std::string>&) override { log_.push_back("drops"); }
    void recording_stopped_at_loop(app::PlixApp&) override { log_.push_back("loop stop"); }
    void run_track_requests(app::PlixApp&) override { log_.push_back("track requests"); }
    void keyboard_shortcuts(app::PlixApp& app, const std::vector<frame_io::KeyPress>& presses) override {
        log_.push_back("shortcuts");
        if (real_shortcuts) FrameSteps::keyboard_shortcuts(app, presses);
    }
    bool real_shortcuts = false;  // the key table acts, as in the program
    void export_completion(app::PlixApp&) override { log_.push_back("exports"); }
    void plugin_midi_drops(app::PlixApp&) override { log_.push_back("midi drops"); }
    void freeze_and_bounces(app::PlixApp&) override { log_.push_back("freeze"); }
    void start_recording(app::PlixApp& app) override {
        log_.push_back("record start");
        FrameSteps::start_recording(app);
    }
    void stop_recording(app::PlixApp& app) override {
        log_.push_back("record stop");
        FrameSteps::stop_recording(app);
    }

private:
    std::vector<std::string>& log_;
};

class FrameLogicTest : public plix::test::ConfigFolder {
protected:
    void SetUp() override {
        plix::test::ConfigFolder::SetUp();
        app::StartupServices s;
        s.secret_store = &store;
        s.start_engine = [this](commands::CommandReceiver rx, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> {
            commands = std::move(rx);
            return fail("no sound device here");
        };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1280, 800));
        app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        app->windows.frame_logic.engine_override = &engine;
        app->windows.frame_logic.now = [this] { return clock; };
        app->windows.frame_logic.steps = std::make_unique<StepRecorder>(steps);
        sent();  // what start-up sent
    }
    void TearDown() override {
        commands = {};  // shutdown's drain then finds nobody listening and does not wait
        app->document.state.project_dirty = false;
        app.reset();
        ui.reset();
        plix::test::ConfigFolder::TearDown();
    }

    // One frame of the frame logic alone.
    void frame() {
        ui->frame([this] { run_frame_logic(*app, ui->window()); });
    }
    void advance(std::chrono::milliseconds d) { clock += d; }
    // Every command sent since the last call, in order.
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = commands.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    template <class C>
    std::vector<C> sent_of() {
        std::vector<C> out;
        for (auto& c : sent())
            if (auto* p = c.get_if<C>()) out.push_back(std::move(*p));
        return out;
    }
    // Tracks with `clips` clip slots each, the first `notes` of slot 0 given.
    void add_tracks(std::size_t n, std::size_t clips = 8) {
        for (std::size_t i = 0; i < n; ++i) {
            auto t = project::new_track_state();
            t.slots.resize(clips);
            app->document.state.tracks.push_back(std::move(t));
        }
    }
    ui::AppMemory& memory() { return ui->shared().memory; }
    StepRecorder& recorder() { return static_cast<StepRecorder&>(*app->windows.frame_logic.steps); }

    plix::test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<app::PlixApp> app;
    commands::CommandReceiver commands;
    FakeEngine engine;
    Clock::time_point clock{std::chrono::hours(1000)};
    std::vector<std::string> steps;
};

}  // namespace plix::app::update_logic::test
