// The engine on a private JACK server with the dummy driver, as a new user runs it: a settings
// file that names only the host starts the engine there, and when the server goes away and comes
// back the frame logic brings the engine back with no action by the user.

#include "../support/memory_secret_store.hpp"
#include "../support/scripted_file_dialogs.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "backend/jack_server.hpp"

#include "app/plix_app.hpp"
#include "app/update_logic/frame_logic.hpp"
#include "audio_engine/audio_engine.hpp"

#include <gtest/gtest.h>

namespace plix::app {
namespace {

class EngineRestartOnJack : public test::ConfigFolder {
protected:
    std::unique_ptr<PlixApp> start_app() {
        StartupServices s;
        s.secret_store = &store;  // the engine: AudioEngine::start on the host the settings name
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->app_settings.autosave_enabled = false;
        app->file_dialogs = std::make_unique<test::ScriptedFileDialogs>();
        return app;
    }
    test::MemorySecretStore store;
};

TEST_F(EngineRestartOnJack, OnlyTheHostInTheSettingsStartsTheEngineOnJackAndItComesBackWithTheServer) {
    if (std::system("command -v jackd > /dev/null 2>&1") != 0) GTEST_SKIP() << "jackd missing (tools/install-deps.sh)";
    backend::test::JackLock lock;
    auto jack = std::make_unique<backend::test::JackServer>("restart", 256, false);
    ASSERT_TRUE(jack->ready());
    write(config() / "audio_settings.json", R"({ "host_id": "jack" })");
    ui::test::HeadlessUi ui(ImVec2(800, 600));
    auto app = start_app();
    ASSERT_NE(app->engine, nullptr) << "the engine starts on JACK from the host alone";
    EXPECT_EQ(app->audio_host_id, "jack");
    auto frame = [&] { ui.frame([&] { update_logic::run_frame_logic(*app, ui.window()); }); };
    frame();
    EXPECT_FALSE(app->frame_logic.restart.dead_logged);

    // The server goes away: the death is seen and a restart is tried, which finds no server.
    jack.reset();
    const bool dead = backend::test::wait_until(
        [&] {
            frame();
            return app->frame_logic.restart.retrying;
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
            auto* view = update_logic::engine_view(*app);
            return app->engine && view && !view->stream_dead();
        },
        std::chrono::seconds(12));
    ASSERT_TRUE(playing_again);
    EXPECT_LE(std::chrono::steady_clock::now() - back_at, std::chrono::seconds(10));
    app->engine.reset();
}

}  // namespace
}  // namespace plix::app
