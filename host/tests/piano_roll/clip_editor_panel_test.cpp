// The clip editor in the running application's bottom panel: its heading and tabs, the mode
// switch and its engine update, and the piano roll's edits reaching the project and the one undo
// history that the other panels' edits share.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"
#include "engine_mirror.hpp"

#include "app/ai_assistants.hpp"
#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/areas/clip_slot.hpp"
#include "settings/key_chord.hpp"
#include "view_state/note_ops.hpp"

#include <gtest/gtest.h>

namespace plix::app {
namespace {

class PianoRollPanel : public test::ConfigFolder {
protected:
    void SetUp() override {
        test::ConfigFolder::SetUp();
        StartupServices s;
        s.secret_store = &store;
        s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1400, 900));
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        auto [t2, r2] = rt::unbounded<commands::EngineCommand>();
        app->engine_link.command_tx = std::move(t2);
        commands_rx = std::move(r2);
        app->document.state.tracks.push_back(project::new_track_state());
        app->document.state.tracks[0].data.name = "Keys";
        app->document.state.tracks[0].slots[1].clip = model::Clip::make_default();
        app->document.state.selected_track = 0;
        app->document.state.selected_clip = 1;
        app->view.panels.bottom_panel_open = true;
        app->view.panels.bottom_view = view_state::BottomView::ClipEditor;
    }
    void TearDown() override {
        if (app) app->document.state.project_dirty = false;
        app.reset();
        ui.reset();
        test::ConfigFolder::TearDown();
    }
    std::function<void()> body() {
        return [this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        };
    }
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) ui->frame(body());
    }
    // A note drawn with the pencil at the top left of the grid (key 67 at beat 1).
    void draw_a_note() {
        frames();
        app->view.clip_editor.tool = view_state::ToolDraw;
        const auto* canvas = ui->window().widgets.find("note_canvas");
        ASSERT_NE(canvas, nullptr);
        ui->move_pointer(ImVec2(canvas->min.x + 60, canvas->min.y + 5));
        frames(1);
        ui->press(true);
        frames(1);
        ui->press(false);
        frames(1);
    }
    void key(SDL_Keycode k, frame_io::Modifiers m) {
        ui->key(k, m);
        frames(1);
    }
    model::Clip& clip() { return app->document.state.tracks[0].slots[1].clip; }
    std::size_t sent(std::size_t index) {
        std::size_t n = 0;
        while (auto c = commands_rx.try_recv()) n += c->index() == index ? 1 : 0;
        return n;
    }

    test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<PlixApp> app;
    commands::CommandReceiver commands_rx;
};

TEST_F(PianoRollPanel, ShowsTheHeadingTabsAndThePianoRoll) {
    frames();
    // Slot 1, numbered from 1 as the timeline numbers it.
    EXPECT_NE(ui->window().widgets.find("Clip Editor: Keys - Clip 2"), nullptr);
    EXPECT_NE(ui->window().widgets.find("PIANO ROLL"), nullptr);
    EXPECT_NE(ui->window().widgets.find("DRUM MACHINE"), nullptr);
    EXPECT_NE(ui->window().widgets.find("note_canvas"), nullptr);
    EXPECT_NE(ui->window().widgets.find("0 notes total"), nullptr);
}

TEST_F(PianoRollPanel, OldSequencerClipsOpenInTheStepSequencerAndTheTabsSwitchBack) {
    clip().use_sequencer = true;
    frames();
    EXPECT_EQ(clip().sequencer_mode, model::SequencerMode::StepSequencer);
    EXPECT_EQ(ui->window().widgets.find("note_canvas"), nullptr);
    (void)sent(0);
    ASSERT_TRUE(ui->click("PIANO ROLL", body()));
    EXPECT_EQ(clip().sequencer_mode, model::SequencerMode::PianoRoll);
    EXPECT_FALSE(clip().use_sequencer);
    // The engine hears the clip in its new mode once, as a whole: what it plays goes with the mode.
    std::size_t whole = 0;
    while (auto c = commands_rx.try_recv())
        if (const auto* set = c->get_if<commands::cmd::SetClip>(); set && set->clip) {
            ++whole;
            EXPECT_EQ(set->clip->sequencer_mode, model::SequencerMode::PianoRoll);
            EXPECT_FALSE(set->clip->use_sequencer);
        }
    EXPECT_EQ(whole, 1u);
    ASSERT_TRUE(ui->click("DRUM MACHINE", body()));
    EXPECT_TRUE(clip().use_sequencer);
    EXPECT_FALSE(clip().drum_rack.pads.empty()) << "a clip without pads gets the default kit";
}

