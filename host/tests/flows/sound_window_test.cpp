// The sound-generation window as a new user meets it in the real program, on a virtual display
// with a window manager and a JACK server of the test's own, against a local stand-in for the
// service: the key entered and the connection tested on the settings page, the window opened
// from an audio track's menu, an effect generated into the track's first empty slot and played.
// The window is pictured in its sound-effect, speech and impulse-response modes on the way.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "../support/http_test_server.hpp"
#include "../support/key_scan.hpp"
#include "../support/settings_fixture.hpp"
#include "flow_pictures.hpp"
#include "flow_run.hpp"

#include "settings/elevenlabs_history.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace plix::flows {
namespace {

TEST(SoundWindowFlow, AnEffectMadeFromATracksMenuFillsItsFirstEmptySlotAndPlays) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    if (!have("sox")) GTEST_SKIP() << "sox missing";
    backend::test::JackServer jack("soundwin");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("sound-window");
    test::EnvGuard env;
    env.set("XDG_DATA_HOME", (out / "data").string());

    // The service's answers, in the order the flow asks: the account, the voices and models when
    // speech is chosen, the effect.
    test::HttpTestServer server;
    server.answer(200, R"({"subscription":{"tier":"free","character_count":12,"character_limit":10000}})");
    server.answer(200, R"({"voices":[{"voice_id":"v1","name":"Narrator 2","category":"premade"}]})");
    server.answer(200, R"([{"model_id":"eleven_multilingual_v2","name":"Multilingual v2","can_do_text_to_speech":true}])");
    const fs::path reply = out / "reply.mp3";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 '" + reply.string() + "' synth 3 sine 220 vol 0.7 2>/dev/null").c_str()), 0);
    test::ScriptedAnswer effect;
    effect.body = read_file(reply);
    effect.headers = {{"Content-Type", "audio/mpeg"}};
    server.answer(effect);
    std::ofstream(out / "config" / "plix" / "elevenlabs_settings.json") << "{\"base_url\": \"" << server.base() << "\"}";

    const FlowRun run = run_flow(out, "sound_window_steps.txt", 300);
    keep_pictures_as_png(out / "run");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("[ElevenLabs] Saved + imported SFX to track 0 clip 0"), std::string::npos) << run.log;

    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[0].target, "/v1/user");
    EXPECT_EQ(requests[0].header("xi-api-key"), std::optional<std::string>("xi-flow-key"));
    EXPECT_EQ(requests[3].method, "POST");
    EXPECT_NE(requests[3].body.find("\"text\":\"glass breaking\""), std::string::npos) << requests[3].body;

    const auto folder = out / "data" / "plix" / "elevenlabs_history";
    const auto entries = elevenlabs_history::load(folder);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].prompt, "glass breaking");
    EXPECT_TRUE(fs::exists(folder / entries[0].file_name));
    // The key is in the secret store or, without one, in the service's settings file, readable by
    // its owner only; nothing else the run wrote holds it (the steps and the flow's log are the
    // test's own record of what the user typed).
    const fs::path settings_file = out / "config" / "plix" / "elevenlabs_settings.json";
    std::vector<fs::path> holders = test::files_holding(out, "xi-flow-key");
    std::erase_if(holders, [&](const fs::path& p) { return p == out / "steps.txt" || p == out / "run" / "flow.log"; });
    EXPECT_TRUE(holders.empty() || holders == std::vector<fs::path>{settings_file}) << ::testing::PrintToString(holders);
    struct stat st {};
    ASSERT_EQ(::stat(settings_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (const char* shot : {"settings_connected", "window_sound_fx", "window_narrator", "playing", "window_ir"})
        EXPECT_TRUE(fs::exists(out / "run" / (std::string(shot) + ".png")) ||
                    fs::exists(out / "run" / (std::string(shot) + ".xwd")))
            << shot;
}

}  // namespace
}  // namespace plix::flows
