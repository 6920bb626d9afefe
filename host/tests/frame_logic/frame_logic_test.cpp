// The frame's step order, the dead-stream restarts, the engine mirror, the activity lights and the
// transport and launch operations.

#include "frame_fixture.hpp"

#include "base/log.hpp"
#include "commands/areas/clip_launch.hpp"
#include "commands/areas/clip_pattern.hpp"
#include "commands/areas/transport.hpp"
#include "ui/repaint.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace plix::app::update_logic::test {
namespace {

using namespace std::chrono_literals;
namespace cmd = commands::cmd;

// A dead stream and a dropped path are both set up before the first frame, so the two conditional
// steps run beside the six unconditional ones. Comparing the whole recorded list catches a missing
// step, a repeated step and a changed order alike.
TEST_F(FrameLogicTest, OtherAreasStepsRunOncePerFrameInTheirOrder) {
    engine.dead = true;
    ui->window().input.dropped_paths.push_back("/tmp/a.wav");
    frame();
    const std::vector<std::string> expected = {"restart(dead)", "drops",   "loop stop",  "track requests",
                                               "shortcuts",     "exports", "midi drops", "freeze"};
    EXPECT_EQ(steps, expected);
    // Without drops or a dead stream those two are not called.
    steps.clear();
    engine.dead = false;
    // The path dropped before the first frame is not added again, so "drops" showing up here would
    // mean that one drop was handled twice.
    frame();
    EXPECT_EQ(steps, (std::vector<std::string>{"loop stop", "track requests", "shortcuts", "exports", "midi drops", "freeze"}));
}

// A stream that stays dead is rebuilt every 3 s, however many attempts failed; its warning is
// written once rather than on every frame.
TEST_F(FrameLogicTest, DeadStreamRestartsEveryThreeSecondsAndWarnsOnce) {
    // The capture has to exist before the first frame, because the warning is due on the frame
    // that first sees the dead stream.
    log::Capture logs;
    engine.dead = true;
    std::vector<double> attempts;
    // The test clock moves after each frame, so pass number half runs at half * 0.5 seconds; pass
    // 6, for example, is the frame at 3.0 s. The last pass leaves the clock at 25.5 s, which the
    // second part builds on.
    for (int half = 0; half <= 50; ++half) {  // 0 to 25 s in half seconds
        steps.clear();
        frame();
        if (std::count(steps.begin(), steps.end(), "restart(dead)")) attempts.push_back(half * 0.5);
        advance(500ms);
    }
    // Multiples of a half are exact in a double, so the times can be compared for equality.
    EXPECT_EQ(attempts, (std::vector<double>{0, 3, 6, 9, 12, 15, 18, 21, 24}));
    const auto lines = logs.messages();
    const auto died = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l == "[Host] Audio stream died \u2014 auto-restarting engine to restore plugin command queue";
    });
    EXPECT_EQ(died, 1);

    // Once the stream runs, the recovery is logged once; a new death 1.5 s after the last restart
    // waits for the rest of the 3 s, then keeps the same pace.
    engine.dead = false;
    // The clock stands still over these two frames. The second one shows that a stream that keeps
    // running does not log its recovery again.
    frame();
    frame();
    const auto after = logs.messages();
    EXPECT_EQ(std::count(after.begin(), after.end(), "[Host] Audio stream running again"), 1);
    engine.dead = true;
    attempts.clear();
    // Times here count from 25.5 s on the test clock. The last restart was at 24 s, so the next is
    // due at 27 s, which is 1.5 in this loop, and the one after at 30 s, which is 4.5. A further
    // one at 7.5 would lie beyond the loop's end at 5.
    for (int half = 0; half <= 10; ++half) {
        steps.clear();
        frame();
        if (std::count(steps.begin(), steps.end(), "restart(dead)")) attempts.push_back(half * 0.5);
        advance(500ms);
    }
    EXPECT_EQ(attempts, (std::vector<double>{1.5, 4.5}));
}

