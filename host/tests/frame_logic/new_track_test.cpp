// A track the user adds is the one the editors then work on: the piano roll and the device view
// move to it, and the timeline's own selection does not pull them back to the old track.

#include "frame_fixture.hpp"

#include "app/arrangement_context.hpp"
#include "app/session_context.hpp"
#include "arrangement/arrangement_area.hpp"
#include "session/session_grid.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace plix::app::update_logic::test {
namespace {

class NewTrack : public FrameLogicTest {
protected:
    void SetUp() override {
        FrameLogicTest::SetUp();
        recorder().real_shortcuts = true;
        add_tracks(2);
        frame();
    }
    void frame() {
        ui->frame([this] {
            run_frame_logic(*app, ui->window());
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 800));
            ImGui::Begin("window", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            arrangement::arrangement_area(app::arrangement_context(*app));
            ImGui::End();
        });
    }
};

TEST_F(NewTrack, ANewTrackBecomesTheSelectedOne) {
    const struct {
        const char* name;
        std::function<void()> add;
    } ways[] = {
        {"the launcher's + MIDI button",
         [this] {
             auto ctx = app::session_context(*app);
             session::central_panel::create_track_from_button(ctx, false);
         }},
        {"the launcher's + Audio button",
         [this] {
             auto ctx = app::session_context(*app);
             session::central_panel::create_track_from_button(ctx, true);
         }},
        {"Ctrl+Shift+M",
         [this] {
             frame_io::Modifiers m;
             m.ctrl = true;
             m.shift = true;
             ui->key(SDLK_m, m);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The first track chosen in the timeline, a later slot of it open in the editor.
        auto& s = app->document.state;
        s.selected_track = 0;
        s.selected_clip = 3;
        app->view.arrangement.selected_tracks = {0};
        frame();
        const std::size_t count = s.tracks.size();

        way.add();
        frame();
        frame();
        ASSERT_EQ(s.tracks.size(), count + 1);
        EXPECT_EQ(s.selected_track, count) << "the editors stayed on the old track";
        EXPECT_EQ(s.selected_clip, 0u) << "the new track's first slot";
    }
}

}  // namespace
}  // namespace plix::app::update_logic::test
