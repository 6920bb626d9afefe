// The desktop's secret store for real, asked as the workstation asks it (on a KeyLookup's thread,
// looked at from this one): a private D-Bus session with an unlocked gnome-keyring, one whose
// keyring stays locked or was never made (and a locked one's password prompt open on a display),
// and a machine without a session bus. Whatever the store does, every key can be had after the
// run: from the store (secret-tool) or from its file.

#include "../support/settings_fixture.hpp"

#include "base/log.hpp"
#include "settings/ai_midi_settings.hpp"
#include "settings/elevenlabs_settings.hpp"
#include "settings/key_lookup.hpp"
#include "settings/secret_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace plix::secrets {
namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

bool inside_keyring_session() {
    const char* v = std::getenv("PLIX_KEYRING_SESSION");
    return v && std::string(v) == "1";
}

// What the workstation's start does with the providers' settings: the file, the store asked on
// a thread of its own, looked at between frames until it answers or the time limit passes.
struct LookedUp {
    ai_midi_settings::AiMidiSettings settings;
    bool answered = false;
    int polls = 0;
    std::string reason;
};

LookedUp look_up(const std::filesystem::path& file, std::shared_ptr<SecretStore> store) {
    LookedUp out;
    out.settings = ai_midi_settings::read(file);
    auto lookup = std::make_unique<service_keys::KeyLookup>(std::move(store), ai_midi_settings::key_questions(out.settings));
    while (std::chrono::steady_clock::now() - lookup->started() < service_keys::store_time_limit) {
        ++out.polls;
        if (auto answers = lookup->take_answers()) {
            out.reason = ai_midi_settings::apply_key_answers(out.settings, *answers, file);
            out.answered = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    lookup.reset();  // the window closes: a store still asking is told to stop
    return out;
}

class Keyring : public test::ConfigFolder {};

// The cases below talk to a real gnome-keyring and exist only inside the private D-Bus session
// that tools/keyring-session.sh starts for them (the CTest entries of the same names, registered
// in host/CMakeLists.txt): outside it there is no keyring of their own to talk to, and a case
// listed there could only ever be reported skipped.

// A keyring unlocked by its password.
class InsideSessionStoresMigratesAndReadsBack : public Keyring {
    void TestBody() override;
};
void InsideSessionStoresMigratesAndReadsBack::TestBody() {
    auto store = make_system_secret_store();

    // A key put there by another program is read by its entry name.
    run("printf stored-gemini | secret-tool store --label=x service plix-daw username ai-midi-gemini-api-key");
    const auto file = config() / "ai_midi_settings.json";
    write(file, R"({"openai": {"api_key": "sk-legacy", "model": "m", "base_url": "u"}})");
    const auto s = ai_midi_settings::load_from(file, *store);
    EXPECT_EQ(s.gemini.api_key, "stored-gemini");
    EXPECT_EQ(s.openai.api_key, "sk-legacy");
    EXPECT_FALSE(s.keys_in_file());
    EXPECT_EQ(run("secret-tool lookup service plix-daw username ai-midi-openai-api-key"), "sk-legacy");
    EXPECT_EQ(read(file).find("sk-legacy"), std::string::npos);

    // The next start finds the key in the store alone.
    const auto again = ai_midi_settings::load_from(file, *store);
    EXPECT_EQ(again.openai.api_key, "sk-legacy");
    auto missing = (*store->entry("ai-midi-deepseek-api-key"))->get_password();
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing->has_value()) << "no entry";

    // Asked as the workstation asks: the key moves into the store, and only then out of its file.
    const auto file2 = config() / "second" / "ai_midi_settings.json";
    write(file2, R"({"anthropic": {"api_key": "sk-ant-legacy", "model": "m", "base_url": "u"}})");
    log::Capture capture;
    const auto looked = look_up(file2, std::shared_ptr<SecretStore>(make_system_secret_store()));
    EXPECT_TRUE(looked.answered);
    EXPECT_EQ(looked.settings.anthropic.api_key, "sk-ant-legacy");
    EXPECT_EQ(run("secret-tool lookup service plix-daw username ai-midi-anthropic-api-key"), "sk-ant-legacy");
    EXPECT_EQ(read(file2).find("sk-ant-legacy"), std::string::npos);
    for (const auto& line : capture.messages()) EXPECT_EQ(line.find("sk-ant-legacy"), std::string::npos) << line;

    // The settings page's Save: a new key into the store and not the file, a cleared one out of
    // the store.
    auto edited = again;
    edited.deepseek.api_key = "sk-ds-new";
    edited.openai.api_key.clear();
    const auto saved = ai_midi_settings::save(edited, file, *store);
    EXPECT_TRUE(saved.ok()) << saved.file_error;
    EXPECT_EQ(run("secret-tool lookup service plix-daw username ai-midi-deepseek-api-key"), "sk-ds-new");
    EXPECT_EQ(run("secret-tool lookup service plix-daw username ai-midi-openai-api-key"), "");
    EXPECT_EQ(read(file).find("sk-ds-new"), std::string::npos);
    for (const auto& line : capture.messages()) EXPECT_EQ(line.find("sk-ds-new"), std::string::npos) << line;

    // The sound-generation service's key, by the same rules under its own entry.
    const auto sound_file = config() / "elevenlabs_settings.json";
    write(sound_file, R"({"api_key": "sk_sound_legacy"})");
    auto sound = elevenlabs_settings::load_from(sound_file, *store);
    EXPECT_EQ(run("secret-tool lookup service plix-daw username elevenlabs-api-key"), "sk_sound_legacy");
    EXPECT_EQ(read(sound_file).find("sk_sound_legacy"), std::string::npos);
    sound.api_key = "sk_sound_new";
    EXPECT_TRUE(sound.save(sound_file, *store).ok());
    EXPECT_EQ(run("secret-tool lookup service plix-daw username elevenlabs-api-key"), "sk_sound_new");
    EXPECT_EQ(read(sound_file).find("sk_sound_new"), std::string::npos);
    EXPECT_EQ(elevenlabs_settings::load_from(sound_file, *store).api_key, "sk_sound_new");
    sound.api_key.clear();
    EXPECT_TRUE(sound.save(sound_file, *store).ok());
    EXPECT_EQ(run("secret-tool lookup service plix-daw username elevenlabs-api-key"), "");
    for (const auto& line : capture.messages()) EXPECT_EQ(line.find("sk_sound_"), std::string::npos) << line;
}

// A keyring that stays locked, or none at all for the bus to start (and, on a display, a locked
// one whose password prompt stays open): the store may ask for a password nobody can type,
// refuse, or not answer at all.
class InsideLockedSessionKeysAreNeverLost : public Keyring {
    void TestBody() override;
};
void InsideLockedSessionKeysAreNeverLost::TestBody() {
    const auto file = config() / "ai_midi_settings.json";
    write(file, R"({"openai": {"api_key": "sk-locked", "model": "m", "base_url": "u"}})");
    log::Capture capture;
    const auto before = std::chrono::steady_clock::now();
    const auto looked = look_up(file, std::shared_ptr<SecretStore>(make_system_secret_store()));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60)) << "the close was not held up";
    EXPECT_GE(looked.polls, 1) << "the asking thread was looked at, never waited on";
    if (std::getenv("PLIX_KEYRING_PROMPT")) {
        EXPECT_FALSE(looked.answered) << "the prompt was still open at the time limit: " << looked.reason;
    }
    const bool in_file = ai_midi_settings::parse(read(file)).value().openai.api_key == "sk-locked";
    const bool in_store = run("timeout 20 secret-tool lookup service plix-daw username ai-midi-openai-api-key") ==
                          "sk-locked";
    EXPECT_TRUE(in_file || in_store) << "answered: " << looked.answered << ", reason: " << looked.reason;
    if (in_file) {
        EXPECT_EQ(mode(file), 0600u);
    }
    for (const auto& line : capture.messages()) EXPECT_EQ(line.find("sk-locked"), std::string::npos) << line;
    std::printf("keyring answered: %d; %s\n", looked.answered, looked.reason.c_str());
}

