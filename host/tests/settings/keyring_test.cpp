// The desktop's secret store for real: a private D-Bus session with gnome-keyring, checked from
// outside with secret-tool; and the same code on a machine without a session bus.

#include "../support/settings_fixture.hpp"

#include "settings/ai_midi_settings.hpp"
#include "settings/secret_store.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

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

bool have(const char* program) { return run(std::string("command -v ") + program + " 2>/dev/null").size() > 0; }

bool inside_keyring_session() {
    const char* v = std::getenv("PLIX_KEYRING_SESSION");
    return v && std::string(v) == "1";
}

class Keyring : public test::ConfigFolder {};

// Runs inside the private session (see the test below).
TEST_F(Keyring, InsideSessionStoresMigratesAndReadsBack) {
    if (!inside_keyring_session()) GTEST_SKIP() << "runs inside the private keyring session only";
    auto store = make_system_secret_store();

    // A key put there by another program is read by its entry name.
    run("printf stored-gemini | secret-tool store --label=x service plix-daw username ai-midi-gemini-api-key");
    const auto file = config() / "ai_midi_settings.json";
    write(file, R"({"openai": {"api_key": "sk-legacy", "model": "m", "base_url": "u"}})");
    const auto s = ai_midi_settings::load_from(file, *store);
    EXPECT_EQ(s.gemini.api_key, "stored-gemini");
    EXPECT_EQ(s.openai.api_key, "sk-legacy");
    EXPECT_FALSE(s.keys_not_remembered);
    EXPECT_EQ(run("secret-tool lookup service plix-daw username ai-midi-openai-api-key"), "sk-legacy");
    EXPECT_EQ(read(file).find("sk-legacy"), std::string::npos);

    // The next start finds the key in the store alone.
    const auto again = ai_midi_settings::load_from(file, *store);
    EXPECT_EQ(again.openai.api_key, "sk-legacy");
    auto missing = (*store->entry("ai-midi-deepseek-api-key"))->get_password();
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing->has_value()) << "no entry";
}

TEST_F(Keyring, RealKeyringInAPrivateSession) {
    if (inside_keyring_session()) GTEST_SKIP();
    if (!have("dbus-run-session") || !have("gnome-keyring-daemon") || !have("secret-tool"))
        GTEST_SKIP() << "dbus-run-session, gnome-keyring-daemon or secret-tool missing (tools/install-deps.sh)";
    // The keyring's files and control socket live in this test's own folder.
    const std::string self = run("readlink /proc/" + std::to_string(getpid()) + "/exe");
    const std::string cmd =
        "cd '" + root.string() + "' && env -u DISPLAY HOME='" + root.string() + "' XDG_RUNTIME_DIR='" + root.string() +
        "' XDG_DATA_HOME='" + (root / "data").string() +
        "' PLIX_KEYRING_SESSION=1 timeout -k 5 120 dbus-run-session -- sh -c "
        "'printf plix | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
        "exec \"$0\" --gtest_filter=Keyring.InsideSessionStoresMigratesAndReadsBack' '" +
        self.substr(0, self.find('\n')) + "' 2>&1";
    const std::string out = run(cmd + "; echo \"exit=$?\"");
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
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