// The fake engine publishes 256 rows by default, so all 45 tracks have one. Rows not set here hold
// -1, which has to reach the document as no active clip rather than as an index.
TEST_F(FrameLogicTest, MirrorCoversEveryPublishedTrack) {
    add_tracks(45);
    engine.playing[39] = 2;
    engine.launches[39] = 8.0;
    engine.stops[40] = 1;
    // A queued launch is cleared once the engine reports that slot as playing: track 39 waits for
    // slot 2 and row 39 says 2. Track 41 waits for slot 5 while its row still says -1, so its
    // queue entry must survive the frame.
    app->document.state.tracks[39].data.queued_clip_index = 2;  // the queued launch happened
    app->document.state.tracks[41].data.queued_clip_index = 5;  // still waiting
    frame();
    EXPECT_EQ(app->document.state.tracks[39].data.active_clip_index, 2u);
    EXPECT_EQ(app->engine_link.track_mirrors.get(app->document.state.tracks[39].id).launch_beat, 8.0);
    EXPECT_FALSE(app->document.state.tracks[39].data.queued_clip_index);
    EXPECT_TRUE(app->document.state.tracks[40].data.queued_stop);
    EXPECT_EQ(app->document.state.tracks[41].data.queued_clip_index, 5u);
    EXPECT_FALSE(app->document.state.tracks[0].data.active_clip_index);

    // Tracks beyond what a table holds show nothing playing.
    FakeEngine small(32);
    // With 32 rows, row 31 is the last valid one and track 39 has none. Its active clip 3, set
    // below, and the launch beat 8.0 left from the first frame must both be cleared instead of
    // staying as stale values.
    small.playing[31] = 1;
    app->windows.frame_logic.engine_override = &small;
    app->document.state.tracks[39].data.active_clip_index = 3;
    frame();
    EXPECT_EQ(app->document.state.tracks[31].data.active_clip_index, 1u);
    EXPECT_FALSE(app->document.state.tracks[39].data.active_clip_index);
    EXPECT_EQ(app->engine_link.track_mirrors.get(app->document.state.tracks[39].id).launch_beat, 0.0);
}

// Both tracks get the same clip with one note at beat 1.0 and both are playing it, so the mute on
// track 1 is the one difference that can keep its light dark.
TEST_F(FrameLogicTest, ActivityLightsOnANoteAndFadesInTenFrames) {
    add_tracks(2);
    for (auto& t : app->document.state.tracks) {
        model::Note n;
        n.start = 1.0;
        n.duration = 0.5;
        n.key = 60;
        t.slots[0].clip.notes = {n};
        t.slots[0].clip.length = 4.0;
    }
    app->document.state.tracks[1].data.mute = true;
    engine.playing[0] = 0;
    engine.playing[1] = 0;
    app->transport.playing = true;
    engine.step = 3;  // [0.75, 1.0): no note starts
    frame();
    EXPECT_EQ(app->engine_link.track_mirrors.get(app->document.state.tracks[0].id).activity, 0.0f);
    // A sixteenth is a quarter of a beat, so step 4 starts at 4 * 0.25 = 1.0, just where the note
    // starts. The step then stays at 4 for all twelve frames: the note must light the track once
    // and not again on each frame spent in the same step.
    engine.step = 4;  // [1.0, 1.25)
    std::vector<float> seen;
    for (int i = 0; i < 12; ++i) {
        frame();
        seen.push_back(app->engine_link.track_mirrors.get(app->document.state.tracks[0].id).activity);
        EXPECT_EQ(app->engine_link.track_mirrors.get(app->document.state.tracks[1].id).activity, 0.0f) << "a muted track stays dark";
    }
    // The light reads 0.9 after its first frame. Losing a tenth per frame leaves about 0.1 in
    // seen[8] and nothing from seen[9] on. The end value is compared exactly, so rounding may not
    // leave a small remainder or a negative value.
    EXPECT_NEAR(seen[0], 0.9f, 1e-6);
    EXPECT_GT(seen[8], 0.0f);
    for (int i = 9; i < 12; ++i) EXPECT_EQ(seen[i], 0.0f) << i;
}

