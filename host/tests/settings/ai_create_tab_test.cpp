// The providers' settings page against a local server and an in-memory secret store: what each
// provider button says, what the connection test and the model list show, and what Save says.

#include "../support/http_test_server.hpp"
#include "../support/key_scan.hpp"
#include "../support/memory_secret_store.hpp"
#include "../ui/headless_ui.hpp"
#include "settings_dialog/ai_create_tab.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace plix;
using namespace plix::settings_dialog;
using settings::ai_midi::AiProvider;

namespace {

class AiSettingsTab : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("plix-ai-tab-" + std::to_string(::getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        for (AiProvider p : settings::ai_midi::all_providers) settings.config(p).base_url = server.base() + "/";
    }
    void TearDown() override {
        // Whatever a test did with its keys, none reached a log line, and none a file but the
        // owner-only settings file (a key the store refused is kept there).
        for (const char* key : {"sk-1", "sk-ant-secret", "sk-open"}) {
            SCOPED_TRACE(key);
            EXPECT_EQ(test::log_lines_holding(capture, key), std::vector<std::string>{});
            for (const auto& file : test::files_holding(dir, key)) EXPECT_EQ(file, dir / "ai_midi_settings.json");
        }
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(dir);
    }
    std::function<void()> body() {
        return [this] {
            ImGui::SetNextWindowSize(ImVec2(width, 500));
            ImGui::Begin("settings");
            AiCreateTabHost host{settings, dir / "ai_midi_settings.json", [this] {
                                     return std::shared_ptr<settings::secrets::SecretStore>(&store, [](auto*) {});
                                 }};
            ai_create_tab(state, host);
            ImGui::End();
        };
    }
    bool drew(const std::string& label) { return ui.window().widgets.find(label) != nullptr; }
    // Frames until the awaited worker has answered, at most about a minute.
    void settle() {
        for (int i = 0; i < 6000 && (state.test_rx || state.models_rx || state.save); ++i) {
            ui.frame(body());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ui.frame(body());
    }

    log::Capture capture;
    float width = 900;
    ui::test::HeadlessUi ui{ImVec2(1000, 600)};
    test::HttpTestServer server;
    test::MemorySecretStore store;
    settings::ai_midi::AiMidiSettings settings = settings::ai_midi::AiMidiSettings::make_default();
    view_state::AiCreateTabState state;
    std::filesystem::path dir;
};

}  // namespace

TEST_F(AiSettingsTab, ProviderButtonsTheModelListAndTheConnectionTest) {
    settings.openai.api_key = " sk-1 ";
    settings.gemini.api_key = "   ";
    ui.frame(body());
    EXPECT_TRUE(drew("Google Gemini")) << "a key of blanks is no key";
    EXPECT_TRUE(drew("\u2713 OpenAI"));
    EXPECT_FALSE(state.models_rx) << "nothing fetched for a provider without a key";

    server.answer(200, R"({"data":[{"id":"b-model"},{"id":"a-model"}]})");
    ASSERT_TRUE(ui.click("\u2713 OpenAI", body()));
    settle();
    EXPECT_EQ(state.model_list, (std::vector<std::string>{"a-model", "b-model"}));
    EXPECT_TRUE(drew("model list"));

    struct Case {
        int status;
        std::string body;
        std::string line;
    };
    const std::vector<Case> cases = {
        {200, R"({"data":[]})", "\u2713 Connected"},
        {401, "{}", "\u26A0 Invalid API key \u2014 check Settings."},
        {200, "<html><body>Welcome to the hotel network</body></html>",
         "\u26A0 API 200: the address answered, but not as the provider does: <html><body>Welcome to the hotel "
         "network</body></html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        server.answer(c.status, c.body);
        ASSERT_TRUE(ui.click(ui::icons::text(ui::icons::plug) + " Test connection", body()));
        settle();
        EXPECT_TRUE(drew(c.line));
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].target, "/models");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer sk-1");

    // A failed fetch leaves the model as a text field with its hint.
    server.answer(500, "{}");
    ASSERT_TRUE(ui.click("\u2713 OpenAI", body()));
    settle();
    EXPECT_TRUE(state.model_list.empty());
    EXPECT_FALSE(drew("model list"));
}

// "Saved." only when the key is in the store and the file is written; otherwise the page says
// what happened. The file never holds a key the store took.
TEST_F(AiSettingsTab, SaveSaysWhatReallyHappened) {
    settings.anthropic.api_key = "sk-ant-secret";
    ASSERT_TRUE(ui.click(ui::icons::text(ui::icons::floppy_disk) + " Save", body()));
    settle();
    EXPECT_TRUE(drew("\u2713 Saved."));
    EXPECT_EQ(store.entries[std::string(settings::ai_midi::key_entry_name(AiProvider::Anthropic))], "sk-ant-secret");
    std::stringstream text;
    text << std::ifstream(dir / "ai_midi_settings.json").rdbuf();
    EXPECT_EQ(text.str().find("sk-ant-secret"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(::stat((dir / "ai_midi_settings.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A key cleared in the page leaves the store too.
    settings.anthropic.api_key.clear();
    ASSERT_TRUE(ui.click(ui::icons::text(ui::icons::floppy_disk) + " Save", body()));
    settle();
    EXPECT_EQ(store.entries.count(std::string(settings::ai_midi::key_entry_name(AiProvider::Anthropic))), 0u);

    // In a window as narrow as the settings window the long outcome wraps rather than running
    // past the edge, where it was cut off.
    store.fail_writes = true;
    settings.openai.api_key = "sk-open";
    width = 420;
    ui.frame(body());  // a window takes no click in the frame it is resized
    ASSERT_TRUE(ui.click(ui::icons::text(ui::icons::floppy_disk) + " Save", body()));
    settle();
    const auto* kept = ui.window().widgets.find(
        "\u26A0 Settings saved; API key could not be stored in the keyring (kept in the settings file, "
        "readable only by you)");
    const auto* one_line = ui.window().widgets.find("API key");
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(one_line, nullptr);
    EXPECT_LE(kept->max.x - kept->min.x, width);
    EXPECT_GT(kept->max.y - kept->min.y, 1.5f * (one_line->max.y - one_line->min.y)) << "on more than one line";
    store.fail_writes = false;

    // A file that cannot be written (here a folder in its place) is reported, not "Saved.".
    std::filesystem::remove(dir / "ai_midi_settings.json");
    std::filesystem::create_directories(dir / "ai_midi_settings.json" / "x");
    ASSERT_TRUE(ui.click(ui::icons::text(ui::icons::floppy_disk) + " Save", body()));
    settle();
    bool file_error = false;
    for (const auto& w : ui.window().widgets.this_frame()) file_error = file_error || w.label.starts_with("\u26A0 Cannot write");
    EXPECT_TRUE(file_error);
}

// The page's heading stands above its text, the line names the piano roll's button as it reads,
// and the shown provider is written in strong text.
TEST_F(AiSettingsTab, HeadingLineAndTheShownProviderLookAsTheyShould) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    const auto record = [&](const std::string& label) { return ui.window().widgets.find(label); };
    state.provider = AiProvider::Gemini;
    ui.frame(body());
    ui.frame(body());
    const auto* heading = record("AI Create");
    const auto* key = record("API key");
    ASSERT_TRUE(heading && key);
    EXPECT_GT(heading->max.y - heading->min.y, key->max.y - key->min.y + 1) << "a heading, not a plain label";
    EXPECT_TRUE(drew("AI-generated MIDI melodies. Used by the \"" + ui::icons::text(ui::icons::magic_wand) +
                     " AI Create\" button in the Piano Roll's Melody Randomizer row."));
    const auto* shown = record("OpenAI");
    ASSERT_TRUE(shown);
    const float plain = shown->max.x - shown->min.x;
    state.provider = AiProvider::OpenAi;
    ui.frame(body());
    ui.frame(body());
    shown = record("OpenAI");
    ASSERT_TRUE(shown);
    EXPECT_GT(shown->max.x - shown->min.x, plain + 1) << "the shown provider in strong text";
}

// The fields stand in a grid with 12 points between its columns and 6 between its rows.
TEST_F(AiSettingsTab, TheFieldGridKeepsItsSpacing) {
    ui.frame(body());
    ui.frame(body());
    const auto* key = ui.window().widgets.find("API key");
    const auto* model = ui.window().widgets.find("Model");
    const auto* show = ui.window().widgets.find("Show");
    ASSERT_TRUE(key && model && show);
    // A row is as high as its tallest cell, the field beside the label, and 3 points above and
    // below it.
    EXPECT_NEAR(model->min.y - key->min.y, (show->max.y - show->min.y) + 6, 0.6f);
}
