// The sound-generation window's frame, drawn headless: a job that ends without its message frees
// the form, an answer that comes after the window was closed is still taken, the open requests of the
// reverb page and the deck choose the mode, and the form's create click in each mode.

#include "../ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "elevenlabs_panel/form.hpp"
#include "elevenlabs_panel/sound_window.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>
#include <filesystem>
#include <cmath>

namespace plix::elevenlabs_panel {
namespace {

class SoundWindow : public ::testing::Test {
protected:
    SoundWindow() {
        for (auto& t : tracks) t.id = Uuid::new_v4();  // the window names its track by id
        tracks[1].slots.resize(3);
        tracks[1].slots[0].clip.sampler.source_path = "/taken.wav";
        tracks[2].data.is_group = true;
        // The jobs a create click starts ask a closed local port, which refuses at once: never
        // the service itself, and no encrypted connection still open on a detached job's thread
        // when the test program ends.
        settings.base_url = "http://127.0.0.1:1";
    }
    SoundHost host() {
        return SoundHost{tracks, buses, master, channel.first, false, 48000.0f, history, std::nullopt,
                         [this](std::size_t, std::size_t, const std::string&, std::function<void(bool)> done) {
                             ++loads;
                             done(true);
                         },
                         {}, {}};
    }
    WindowServices services() {
        return WindowServices{settings, [this] { return std::exchange(ir_request, std::nullopt); },
                              [this] { return std::exchange(deck_request, std::nullopt); },
                              [this] { ++settings_opened; }, {}};
    }
    std::function<void()> body() {
        return [this] {
            auto h = host();
            run_sound_window(modal, jobs, h, services());
        };
    }
    void frame() { ui.frame(body()); }
    bool drew(const std::string& label) { return ui.window().widgets.find(label) != nullptr; }

    ui::test::HeadlessUi ui{ImVec2(1000, 800)};
    std::vector<project::TrackState> tracks = std::vector<project::TrackState>(3);
    std::vector<project::ReturnBusState> buses;
    std::vector<model::FxSlotData> master;
    std::pair<commands::CommandSender, commands::CommandReceiver> channel = rt::unbounded<commands::EngineCommand>();
    std::vector<view_state::HistoryEntry> history;
    settings::elevenlabs::ElevenLabsSettings settings;
    view_state::CreateSoundModal modal;
    view_state::SoundJobs jobs;
    std::optional<view_state::IrTarget> ir_request;
    std::optional<Uuid> deck_request;
    int loads = 0;
    int settings_opened = 0;
};

TEST_F(SoundWindow, AJobThatEndsWithoutItsMessageFreesTheForm) {
    settings.api_key = "xi";
    view_state::open_create_sound(modal, tracks[1].id, settings);
    modal.prompt = "rain";
    modal.status = view_state::GenerationStatus::busy();
    {
        auto [tx, rx] = rt::bounded<view_state::SfxJobResult>(1);
        jobs.sfx = std::move(rx);
    }  // the job's thread ended, its sender with it
    frame();
    frame();
    EXPECT_FALSE(jobs.sfx);
    EXPECT_EQ(modal.status, view_state::GenerationStatus::failed(ended_unexpectedly));
    EXPECT_TRUE(modal.open);
    EXPECT_TRUE(drew("\u26A0 Generation ended unexpectedly."));
    // The form is usable again: Create starts a new request.
    ASSERT_TRUE(ui.click(create_label(false), body()));
    EXPECT_TRUE(modal.status.is_busy());
    EXPECT_TRUE(jobs.sfx);
}

TEST_F(SoundWindow, AnAnswerAfterTheWindowClosedIsStillTaken) {
    // Without a key "Open Settings" stays usable while a request runs, and closes the window.
    view_state::open_create_sound(modal, tracks[1].id, settings);
    modal.status = view_state::GenerationStatus::busy();
    auto [tx, rx] = rt::bounded<view_state::SfxJobResult>(1);
    jobs.sfx = std::move(rx);
    frame();
    frame();  // the window has found its size
    ASSERT_TRUE(ui.click("Open Settings", body()));
    EXPECT_EQ(settings_opened, 1);
    EXPECT_FALSE(modal.open);
    EXPECT_EQ(modal.status, view_state::GenerationStatus::idle());
    EXPECT_TRUE(jobs.sfx) << "the request sent goes on";
    (void)tx.try_send(view_state::SfxJobResult{view_state::ClipSlotTarget{tracks[1].id, 1}, "late", {}, view_state::GeneratedAudio{{1, 2, 3}, "mp3"}});
    frame();
    frame();
    EXPECT_FALSE(jobs.sfx) << "its answer was taken";
    // This fixture has no history folder: the delivery says so, and nothing reopens the window.
    EXPECT_EQ(modal.status, view_state::GenerationStatus::failed("history: no data dir"));
    EXPECT_EQ(loads, 0);
    EXPECT_FALSE(modal.open);
}

TEST_F(SoundWindow, OpenRequestsChooseTheModeAndCreateAsksForItsTarget) {
    settings.api_key = "xi";
    settings.default_duration_seconds = 30.0f;
    const view_state::IrTarget reverb{{commands::EffectChainTarget::Kind::ReturnBus, 0}, 2};
    struct Case {
        std::optional<view_state::IrTarget> ir;
        std::optional<std::uint64_t> deck;
        std::optional<std::size_t> menu_track;
        std::string title;
        std::string button;
        std::string error;  // none: the action below is left
    };
    const std::string create = create_label(false), create_ir = create_label(true);
    const Case cases[] = {
        {reverb, std::nullopt, std::nullopt, "Create IR", create_ir, ""},
        {reverb, 2, std::nullopt, "Create for ScratchDeck", create, ""},  // both: the deck wins
        {std::nullopt, std::nullopt, 1, "Create Sound", create, ""},
        {std::nullopt, std::nullopt, 2, "Create Sound", create, "Cannot resolve target clip slot."},
        {std::nullopt, std::nullopt, 7, "Create Sound", create, "Cannot resolve target clip slot."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " " + std::to_string(c.menu_track.value_or(99)));
        view_state::close(modal);
        jobs = {};
        modal.tts_mode = true;  // speech was chosen last time
        ir_request = c.ir;
        // A row past the last names a track that is not there.
        const auto id_of = [&](std::size_t row) { return row < tracks.size() ? tracks[row].id : Uuid::new_v4(); };
        deck_request = c.deck ? std::optional<Uuid>(id_of(*c.deck)) : std::nullopt;
        if (c.menu_track) view_state::open_create_sound(modal, id_of(*c.menu_track), settings);
        frame();
        ASSERT_TRUE(modal.open);
        EXPECT_FLOAT_EQ(modal.duration_seconds, 22.0f);
        EXPECT_FALSE(modal.duration_auto);
        ImGuiWindow* w = ImGui::FindWindowByName(window_title(modal).c_str());
        ASSERT_TRUE(w && w->Active);
        EXPECT_NE(window_title(modal).find(c.title), std::string::npos) << window_title(modal);
        EXPECT_TRUE(ui.labels_with_missing_glyphs().empty()) << ui.labels_with_missing_glyphs()[0];
        if (modal.ir_mode) {
            EXPECT_FALSE(drew(" Narrator (TTS)")) << "no speech for a reverb";
        } else {
            // Back to the effect section for the create click.
            modal.tts_mode = false;
        }
        modal.prompt = "  door slam ";
        frame();
        ASSERT_TRUE(ui.click(c.button, body())) << c.button;
        if (!c.error.empty()) {
            EXPECT_EQ(modal.status, view_state::GenerationStatus::failed(c.error));
            EXPECT_FALSE(jobs.sfx);
            continue;
        }
        EXPECT_TRUE(modal.status.is_busy());
        EXPECT_EQ(static_cast<bool>(jobs.ir), modal.ir_mode);
        EXPECT_EQ(static_cast<bool>(jobs.sfx), !modal.ir_mode);
    }
}

// The missing-key title and the two field captions are set in the bold face.
TEST_F(SoundWindow, TheFormsCaptionsAreBold) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    settings.api_key.clear();
    view_state::open_create_sound(modal, tracks[1].id, settings);
    const auto check = [&](const std::string& text) {
        const ImFont* strong = ui.shared().fonts.font(ui::FontAtlas::default_size, ui::FontFamily::Bold);
        const ImFont* regular = ui.shared().fonts.font(ui::FontAtlas::default_size);
        const auto width = [&](const ImFont* f) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, text.c_str()).x; };
        ASSERT_GT(width(strong), width(regular) + 0.5f) << text;
        const auto* w = ui.window().widgets.find(text);
        ASSERT_NE(w, nullptr) << text;
        const float drawn = w->max.x - w->min.x;
        EXPECT_LT(std::fabs(drawn - width(strong)), std::fabs(drawn - width(regular))) << text;
    };
    frame();
    frame();
    check("API key is not configured.");
    check("Prompt");
    modal.tts_mode = true;
    frame();
    frame();
    check("Narration text");
}

