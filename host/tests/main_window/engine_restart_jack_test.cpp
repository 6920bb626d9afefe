// The engine on a private JACK server with the dummy driver, as a new user runs it: a settings
// file that names only the host starts the engine there, and when the server goes away and comes
// back the frame logic brings the engine back with no action by the user: in a window that draws
// only the frames it asks for, at the period of the server that came back, playing on.

#include "../support/memory_secret_store.hpp"
#include "../support/scripted_file_dialogs.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "backend/jack_server.hpp"

#include "app/plix_app.hpp"
#include "app/update_logic/frame_logic.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/engine_command.hpp"
#include "mixbus/meters.hpp"
#include "nodes/instrument_factory.hpp"
#include "shell/window_shell.hpp"
#include "ui/repaint.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>
#include <iostream>
#include <thread>

namespace plix::app {
namespace {

class EngineRestartOnJack : public test::ConfigFolder {
protected:
    std::unique_ptr<PlixApp> start_app() {
        StartupServices s;
        s.secret_store = &store;  // the engine: AudioEngine::start on the host the settings name
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        app->files.file_dialogs = std::make_unique<test::ScriptedFileDialogs>();
        return app;
    }
    test::MemorySecretStore store;
};

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST_F(EngineRestartOnJack, OnlyTheHostInTheSettingsStartsTheEngineOnJackAndItComesBackWithTheServer) {
    if (std::system("command -v jackd > /dev/null 2>&1") != 0) GTEST_SKIP() << "jackd missing (tools/install-deps.sh)";
    backend::test::JackSlot slot;
    auto jack = std::make_unique<backend::test::JackServer>("restart", 256, false);
    ASSERT_TRUE(jack->ready());
    write(config() / "audio_settings.json", R"({ "host_id": "jack" })");
    ui::test::HeadlessUi ui(ImVec2(800, 600));
    auto app = start_app();
    ASSERT_NE(app->engine_link.engine, nullptr) << "the engine starts on JACK from the host alone";
    EXPECT_EQ(app->engine_link.audio_host_id, "jack");
    auto frame = [&] { ui.frame([&] { app::update_logic::run_frame_logic(*app, ui.window()); }); };
    frame();
    EXPECT_FALSE(app->windows.frame_logic.restart.dead_logged);

    // The server goes away: the death is seen and a restart is tried, which finds no server.
    jack.reset();
    const bool dead = backend::test::wait_until(
        [&] {
            frame();
            return app->windows.frame_logic.restart.retrying;
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(dead);

    // It comes back under a new name (the engine finds it through the environment, as a user's
    // own server is found): the program plays again within 10 s.
    jack = std::make_unique<backend::test::JackServer>("restart-back", 256, false);
    ASSERT_TRUE(jack->ready());
    const auto back_at = std::chrono::steady_clock::now();
    const bool playing_again = backend::test::wait_until(
        [&] {
            frame();
            auto* view = app::update_logic::engine_readout(app->windows.frame_logic, app->engine_link);
            return app->engine_link.engine && view && !view->stream_dead();
        },
        std::chrono::seconds(12));
    ASSERT_TRUE(playing_again);
    EXPECT_LE(std::chrono::steady_clock::now() - back_at, std::chrono::seconds(10));
    app->engine_link.engine.reset();
}

TEST_F(EngineRestartOnJack, APlayingWindowWithNoInputPlaysOnAtTheNewPeriodOnceTheServerIsBack) {
    if (std::system("command -v jackd > /dev/null 2>&1 && command -v jack_lsp > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "jackd or jack_lsp missing (tools/install-deps.sh)";
    env.set("XDG_RUNTIME_DIR", root.string());
    backend::test::JackSlot slot;
    backend::test::JackServer jack("comes-back", 256, false);
    ASSERT_TRUE(jack.ready());
    write(config() / "audio_settings.json", R"({ "host_id": "jack" })");  // the period asked: 512
    auto app = start_app();
    ASSERT_NE(app->engine_link.engine, nullptr);
    ASSERT_TRUE(app->engine_link.engine->on_jack());
    EXPECT_EQ(app->engine_link.engine->buffer_size, 256u);
    const std::uint32_t rate = app->engine_link.engine->sample_rate;
    app->document.state.tracks.clear();

    // A PolySynth playing a short note on every beat for ten minutes of the timeline.
    const std::string path = "builtin://polysynth";
    auto synth = nodes::create_plugin_node(path, nodes::PluginHostMode::InProcess, rate);
    ASSERT_TRUE(synth.ok()) << synth.error();
    auto t = project::new_track_state();
    t.data.name = "Poly";
    t.data.plugin_path = path;
    const auto rooms = app->engine_link.engine->cells ? app->engine_link.engine->cells->track_rooms : nullptr;
    ASSERT_FALSE(app->engine_link.command_tx.try_send(
        commands::prepare_add_track("Poly", path, std::move(synth).value(), t.id, rooms.get(), 0)));
    auto clip = model::ArrangementClip::make_default();
    clip.clip_type = model::ArrangementClipType::Midi;
    clip.name = "Beats";
    clip.length.samples = std::uint64_t{600} * rate;
    for (int beat = 0; beat < 1200; ++beat) {
        model::Note n;
        n.start = beat;
        n.duration = 0.5;
        n.key = static_cast<std::uint8_t>(60 + beat % 12);
        n.velocity = 110;
        clip.midi_notes.push_back(n);
    }
    t.data.arrangement.clips.push_back(clip);
    ASSERT_FALSE(app->engine_link.command_tx.try_send(commands::cmd::AddArrangementClip{std::make_unique<model::ArrangementClip>(clip), 0}));
    app->document.state.tracks.push_back(std::move(t));
    app->document.state.arrangement_mode = true;
    ASSERT_FALSE(app->engine_link.command_tx.try_send(commands::cmd::SetArrangementMode{true}));

    // The window as the shell runs it with no input arriving: a frame only when one was asked for.
    ui::test::HeadlessUi ui(ImVec2(1280, 800));
    auto& repaint = ui.shared().repaint;
    int frames = 0;
    Clock::duration longest_frame{};
    auto frame = [&] {
        const auto start = Clock::now();
        ui.frame([&] {
            shell::ShellFrame f(nullptr, ui.window());
            app->update(f);
        });
        longest_frame = std::max(longest_frame, Clock::now() - start);
        ++frames;
    };
    auto run_until = [&](const auto& done, Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (repaint.take_due(Clock::now())) frame();
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return done();
    };
    auto master_moves = [&] {
        if (!app->engine_link.engine || !app->engine_link.engine->track_meters) return false;
        const auto& m = app->engine_link.engine->track_meters->master;
        return std::max(m.peak_left.load(), m.peak_right.load()) > 0.05f;
    };
    frame();
    toggle_play(*app);  // as the Play button does, in a frame that input asked for
    repaint.request_repaint();
    ASSERT_TRUE(run_until(master_moves, 15s)) << "it plays";

    // The server stops. The window keeps drawing frames while it looks for it.
    jack.stop();
    ASSERT_TRUE(run_until([&] { return !app->engine_link.engine || !app->engine_link.engine->on_jack(); }, 15s));
    const int frames_when_gone = frames;
    (void)run_until([] { return false; }, 2s);
    EXPECT_GE(frames - frames_when_gone, 2) << "frames are drawn while the server is away";
    EXPECT_TRUE(app->transport.playing) << "Play stays lit";

    // It comes back, at a period of its own; no input arrives meanwhile either.
    log::Capture capture;
    ASSERT_TRUE(jack.start_again(1024));
    const auto back_at = Clock::now();
    const bool back = run_until(
        [&] {
            auto* view = app::update_logic::engine_readout(app->windows.frame_logic, app->engine_link);
            return app->engine_link.engine && app->engine_link.engine->on_jack() && view && !view->stream_dead();
        },
        15s);
    const auto took = Clock::now() - back_at;
    ASSERT_TRUE(back) << "the engine never came back onto the server";
    std::cout << "[ reconnect ] " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    const std::string lsp = backend::test::capture_output("jack_lsp");
    for (const char* port : {"Plix:out_L", "Plix:out_R", "Plix:in_L", "Plix:in_R", "Plix:midi_in", "Plix:midi_out"})
        EXPECT_NE(lsp.find(port), std::string::npos) << port << "\n" << lsp;
    EXPECT_EQ(app->engine_link.engine->buffer_size, 1024u) << "the server's period, not the settings' 512";
    EXPECT_TRUE(capture.contains(fmt::format("[Host] Engine restarted \u2014 device='' SR={} buf=1024", app->engine_link.engine->sample_rate)));

    // Play plays on, with no Stop and Play.
    EXPECT_TRUE(app->transport.playing);
    EXPECT_TRUE(run_until(master_moves, 15s)) << "the master meter moves again";
    EXPECT_LT(longest_frame, 5s) << "a frame waited for the server";
    app->document.state.project_dirty = false;
    app->engine_link.engine.reset();
}

}  // namespace
}  // namespace plix::app
