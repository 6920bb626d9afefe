// The sound-generation service's settings page against a local server and an in-memory secret
// store: what the connection test shows, how the defaults are edited, and what Save says.

#include "../support/http_test_server.hpp"
#include "../support/memory_secret_store.hpp"
#include "../ui/headless_ui.hpp"
#include "settings_dialog/sound_generation_tab.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace plix;
using namespace plix::settings_dialog;

namespace {

// Draws the page in a headless UI and checks it by the labels that the last frame recorded. A test
// changes the settings, the store or the server's next answer, clicks a label through body(), and
// looks for the text that results. Connection tests and saves may answer in a later frame than the
// click, so settle() goes on drawing until both have ended. Settings, page state and store belong
// to the fixture and carry over from step to step, so the order of steps within a test matters.
class SoundSettingsTab : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep the folders apart when several tests run at once.
        dir = std::filesystem::temp_directory_path() / ("plix-sound-tab-" + std::to_string(::getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        settings.base_url = server.base();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path file() const { return dir / "elevenlabs_settings.json"; }

    // The returned function draws one frame and reads the fixture when it runs, so a change to
    // settings or no_store counts from the next frame without building anything anew.
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowSize(ImVec2(900, 500));
            ImGui::Begin("settings");
            SoundGenerationTabHost host{settings, file(),
                                        [this]() -> std::shared_ptr<settings::secrets::SecretStore> {
                                            if (no_store) return nullptr;
                                            // The deleter does nothing because the store is a
                                            // member of the fixture: a shared pointer that deleted
                                            // it would free memory it does not own.
                                            return std::shared_ptr<settings::secrets::SecretStore>(&store, [](auto*) {});
                                        },
                                        [this](std::string_view a) { opened.emplace_back(a); }};
            sound_generation_tab(state, host);
            ImGui::End();
        };
    }
    // In the frame drawn last.
    bool drew(const std::string& label) { return drew_if([&](const std::string& l) { return l == label; }); }
    bool drew_starting(const std::string& prefix) {
        return drew_if([&](const std::string& l) { return l.starts_with(prefix); });
    }
    template <class Match>
    bool drew_if(Match match) {
        // Only this frame's records are searched, so a text that has just disappeared counts as
        // gone.
        for (const auto& w : ui.window().widgets.this_frame())
            if (match(w.label)) return true;
        return false;
    }
    // Frames until the test or the save has answered, at most about a minute.
    void settle() {
        // 6000 rounds of 10 ms make 60 s, plus the time for drawing. Running out of rounds is no
        // failure here; the caller's check of the expected line then fails.
        for (int i = 0; i < 6000 && (state.test_rx || state.save); ++i) {
            ui.frame(body());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One frame more, so that the records searched next come from a frame drawn after the
        // answer was taken.
        ui.frame(body());
    }
    // The table's columns find their widths over the first frames: the label is looked up after.
    void hover(const std::string& label) {
        ui.frame(body());
        ui.frame(body());
        const auto* w = ui.window().widgets.find(label);
        // A failed ASSERT leaves only this helper, and the test itself goes on.
        ASSERT_NE(w, nullptr) << label;
        ui.move_pointer(w->center());
        // The tooltip is looked for in the frame drawn last, so frames must follow the pointer's
        // move.
        ui.frame(body());
        ui.frame(body());
    }

    ui::test::HeadlessUi ui{ImVec2(1000, 600)};
    test::HttpTestServer server;
    test::MemorySecretStore store;
    bool no_store = false;
    std::vector<std::string> opened;
    settings::elevenlabs::ElevenLabsSettings settings;
    view_state::SoundGenerationTabState state;
    std::filesystem::path dir;
};

}  // namespace

