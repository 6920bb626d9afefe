// The chain editors: the walk of step types, the random-from candidates, the per-step repeat and
// probability, the step limit, the whole-chain command, and the follow-action choices.

#include "session_fixture.hpp"

#include "sequencing/session/session_feedback.hpp"

#include "commands/areas/clip_launch.hpp"
#include "session/chain_editor.hpp"
#include "session/session_paint.hpp"
#include "ui/icons.hpp"

namespace plix::session::test {
namespace {

using namespace commands;
namespace step = model::chain_step;
using namespace session::chain_settings;

class ChainEditor : public SessionFixture {
protected:
    // The window has a fixed place and size, so widget positions can be compared with its width of
    // 1200. The returned function captures the fixture and draws one frame's worth of panel.
    std::function<void()> panel() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 800));
            ImGui::Begin("chain_test", nullptr, ImGuiWindowFlags_NoDecoration);
            chain_settings_panel(ctx());
            // ImGui requires End for every Begin, whatever Begin returned.
            ImGui::End();
        };
    }
    // The step table fits its columns over the first frames; clicks aim at where they settle.
    void settle() {
        for (int i = 0; i < 3; ++i) ui->frame(panel());
    }
    // This is a reference into the document, so tests both set up the chain and read the panel's
    // edits through it.
    model::SceneChain& scene_chain() { return app->document.state.scene_chain; }
};

TEST(ChainEditorSteps, TheTypeWalkVisitsEveryIndexThenRandomRandomFromAndRest) {
    const std::uint64_t count = 3;
    EXPECT_EQ(clip_step_successor(step::Clip{2}, count), model::ClipChainStep(step::Random{}));
    EXPECT_EQ(clip_step_predecessor(step::Clip{0}, count), model::ClipChainStep(step::Rest{}));
    // Forward from Rest around the whole walk and back to the start.
    model::ClipChainStep s = step::Rest{};
    std::vector<model::ClipChainStep> walk;
    // The assignment yields the new step, so s advances and the same value is recorded. Six calls
    // cover the three clips plus Random, RandomFrom and Rest.
    for (int i = 0; i < 6; ++i) walk.push_back(s = clip_step_successor(s, count));
    const std::vector<model::ClipChainStep> want = {step::Clip{0}, step::Clip{1}, step::Clip{2},
                                                    step::Random{}, step::RandomFrom{}, step::Rest{}};
    EXPECT_EQ(walk, want);
    // Walking back must undo the walk forward, pair by pair. The loop stops at index 1; the wrap
    // from the first clip to Rest is checked above.
    for (int i = 5; i > 0; --i) EXPECT_EQ(clip_step_predecessor(walk[i], count), walk[i - 1]);
    // No clip slots: Rest and Random meet; a stale index still steps down and jumps to Random.
    EXPECT_EQ(clip_step_successor(step::Rest{}, 0), model::ClipChainStep(step::Random{}));
    EXPECT_EQ(clip_step_predecessor(step::Random{}, 0), model::ClipChainStep(step::Rest{}));
    // With three slots, index 9 goes to 8, which is still out of range: stepping back moves by one
    // and does not jump to the last valid clip.
    EXPECT_EQ(clip_step_predecessor(step::Clip{9}, count), model::ClipChainStep(step::Clip{8}));
    EXPECT_EQ(clip_step_successor(step::Clip{9}, count), model::ClipChainStep(step::Random{}));
    // Scenes walk through at least eight rows.
    EXPECT_EQ(scene_step_successor(step::Scene{6}, 8), model::SceneChainStep(step::Scene{7}));
    EXPECT_EQ(scene_step_predecessor(step::Random{}, 8), model::SceneChainStep(step::Scene{7}));
}

