// The melody and progression assistants end to end in the headless workstation: a request from
// the piano roll opens the dialog, Generate asks a local provider, and the answer lands in the
// clip as one undo step.

#include "../support/http_test_server.hpp"
#include "app_fixture.hpp"

#include "app/windows/assistant_windows.hpp"
#include "ui/icons.hpp"
#include "theory/scales.hpp"
#include "ui/app_memory.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace plix::app {
namespace {

using test::AppWindows;

class AssistantProvider : public AppWindows {
protected:
    void SetUp() override {
        // The keys come from the secret store, as at a real start.
        for (auto p : settings::ai_midi::all_providers) store.entries[std::string(settings::ai_midi::key_entry_name(p))] = "k-live";
        AppWindows::SetUp();
        frames_until_keys_taken();
        ASSERT_FALSE(app->services.key_lookup) << "the keyring's answer never came";
        for (auto p : settings::ai_midi::all_providers) {
            app->prefs.ai.config(p).base_url = server.base();
            app->prefs.ai.config(p).model = "model";
        }
        app->prefs.ai.last_provider = settings::ai_midi::AiProvider::Anthropic;
        project::TrackState track;
        track.id = Uuid::new_v4();  // as every track the window makes: undo steps name it by it
        track.slots.resize(2);
        app->document.state.tracks.push_back(std::move(track));
        frame();
    }
    // Frames until the dialog closes or its status leaves Generating, at most about a minute.
    template <class State>
    void wait_for_reply(const State& a) {
        for (int i = 0; i < 6000 && a.status.is_busy(); ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        frame();
    }
    const model::Clip& clip() const { return app->document.state.tracks[0].slots[1].clip; }

    plix::test::HttpTestServer server;
};

TEST_F(AssistantProvider, AMelodyLandsInTheOpenClipAsOneUndoStep) {
    server.answer(200, R"({"content":[{"type":"tool_use","name":"notes","input":{"reasoning":"r","notes":[
        {"note":"C4","start_beats":0,"duration_beats":1,"velocity":100},
        {"note":"E4","start_beats":1,"duration_beats":9,"velocity":0},
        {"note":"G4","start_beats":4,"duration_beats":1,"velocity":90}]}}]})");
    services::ai_midi::MelodyAiRequest rq;
    rq.clip = 1;
    rq.bars = 1;
    rq.beats_per_bar = 4;
    ui->shared().memory.insert_persisted(ui::memory_id(app::ai::melody_request_key), std::optional<services::ai_midi::MelodyAiRequest>(rq));
    frames(2);
    ASSERT_TRUE(app->generation.assistants.melody.open);
    app->generation.assistants.melody.prompt = "  a calm tune ";
    const std::size_t undo_before = app->document.history.undo_count();
    ASSERT_TRUE(ui->click(ui::icons::prefixed(ui::icons::sparkle, "Generate"), body()));
    wait_for_reply(app->generation.assistants.melody);
    EXPECT_EQ(app->generation.assistants.melody.status, app::ai::AiStatus::none()) << app->generation.assistants.melody.status.error;
    EXPECT_FALSE(app->generation.assistants.melody.open);
    ASSERT_EQ(clip().notes.size(), 2u) << "the note at beat 4 starts past the one-bar clip";
    EXPECT_EQ(clip().notes[0].key, 60);
    EXPECT_EQ(clip().notes[1].key, 64);
    EXPECT_DOUBLE_EQ(clip().notes[1].duration, 3.0) << "cut at the clip's end";
    EXPECT_EQ(clip().notes[1].velocity, 1);
    EXPECT_DOUBLE_EQ(clip().length, 4.0);
    EXPECT_EQ(app->document.history.undo_count(), undo_before + 1);
    app::undo(*app);
    EXPECT_TRUE(clip().notes.empty());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v1/messages");
    EXPECT_NE(requests[0].body.find("\"content\":\"a calm tune\""), std::string::npos);
}

TEST_F(AssistantProvider, AProgressionIsVoicedIntoTheClipAndAFailureStaysInTheDialog) {
    server.answer(500, R"({"error":{"message":"overloaded"}})");
    server.answer(200, R"({"content":[{"type":"tool_use","name":"chords","input":{"reasoning":"r","chords":[
        {"degree_semitone":0,"quality":"Major","bars":1},{"degree_semitone":7,"quality":"Major","bars":3}]}}]})");
    services::ai_progression::ProgressionAiRequest rq;
    rq.clip = 1;
    rq.bars = 2;
    rq.numerator = 4;
    rq.scale = static_cast<std::uint8_t>(theory::Scale::Major);
    ui->shared().memory.insert_persisted(ui::memory_id(app::ai::progression_request_key),
                                         std::optional<services::ai_progression::ProgressionAiRequest>(rq));
    frames(2);
    ASSERT_TRUE(app->generation.assistants.progression.open);
    app->generation.assistants.progression.prompt = "hopeful";
    ASSERT_TRUE(ui->click(ui::icons::prefixed(ui::icons::sparkle, "Generate"), body()));
    wait_for_reply(app->generation.assistants.progression);
    EXPECT_EQ(app->generation.assistants.progression.status, app::ai::AiStatus::failed("API 500: overloaded"));
    EXPECT_TRUE(app->generation.assistants.progression.open);
    EXPECT_TRUE(drew("\u26A0 API 500: overloaded"));

    // Generate again from where the error left it: the error line must not push it out of reach.
    ASSERT_TRUE(ui->click(ui::icons::prefixed(ui::icons::sparkle, "Generate"), body()));
    wait_for_reply(app->generation.assistants.progression);
    EXPECT_FALSE(app->generation.assistants.progression.open) << app->generation.assistants.progression.status.error;
    ASSERT_FALSE(clip().notes.empty());
    EXPECT_DOUBLE_EQ(clip().length, 8.0);
    // The steps of 1 and 3 bars are scaled to the two bars asked for: the second chord from beat 2.
    double last_start = 0;
    for (const auto& n : clip().notes) last_start = std::max(last_start, n.start);
    EXPECT_DOUBLE_EQ(last_start, 2.0);
}

}  // namespace
}  // namespace plix::app
