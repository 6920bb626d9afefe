// The session view's own work around the grid: launch flashes, the key-map banner, the scene-chain
// follower, the launch-mode button, the first-use card, the bottom panel and a stale drag.

#include "session_fixture.hpp"

#include <imgui_internal.h>

#include "app/drag_label.hpp"
#include "commands/areas/clip_launch.hpp"
#include "settings/config_dir.hpp"

#include <fstream>

namespace plix::session::test {
namespace {

using namespace commands;

class SessionView : public SessionFixture {};

TEST_F(SessionView, ALaunchFlashIsStampedOnTheNextFrameAndEndsAfterThreeTenths) {
    app->view.session.launch_flashes.push_back({0, 0, 0.0});
    ui->frame(view());
    ASSERT_EQ(app->view.session.launch_flashes.size(), 1u);
    const double stamped = app->view.session.launch_flashes[0].start;
    EXPECT_GT(stamped, 0.0);
    int frames = 0;
    while (!app->view.session.launch_flashes.empty() && frames < 100) {
        ui->frame(view());
        ++frames;
    }
    // Frames are 1/60 s apart: the flash lasts 18 frames (0.3 s) at most.
    EXPECT_GE(frames, 17);
    EXPECT_LE(frames, 18);
}

TEST_F(SessionView, TheKeyMapBannerFollowsTheTarget) {
    app->view.key_map.key_map_mode = true;
    ui->frame(view());
    EXPECT_NE(widget("KEY MAP \u2014 Click a clip or scene to select target (Esc to exit)"), nullptr);
    app->view.key_map.key_map_target = view_state::clip_action::StopAll{};
    app->windows.frame_logic.shared.key_map_status = app::update_logic::TimedStatus{"\u2713 Bound", 0};
    ui->frame(view());
    EXPECT_NE(widget("KEY MAP \u2014 Now press a key to assign (Esc to cancel)"), nullptr);
    EXPECT_NE(widget("\u2713 Bound"), nullptr);
}

TEST_F(SessionView, TheSceneChainFollowerResolvesItsFirstStepAndSparesTracksWithPlansOfTheirOwn) {
    add_tracks(4);
    auto& chain = app->document.state.scene_chain;
    chain.enabled = true;
    chain.steps = {model::chain_step::Scene{2}, model::chain_step::Rest{}};
    app->transport.playing = true;
    app->document.state.tracks[1].slots.resize(2);                        // too few clips for scene 3
    app->document.state.tracks[2].data.queued_clip_index = 5;             // waits for its own launch
    app->document.state.tracks[3].data.clip_chain.enabled = true;         // follows its own chain
    app->document.state.tracks[3].data.clip_chain.steps = {model::chain_step::Clip{0}};
    app->windows.frame_logic.shared.playhead_beat = 0.5;
    ui->frame(view());
    EXPECT_EQ(app->document.state.tracks[0].data.active_clip_index, 2u);
    EXPECT_FALSE(app->document.state.tracks[1].data.active_clip_index.has_value());
    EXPECT_FALSE(app->document.state.tracks[2].data.active_clip_index.has_value());
    EXPECT_FALSE(app->document.state.tracks[3].data.active_clip_index.has_value());
    EXPECT_EQ(app->transport.scene_chain_loop_counter, 0u);
    // The next loop (4 beats of the playing default clip) advances to the rest: every eligible
    // track stops.
    app->windows.frame_logic.shared.playhead_beat = 4.5;
    ui->frame(view());
    EXPECT_FALSE(app->document.state.tracks[0].data.active_clip_index.has_value());
    EXPECT_EQ(app->transport.scene_chain_loop_counter, 1u);
}

TEST_F(SessionView, TheFollowerWaitsWhileAClipPlaysAtTheStart) {
    add_tracks(2);
    auto& chain = app->document.state.scene_chain;
    chain.enabled = true;
    chain.steps = {model::chain_step::Scene{3}};
    app->transport.playing = true;
    app->document.state.tracks[0].data.active_clip_index = 1;
    ui->frame(view());
    EXPECT_EQ(app->document.state.tracks[0].data.active_clip_index, 1u);
    EXPECT_FALSE(app->document.state.tracks[1].data.active_clip_index.has_value());
}

TEST_F(SessionView, TheLaunchModeButtonTogglesAndTellsTheEngineEachTime) {
    app->document.state.clip_launch_mode = model::ClipLaunchMode::NextLoop;
    ASSERT_TRUE(click("Next Loop", view()));
    ASSERT_TRUE(click("Immediate", view()));
    const auto cmds = sent();
    const auto modes = of<cmd::SetClipLaunchMode>(cmds);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0]->mode, model::ClipLaunchMode::Immediate);
    EXPECT_EQ(modes[1]->mode, model::ClipLaunchMode::NextLoop);
    EXPECT_EQ(app->document.state.clip_launch_mode, model::ClipLaunchMode::NextLoop);
}

