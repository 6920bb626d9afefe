// The whole way on a private JACK server: a preset progression generated with the piano roll's
// button into a clip that is playing sounds on the track's meter, and one undo takes it away
// again, so the engine plays what the clip holds after both edits.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "../support/memory_secret_store.hpp"
#include "../support/scripted_file_dialogs.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/instrument_menu_services.hpp"
#include "app/plix_app.hpp"
#include "app/session_context.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "mixbus/meters.hpp"
#include "piano_roll/progression_bar.hpp"
#include "session/session_grid.hpp"
#include "session/session_drops.hpp"
#include "shell/window_shell.hpp"
#include "devices/instrument_menu.hpp"
#include "ui/icons.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace plix::piano_roll::test {
namespace {

class ProgressionOnJack : public plix::test::ConfigFolder {
protected:
    plix::test::MemorySecretStore store;
};

TEST_F(ProgressionOnJack, AGeneratedProgressionSoundsInAPlayingClipAndOneUndoSilencesIt) {
    if (std::system("command -v jackd > /dev/null 2>&1") != 0) GTEST_SKIP() << "jackd missing";
    backend::test::JackSlot slot;
    backend::test::JackServer jack("progression-e2e", 256, false);
    ASSERT_TRUE(jack.ready());
    write(config() / "audio_settings.json", R"({ "host_id": "jack" })");
    app::StartupServices services;
    services.secret_store = &store;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    auto app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(services));
    app->prefs.app.autosave_enabled = false;
    app->files.file_dialogs = std::make_unique<plix::test::ScriptedFileDialogs>();
    ASSERT_NE(app->engine_link.engine, nullptr);

    // A MIDI track with the polysynth and an empty four-bar clip, made as the window makes them.
    auto ctx = app::session_context(*app);
    const std::size_t t = session::add_new_track(ctx, "Track 1", session::NewTrackKind::Midi);
    const auto& entries = devices::builtin_menu_entries();
    const auto poly = std::find_if(entries.begin(), entries.end(),
                                   [](const auto& e) { return std::string_view(e.uri) == "builtin://polysynth"; });
    ASSERT_NE(poly, entries.end());
    app::instrument_menu_services(*app).builtin_placed(t, *poly);
    ASSERT_EQ(app->document.state.tracks[t].data.plugin_path, "builtin://polysynth");
    session::new_clip_in_slot(ctx, t, 0, {}, 16);
    app->document.state.selected_track = t;
    app->document.state.selected_clip = 0;
    app->view.panels.open_clip_editor_request = true;

    ui::test::HeadlessUi ui(ImVec2(1600, 1000));
    auto body = [&] {
        shell::ShellFrame f(nullptr, ui.window());
        app->update(f);
    };
    auto frame = [&] { ui.frame(body); };
    const auto& meter = app->engine_link.engine->track_meters->tracks[t];
    auto peak = [&] { return std::max(meter.peak_left.load(), meter.peak_right.load()); };
    // The loudest peak over `seconds` of frames drawn at about 60 a second.
    auto loudest = [&](double seconds) {
        float most = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            frame();
            most = std::max(most, peak());
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return most;
    };
    // A loaded machine can hold the engine's periods back for seconds: sound and silence are
    // waited for, within a generous bound, rather than expected within a time.
    auto sounds_within = [&](double seconds, float level) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until)
            if (loudest(0.1) > level) return true;
        return false;
    };
    auto quiet_for_within = [&](double quiet_seconds, double seconds, float level) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until)
            if (loudest(quiet_seconds) < level) return true;
        return false;
    };

    frame();
    frame();
    session::launch_slot(ctx, t, 0);
    if (!app->transport.playing) toggle_play(*app);
    EXPECT_EQ(loudest(1.0), 0.0f) << "an empty clip is silent";

    progression_bar_state(app->document.state.tracks[t].id, 0) = ProgressionBarState{};
    ASSERT_TRUE(ui.click("progression_generate", body));
    const auto& clip = app->document.state.tracks[t].slots[0].clip;
    ASSERT_EQ(clip.notes.size(), 12u) << "four chords of three notes";
    EXPECT_TRUE(sounds_within(60.0, 0.01f)) << "the chords sound";

    // Undo as the window does it: Ctrl+Z steps the one history back.
    ui.key(SDLK_z, {.ctrl = true});
    frame();
    frame();
    ASSERT_TRUE(clip.notes.empty()) << "one undo removes the whole progression";
    // The release tails die away; a clip still holding the chords would sound on at every loop.
    EXPECT_TRUE(quiet_for_within(1.5, 60.0, 1e-4f)) << "the engine no longer plays the chords";
    if (app->transport.playing) toggle_play(*app);
    app->document.state.project_dirty = false;
    app->engine_link.engine.reset();
}

}  // namespace
}  // namespace plix::piano_roll::test
