// Ctrl+Q has one meaning at a time: while the piano roll shows it quantizes the selected notes
// (as the shortcut list says) and the window stays; elsewhere it quits.

#include "frame_fixture.hpp"

#include "app/clip_editor_context.hpp"
#include "main_window/context_joins.hpp"
#include "piano_roll/clip_editor_panel.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

namespace plix::app::update_logic::test {
namespace {

class QuitKey : public FrameLogicTest {
protected:
    void SetUp() override {
        FrameLogicTest::SetUp();
        recorder().real_shortcuts = true;
        add_tracks(1);
        auto& clip = app->document.state.tracks[0].slots[0].clip;
        clip.sequencer_mode = model::SequencerMode::PianoRoll;
        model::Note n = model::Note::make_default();
        n.start = 1.1;  // off the grid
        n.selected = true;
        clip.notes = {n};
        app->document.state.selected_track = 0;
        app->document.state.selected_clip = 0;
        app->view.clip_editor.snap = 3;  // quarter beats
        frame();
    }
    void frame() {
        ui->frame([this] {
            run_frame_logic(*app, ui->window());
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::Begin("window", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            if (piano_roll_shown) piano_roll::clip_editor::clip_editor_panel(main_window::with_pool_reads(app::clip_editor_context(*app), *app));
            ImGui::End();
        });
    }
    void ctrl_q() {
        frame_io::Modifiers m;
        m.ctrl = true;
        ui->key(SDLK_q, m);
        frame();
        frame();
    }
    double note_start() const { return app->document.state.tracks[0].slots[0].clip.notes.at(0).start; }
    bool piano_roll_shown = true;
};

TEST_F(QuitKey, InThePianoRollCtrlQQuantizesAndDoesNotQuit) {
    frame();
    ctrl_q();
    EXPECT_DOUBLE_EQ(note_start(), 1.0) << "the selected note is quantized";
    EXPECT_FALSE(app->view.windows.quit_requested) << "the window quits under the piano roll";
}

TEST_F(QuitKey, WithoutThePianoRollCtrlQQuits) {
    piano_roll_shown = false;
    for (int i = 0; i < 3; ++i) frame();  // the piano roll drawn at start-up is gone
    ctrl_q();
    EXPECT_TRUE(app->view.windows.quit_requested);
    EXPECT_DOUBLE_EQ(note_start(), 1.1) << "nothing is quantized";
}

}  // namespace
}  // namespace plix::app::update_logic::test