TEST(ChainEditorSteps, RandomFromCandidatesCycleBothWays) {
    std::optional<std::uint64_t> slot;
    std::vector<std::optional<std::uint64_t>> forward;
    // The empty choice is a station of the cycle: none, 0, 1, 2 and back to none for three slots.
    for (int i = 0; i < 4; ++i) forward.push_back(slot = slot_after_click(slot, 3));
    EXPECT_EQ(forward, (std::vector<std::optional<std::uint64_t>>{0, 1, 2, std::nullopt}));
    slot = 2;
    std::vector<std::optional<std::uint64_t>> back;
    // Going back stops at none and does not wrap to the last slot, which is why this function
    // takes no slot count.
    for (int i = 0; i < 4; ++i) back.push_back(slot = slot_after_secondary_click(slot));
    EXPECT_EQ(back, (std::vector<std::optional<std::uint64_t>>{1, 0, std::nullopt, std::nullopt}));
    EXPECT_EQ(slot_after_click(std::nullopt, 0), std::nullopt) << "nothing to choose from";
}

TEST_F(ChainEditor, NextOnTheLastClipGivesRandomAndOneCommandCarriesTheWholeChain) {
    add_tracks(1);
    // Three slots make index 2 the last clip, so the next step from it is Random.
    app->document.state.tracks[0].slots.resize(3);
    app->document.state.tracks[0].data.clip_chain.steps = {step::Clip{2}, step::Clip{0}};
    app->view.session.chain_editor = view_state::chain_editor::ClipChain{0};
    settle();
    ASSERT_TRUE(click("step next 0", panel()));
    ASSERT_TRUE(click("step prev 1", panel()));
    const auto& steps = app->document.state.tracks[0].data.clip_chain.steps;
    EXPECT_EQ(steps[0], model::ClipChainStep(step::Random{}));
    EXPECT_EQ(steps[1], model::ClipChainStep(step::Rest{}));
    // The commands stay in a named variable because the list taken from them holds pointers.
    const auto cmds = sent();
    const auto chains = of<cmd::SetClipChain>(cmds);
    ASSERT_EQ(chains.size(), 2u) << "one command per frame with an edit, none for frames without";
    // The second command carries both edits, the first step's change included, so the engine needs
    // no earlier command to get the full chain.
    EXPECT_EQ(chains[1]->chain.steps, steps);
    EXPECT_TRUE(app->document.state.project_dirty);
}

TEST_F(ChainEditor, RepeatCyclesToTheGlobalMarkAndProbabilityIsCapped) {
    scene_chain().steps = {step::Scene{0}};
    scene_chain().per_step_repeats = {16};
    // The value is set above the limit on purpose. Drawing the panel is enough to bring 150 down
    // to 100; no click is needed.
    scene_chain().per_step_probability = {150};
    app->view.session.chain_editor = view_state::chain_editor::SceneChain{};
    ui->frame(panel());
    EXPECT_EQ(scene_chain().per_step_probability[0], 100);
    settle();
    ASSERT_TRUE(click("repeat 0", panel()));
    // 16 is the top of the cycle, so the next click wraps to 0, which the table shows as a
    // multiplication sign and a dash instead of a number.
    EXPECT_EQ(scene_chain().per_step_repeats[0], 0);
    ui->frame(panel());
    ASSERT_NE(widget("\u00d7\u2014"), nullptr);
}

TEST_F(ChainEditor, AddStepAppendsTheFirstSceneAndDisappearsAtThirtyTwoSteps) {
    app->view.session.chain_editor = view_state::chain_editor::SceneChain{};
    ASSERT_TRUE(click("+ Add Step", panel()));
    ASSERT_EQ(scene_chain().steps.size(), 1u);
    EXPECT_EQ(scene_chain().steps[0], model::SceneChainStep(step::Scene{0}));
    EXPECT_EQ(scene_chain().per_step_probability, std::vector<std::uint8_t>{100});
    // Only the steps are lengthened here, which leaves the per-step lists short until the panel is
    // drawn and pads them.
    scene_chain().steps.resize(max_steps, step::Rest{});
    ui->frame(panel());
    ui->frame(panel());
    EXPECT_EQ(widget("+ Add Step"), nullptr);
    EXPECT_EQ(scene_chain().per_step_repeats.size(), max_steps) << "the lists are padded to the steps";
}

