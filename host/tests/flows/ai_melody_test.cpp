// A language model's key given and used as a new user does, in the real program on a virtual
// display with a window manager and a JACK server of the test's own, and without a keyring: the
// provider's base address is a local server the test runs, answering the model list, the
// connection test and the melody request. The notes the model wrote land in the clip, play, and
// leave with one undo; the key is sent where it belongs, and afterwards sits in the owner-only
// settings file and in no log line or other file of the run.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "../support/http_test_server.hpp"
#include "../support/key_scan.hpp"
#include "flow_run.hpp"

#include "project_io/project_file.hpp"
#include "settings/ai_midi_settings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace plix::flows {
namespace {

using Json = nlohmann::json;

// Letters no other text of the run could hold by chance.
constexpr const char* api_key = "sk-flow-Q7vX2mL9tR4wZ8";

// The melody the model answers: a rising arpeggio inside the first bar.
const std::vector<std::tuple<const char*, double, std::uint8_t>> melody = {
    {"C4", 0.0, 60}, {"E4", 1.0, 64}, {"G4", 2.0, 67}, {"C5", 3.0, 72}};

std::string melody_answer() {
    Json notes = Json::array();
    for (const auto& [name, start, key] : melody)
        notes.push_back({{"note", name}, {"start_beats", start}, {"duration_beats", 0.75}, {"velocity", 100}});
    const Json content = {{"reasoning", "a rising arpeggio"}, {"notes", notes}};
    return Json{{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", content.dump()}}}}})}}.dump();
}

// The notes of the project's clips, as (start, key) pairs.
std::vector<std::pair<double, int>> notes_of(const fs::path& project_file) {
    auto project = project_io::read_project_file(project_file);
    EXPECT_TRUE(project) << project.error();
    std::vector<std::pair<double, int>> out;
    if (!project) return out;
    for (const auto& track : project->tracks)
        for (const auto& clip : track.clips)
            for (const auto& n : clip.notes) out.emplace_back(n.start, n.key);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(AiMelodyFlow, AKeyEnteredAMelodyAskedPlayedAndUndone) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    test::HttpTestServer server;
    server.route("GET", "/v1/models", {200, R"({"object":"list","data":[{"id":"flow-model-b"},{"id":"flow-model-a"}]})"});
    server.route("POST", "/v1/chat/completions", {200, melody_answer()});
    backend::test::JackServer jack("ai-melody");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("ai-melody");
    // The provider's base address is a setting: here the local server's.
    auto settings = settings::ai_midi::AiMidiSettings::make_default();
    settings.openai.base_url = server.base() + "/v1";
    const fs::path settings_file = out / "config" / "plix" / "ai_midi_settings.json";
    std::ofstream(settings_file) << settings::ai_midi::text(settings);
    // No session bus, so no keyring: the key stays in the owner-only settings file. Every log
    // line is written, so that every one is scanned.
    const fs::path runtime = out / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const FlowExtras extras{{{"@KEY@", api_key}},
                            "-u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR='" + runtime.string() + "' SPDLOG_LEVEL=debug"};

    const FlowRun run = run_flow(out, "ai_melody_steps.txt", 280, extras);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(read_file(out / "run" / "exit.txt"), "0\n") << "closing a saved project quits at once";

    // The key went to the server in its header, and only there.
    bool asked_for_melody = false;
    for (const auto& r : server.requests()) {
        SCOPED_TRACE(r.method + " " + r.target);
        EXPECT_EQ(r.header("authorization"), std::string("Bearer ") + api_key);
        EXPECT_EQ(r.target.find(api_key), std::string::npos);
        EXPECT_EQ(r.body.find(api_key), std::string::npos);
        if (r.target == "/v1/chat/completions") {
            asked_for_melody = true;
            EXPECT_EQ(Json::parse(r.body).at("model"), "gpt-4.1-mini");
            EXPECT_NE(r.body.find("a calm rising melody"), std::string::npos) << "the prompt typed in the dialog";
        }
    }
    EXPECT_TRUE(asked_for_melody);

    std::vector<std::pair<double, int>> expected;
    for (const auto& [name, start, key] : melody) expected.emplace_back(start, key);
    EXPECT_EQ(notes_of(out / "with_melody.plix"), expected) << "the model's notes in the clip";
    EXPECT_TRUE(notes_of(out / "melody.plix").empty()) << "Ctrl+Z took the whole melody away in one step";

    // Without a keyring the key is kept in the settings file, readable by its owner only.
    const std::string saved = read_file(settings_file);
    EXPECT_NE(saved.find(api_key), std::string::npos) << saved;
    EXPECT_NE(saved.find(server.base() + "/v1"), std::string::npos) << saved;
    struct stat st {};
    ASSERT_EQ(::stat(settings_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Nothing else the run wrote holds the key: not the program's log output, its other
    // settings, the projects or the pictures' widget lists. The steps and the flow's log are the
    // test's own record of what the user typed.
    std::vector<fs::path> holders = test::files_holding(out, api_key);
    std::erase_if(holders, [&](const fs::path& p) { return p == out / "steps.txt" || p == out / "run" / "flow.log"; });
    EXPECT_EQ(holders, std::vector<fs::path>{settings_file});
    EXPECT_NE(run.log.find("[AiMidiSettings] Saved to"), std::string::npos) << "the debug lines were written, and scanned";

    for (const char* shot : {"settings_connected", "settings_tab", "melody_dialog", "melody_notes", "melody_playing", "melody_undone",
                             "progression_dialog"})
        EXPECT_TRUE(fs::exists(out / "run" / (std::string(shot) + ".xwd"))) << shot;
}

}  // namespace
}  // namespace plix::flows
