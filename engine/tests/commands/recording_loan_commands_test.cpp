// A recording stop lends the track list to the recorder: until the recorder is done with it the
// commands wait in their queue while rendering goes on, and what the recorder reads is the
// session as it stood at the stop.
#include "command_rig.hpp"

#include "commands/recording_commands.hpp"

#include <gtest/gtest.h>

namespace plix::commands {
namespace {

using test::CommandRig;
using test::RecordingInstrument;

TEST(RecordingLoan, CommandsWaitWhileTheRecorderReadsTheStoppedSession) {
    CommandRig rig;
    rig.add_track(std::make_unique<RecordingInstrument>());
    auto& clip = rig.project().tracks[0].clips[1];
    clip.name = "Verse";
    model::MidiCCLane lane;
    lane.points = {{0.0, 0}};
    clip.cc_lanes.push_back(lane);
    rig.run(cmd::Play{});
    const auto position = rig.state().cells->sample_position.load();

    auto [reply_tx, reply_rx] = rt::reply_channel<core::RecordedTakes>();
    rig.run(cmd::StopRecording{std::move(reply_tx)});
    std::optional<core::recorder::Stop> stop;
    while (auto m = rig.recorder_rx.try_recv())
        if (auto* s = std::get_if<core::recorder::Stop>(&*m)) stop = std::move(*s);
    ASSERT_TRUE(stop.has_value());
    EXPECT_TRUE(stop->clips.empty()) << "nothing of the session was copied on the audio thread";
    ASSERT_NE(stop->build, nullptr);

    // The recorder has not read yet: a volume change waits, the transport still moves.
    rig.run(cmd::SetTrackVolume{0, 0.25f});
    rig.run(cmd::SetTrackVolume{0, 0.5f});
    EXPECT_EQ(rig.project().tracks[0].volume, 1.0f);
    EXPECT_GT(rig.state().cells->sample_position.load(), position);

    ASSERT_TRUE(stop->session.read([&](const std::vector<model::Track>& tracks) { stop->clips = stop->build(tracks); }));
    EXPECT_EQ(stop->clips, command_processor::build_session_snapshot(rig.project().tracks));
    EXPECT_EQ(stop->clips.at(core::SlotKey{0, 1}).name, "Verse");
    stop->session.end();
    rig.backend.pump(CommandRig::block);
    EXPECT_EQ(rig.project().tracks[0].volume, 0.5f) << "the waiting commands ran in their order";
}

}  // namespace
}  // namespace plix::commands