TEST(SoundWindowVoices, TheVoiceMenuPutsTheUsersVoicesFirstAndNamesEachRun) {
    using services::elevenlabs::Voice;
    const std::vector<Voice> voices = {{"1", "Zed", "cloned"}, {"2", "adam", "premade"}, {"3", "Bob", "premade"},
                                       {"4", "Carl", std::nullopt}, {"5", "Eve", "Cloned"}};
    // "Cloned" is not "cloned": it sorts with the others, and a header comes wherever the
    // category changes, even between two kinds of "Other".
    std::vector<std::string> shown;
    for (const auto& line : voice_menu_lines(voices)) shown.push_back(line.text);
    const std::string your = "\u2500\u2500\u2500 Your voices \u2500\u2500\u2500";
    const std::string library = "\u2500\u2500\u2500 Library voices \u2500\u2500\u2500";
    const std::string other = "\u2500\u2500\u2500 Other \u2500\u2500\u2500";
    EXPECT_EQ(shown, (std::vector<std::string>{your, "Zed", library, "Bob", other, "Carl", other, "Eve", library, "adam"}));
}

}  // namespace
}  // namespace plix::elevenlabs_panel

namespace plix::elevenlabs_panel {
namespace {

// The two modes that make a sound carry the sparkles in their titles; the impulse-response mode
// its sliders.
TEST(SoundWindowTitles, EachModeCarriesItsSign) {
    view_state::CreateSoundModal modal;
    const std::string sparkle = ui::icons::text(ui::icons::sparkle);
    EXPECT_EQ(window_title(modal), sparkle + " Create Sound \u2014 Sound Generation");
    modal.scratch_deck_mode = true;
    EXPECT_EQ(window_title(modal), sparkle + " Create for ScratchDeck \u2014 Sound Generation");
    modal.ir_mode = true;
    EXPECT_EQ(window_title(modal), ui::icons::text(ui::icons::sliders) + " Create IR \u2014 Sound Generation");
    // The create buttons carry the same sparkles.
    EXPECT_EQ(create_label(false), sparkle + " Create");
    EXPECT_EQ(create_label(true), sparkle + " Create IR");
}

}  // namespace
}  // namespace plix::elevenlabs_panel
