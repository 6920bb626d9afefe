// Recording with an engine that answers from a script: the snapshots of the armed tracks, the
// takes filed with them and with their clip's controller lanes, the late answer and the stop at
// a loop boundary.

#include "main_window_fixture.hpp"

#include "app/recording.hpp"
#include "base/log.hpp"
#include "commands/engine_command.hpp"

#include <gtest/gtest.h>

namespace plix::app::test {
namespace {

// Drives the start and stop of a recording while the tests take commands off the fixture's queue
// and answer them in the engine's place. A start leaves one snapshot for the armed track in the
// transport. A stop sends along a reply channel, and the takes that come back through it become
// arrangement clips carrying the snapshot and the played slot's lanes. The answer comes either
// from a helper thread while the stop waits, or later from the test itself, for a poll or the
// loop-boundary step to collect. A command read from the queue is gone, so the order of the reads
// matters.
class Recording : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        add_tracks(2);
        auto& t = app->document.state.tracks[0];
        // Track 1 stays unarmed, so a snapshot count of one shows that arming decides.
        t.data.record_armed = true;
        t.data.volume = 0.5f;
        t.data.fx_slots.resize(1);
        t.data.fx_slots[0].fx_type = "EQ";
        // The slot the take is played from has a modulation lane.
        model::MidiCCLane lane;
        lane.cc_number = 1;
        lane.points.push_back({0.5, 64});
        t.slots[0].clip.cc_lanes = {lane};
        // These 8 beats come back as the filed lane's loop_beats of 8.0. The take gives its length
        // as 96000 samples, so the two cannot be confused.
        t.slots[0].clip.length = 8;
    }
    // Answers the instrument-state questions now; keeps the stop's reply for the test.
    std::optional<core::TakesReply> answer_questions() {
        // Stays empty when no stop was queued. The reply is moved out unanswered, which keeps the
        // stop open until the test sends on it.
        std::optional<core::TakesReply> stop;
        for (auto& c : sent()) {
            if (auto* q = c.get_if<commands::cmd::GetInstrumentState>())
                (void)q->reply.send(std::vector<std::uint8_t>{1, 2, 3});
            else if (auto* s = c.get_if<commands::cmd::StopRecording>()) stop = std::move(s->reply);
            else if (auto* s = c.get_if<commands::cmd::StopRecordingAtBoundary>()) stop = std::move(s->reply);
            else others.push_back(std::move(c));
        }
        return stop;
    }
    static core::RecordedTakes one_midi_take() {
        model::ArrangementClip clip;
        clip.source_clip_index = 0;
        clip.length.samples = 96000;
        // The first value is the track index: the clip is filed on track 0, the armed one.
        return {{0, clip}};
    }
    // What was neither a state question nor a stop. The first test's helper thread also writes
    // here, so it is read only after the join.
    std::vector<commands::EngineCommand> others;
};

