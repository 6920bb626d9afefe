// A controller on the JACK graph plays the selected track: a sequencer client writes notes to the
// workstation's MIDI input port, the frame logic takes them from the engine's ring and sends them
// to the selected track, whose meter rises while the other track stays silent.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "app/update_logic/frame_logic.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/engine_command.hpp"
#include "mixbus/meters.hpp"
#include "nodes/instrument_factory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace plix::app::update_logic {
namespace {

using namespace std::chrono_literals;
using backend::test::capture_output;
using backend::test::wait_until;

// Drives the whole route with real processes: a private JACK server, a sequencer client and the
// app's own engine. The order matters: the server and the settings file must exist before the app
// is built, and the client's port must exist before it is wired to the app. Nothing moves by
// itself after that; each UI frame runs the frame logic that passes the notes on, and the track
// meters are read between frames.
class JackMidiInput : public plix::test::ConfigFolder {};

TEST_F(JackMidiInput, NotesFromTheGraphPlayTheSelectedTrack) {
    if (std::system("command -v jackd >/dev/null 2>&1 && command -v jack_midiseq >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "jackd or jack_midiseq missing (tools/install-deps.sh)";
    backend::test::JackServer server("hostmidi");
    ASSERT_TRUE(server.ready());
    // With auto-connect off, the only wire into the MIDI input is the one made by hand further
    // down.
    write(config() / "audio_settings.json",
          R"({"host_id": "jack", "sample_rate": 48000, "buffer_size": 256, "jack_auto_connect": false})");

    // Services hold a plain pointer to this store, so it is declared before the app and outlives
    // it.
    plix::test::MemorySecretStore store;
    app::StartupServices services;
    services.secret_store = &store;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    ui::test::HeadlessUi ui(ImVec2(1280, 800));
    auto app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(services));
    app->prefs.app.autosave_enabled = false;
    ASSERT_TRUE(app->engine_link.engine) << "the engine runs on the test's JACK server";
    ASSERT_TRUE(app->engine_link.engine->on_jack());

    const auto rate = static_cast<float>(app->engine_link.engine->sample_rate);
    for (int t = 0; t < 2; ++t) {
        // Engine and document are filled separately, so both get a track in each pass and index t
        // means the same track in both.
        auto node = nodes::instrument_constructors().builtins.at("builtin://polysynth")(rate);
        (void)app->engine_link.command_tx.try_send(commands::EngineCommand(commands::prepare_add_track(
            "Keys", std::string("builtin://polysynth"), std::move(node), Uuid::new_v4(),
            app->engine_link.engine->cells->track_rooms.get(), static_cast<std::size_t>(t))));
        auto state = project::new_track_state();
        state.data.plugin_path = "builtin://polysynth";
        app->document.state.tracks.push_back(std::move(state));
    }
    // Selecting the second track tells following the selection apart from always playing track 0.
    app->document.state.selected_track = 1;

    backend::test::Helper seq("jack_midiseq plixhostseq 4800 0 60 2400");
    ASSERT_TRUE(wait_until([] { return capture_output("jack_lsp").find("plixhostseq:out") != std::string::npos; }, 20s));
    capture_output("jack_connect plixhostseq:out Plix:midi_in");

    const auto& meters = app->engine_link.engine->track_meters->tracks;
    const auto level = [&](std::size_t t) { return std::max(meters[t].peak_left.load(), meters[t].peak_right.load()); };
    const float floor = 0.001f;  // -60 dB
    // The condition runs a frame on each poll; waiting without frames would leave the notes
    // undelivered.
    const bool rose = wait_until(
        [&] {
            ui.frame([&] { run_frame_logic(*app, ui.window()); });
            return level(1) > floor;
        },
        10s);
    EXPECT_TRUE(rose) << "the selected track sounds";
    EXPECT_LE(level(0), floor) << "the other track does not";
    app->document.state.project_dirty = false;
    // The app goes first, while the sequencer client and the server are still running.
    app.reset();
}

}  // namespace
}  // namespace plix::app::update_logic