TEST_F(PianoRollPanel, EditsMarkTheProjectAndTheHistoryNamesTheSelectedClip) {
    frames();
    app->document.state.project_dirty = false;
    draw_a_note();
    ASSERT_EQ(clip().notes.size(), 1u);
    EXPECT_EQ(clip().notes[0].key, 67);
    EXPECT_TRUE(app->document.state.project_dirty);
    ASSERT_EQ(app->document.history.undo_count(), 1u);
    // The assistants' steps go into the same history, named by the clip their reply lands in,
    // whichever clip the editor shows by then.
    const auto drawn = clip().notes;
    app->document.state.selected_clip = 0;
    ASSERT_NE(app->generation.ai_services.note_tools, nullptr);
    app::ai::MelodyAiRequest asked;
    asked.track = 0;
    asked.clip = 1;
    asked.bars = 1;
    asked.beats_per_bar = 4;
    app::ai::AssistantHost host{app->document.state.tracks,
                                app->engine_link.command_tx,
                                app->prefs.ai,
                                app->generation.ai_services,
                                document::EditInlet{app->document, [this] { return app::edit_target(*app); }},
                                [this] { app->document.mark_dirty(); },
                                {}};
    app::ai::apply_melody(app->generation.assistants.melody, app::ai::MelodyReply{{{"C4", 0, 1, 100}}, asked}, host);
    ASSERT_EQ(clip().notes.size(), 1u);
    EXPECT_EQ(clip().notes[0].key, 60);
    ASSERT_EQ(app->document.history.undo_count(), 2u);
    ASSERT_TRUE(app::undo(*app));
    EXPECT_EQ(clip().notes, drawn);
    EXPECT_TRUE(app->document.state.tracks[0].slots[0].clip.notes.empty()) << "the shown clip is left alone";
    ASSERT_TRUE(app::undo(*app));
    EXPECT_TRUE(clip().notes.empty()) << "the drawn note's step names clip 1 too";
}

// One history in the order the edits were made, whichever panel made them: a note drawn in the
// piano roll, then a track muted in the session view. Each press steps once, though both the
// window's table and the editor know Ctrl+Z.
TEST_F(PianoRollPanel, CtrlZStepsBackThroughThePianoRollAndTheSessionInTheOrderOfTheEdits) {
    draw_a_note();
    ASSERT_EQ(clip().notes.size(), 1u);
    ASSERT_TRUE(ui->click("mute 0", body()));
    frames(1);  // the session's entry goes onto the history at the next frame's start
    ASSERT_TRUE(app->document.state.tracks[0].data.mute);
    ASSERT_EQ(app->document.history.undo_count(), 2u);
    (void)sent(0);

    key(SDLK_z, {.ctrl = true});
    EXPECT_FALSE(app->document.state.tracks[0].data.mute) << "the newest edit goes first";
    EXPECT_EQ(clip().notes.size(), 1u);
    EXPECT_EQ(app->document.history.undo_count(), 1u) << "one step for one press";
    key(SDLK_z, {.ctrl = true});
    EXPECT_TRUE(clip().notes.empty());
    EXPECT_EQ(app->document.history.redo_count(), 2u);
    EXPECT_EQ(sent(commands::EngineCommand(commands::cmd::RemoveNote{}).index()), 1u) << "the engine drops the note";

    // The editor's redo key and the window's, each once, in the order of the edits.
    key(SDLK_z, {.ctrl = true, .shift = true});
    ASSERT_EQ(clip().notes.size(), 1u);
    EXPECT_EQ(clip().notes[0].key, 67);
    EXPECT_FALSE(app->document.state.tracks[0].data.mute);
    key(SDLK_y, {.ctrl = true});
    EXPECT_TRUE(app->document.state.tracks[0].data.mute);
    EXPECT_EQ(app->document.history.undo_count(), 2u);
    EXPECT_EQ(app->document.history.redo_count(), 0u);

    // With Ctrl+Z bound to nothing in the window's table, the editor's own undo steps the same
    // history once the panel is drawn.
    app->prefs.key_bindings.global.erase(*settings::parse_key_chord("Ctrl+Z"));
    key(SDLK_z, {.ctrl = true});
    EXPECT_FALSE(app->document.state.tracks[0].data.mute);
    EXPECT_EQ(clip().notes.size(), 1u);
    EXPECT_EQ(app->document.history.undo_count(), 1u);
}

}  // namespace
}  // namespace plix::app