TEST_F(ChainEditor, RemovingTheStepUnderThePositionReturnsItToTheFirst) {
    scene_chain().steps = {step::Scene{0}, step::Scene{1}, step::Scene{2}};
    // Position 2 is the step about to be removed. Left alone it would equal the new size of 2 and
    // point past the end; the panel sets it to 0 and not to the new last step.
    scene_chain().playback.position = 2;
    app->view.session.chain_editor = view_state::chain_editor::SceneChain{};
    settle();
    ASSERT_TRUE(click("remove 2", panel()));
    EXPECT_EQ(scene_chain().steps.size(), 2u);
    EXPECT_EQ(scene_chain().playback.position, 0u);
    // Moving the first step down swaps it with the one below, so Scene 1 now leads. This makes the
    // second of the two commands counted below.
    ASSERT_TRUE(click("down 0", panel()));
    EXPECT_EQ(scene_chain().steps[0], model::SceneChainStep(step::Scene{1}));
    EXPECT_EQ(of<cmd::SetSceneChain>(sent()).size(), 2u);
}

TEST_F(ChainEditor, ModeAndGlobalRepeatStayInTheirRange) {
    app->view.session.chain_editor = view_state::chain_editor::SceneChain{};
    ASSERT_TRUE(click("Sequential", panel()));
    EXPECT_TRUE(sent().empty()) << "the current mode is no change";
    ASSERT_TRUE(click("Ping-Pong", panel()));
    EXPECT_EQ(scene_chain().mode, model::ChainMode::PingPong);
    // The repeat count is already at its lower end of 1, so the click changes nothing and sends
    // nothing.
    ASSERT_TRUE(click("repeat down", panel()));
    EXPECT_EQ(scene_chain().repeat_each, 1);
    // Writing the upper end straight into the document sends no command, so the final count of one
    // stands for the mode change alone.
    scene_chain().repeat_each = 16;
    ASSERT_TRUE(click("repeat up", panel()));
    EXPECT_EQ(scene_chain().repeat_each, 16);
    EXPECT_EQ(of<cmd::SetSceneChain>(sent()).size(), 1u);
}

TEST_F(ChainEditor, FollowActionChoicesGoToTheClipAndTheEngine) {
    add_tracks(1);
    app->view.session.chain_editor = view_state::chain_editor::ClipChain{0};
    ui->frame(panel());
    // The section is closed at first and its header is clicked by its full label, icon included.
    // The choices inside can be clicked after it has opened, and settling lets their places come
    // to rest.
    ASSERT_TRUE(
                click(ui::icons::text(0xE03E) + " Follow Actions  (when Chain is OFF)", panel()));
    settle();
    ASSERT_TRUE(click("follow 1 Stop", panel()));
    EXPECT_EQ(app->document.state.tracks[0].slots[1].clip.follow_action.kind, model::FollowAction::Kind::Stop);
    // The repeated click checks that an unchanged action is not sent again.
    ASSERT_TRUE(click("follow 1 Stop", panel()));
    const auto cmds = sent();
    const auto actions = of<cmd::SetClipFollowAction>(cmds);
    ASSERT_EQ(actions.size(), 1u) << "choosing the selected action again sends nothing";
    // The number in the widget's label is the clip's slot index, counted from 0.
    EXPECT_EQ(actions[0]->slot, 1u);
    EXPECT_TRUE(app->document.state.project_dirty);
}

TEST_F(ChainEditor, ALongNameEndsInTwoDotsAndAShortOneStaysWhole) {
    std::string shortened, whole;
    // The shortening runs inside a frame, where ImGui has a current font to measure text with.
    ui->frame([&] {
        shortened = shorten_to_width("A very long track name that cannot fit", 130, 14);
        whole = shorten_to_width("Bass", 130, 14);
    });
    EXPECT_EQ(whole, "Bass");
    // The length is asserted first because size() − 2 would wrap for a shorter string and make
    // substr throw.
    ASSERT_GE(shortened.size(), 3u);
    EXPECT_EQ(shortened.substr(shortened.size() - 2), "..");
    // Searching backwards from position 0 can match just at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(shortened.rfind("A very", 0), 0u);
}