[[maybe_unused]] const bool inside_cases_registered = [] {
    if (!inside_keyring_session()) return false;
    ::testing::RegisterTest("Keyring", "InsideSessionStoresMigratesAndReadsBack", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> Keyring* { return new InsideSessionStoresMigratesAndReadsBack; });
    ::testing::RegisterTest("Keyring", "InsideLockedSessionKeysAreNeverLost", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> Keyring* { return new InsideLockedSessionKeysAreNeverLost; });
    return true;
}();

// No session bus at all: the keys stay in their files, which become private.
TEST_F(Keyring, WithoutASessionBusKeysStayInTheirPrivateFiles) {
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    env.set("XDG_RUNTIME_DIR", root.string());  // holds no bus socket
    env.set("DISPLAY", std::nullopt);
    const auto file = config() / "ai_midi_settings.json";
    write(file, R"({"gemini": {"api_key": "g-no-bus", "model": "m", "base_url": "u"}})");
    std::filesystem::permissions(file, static_cast<std::filesystem::perms>(0644));
    log::Capture capture;
    const auto looked = look_up(file, std::shared_ptr<SecretStore>(make_system_secret_store()));
    EXPECT_TRUE(looked.answered);
    EXPECT_EQ(looked.reason, "no keyring is available (no D-Bus session bus)");
    EXPECT_EQ(ai_midi_settings::read(file).gemini.api_key, "g-no-bus") << "the next start finds it";
    EXPECT_EQ(mode(file), 0600u);
    for (const auto& line : capture.messages()) EXPECT_EQ(line.find("g-no-bus"), std::string::npos) << line;
}

TEST(SystemSecretStore, NoSessionBusMeansNoStore) {
    test::EnvGuard env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plix-no-bus");
    env.set("DISPLAY", std::nullopt);
    auto store = make_system_secret_store();
    auto entry = store->entry("ai-midi-openai-api-key");
    EXPECT_FALSE(entry.ok());
    EXPECT_FALSE(entry.error().empty());
}

}  // namespace
}  // namespace plix::secrets