TEST_F(SessionView, DismissingTheCardWritesNothingAndDontShowAgainSavesTheSetting) {
    ASSERT_TRUE(settings::config_dir().has_value());
    const auto settings_file = *settings::config_dir() / "app_settings.json";
    ASSERT_TRUE(app->view.session.welcome_tips_visible);
    ui->frame(view());
    ASSERT_NE(widget("Dismiss tutorial"), nullptr);
    std::filesystem::remove(settings_file);
    ASSERT_TRUE(click("Dismiss tutorial", view()));
    EXPECT_FALSE(app->view.session.welcome_tips_visible);
    EXPECT_FALSE(std::filesystem::exists(settings_file)) << "dismissing writes nothing";
    EXPECT_TRUE(app->prefs.app.show_welcome_tips);

    app->view.session.welcome_tips_visible = true;
    ASSERT_TRUE(click("Don't show this again", view()));
    EXPECT_FALSE(app->view.session.welcome_tips_visible);
    EXPECT_FALSE(app->prefs.app.show_welcome_tips);
    std::ifstream in(settings_file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"show_welcome_tips\": false"), std::string::npos) << text;
}

TEST_F(SessionView, TheCardSaysOnWhichSideTheAddButtonStands) {
    ui->frame(view());
    ui->frame(view());
    const auto* button = widget("+ MIDI");  // the grid's, drawn before the card
    const auto* card_title = widget("\ue340 Welcome to Plix");
    ASSERT_TRUE(button && card_title);
    ASSERT_LT(button->center().x, card_title->min.x) << "the grid's button stands left of the card";
    EXPECT_NE(widget("in the column at the left"), nullptr);
    EXPECT_EQ(widget("in the column to the right"), nullptr);
}

// The card's steps 2 to 4 come after the first track: it stays, off the track headers, until its
// steps are done (an instrument, notes, a launched clip playing) or it is closed. Its step 2 names
// the button the device panel shows.
TEST_F(SessionView, TheCardStaysUntilItsStepsAreDone) {
    add_tracks(1);
    ui->frame(view());
    ui->frame(view());
    ASSERT_NE(widget("Dismiss tutorial"), nullptr) << "the card went with the first track";
    EXPECT_NE(widget("+ Instrument"), nullptr);
    const auto* header = widget("clip chain 0");  // under the track's name
    const ImGuiWindow* card = ImGui::FindWindowByName("##welcome_card");
    ASSERT_TRUE(header && card);
    EXPECT_GT(card->Pos.y, header->max.y) << "the card covers the track header";

    auto& track = app->document.state.tracks[0];
    track.data.plugin_path = "builtin://polysynth";
    track.slots[0].clip.notes.push_back(model::Note::make_default());
    ui->frame(view());
    EXPECT_NE(widget("Dismiss tutorial"), nullptr) << "the clip is not launched yet";
    track.data.active_clip_index = 0;
    app->transport.playing = true;
    ui->frame(view());
    ui->frame(view());
    EXPECT_EQ(widget("Dismiss tutorial"), nullptr) << "every step is done";
    EXPECT_FALSE(app->view.session.welcome_tips_visible);
    app->transport.playing = false;
}

TEST_F(SessionView, ADragReleasedOverNothingLeavesNoPayloadBehind) {
    add_tracks(1);
    ui->frame([] { app::set_drag_payload(app::drag::Effect{"/fx.so", "FX"}); });
    ui->move_pointer(ImVec2(1500, 880));
    ui->press(true);
    ui->frame(view());
    EXPECT_TRUE(app::get_drag_payload().has_value()) << "still in flight while the button is down";
    ui->press(false);
    ui->frame(view());
    ui->frame(view());
    EXPECT_FALSE(app::get_drag_payload().has_value());
    EXPECT_FALSE(app->view.session.pending_session_drop.has_value());
}

TEST_F(SessionView, AMidiDropOnASlotIsCarriedOutAfterTheGrid) {
    add_tracks(1);
    model::Note n;
    n.duration = 2;
    n.key = 64;
    ui->frame(view());
    ui->frame(view());
    const auto* slot = widget("slot 0 1");
    ASSERT_NE(slot, nullptr);
    ui->frame([] {
        model::Note m;
        m.duration = 2;
        m.key = 64;
        app::set_drag_payload(app::drag::Chords{4.0, {m}, "Hook"});
    });
    ui->move_pointer(slot->center());
    ui->press(true);
    ui->frame(view());
    ui->press(false);
    ui->frame(view());
    EXPECT_EQ(app->document.state.tracks[0].slots[1].clip.notes.size(), 1u);
    EXPECT_FALSE(app->view.session.pending_session_drop.has_value());
    EXPECT_EQ(app->document.history.undo_count(), 1u);
    EXPECT_TRUE(app->document.state.project_dirty);
}

}  // namespace
}  // namespace plix::session::test

namespace plix::session::test {
namespace {

TEST_F(SessionView, StartingTheTransportRestartsTheFollowersLoopCount) {
    app->transport.scene_chain_loop_counter = 7;
    toggle_play(*app);
    EXPECT_EQ(app->transport.scene_chain_loop_counter, UINT64_MAX);
    app->transport.scene_chain_loop_counter = 3;
    toggle_play(*app);  // stopping leaves it
    EXPECT_EQ(app->transport.scene_chain_loop_counter, 3u);
}

}  // namespace
}  // namespace plix::session::test