TEST_F(ChainEditor, ThePositionsTheEnginePublishesAreMirroredIntoTheChains) {
    // Forty tracks exceed the 32 published, so the mirroring must also cope with tracks that have
    // no entry.
    add_tracks(40);
    // The starting values 7 and 5 differ from the positions stored later, so an overwritten
    // position can be told from one left alone.
    for (auto& t : app->document.state.tracks) t.data.clip_chain.playback.position = 7;
    app->document.state.scene_chain.playback.position = 5;
    sequencing::SessionFeedback feedback;
    session::central_panel::mirror_chain_positions(ctx(), feedback);
    EXPECT_EQ(app->document.state.scene_chain.playback.position, 5u) << "nothing published, nothing changed";
    EXPECT_EQ(app->document.state.tracks[0].data.clip_chain.playback.position, 7u);
    // The scene chain has an entry of its own in the same array as the tracks, reached through
    // scene_position.
    feedback.chain[sequencing::SessionFeedback::scene_position].store(2);
    feedback.chain[0].store(3);
    // Index 31 is the last track with an entry, so this checks the upper edge of the range.
    feedback.chain[31].store(1);
    session::central_panel::mirror_chain_positions(ctx(), feedback);
    EXPECT_EQ(app->document.state.scene_chain.playback.position, 2u);
    EXPECT_EQ(app->document.state.tracks[0].data.clip_chain.playback.position, 3u);
    EXPECT_EQ(app->document.state.tracks[1].data.clip_chain.playback.position, 7u) << "a track whose chain is off keeps its own";
    EXPECT_EQ(app->document.state.tracks[31].data.clip_chain.playback.position, 1u);
    EXPECT_EQ(app->document.state.tracks[35].data.clip_chain.playback.position, 7u) << "only the first 32 tracks are published";
}

TEST_F(ChainEditor, TheRepeatStepperAndTheStepButtonsEndAtTheRowsRightEdge) {
    struct Case {
        std::size_t steps;
        // The front entry stands on the left and the back entry ends the row, as the checks below
        // read them.
        std::vector<std::string> right_to_left;  // the header's buttons, the last one ending the row
    };
    // The three counts cover the header's variants: no steps leaves nothing to reset, 3 shows both
    // buttons, and 32 is the limit at which adding disappears.
    const Case cases[] = {{0, {"+ Add Step"}}, {3, {"+ Add Step", "Reset"}}, {32, {"Reset"}}};
    for (const auto& c : cases) {
        scene_chain().steps.assign(c.steps, step::Scene{0});
        app->view.session.chain_editor = view_state::chain_editor::SceneChain{};
        settle();
        const auto* up = widget("repeat up");
        const auto* down = widget("repeat down");
        const auto* last = widget(c.right_to_left.back());
        ASSERT_TRUE(up && down && last) << c.steps;
        EXPECT_LT(down->max.x, up->min.x) << "read from the left: down, value, up";
        EXPECT_GT(up->max.x, 1000.0f) << "the stepper stands at the right end of a 1200-point row";
        // Whichever button ends its row must line up with the stepper above or below, within one
        // point, so the edge does not move as buttons come and go.
        EXPECT_NEAR(last->max.x, up->max.x, 1.0f) << c.steps << " steps";
        if (c.right_to_left.size() == 2) {
            const auto* first = widget(c.right_to_left.front());
            ASSERT_TRUE(first);
            EXPECT_LT(first->max.x, last->min.x) << "\"+ Add Step\" stands left of Reset";
        }
        // A button that the case does not list must be missing altogether, not merely drawn
        // elsewhere.
        for (const char* gone : {"+ Add Step", "Reset"})
            if (std::find(c.right_to_left.begin(), c.right_to_left.end(), gone) == c.right_to_left.end())
                EXPECT_EQ(widget(gone), nullptr) << gone << " with " << c.steps << " steps";
    }
}

}  // namespace
}  // namespace plix::session::test
