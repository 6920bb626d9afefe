// The clip editor in the running application's bottom panel: its heading and tabs, the mode
// switch and its engine update, and the piano roll's edits reaching the project and the history.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"
#include "engine_mirror.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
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
        app->view.bottom_panel_open = true;
        app->view.bottom_view = BottomView::ClipEditor;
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
    EXPECT_NE(ui->window().widgets.find("Clip Editor: Keys - Clip 1"), nullptr);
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
    EXPECT_EQ(sent(commands::EngineCommand(commands::cmd::SetClipPatternData{}).index()), 1u);
    ASSERT_TRUE(ui->click("DRUM MACHINE", body()));
    EXPECT_TRUE(clip().use_sequencer);
    EXPECT_FALSE(clip().drum_rack.pads.empty()) << "a clip without pads gets the default kit";
}

TEST_F(PianoRollPanel, EditsMarkTheProjectAndTheHistoryNamesTheSelectedClip) {
    frames();
    app->document.state.project_dirty = false;
    app->view.clip_editor.tool = piano_roll::ToolDraw;
    const auto* canvas = ui->window().widgets.find("note_canvas");
    ASSERT_NE(canvas, nullptr);
    ui->move_pointer(ImVec2(canvas->min.x + 60, canvas->min.y + 5));
    frames(1);
    ui->press(true);
    frames(1);
    ui->press(false);
    frames(1);
    ASSERT_EQ(clip().notes.size(), 1u);
    EXPECT_EQ(clip().notes[0].key, 67);
    EXPECT_TRUE(app->document.state.project_dirty);
    ASSERT_EQ(app->view.clip_editor.undo_stack.size(), 1u);
    EXPECT_EQ(app->view.clip_editor.undo_stack[0].clip, (piano_roll::ClipRef{0, 1}));
    // The recorder's and the assistants' steps go into the same history, named by the clip.
    app->push_piano_roll_undo(clip().notes);
    ASSERT_NE(app->ai_services.note_tools, nullptr);
    app->ai_services.note_tools->push_undo_snapshot(clip().notes);
    EXPECT_EQ(app->view.clip_editor.undo_stack.size(), 3u);
    EXPECT_EQ(app->view.clip_editor.undo_stack.back().clip, (piano_roll::ClipRef{0, 1}));
}

}  // namespace
}  // namespace plix::app
