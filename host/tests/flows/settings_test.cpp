// The settings window as a new user meets it in the real program, on a virtual display with a
// window manager and a JACK server of the test's own: opened from the top bar, a buffer of 256
// samples and the JACK host picked, the engine restarted from the page's notice. The new engine
// runs on the server and the page says so; the choice is in audio_settings.json for the next
// start. Every page is pictured on the way.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_run.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace plix::flows {
namespace {

TEST(SettingsFlow, TheJackHostAndABufferOf256ApplyThroughARestart) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("settings", 256);
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("settings");
    // A first start: no host chosen yet, so the window starts on the default one.
    std::ofstream(out / "config" / "plix" / "audio_settings.json") << R"({"jack_auto_connect": false})";

    const FlowRun run = run_flow(out, "settings_steps.txt", 200);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << run.log;
    EXPECT_NE(run.log.find("[Host] Engine restarted"), std::string::npos) << run.log;

    const std::string saved = read_file(out / "config" / "plix" / "audio_settings.json");
    EXPECT_NE(saved.find("\"host_id\": \"JACK/PipeWire\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"buffer_size\": 256"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"jack_auto_connect\": false"), std::string::npos) << saved;
    for (const char* shot : {"audio_start", "audio_changed", "audio_restarted", "plugins", "shortcuts", "autosave", "general"})
        EXPECT_TRUE(fs::exists(out / "run" / (std::string(shot) + ".xwd"))) << shot;
}

}  // namespace
}  // namespace plix::flows
