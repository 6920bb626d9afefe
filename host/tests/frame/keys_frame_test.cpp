// The services' keys at start, with the window running: the secret store is asked off the
// window's thread, frames are drawn while it does not answer, the window says why once the time
// limit has passed, it closes at once, and every key is still in its file afterwards.

#include "../support/memory_secret_store.hpp"
#include "without_device.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace plix::app {
namespace {

using namespace std::chrono_literals;

// Both tests plant this key in the settings file, then look for it in the loaded settings, in the
// file after closing and in the log, where it must not turn up.
constexpr const char* file_key = "sk-kept-in-the-file";

class KeysFrame : public test::ConfigFolder {
protected:
    void SetUp() override {
        test::ConfigFolder::SetUp();
        fresh_files();
    }
    // Must run before start(), and again before each further start in the same test: a store that
    // takes the key leaves it blank in the file, so the next case would begin without one.
    void fresh_files() {
        std::filesystem::remove_all(config());
        write(ai_file(), std::string(R"({"openai": {"api_key": ")") + file_key + R"(", "model": "m", "base_url": "u"}})");
    }
    // The store is a local of the calling test, so the test ends with close() while that store
    // still exists.
    void start(settings::secrets::SecretStore& store) {
        StartupServices s = test::services_without_sound_device(store);
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1280, 800));
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
    }
    void frame() {
        ui->frame([this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        });
        ++frames;
    }
    // Frames until `done` holds, a generous bound for a loaded machine.
    template <class Done>
    bool frames_until(Done done) {
        // The condition is checked before the deadline and before drawing, so one that already
        // holds draws no frame at all. The pause after each frame leaves time for the thread that
        // asks the store.
        const auto give_up = std::chrono::steady_clock::now() + 120s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            frame();
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // The app goes before the window it draws in. Tests call this themselves, so that they can
    // check what is on disk once the app has shut down.
    void close() {
        app.reset();
        ui.reset();
    }
    std::filesystem::path ai_file() const { return config() / "ai_midi_settings.json"; }
    // Reads from disk, not from the running app, whose settings hold the key wherever it is
    // stored.
    std::string key_in_file() { return settings::ai_midi::parse(read(ai_file())).value().openai.api_key; }

    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<PlixApp> app;
    int frames = 0;
};

TEST_F(KeysFrame, AStoreThatDoesNotAnswerNeitherHoldsTheWindowNorLosesTheKey) {
    test::BlockingSecretStore store;
    log::Capture capture;
    start(store);
    ASSERT_TRUE(store.wait_until_asked()) << "the store is asked at start";
    frame();
    EXPECT_EQ(app->prefs.ai.openai.api_key, file_key) << "the file's key works meanwhile";
    ASSERT_TRUE(frames_until([&] { return app->services.key_lookup_late; })) << "the time limit passed while frames were drawn";
    // The frame drawn above counts as 1, so reaching 2 proves that at least one more was drawn
    // while the store still kept silent.
    EXPECT_GE(frames, 2);
    frame();
    const std::string said = "The keyring did not answer within 5 s: API keys are kept in their settings files, readable "
                             "by you only.";
    EXPECT_EQ(app->services.key_storage_note, said);
    EXPECT_NE(ui->window().widgets.find(said), nullptr) << "the window says why";

    // Closing while the store still waits ends at once and keeps the key where it was.
    const auto before = std::chrono::steady_clock::now();
    // The store never answers by itself here, so the shutdown has to cancel the request; the 60 s
    // below is only a generous bound for a slow machine.
    close();
    EXPECT_TRUE(store.was_cancelled());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 60s);
    EXPECT_EQ(key_in_file(), file_key);
    EXPECT_EQ(mode(ai_file()), 0600u);
    for (const auto& line : capture.messages()) EXPECT_EQ(line.find(file_key), std::string::npos) << line;
}

TEST_F(KeysFrame, TheStoresAnswersReachTheSettingsAndTheWindow) {
    struct Case {
        const char* name;
        bool unavailable, fail_writes;
        // Ends at the opening bracket because the reason that follows it is not compared.
        const char* note;  // the start of what the settings window says; empty: nothing
        bool stays_in_file;
    } cases[] = {
        {"no keyring", true, false,
         "API keys are kept in their settings files, readable by you only: no keyring is available (", true},
        {"the keyring refuses", false, true,
         "API keys are kept in their settings files, readable by you only: the keyring did not take the key (", true},
        {"the keyring takes the key", false, false, "", false},
    };
    for (const Case& c : cases) {
        fresh_files();
        test::MemorySecretStore store;
        store.unavailable = c.unavailable;
        store.fail_writes = c.fail_writes;
        log::Capture capture;
        start(store);
        ASSERT_TRUE(frames_until([&] { return !app->services.key_lookup; })) << c.name;
        EXPECT_EQ(app->prefs.ai.openai.api_key, file_key) << c.name;
        // rfind from position 0 gives 0 only if the note starts with the expected text. An empty
        // expectation matches any note, so the next check is what proves that nothing is said when
        // the keyring takes the key.
        EXPECT_EQ(app->services.key_storage_note.rfind(c.note, 0), 0u) << c.name << ": " << app->services.key_storage_note;
        EXPECT_EQ(app->services.key_storage_note.empty(), std::string(c.note).empty()) << c.name;
        EXPECT_FALSE(app->services.key_lookup_late) << c.name;
        // The file is read only after the app is gone, so the checks see its final content.
        close();
        if (c.stays_in_file) EXPECT_EQ(key_in_file(), file_key) << c.name;
        else {
            EXPECT_EQ(key_in_file(), "") << c.name << ": left the file once the store took it";
            EXPECT_EQ(store.entries.at("ai-midi-openai-api-key"), file_key) << c.name;
        }
        for (const auto& line : capture.messages()) EXPECT_EQ(line.find(file_key), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace plix::app