TEST_F(Recording, AStartSnapshotsOnlyTheArmedTracks) {
    // The start blocks while it waits for the plug-in state, so the answer has to come from a
    // second thread.
    std::thread engine([this] {
        // The engine answers the state question while the start waits for it.
        for (int i = 0; i < 200 && others.empty(); ++i) {
            if (auto c = commands.try_recv()) {
                if (auto* q = c->get_if<commands::cmd::GetInstrumentState>())
                    (void)q->reply.send(std::vector<std::uint8_t>{1, 2, 3});
                else others.push_back(std::move(*c));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    start_recording(*app);
    // Joining first makes the later reads of others free of a race with the helper.
    engine.join();
    EXPECT_TRUE(app->transport.recording);
    ASSERT_EQ(app->transport.record_snapshots.size(), 1u);
    const auto& snap = app->transport.record_snapshots.at(0);
    EXPECT_EQ(snap.plugin_state, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FLOAT_EQ(snap.volume, 0.5f);
    ASSERT_EQ(snap.fx_slots.size(), 1u);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_TRUE(others[0].is<commands::cmd::StartRecording>()) << "stopped transport: starts at once";
}

TEST_F(Recording, AnImmediateStopFilesTheTakesWithSnapshotsAndLanesAndShowsTheArrangement) {
    // With a wait of zero the start does not need a helper thread; its state question is still in
    // the queue for answer_questions.
    start_recording(*app, std::chrono::milliseconds(0));
    // Differs from the {1, 2, 3} that answer_questions sends, so the {7} found in the filed clip
    // must come from this snapshot.
    app->transport.record_snapshots[0].plugin_state = std::vector<std::uint8_t>{7};
    (void)answer_questions();
    std::thread engine([this] {
        for (int i = 0; i < 2000; ++i) {
            if (auto c = commands.try_recv()) {
                if (auto* s = c->get_if<commands::cmd::StopRecording>()) {
                    (void)s->reply.send(one_midi_take());
                    // Leaves at once after the reply: the commands sent while the takes are filed
                    // stay in the queue for the checks at the end.
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    stop_recording(*app);
    engine.join();
    EXPECT_FALSE(app->transport.recording);
    EXPECT_FALSE(app->transport.pending_record_stop);
    EXPECT_TRUE(app->document.state.arrangement_mode);
    const auto& clips = app->document.state.tracks[0].data.arrangement.clips;
    ASSERT_EQ(clips.size(), 1u);
    ASSERT_TRUE(clips[0].param_snapshot);
    EXPECT_EQ(clips[0].param_snapshot->plugin_state, (std::vector<std::uint8_t>{7}));
    ASSERT_EQ(clips[0].cc_lanes.size(), 1u) << "the slot's lanes replace the take's";
    EXPECT_DOUBLE_EQ(clips[0].cc_lanes[0].loop_beats, 8.0);
    // Filing uses the snapshots up, so none is left over for the next recording.
    EXPECT_TRUE(app->transport.record_snapshots.empty());
    EXPECT_TRUE(app->view.track_views.get(app->document.state.tracks[0].id).automation_expanded) << "the controller lane is shown";
    bool added = false, mode = false;
    for (auto& c : sent()) {
        added = added || c.is<commands::cmd::AddArrangementClip>();
        if (auto* m = c.get_if<commands::cmd::SetArrangementMode>()) mode = m->arrangement_mode;
    }
    EXPECT_TRUE(added);
    EXPECT_TRUE(mode);
}

TEST_F(Recording, AStopAnsweredLateStillFilesItsTakesInALaterFrame) {
    start_recording(*app, std::chrono::milliseconds(0));
    (void)answer_questions();
    // Nobody reads the queue during these 5 ms, so the wait is bound to run out.
    stop_recording(*app, std::chrono::milliseconds(5));
    ASSERT_TRUE(app->transport.pending_record_stop) << "the wait ended; the answer is still expected";
    EXPECT_TRUE(app->transport.recording);
    auto reply = answer_questions();
    ASSERT_TRUE(reply);
    // A poll without an answer must change nothing; the next one, after the send, files the take
    // and ends the recording.
    EXPECT_FALSE(poll_pending_record_stop(*app)) << "nothing yet";
    (void)reply->send(one_midi_take());
    EXPECT_TRUE(poll_pending_record_stop(*app));
    EXPECT_FALSE(app->transport.recording);
    EXPECT_EQ(app->document.state.tracks[0].data.arrangement.clips.size(), 1u);
}

TEST_F(Recording, AStopInNextLoopModeWaitsForTheBoundaryInTheFrameLogic) {
    app->document.state.clip_launch_mode = model::ClipLaunchMode::NextLoop;
    // The next-loop mode and a running transport together give the start at a cycle; the stopped
    // transport of the first test got a plain StartRecording.
    app->transport.playing = true;
    app->windows.frame_logic.steps->start_recording(*app);
    auto c = sent();
    ASSERT_FALSE(c.empty());
    EXPECT_TRUE(c.back().is<commands::cmd::StartRecordingAtCycle>());
    app->windows.frame_logic.steps->stop_recording(*app);
    ASSERT_TRUE(app->transport.pending_record_stop);
    auto reply = answer_questions();
    ASSERT_TRUE(reply);
    log::Capture capture;
    (void)reply->send(one_midi_take());
    // The takes were sent just before, so this step finds them ready and can finish the pending
    // stop.
    app->windows.frame_logic.steps->recording_stopped_at_loop(*app);
    EXPECT_FALSE(app->transport.recording);
    EXPECT_TRUE(app->document.state.arrangement_mode);
    EXPECT_TRUE(capture.contains("[UI] Recording stopped at loop boundary"));
}

TEST_F(Recording, AnEngineThatIsGoneEndsTheRecordingWithoutTakes) {
    start_recording(*app, std::chrono::milliseconds(0));
    // Dropping the receiving end means no answer can come, so the stop has to end the recording
    // itself instead of leaving it pending.
    commands = {};  // the engine went away
    stop_recording(*app);
    EXPECT_FALSE(app->transport.recording);
    EXPECT_FALSE(app->transport.pending_record_stop);
    EXPECT_TRUE(app->document.state.tracks[0].data.arrangement.clips.empty());
}

}  // namespace
}  // namespace plix::app::test