TEST_F(SoundSettingsTab, ConnectionTestShowsTheAccountOrWhyNot) {
    // The blanks and the tab must be trimmed before sending: the header is compared with the bare
    // key below.
    settings.api_key = "  sk_probe \t";
    settings.base_url = server.base() + "///";  // probes the same address as without the slashes
    struct Case {
        int status;
        std::string body;
        std::string line;
    };
    // Without a tier the line says "ok", and the usage part needs both numbers: a count of 5
    // without a limit gives only "(free)", while 5 and 10 without a tier give "(ok) — 5/10 chars
    // used". A 500 shows the server's message, whereas 401 and 429 have fixed texts. A
    // subscription that is not an object, or that appears twice, makes the whole answer invalid.
    const std::vector<Case> cases = {
        {200, R"({"subscription":{"tier":"creator","character_count":1200,"character_limit":100000},"x":1})",
         "\u2713 Connected (creator) \u2014 1200/100000 chars used"},
        {200, R"({"first_name":"A"})", "\u2713 Connected (ok)"},
        {200, R"({"subscription":{"tier":"free","character_count":5}})", "\u2713 Connected (free)"},
        {200, R"({"subscription":{"character_count":5,"character_limit":10}})", "\u2713 Connected (ok) \u2014 5/10 chars used"},
        {401, R"({"detail":"bad key"})", "\u26A0 Invalid API key \u2014 check Settings."},
        {429, R"({"detail":{"message":"too many requests from you"}})",
         "\u26A0 Rate limited \u2014 please wait a moment and try again."},
        {500, R"({"detail":{"message":"exploded"}})", "\u26A0 API 500: exploded"},
        {200, R"({"subscription":"premium"})", "\u26A0 Invalid response from server."},
        {200, R"({"subscription":{"tier":"a"},"subscription":{"tier":"b"}})", "\u26A0 Invalid response from server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        server.answer(c.status, c.body);
        // An old outcome is planted so that the click has a line to clear.
        state.status = view_state::TabOutcome{true, "Saved."};
        ASSERT_TRUE(ui.click(test_label(), body()));
        EXPECT_FALSE(drew("\u2713 Saved.")) << "a new test clears the line";
        settle();
        EXPECT_TRUE(drew(c.line));
        EXPECT_FALSE(drew("Testing\u2026"));
    }
    const auto requests = server.requests();
    // One request for each click: neither the 429 nor the 500 is tried again.
    ASSERT_EQ(requests.size(), cases.size());
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target, "/v1/user");
        EXPECT_EQ(r.header("xi-api-key"), "sk_probe");
        EXPECT_EQ(r.header("accept"), "application/json");
    }

    // While a test runs the line says so and a second one cannot start.
    test::ScriptedAnswer slow;
    slow.body = "{}";
    // Three seconds keep the first test running over both clicks. The empty object is a valid
    // answer without a subscription, hence "(ok)" at the end.
    slow.delay = std::chrono::milliseconds(3000);
    server.answer(slow);
    ASSERT_TRUE(ui.click(test_label(), body()));
    EXPECT_TRUE(drew("Testing\u2026"));
    // The click finds its label and so returns true; that it started nothing shows in the request
    // count at the end.
    ASSERT_TRUE(ui.click(test_label(), body()));
    settle();
    EXPECT_TRUE(drew("\u2713 Connected (ok)"));
    EXPECT_EQ(server.requests().size(), cases.size() + 1);
}

TEST_F(SoundSettingsTab, TestNeedsAKeyAndTheLinkOpensTheSignUpPage) {
    // A key of blanks only counts as no key.
    settings.api_key = " \t ";
    hover(test_label());
    EXPECT_TRUE(drew("Enter an API key first."));
    ASSERT_TRUE(ui.click(test_label(), body()));
    // Neither a pending answer nor a request: the click is refused before anything is sent.
    EXPECT_FALSE(state.test_rx);
    EXPECT_TRUE(server.requests().empty());

    settings.api_key = "sk_1";
    hover(test_label());
    EXPECT_TRUE(drew("Probe /v1/user with the current API key."));

    ASSERT_TRUE(ui.click("Sign up for the service", body()));
    // The address goes to the host's callback, which collects it here instead of opening a
    // browser.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with("https://")) << opened[0];
}