TEST_F(FrameLogicTest, MirrorsTheEnginesPlayheadForThePanels) {
    app->transport.playing = true;
    engine.beat = 12.5;
    engine.step = 50;
    engine.samples = 1234;
    frame();
    EXPECT_EQ(app->windows.frame_logic.shared.playhead_beat, 12.5);
    EXPECT_EQ(app->windows.frame_logic.current_step16, 50u);
    EXPECT_EQ(app->windows.frame_logic.playhead_sample, 1234u);

    // Without an engine the step mirrors read 0.
    app->windows.frame_logic.engine_override = nullptr;
    app->transport.playing = false;
    // Start-up's engine factory failed in SetUp, so without the override there is no engine at
    // all. The fake still holds step 50 and sample 1234, so a 0 cannot have come from it.
    frame();
    EXPECT_EQ(app->windows.frame_logic.current_step16, 0u);
    EXPECT_EQ(app->windows.frame_logic.playhead_sample, 0u);
}

// Stopping puts each chain back to where its mode begins: the last step for a reverse chain, which
// is 3 of 4 steps, and step 0 for the default mode. Both start somewhere else, at 1 and 2, so a
// chain left alone would show.
TEST_F(FrameLogicTest, StopRewindsChainsAndResetsAutomatedParameters) {
    add_tracks(2);
    auto& reverse = app->document.state.tracks[0].data.clip_chain;
    reverse.mode = model::ChainMode::Reverse;
    reverse.steps.resize(4);
    reverse.playback.position = 1;
    auto& sequential = app->document.state.tracks[1].data.clip_chain;
    sequential.steps.resize(4);
    sequential.playback.position = 2;
    app->document.state.tracks[1].data.queued_stop = true;
    model::AutomationLane lane;
    lane.target = model::autom_target::SynthParam{7};
    lane.default_value = 0.25f;
    // The lane needs a point to count as automation; a lane without one leaves its parameter alone
    // when the transport stops.
    lane.points.push_back({});
    app->document.state.tracks[0].data.automation.lanes.push_back(lane);
    app->document.state.tracks[0].data.parameters[7] = 0.9f;

    toggle_play(*app);
    EXPECT_TRUE(app->transport.playing);
    toggle_play(*app);
    EXPECT_FALSE(app->transport.playing);
    // SetUp has already drained what start-up sent, so the channel holds just what the two toggles
    // produced, and their order can be checked by index.
    auto cmds = sent();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_TRUE(cmds[0].is<cmd::Play>());
    EXPECT_TRUE(cmds[1].is<cmd::Stop>());
    EXPECT_EQ(reverse.playback.position, 3u);
    EXPECT_EQ(sequential.playback.position, 0u);
    EXPECT_FALSE(app->document.state.tracks[1].data.queued_stop);
    EXPECT_EQ(app->document.state.tracks[0].data.parameters[7], 0.25f);
}

// The editor's copy of a playing step clip takes the same new values as the engine's copy, which
// the engine prepares when it receives the clip: the editor's copy starts without lane states.
TEST_F(FrameLogicTest, AutoRandomiseChangesTheEditorsCopyAsTheEnginesCopy) {
    add_tracks(1);
    auto& track = app->document.state.tracks[0];
    auto& clip = track.slots[0].clip;
    clip.sequencer_mode = model::SequencerMode::StepSequencer;
    clip.step_sequencer.auto_randomize[model::lane_index::pitch] = model::LaneAutoRandomizeConfig{true, 1.0f, 0, 100, 25, 1, 0};
    ASSERT_TRUE(clip.step_sequencer.auto_randomize_state.empty());
    track.data.active_clip_index = 0;
    // The copy is taken before the state entries are made, so the call below prepares the engine's
    // copy alone. The editor's clip stays unprepared, and tick_auto_randomise has to cope with
    // that itself.
    auto engine_copy = clip.step_sequencer;
    engine_copy.ensure_state_entries();
    const auto before = clip.step_sequencer.pitch.steps;
    for (double beat : {0.0, 4.0, 8.0}) {
        tick_auto_randomise(app->document.state.tracks, app->engine_link.track_mirrors, beat);
        engine_copy.run_auto_randomize(beat, model::step_length_beats(engine_copy.step_resolution));
    }
    // Without this check the comparison below would also pass if neither copy had changed at all.
    EXPECT_NE(engine_copy.pitch.steps, before);
    EXPECT_EQ(clip.step_sequencer.pitch.steps, engine_copy.pitch.steps);
}

