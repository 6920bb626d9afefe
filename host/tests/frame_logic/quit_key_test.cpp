// Ctrl+Q quits wherever the pointer is, the piano roll shown or not; the piano roll quantizes
// its selected notes with Ctrl+Shift+Q, as its shortcut list says, and the window stays.

#include "frame_fixture.hpp"

#include "app/clip_editor_context.hpp"
#include "main_window/context_joins.hpp"
#include "piano_roll/clip_editor_panel.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

namespace plix::app::update_logic::test {
namespace {

// Runs whole frames against one track whose piano roll clip holds a single selected note off the
// grid, sends the key and reads two results. The quit flag in the window state tells whether the
// window took the key; the start of the note tells whether the piano roll did. Each test checks
// both, so a key that does two things at once is caught.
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
        // On a quarter-beat grid 1.1 is 4.4 steps, so quantizing goes to step 4, which is 1.0; an
        // untouched note still reads 1.1.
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
    void ctrl_q(bool shift = false) {
        frame_io::Modifiers m;
        m.ctrl = true;
        m.shift = shift;
        ui->key(SDLK_q, m);
        // Two frames, so that an effect which shows only in the frame after the key is there for
        // the checks too.
        frame();
        frame();
    }
    double note_start() const { return app->document.state.tracks[0].slots[0].clip.notes.at(0).start; }
    bool piano_roll_shown = true;
};

TEST_F(QuitKey, InThePianoRollCtrlShiftQQuantizesAndDoesNotQuit) {
    frame();
    ctrl_q(true);
    EXPECT_DOUBLE_EQ(note_start(), 1.0) << "the selected note is quantized";
    EXPECT_FALSE(app->view.windows.quit_requested) << "the window quits under the piano roll";
}

TEST_F(QuitKey, InThePianoRollCtrlQQuitsWhereverThePointerIs) {
    const auto& shown = ui->window().widgets.find("note_canvas");
    // The list is built once, before the first pass: the middle of the canvas as the set-up frame
    // left it, a corner of the window, and a point outside it.
    for (const ImVec2 at : {shown ? shown->center() : ImVec2(400, 400), ImVec2(5, 5), ImVec2(-50, -50)}) {
        SCOPED_TRACE(testing::Message() << "pointer at " << at.x << ", " << at.y);
        // Cleared for each point, or the quit of the pass before would satisfy the check.
        app->view.windows.quit_requested = false;
        ui->move_pointer(at);
        frame();
        ctrl_q();
        EXPECT_TRUE(app->view.windows.quit_requested) << "the window does not quit under the piano roll";
        EXPECT_DOUBLE_EQ(note_start(), 1.1) << "nothing is quantized";
    }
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
