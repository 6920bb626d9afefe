// The desktop's secret store for real, asked as the workstation asks it (on a KeyLookup's thread,
// looked at from this one): a private D-Bus session with an unlocked gnome-keyring, one whose
// keyring stays locked or was never made (and a locked one's password prompt open on a display),
// and a machine without a session bus. Whatever the store does, every key can be had after the
// run: from the store (secret-tool) or from its file.

#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "base/log.hpp"
#include "settings/ai_midi_settings.hpp"
#include "settings/elevenlabs_settings.hpp"
#include "settings/key_lookup.hpp"
#include "settings/secret_store.hpp"
#include "settings_dialog/ai_create_tab.hpp"
#include "settings_dialog/sound_generation_tab.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace plix::settings::secrets {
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
    settings::ai_midi::AiMidiSettings settings;
    bool answered = false;
    int polls = 0;
    std::string reason;
};

LookedUp look_up(const std::filesystem::path& file, std::shared_ptr<SecretStore> store) {
    LookedUp out;
    out.settings = settings::ai_midi::read(file);
    auto lookup = std::make_unique<settings::service_keys::KeyLookup>(std::move(store), settings::ai_midi::key_questions(out.settings));
    while (std::chrono::steady_clock::now() - lookup->started() < settings::service_keys::store_time_limit) {
        ++out.polls;
        if (auto answers = lookup->take_answers()) {
            out.reason = settings::ai_midi::apply_key_answers(out.settings, *answers, file);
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
    const auto s = settings::ai_midi::load_from(file, *store);
    EXPECT_EQ(s.gemini.api_key, "stored-gemini");
    EXPECT_EQ(s.openai.api_key, "sk-legacy");
    EXPECT_FALSE(s.keys_in_file());
    EXPECT_EQ(run("secret-tool lookup service plix-daw username ai-midi-openai-api-key"), "sk-legacy");
    EXPECT_EQ(read(file).find("sk-legacy"), std::string::npos);

    // The next start finds the key in the store alone.
    const auto again = settings::ai_midi::load_from(file, *store);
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
    const auto saved = settings::ai_midi::save(edited, file, *store);
    EXPECT_TRUE(saved.ok()) << saved.file_error;
    EXPECT_EQ(run("secret-tool lookup service plix-daw username ai-midi-deepseek-api-key"), "sk-ds-new");
    EXPECT_EQ(run("secret-tool lookup service plix-daw username ai-midi-openai-api-key"), "");
    EXPECT_EQ(read(file).find("sk-ds-new"), std::string::npos);
    for (const auto& line : capture.messages()) EXPECT_EQ(line.find("sk-ds-new"), std::string::npos) << line;

    // The sound-generation service's key, by the same rules under its own entry.
    const auto sound_file = config() / "elevenlabs_settings.json";
    write(sound_file, R"({"api_key": "sk_sound_legacy"})");
    auto sound = settings::elevenlabs::load_from(sound_file, *store);
    EXPECT_EQ(run("secret-tool lookup service plix-daw username elevenlabs-api-key"), "sk_sound_legacy");
    EXPECT_EQ(read(sound_file).find("sk_sound_legacy"), std::string::npos);
    sound.api_key = "sk_sound_new";
    EXPECT_TRUE(sound.save(sound_file, *store).ok());
    EXPECT_EQ(run("secret-tool lookup service plix-daw username elevenlabs-api-key"), "sk_sound_new");
    EXPECT_EQ(read(sound_file).find("sk_sound_new"), std::string::npos);
    EXPECT_EQ(settings::elevenlabs::load_from(sound_file, *store).api_key, "sk_sound_new");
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
    const bool in_file = settings::ai_midi::parse(read(file)).value().openai.api_key == "sk-locked";
    const bool in_store = run("timeout 20 secret-tool lookup service plix-daw username ai-midi-openai-api-key") ==
                          "sk-locked";
    EXPECT_TRUE(in_file || in_store) << "answered: " << looked.answered << ", reason: " << looked.reason;
    if (in_file) {
        EXPECT_EQ(mode(file), 0600u);
    }
    for (const auto& line : capture.messages()) EXPECT_EQ(line.find("sk-locked"), std::string::npos) << line;
    std::printf("keyring answered: %d; %s\n", looked.answered, looked.reason.c_str());
}

// Takes the keyring's name on the session bus on a connection of its own and never answers a call
// made to it (the bus itself is still answered): a keyring whose unlock prompt nobody closes.
class MuteKeyring {
public:
    MuteKeyring() {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address)
            connection_ = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        g_free(address);
        if (!connection_) {
            why_ = error ? error->message : "no session bus";
            if (error) g_error_free(error);
            return;
        }
        g_dbus_connection_add_filter(connection_, &MuteKeyring::drop_calls, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.secrets", 4u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (!reply) {
            why_ = error ? error->message : "RequestName failed";
            if (error) g_error_free(error);
            return;
        }
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        owned_ = answer == 1;  // the primary owner
        if (!owned_) why_ = "the keyring's name is taken";
    }
    ~MuteKeyring() {
        if (!connection_) return;
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    MuteKeyring(const MuteKeyring&) = delete;
    MuteKeyring& operator=(const MuteKeyring&) = delete;
    bool owned() const { return owned_; }
    const std::string& why() const { return why_; }

private:
    // Calls of the keyring's own interfaces are dropped unanswered; the generic ones (properties,
    // introspection) get the connection's usual "unknown method" reply.
    static GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        const char* interface = g_dbus_message_get_interface(message);
        if (interface && std::string_view(interface).starts_with("org.freedesktop.DBus")) return message;
        g_object_unref(message);
        return nullptr;
    }
    GDBusConnection* connection_ = nullptr;
    bool owned_ = false;
    std::string why_;
};

// Save on both service pages with a keyring that never answers: the click returns at once and
// the page says it waits, the window draws on, the typed key stays in memory, and at the time
// limit it is kept in the owner-only settings file and the page says where.
class InsideSessionSaveBehindAKeyringThatNeverAnswers : public Keyring {
    void TestBody() override;
};
void InsideSessionSaveBehindAKeyringThatNeverAnswers::TestBody() {
    MuteKeyring mute;
    ASSERT_TRUE(mute.owned()) << mute.why();
    auto store = std::shared_ptr<SecretStore>(make_system_secret_store());
    log::Capture capture;
    ui::test::HeadlessUi ui{ImVec2(1000, 600)};

    settings::elevenlabs::ElevenLabsSettings sound;
    sound.api_key = "sk_sound_typed";
    view_state::SoundGenerationTabState sound_state;
    const auto sound_file = config() / "elevenlabs_settings.json";
    settings::ai_midi::AiMidiSettings ai = settings::ai_midi::AiMidiSettings::make_default();
    ai.gemini.api_key = "g-typed";
    view_state::AiCreateTabState ai_state;
    const auto ai_file = config() / "ai_midi_settings.json";

    struct Page {
        std::string name;
        std::function<void()> draw;
        std::filesystem::path file;
        std::function<std::string()> typed_key;      // as the page holds it
        std::function<std::string()> key_in_file;
    };
    const Page pages[] = {
        {"sound generation",
         [&] {
             settings_dialog::SoundGenerationTabHost host{sound, sound_file, [&] { return store; }, {}};
             settings_dialog::sound_generation_tab(sound_state, host);
         },
         sound_file, [&] { return sound.api_key; },
         [&] { return settings::elevenlabs::parse(read(sound_file)).value().api_key; }},
        {"AI create",
         [&] {
             settings_dialog::AiCreateTabHost host{ai, ai_file, [&] { return store; }};
             settings_dialog::ai_create_tab(ai_state, host);
         },
         ai_file, [&] { return ai.gemini.api_key; },
         [&] { return settings::ai_midi::parse(read(ai_file)).value().gemini.api_key; }},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        const auto body = [&] {
            ImGui::SetNextWindowSize(ImVec2(900, 500));
            ImGui::Begin("settings");
            page.draw();
            ImGui::End();
        };
        const auto drew_starting = [&](const std::string& prefix) {
            for (const auto& w : ui.window().widgets.this_frame())
                if (w.label.starts_with(prefix)) return true;
            return false;
        };
        ui.frame(body);
        ui.frame(body);
        ASSERT_TRUE(ui.click(settings_dialog::save_label(), body));
        EXPECT_TRUE(drew_starting("Saving: waiting for the keyring")) << "the click did not wait for the store";
        EXPECT_EQ(page.typed_key().empty(), false);
        int frames = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (drew_starting("Saving: waiting for the keyring") && std::chrono::steady_clock::now() < until) {
            ui.frame(body);
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        EXPECT_GE(frames, 2) << "the window drew on while the store was asked";
        const std::string said = "\u26A0 Settings saved; the keyring did not answer, so the API key was kept in " +
                                 page.file.string() + " (readable only by you)";
        EXPECT_TRUE(ui.window().widgets.find(said) != nullptr) << said;
        EXPECT_FALSE(page.typed_key().empty()) << "the typed key stays in memory";
        ASSERT_TRUE(std::filesystem::exists(page.file));
        EXPECT_EQ(page.key_in_file(), page.typed_key());
        EXPECT_EQ(mode(page.file), 0600u);
    }
    for (const auto& line : capture.messages()) {
        EXPECT_EQ(line.find("sk_sound_typed"), std::string::npos) << line;
        EXPECT_EQ(line.find("g-typed"), std::string::npos) << line;
    }
}

[[maybe_unused]] const bool inside_cases_registered = [] {
    if (!inside_keyring_session()) return false;
    ::testing::RegisterTest("Keyring", "InsideSessionStoresMigratesAndReadsBack", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> Keyring* { return new InsideSessionStoresMigratesAndReadsBack; });
    ::testing::RegisterTest("Keyring", "InsideLockedSessionKeysAreNeverLost", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> Keyring* { return new InsideLockedSessionKeysAreNeverLost; });
    ::testing::RegisterTest("Keyring", "InsideSessionSaveBehindAKeyringThatNeverAnswers", nullptr, nullptr, __FILE__,
                            __LINE__, []() -> Keyring* { return new InsideSessionSaveBehindAKeyringThatNeverAnswers; });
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
    EXPECT_EQ(settings::ai_midi::read(file).gemini.api_key, "g-no-bus") << "the next start finds it";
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
}  // namespace plix::settings::secrets