// One row of the launch table: the state before the launch, which command it may send, and the
// state after it. Both expect flags false means that nothing is launched, and an empty optional
// means no clip.
struct LaunchCase {
    const char* name;
    model::ClipLaunchMode mode;
    bool playing;
    std::optional<std::uint64_t> active_before;
    bool expect_now;    // LaunchClipNow sent
    bool expect_queue;  // LaunchClip (queued) sent
    std::optional<std::uint64_t> active_after;
    std::optional<std::uint64_t> queued_after;
};

TEST_F(FrameLogicTest, LaunchClipFollowsTheLaunchMode) {
    const LaunchCase cases[] = {
        {"immediate", model::ClipLaunchMode::Immediate, true, 1, true, false, 3, std::nullopt},
        {"next loop, playing", model::ClipLaunchMode::NextLoop, true, 1, false, true, 1, 3},
        {"next loop, already playing it", model::ClipLaunchMode::NextLoop, true, 3, false, false, 3, std::nullopt},
        {"next loop, stopped", model::ClipLaunchMode::NextLoop, false, 1, true, false, 3, std::nullopt},
    };
    add_tracks(1);
    for (const auto& c : cases) {
        app->document.state.clip_launch_mode = c.mode;
        app->transport.playing = c.playing;
        app->document.state.tracks[0].data.active_clip_index = c.active_before;
        // Each case starts from a fresh queue, since the queued launch of the second case would
        // otherwise still be there in the third, which expects none.
        app->document.state.tracks[0].data.queued_clip_index.reset();
        launch_clip(*app, 0, 3);
        const auto cmds = sent();
        EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](auto& x) { return x.template is<cmd::LaunchClipNow>(); }),
                  c.expect_now ? 1 : 0) << c.name;
        EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](auto& x) { return x.template is<cmd::LaunchClip>(); }),
                  c.expect_queue ? 1 : 0) << c.name;
        EXPECT_EQ(app->document.state.tracks[0].data.active_clip_index, c.active_after) << c.name;
        EXPECT_EQ(app->document.state.tracks[0].data.queued_clip_index, c.queued_after) << c.name;
    }
    // The track has slots 0 to 7 and is track 0, so both calls miss by one. The last case left the
    // transport stopped, where a valid launch is sent at once, so an empty channel really means
    // that the calls were refused.
    launch_clip(*app, 0, 8);  // no such slot
    launch_clip(*app, 1, 0);  // no such track
    EXPECT_TRUE(sent().empty());
}

TEST_F(FrameLogicTest, SceneLaunchSkipsShortTracksAndEditorModeSwitch) {
    add_tracks(1, 8);
    add_tracks(1, 3);
    add_tracks(1, 5);
    app->document.state.clip_launch_mode = model::ClipLaunchMode::Immediate;
    // Scene 4 needs at least five slots. Tracks 0 and 2 have 8 and 5, the latter just enough,
    // while track 1 has 3 and is passed over without ending the launch for the track behind it.
    launch_scene(*app, 4);
    const auto launched = sent_of<cmd::LaunchClipNow>();
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[0].track, 0u);
    EXPECT_EQ(launched[1].track, 2u);
    EXPECT_EQ(app->windows.frame_logic.active_scene, 4u);

    app->document.state.selected_track = 0;
    app->document.state.selected_clip = 1;
    // Choosing the mode the clip already has still opens the clip editor, but the engine gets no
    // pattern data because nothing changed.
    set_sequencer_mode(*app, model::SequencerMode::PianoRoll);  // what it is already
    EXPECT_TRUE(app->view.panels.bottom_panel_open);
    EXPECT_EQ(app->view.panels.bottom_view, view_state::BottomView::ClipEditor);
    EXPECT_TRUE(sent().empty());
    set_sequencer_mode(*app, model::SequencerMode::StepSequencer);
    const auto set = sent_of<cmd::SetClipPatternData>();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].slot, 1u);
    EXPECT_EQ(set[0].sequencer_mode, model::SequencerMode::StepSequencer);
    EXPECT_TRUE(app->document.state.tracks[0].slots[1].clip.use_sequencer);
    EXPECT_EQ(app->windows.frame_logic.shared.step_seq_mode_chosen, 1u);
}