TEST_F(SoundSettingsTab, DefaultsAreEditedInPlace) {
    // An empty optional stands for "Auto", and the duration control is drawn only while there is a
    // value.
    EXPECT_FALSE(settings.default_duration_seconds);
    ui.frame(body());
    EXPECT_FALSE(drew_starting("duration "));
    hover("Auto");
    EXPECT_TRUE(drew("Let the model choose duration."));

    // Clearing "Auto" always gives 8 s: an earlier length is not remembered.
    ASSERT_TRUE(ui.click("Auto", body()));
    EXPECT_EQ(settings.default_duration_seconds, 8.0f);
    EXPECT_TRUE(drew("duration 8.0 s"));
    // From 3 s the first click empties the value and the second sets 8 s, not 3 s.
    settings.default_duration_seconds = 3.0f;
    ASSERT_TRUE(ui.click("Auto", body()));
    EXPECT_FALSE(settings.default_duration_seconds);
    EXPECT_FALSE(drew_starting("duration "));
    ASSERT_TRUE(ui.click("Auto", body()));
    EXPECT_EQ(settings.default_duration_seconds, 8.0f);

    // A format that is none of the choices shows unchanged until one is picked.
    settings.default_output_format = "opus_48000_64";
    ui.frame(body());
    EXPECT_TRUE(drew("format opus_48000_64"));
    ASSERT_TRUE(ui.click("format opus_48000_64", body()));
    // A popup finds its place over its first frames.
    ui.frame(body());
    ui.frame(body());
    for (std::string_view choice : default_format_choices) EXPECT_TRUE(drew(std::string(choice))) << choice;
    ASSERT_TRUE(ui.click("pcm_48000", body()));
    EXPECT_EQ(settings.default_output_format, "pcm_48000");

    // One button under two names: its label tells what the next click does, so each click looks
    // for the other text.
    ASSERT_TRUE(ui.click("Show", body()));
    EXPECT_TRUE(state.show_key);
    ASSERT_TRUE(ui.click("Hide", body()));
    EXPECT_FALSE(state.show_key);
}

// "Saved." only when the key is in the store and the file is written; otherwise the page says
// what happened.
TEST_F(SoundSettingsTab, SaveSaysWhatReallyHappened) {
    settings.api_key = "sk_tab_secret";
    settings.default_duration_seconds = 5.5f;
    ASSERT_TRUE(ui.click(save_label(), body()));
    settle();
    EXPECT_TRUE(drew("\u2713 Saved."));
    // Nothing on the page shows a character as "?".
    if (ui.shared().fonts.has_text_fonts()) EXPECT_EQ(ui.labels_with_missing_glyphs(), std::vector<std::string>{});
    EXPECT_EQ(store.entries.at("elevenlabs-api-key"), "sk_tab_secret");
    std::stringstream text;
    text << std::ifstream(file()).rdbuf();
    // With the key in the store, the file must not hold it as well.
    EXPECT_EQ(text.str().find("sk_tab_secret"), std::string::npos);
    EXPECT_EQ(settings::elevenlabs::parse(text.str())->default_duration_seconds, 5.5f);
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mask drops the file type bits; 0600 lets the owner read and write and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // From here the store refuses writes, so the key falls back to the settings file. The message
    // can say "readable only by you" because of the mode checked above.
    store.fail_writes = true;
    ASSERT_TRUE(ui.click(save_label(), body()));
    settle();
    EXPECT_TRUE(drew("\u26A0 Settings saved; API key could not be stored in the keyring (kept in the settings file, "
                     "readable only by you)"));
    // Saving an empty key means removing the stored one, which also fails while writes are
    // refused.
    settings.api_key.clear();
    ASSERT_TRUE(ui.click(save_label(), body()));
    settle();
    EXPECT_TRUE(drew_starting("\u26A0 Settings saved; the API key could not be removed from the keyring ("));
    store.fail_writes = false;

    // Without a store the save stops altogether, even though the key is empty by now.
    no_store = true;
    ASSERT_TRUE(ui.click(save_label(), body()));
    settle();
    EXPECT_TRUE(drew("\u26A0 No secret store is available; settings not saved."));
    no_store = false;

    std::filesystem::remove(file());
    // A folder that is not empty stands where the file belongs. Unlike read-only permissions, this
    // stops the write for root too.
    std::filesystem::create_directories(file() / "x");
    ASSERT_TRUE(ui.click(save_label(), body()));
    settle();
    EXPECT_TRUE(drew_starting("\u26A0 Cannot write"));
}

// The page's heading stands above its text, and the line names the audio tracks' button as it
// reads, with its sparkles.
TEST_F(SoundSettingsTab, HeadingAndLineLookAsTheyShould) {
    ui.frame(body());
    ui.frame(body());
    const auto* heading = ui.window().widgets.find("Sound generation");
    const auto* key = ui.window().widgets.find("API key");
    ASSERT_TRUE(heading && key);
    // The heights are compared with a pixel to spare, so that rounding alone cannot pass for a
    // larger font.
    EXPECT_GT(heading->max.y - heading->min.y, key->max.y - key->min.y + 1) << "a heading, not a plain label";
    EXPECT_TRUE(drew("AI sound-effect generation. Used by the \"" + ui::icons::text(ui::icons::sparkle) +
                     " Create Sound\" button on audio tracks."));
}
