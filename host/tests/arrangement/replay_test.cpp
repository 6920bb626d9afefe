// The engine's copy of the clip lists against the view's: a scripted session of gestures, each
// applied through the engine's command processor on its test back end, leaves both sides with
// the same clips in the same order after every step.

#include "view_fixture.hpp"

#include "../../../engine/tests/commands/command_rig.hpp"

#include "arrangement/arrangement_undo.hpp"
#include "arrangement/clip_edits.hpp"
#include "arrangement/clip_menu.hpp"
#include "ui/context.hpp"

namespace plix::arrangement::test {
namespace {

// Runs one editing session on two copies of the same song, the view's tracks and the engine rig's
// project, and compares them after each step. A gesture or an edit function changes the view's
// copy and sends commands; the comparison step passes those to the engine, lets it run a block and
// then looks at both lists. The steps build on each other, so changing one shifts the clips and
// indices that later ones rely on.
constexpr std::uint64_t kBeat = 24000;
// The timeline starts at x = 180 and a beat is 50 points wide, so beat 5 is at 430.
float x_of(double beat) { return 180 + static_cast<float>(beat) * 50; }

class ArrangementEditReplay : public ViewFixture {
protected:
    // Both sides need the same tracks in the same order, since they are compared by index. Each
    // seeded clip goes straight into both lists without a command, so the two start out equal.
    void SetUp() override {
        for (int t = 0; t < 2; ++t) {
            add("t" + std::to_string(t));
            rig.add_track(std::make_unique<plix::test::RecordingInstrument>());
        }
        rig.project().bpm = 120;
        auto seed = [&](std::size_t t, double beat, double beats, const char* name) {
            auto c = clip_at(static_cast<std::uint64_t>(beat * kBeat), static_cast<std::uint64_t>(beats * kBeat), name);
            tracks[t].data.arrangement.clips.push_back(c);
            rig.project().tracks[t].arrangement.clips.push_back(c);
        };
        seed(0, 0, 2, "a");
        seed(0, 4, 2, "b");
        seed(1, 2, 4, "c");
    }
    // Everything the view sent since the last step goes through the engine.
    void expect_same(const char* step) {
        for (auto& c : sent()) rig.send(std::move(c));
        // The block has to run before the lists are read, so that the commands just sent can take
        // effect.
        rig.backend.pump(plix::test::CommandRig::block);
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            const auto& ui_clips = tracks[t].data.arrangement.clips;
            const auto& engine = rig.project().tracks[t].arrangement.clips;
            // A size mismatch ends this comparison before engine[i] could run past its end. It
            // leaves only this function; the test goes on to its next step.
            ASSERT_EQ(ui_clips.size(), engine.size()) << step << ", track " << t;
            for (std::size_t i = 0; i < ui_clips.size(); ++i) {
                const auto& a = ui_clips[i];
                const auto& b = engine[i];
                EXPECT_EQ(a.name, b.name) << step << ", track " << t << " clip " << i;
                EXPECT_EQ(a.start_time.samples, b.start_time.samples) << step << ", track " << t << " clip " << i;
                EXPECT_EQ(a.length.samples, b.length.samples) << step << ", track " << t << " clip " << i;
                EXPECT_EQ(a.start_offset.samples, b.start_offset.samples) << step << ", track " << t << " clip " << i;
                EXPECT_EQ(a.loop_length, b.loop_length) << step << ", track " << t << " clip " << i;
                EXPECT_EQ(a.fade_in_samples, b.fade_in_samples) << step << ", track " << t << " clip " << i;
                EXPECT_EQ(a.fade_out_samples, b.fade_out_samples) << step << ", track " << t << " clip " << i;
                EXPECT_EQ(a.muted, b.muted) << step << ", track " << t << " clip " << i;
            }
        }
    }
    plix::test::CommandRig rig;
};

TEST_F(ArrangementEditReplay, TheEnginesClipListsFollowEveryGesture) {
    frame();
    expect_same("start");
    // The grab is one beat into clip b, which starts at beat 4, so the move by two beats carries
    // it to 6.
    drag(ImVec2(x_of(5), 120), ImVec2(x_of(7), 120));
    expect_same("move");
    ui.window().input.modifiers = {.alt = true};
    drag(ImVec2(x_of(1), 120), ImVec2(x_of(9), 120));
    // The modifier stays set until it is cleared; left on, it would still be held during the trim
    // drag.
    ui.window().input.modifiers = {};
    expect_same("copy");
    // Clip c ends at beat 6, and the grab lies 4 points inside that edge.
    drag(ImVec2(x_of(6) - 4, 200), ImVec2(x_of(8) - 4, 200));
    expect_same("trim");
    drag(ImVec2(x_of(2) + 3, 163), ImVec2(x_of(3), 163));
    expect_same("fade");
    split_clip_at(state, tracks, tx, 1, 0, 4 * kBeat);
    expect_same("split");
    // Clips are named by track and index, so these pairs mean whatever stands first on each track
    // after the split.
    state.selected_clips = {{0, 0}, {1, 0}};
    delete_selection(state, tracks, tx);
    expect_same("delete");
    state.selected_clips = {{1, 0}};
    duplicate_selection(state, tracks, tx);
    expect_same("duplicate");
    ui.window().input.modifiers = {.alt = true};
    drag(ImVec2(x_of(9), 120), ImVec2(x_of(10), 200));
    ui.window().input.modifiers = {};
    expect_same("copy onto another track");
    while (undo(state)) expect_same("undo");
    while (redo(state)) expect_same("redo");
    rig.collect();
}

}  // namespace
}  // namespace plix::arrangement::test