TEST_F(FrameLogicTest, AutomatedParametersGoBackToLaneDefaults) {
    add_tracks(1);
    auto& t = app->document.state.tracks[0].data;
    t.fx_slots.resize(1);
    t.fx_slots[0].values = {0.1f, 0.2f};
    t.parameters[1] = 0.9f;
    t.parameters[2] = 0.9f;
    t.volume = 0.7f;
    // Builds a lane whose points sit in the lane itself, in a segment, in both or in neither. The
    // points hold default values, as only their presence matters here.
    auto lane = [](model::AutomTarget target, float def, bool lane_point, bool segment_point) {
        model::AutomationLane l;
        l.target = target;
        l.default_value = def;
        if (lane_point) l.points.push_back({});
        if (segment_point) {
            model::AutomSegment s;
            s.points.push_back({});
            l.segments.push_back(s);
        }
        return l;
    };
    using namespace model::autom_target;
    t.automation.lanes = {
        lane(SynthParam{1}, 0.3f, false, false),  // no point: untouched
        lane(SynthParam{2}, 0.4f, false, true),   // points only in a segment count
        lane(SynthParam{2}, 0.5f, true, false),   // a later lane wins
        lane(SynthParam{9}, 0.6f, true, false),   // added when missing
        lane(FxParam{0, 1}, 0.7f, true, false),
        lane(FxParam{0, 5}, 0.8f, true, false),   // out of range: nothing
        lane(FxParam{3, 0}, 0.8f, true, false),
        lane(TrackVolume{}, 0.1f, true, false),   // mixer values are not touched
    };
    // Lanes apply in order, so parameter 2 goes from 0.9 to 0.4 and ends at 0.5. The effect has
    // two values in a single slot: index 1 takes 0.7, while index 5 and slot 3 do not exist and
    // must change nothing.
    reset_automated_params(app->document.state.tracks);
    EXPECT_EQ(t.parameters[1], 0.9f);
    EXPECT_EQ(t.parameters[2], 0.5f);
    EXPECT_EQ(t.parameters[9], 0.6f);
    EXPECT_EQ(t.fx_slots[0].values, (std::vector<float>{0.1f, 0.7f}));
    EXPECT_EQ(t.volume, 0.7f);
}

// A playing transport with nothing else moving asks for a frame a thirtieth of a second on, not
// at once (which drew as fast as the machine could on a display without vertical sync); a
// stopped one asks for none.
TEST_F(FrameLogicTest, APlayingTransportAsksForThirtyFramesASecondAndAStoppedOneForNone) {
    using Clock = ui::RepaintScheduler::Clock;
    auto& repaint = ui->shared().repaint;
    // Start-up's own frames (its answers on their way) come to an end.
    bool idle = false;
    // Each pass discards the pending requests and moves the test clock on by a second, so that
    // waits for answers nobody gives can run out. A frame that then leaves no request behind is
    // idle. The limit of 50 passes turns a window that never rests into a failure rather than a
    // hang.
    for (int i = 0; i < 50 && !idle; ++i) {
        repaint.take_due(Clock::now() + 1h);
        advance(1s);
        frame();
        idle = !repaint.next_due();
    }
    EXPECT_TRUE(idle) << "stopped and idle: no frame is asked for";

    app->transport.playing = true;
    // The scheduler works in real time, so the exact due time is unknown. Reading the clock before
    // and after the frame brackets the moment the request was made, and the interval can be
    // checked without a guessed tolerance.
    const auto before = Clock::now();
    frame();
    const auto due = repaint.next_due();
    ASSERT_TRUE(due);
    EXPECT_GE(*due, before + kPlayingFrameInterval);
    EXPECT_LE(*due, Clock::now() + kPlayingFrameInterval);
}

}  // namespace
}  // namespace plix::app::update_logic::test
