// Project load and reset, track removal, instrument drains, and clip launch, stop and chains,
// through the test back end.
#include "command_rig.hpp"

#include "commands/areas/track_setup.hpp"
#include "commands/project_commands.hpp"
#include "model/drum_pattern.hpp"
#include "nodes/gain_node.hpp"
#include "rt/reply.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace plix;
using test::CommandRig;
using test::RecordingInstrument;
namespace cmd = plix::commands::cmd;

namespace {

using Log = RecordingInstrument::Log;

// Builds a project of n tracks named T0, T1 and so on, each with an id of its own and two default
// clips, so that clip indices 0 and 1 can be used on any of them. The size checks after a load
// rely on make_default() bringing no tracks itself.
model::Project project_with_tracks(size_t n, float bpm = 120.0f) {
    auto p = model::Project::make_default();
    p.bpm = bpm;
    for (size_t i = 0; i < n; ++i) {
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.name = "T" + std::to_string(i);
        t.clips.assign(2, model::Clip::make_default());
        p.tracks.push_back(std::move(t));
    }
    return p;
}

// Takes both arguments over. Nodes are matched to tracks by position, and the list may be shorter
// or longer than the track list.
cmd::LoadProjectState load(model::Project p, std::vector<nodes::InstrumentNodePtr> nodes) {
    return commands::prepare_load_project(std::make_unique<model::Project>(std::move(p)), std::move(nodes));
}

// Takes logs rather than nodes because the elements of an initializer_list are const and a
// unique_ptr could not be moved out of it. The caller shares each log with its node, so the
// counters stay readable after the node is destroyed.
std::vector<nodes::InstrumentNodePtr> instruments(std::initializer_list<std::shared_ptr<Log>> logs) {
    std::vector<nodes::InstrumentNodePtr> out;
    for (const auto& l : logs) out.push_back(std::make_unique<RecordingInstrument>(l));
    return out;
}

}  // namespace

// Covers both mismatches between node count and track count: two nodes for three tracks, then
// three nodes for two tracks. In both loads, whatever the engine gives up must survive run() and
// be destroyed by collect().
TEST(ProjectCommands, LoadFillsMissingInstrumentsWithGainAndRetiresLeftovers) {
    CommandRig rig;
    auto previous = std::make_shared<Log>();
    rig.add_track(std::make_unique<RecordingInstrument>(previous));
    auto a = std::make_shared<Log>(), b = std::make_shared<Log>();
    rig.run(load(project_with_tracks(3), instruments({a, b})));
    auto& s = rig.state();
    ASSERT_EQ(s.track_node_index.size(), 3u);
    // The lookup goes through track_node_index because a track's position and its pool slot need
    // not be equal once tracks have been removed.
    auto* third = dynamic_cast<nodes::GainNode*>(s.rt_pool->node(s.track_node_index[2]));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->gain(), 1.0f);
    EXPECT_EQ(previous->destroyed.load(), 0) << "the previous instrument was destroyed on the audio thread";
    EXPECT_GE(rig.collect(), 1u);
    EXPECT_EQ(previous->destroyed.load(), 1);
    // The old mix bus travels on a channel of its own, so the collect() above has left it there to
    // be received.
    EXPECT_EQ(rig.mixbus_gc_rx.try_recv().has_value(), true) << "the old mix bus goes to its collector";
    EXPECT_GE(s.param_change_log.size(), 3u);

    auto c = std::make_shared<Log>(), d = std::make_shared<Log>(), extra = std::make_shared<Log>();
    // Tracks 0 and 1 take c and d, and extra has no track. It never enters the pool, yet it still
    // has to leave by way of the collector.
    rig.run(load(project_with_tracks(2), instruments({c, d, extra})));
    EXPECT_EQ(rig.state().rt_pool->node_count(), 2u);
    EXPECT_EQ(extra->destroyed.load(), 0) << "a leftover node was destroyed on the audio thread";
    rig.collect();
    EXPECT_EQ(extra->destroyed.load(), 1);
    // The first load installed a and this load replaced it, so it goes in the same collection as
    // extra.
    EXPECT_EQ(a->destroyed.load(), 1);
}

// One load covers three cases: a plug-in that accepts its state ignores the parameter map, a
// built-in gets the map on top of its state, and a plug-in that refuses its state falls back to
// the map.
TEST(ProjectCommands, LoadRestoresStatesAndGivesParametersWhereNoStateHoldsThem) {
    CommandRig rig;
    auto p = project_with_tracks(3);
    p.tracks[0].plugin_path = "/plugins/synth.clap";  // plug-in with a restorable state: keeps its own values
    p.tracks[0].plugin_state = std::vector<uint8_t>{9, 8};
    p.tracks[0].parameters = {{1, 0.5f}};
    p.tracks[1].plugin_path = "builtin://polysynth";  // built-in: gets the map as well
    p.tracks[1].plugin_state = std::vector<uint8_t>{7};
    p.tracks[1].parameters = {{2, 0.25f}};
    p.tracks[2].plugin_path = "/plugins/other.clap";  // state refused: the map applies
    p.tracks[2].plugin_state = std::vector<uint8_t>{1};
    p.tracks[2].parameters = {{3, 0.75f}};
    auto l0 = std::make_shared<Log>(), l1 = std::make_shared<Log>(), l2 = std::make_shared<Log>();
    std::vector<nodes::InstrumentNodePtr> nodes;
    nodes.push_back(std::make_unique<RecordingInstrument>(l0));
    nodes.push_back(std::make_unique<RecordingInstrument>(l1));
    // The trailing false makes this node refuse its state; the two nodes above accept theirs.
    nodes.push_back(std::make_unique<RecordingInstrument>(l2, std::vector<nodes::InstrumentParameter>{}, false));
    rig.apply(load(std::move(p), std::move(nodes)));
    EXPECT_EQ(l0->loaded_states, (std::vector<std::vector<uint8_t>>{{9, 8}}));
    EXPECT_TRUE(l0->params.empty());
    EXPECT_EQ(l1->params, (std::vector<std::pair<uint32_t, float>>{{2, 0.25f}}));
    EXPECT_EQ(l2->params, (std::vector<std::pair<uint32_t, float>>{{3, 0.75f}}));
    // The fallback value is also entered in the change log of its track, under the parameter's own
    // id.
    ASSERT_EQ(rig.state().param_change_log[2].size(), 1u);
    EXPECT_EQ(rig.state().param_change_log[2][0].id, 3u);
}

// A clip is fitted when its track has the exact drum synth URI and its pattern decodes; otherwise
// it keeps the length it was saved with.
TEST(ProjectCommands, LoadFitsDrumSynthClipLengthsToTheirPatterns) {
    CommandRig rig;
    auto p = project_with_tracks(2);
    auto pattern = zirkan::Pattern::make_default();
    // With the other channels at zero, channel 2 alone decides the length of the pattern.
    for (auto& ch : pattern.channels) ch.length = 0;
    pattern.channels[2].length = 16;
    pattern.channels[2].step_rate = static_cast<zirkan::StepRate>(3);  // four steps per beat
    for (auto& t : p.tracks) {
        t.clips[0].length = 8.0;
        t.clips[0].zirka_pattern_bytes = zirkan::encode_zirka_pattern(pattern);
        t.clips[1].length = 8.0;
        t.clips[1].zirka_pattern_bytes = std::vector<uint8_t>{0xFF};  // does not decode
    }
    p.tracks[0].plugin_path = "builtin://zirka";
    p.tracks[1].plugin_path = "builtin://zirka2";
    // No nodes are passed, so the fitting has to work from the clip's bytes and the track's path,
    // without a drum synth instrument.
    rig.run(load(std::move(p), {}));
    const auto& t = rig.project().tracks;
    // 16 steps at four steps per beat make 4 beats, so the clip shrinks from 8.0 to 4.0.
    EXPECT_DOUBLE_EQ(t[0].clips[0].length, 4.0);
    EXPECT_DOUBLE_EQ(t[0].clips[1].length, 8.0);
    // Same pattern as above, but the path ends in zirka2, so the length stays.
    EXPECT_DOUBLE_EQ(t[1].clips[0].length, 8.0);
}

// Arrangement positions are held in samples, and a tempo change rescales them to keep their beats.
// A loaded project is already in samples of its own tempo, so the load must take over that tempo
// before the next tempo command compares against it.
TEST(ProjectCommands, LoadAtAnotherTempoKeepsTheArrangementThroughTheFollowingTempoCommand) {
    CommandRig rig;
    rig.run(cmd::SetBpm{120.0f});
    auto p = project_with_tracks(1, 90.0f);
    auto clip = model::ArrangementClip::make_default();
    clip.start_time.samples = 96000;
    clip.length.samples = 48000;
    clip.fade_in_samples = 480;
    p.tracks[0].arrangement.clips.push_back(clip);
    // Both commands are sent before the single pump, so nothing is rendered between the load and
    // the tempo command.
    rig.send(load(std::move(p), {}));
    rig.send(cmd::SetBpm{90.0f});  // what the user interface sends after a load
    rig.backend.pump(64);
    EXPECT_EQ(rig.state().transport.bpm, 90.0f);
    const auto& c = rig.project().tracks[0].arrangement.clips[0];
    // Had the command still measured from the earlier 120, the start would have become 96000 * 120
    // / 90 = 128000.
    EXPECT_EQ(c.start_time.samples, 96000u);
    EXPECT_EQ(c.length.samples, 48000u);
    EXPECT_EQ(c.fade_in_samples, 480u);
    // The project's tempo follows a later change, for split and stretch to read.
    rig.run(cmd::SetBpm{60.0f});
    EXPECT_EQ(rig.project().bpm, 60.0f);
    // From 90 to 60 each beat takes 1.5 times as many samples: 96000 * 90 / 60 = 144000.
    EXPECT_EQ(rig.project().tracks[0].arrangement.clips[0].start_time.samples, 144000u);
}

// Tempo, volume, transport, a track and a change log entry are all moved off their defaults first,
// so each check below shows that the reset itself put the value back.
TEST(ProjectCommands, ResetGivesTheEmptyProjectAtDefaultVolumeAndTempo) {
    CommandRig rig;
    auto log = std::make_shared<Log>();
    rig.add_track(std::make_unique<RecordingInstrument>(log));
    rig.run(cmd::SetBpm{95.0f});
    rig.run(cmd::SetMasterVolume{0.3f});
    rig.run(cmd::Play{});
    rig.state().param_change_log[0].push_back({1, 1.0, 0});
    rig.run(cmd::ResetEngine{});
    auto& s = rig.state();
    EXPECT_EQ(s.cells->master_volume.load(), 0.8f);
    EXPECT_EQ(s.transport.bpm, 120.0f);
    EXPECT_FALSE(s.cells->playing.load());
    EXPECT_TRUE(s.project.tracks.empty());
    EXPECT_EQ(s.project.name, "New Project");
    EXPECT_EQ(s.rt_pool->node_count(), 0u);
    EXPECT_TRUE(s.track_node_index.empty());
    EXPECT_TRUE(s.param_change_log[0].empty());
    // This snapshot is reached without the rig, so it is shared state outside the engine and the
    // reset has to write it as well.
    EXPECT_EQ(core::transport_snapshot().tempo.load(), 120.0);
    EXPECT_EQ(log->destroyed.load(), 0);
    rig.collect();
    EXPECT_EQ(log->destroyed.load(), 1);
}

// The track list closes up in order, while the node pool fills the hole with its last slot. The
// two orders differ afterwards, and track_node_index has to join them.
TEST(ProjectCommands, RemoveTrackMovesTheLastSlotIntoTheFreedOne) {
    CommandRig rig;
    std::vector<std::shared_ptr<Log>> logs;
    for (int i = 0; i < 3; ++i) {
        logs.push_back(std::make_shared<Log>());
        rig.add_track(std::make_unique<RecordingInstrument>(logs.back()));
    }
    rig.bus().track_fx_chains[0].effects.push_back(std::make_unique<test::GainFx>());
    // The log is fetched before the removal, because the effect itself is gone by the time of the
    // last check.
    auto fx_log = static_cast<test::GainFx*>(rig.bus().track_fx_chains[0].effects[0].get())->log();
    rig.project().tracks[2].name = "last";
    rig.run(cmd::RemoveTrack{7});  // beyond the list: nothing
    EXPECT_EQ(rig.project().tracks.size(), 3u);

    rig.run(cmd::RemoveTrack{0});
    auto& s = rig.state();
    // Tracks 0, 1 and 2 began in slots 0, 1 and 2. Freeing slot 0 moves slot 2 there, so the old
    // track 1 keeps slot 1 and the old track 2 now points to slot 0.
    EXPECT_EQ(s.track_node_index, (std::vector<uint32_t>{1, 0}));
    ASSERT_EQ(s.project.tracks.size(), 2u);
    EXPECT_EQ(s.project.tracks[1].name, "last");
    EXPECT_EQ(s.rt_pool->node_count(), 2u);
    EXPECT_EQ(logs[0]->destroyed.load(), 0);
    EXPECT_EQ(fx_log->destroyed.load(), 0) << "the track's effects must not be destroyed on the audio thread";
    rig.collect();
    EXPECT_EQ(logs[0]->destroyed.load(), 1);
    EXPECT_EQ(fx_log->destroyed.load(), 1);
    // Each remaining track still reaches its own instrument.
    rig.run(cmd::SimulateInstrumentCrash{1});
    // Track 1 resolves to slot 0, where the third instrument now lives.
    EXPECT_EQ(logs[2]->crashes, 1);
}

// A track's trim follows it when a track before it goes, and a track added later starts at
// unity instead of the trim of the track that last stood at its index.
TEST(ProjectCommands, TrimsFollowTheirTracksWhenOneIsRemovedAndANewTrackStartsAtUnity) {
    CommandRig rig;
    for (int i = 0; i < 3; ++i) rig.add_track(std::make_unique<nodes::GainNode>());
    rig.run(cmd::SetTrackTrim{0, 0.5f});
    rig.run(cmd::SetTrackTrim{1, 1.5f});
    // Three different trims, so a value left at the wrong index shows up: after the removal 1.5
    // and 2.0 must each stand one place lower.
    rig.run(cmd::SetTrackTrim{2, 2.0f});
    rig.run(cmd::RemoveTrack{0});
    const auto& trims = rig.state().mixer_buffers.factor;
    // The factors do not shrink with the track list. Index 2, which held 2.0 before the removal,
    // can be read again by the next track added, so adding a track has to write it.
    ASSERT_GE(trims.size(), 3u);
    EXPECT_EQ(trims[0], 1.5f);
    EXPECT_EQ(trims[1], 2.0f);
    rig.run(commands::prepare_add_track("New", std::nullopt, std::make_unique<nodes::GainNode>(), Uuid::new_v4(),
                                        rig.state().cells->track_rooms.get(), 2));
    ASSERT_EQ(rig.project().tracks.size(), 3u);
    EXPECT_EQ(trims[2], 1.0f) << "a new track takes no trim it was not given";
}

TEST(ProjectCommands, DrainRepliesOnceAndEveryInstrumentReachesTheCollector) {
    CommandRig rig;
    std::vector<std::shared_ptr<Log>> logs;
    for (int i = 0; i < 4; ++i) {
        logs.push_back(std::make_shared<Log>());
        rig.add_track(std::make_unique<RecordingInstrument>(logs.back()));
    }
    auto [reply_tx, reply_rx] = rt::reply_channel<commands::Empty>();
    rig.run(cmd::DrainPlugins{std::move(reply_tx)});
    EXPECT_TRUE(reply_rx.try_recv().has_value());
    for (auto& l : logs) EXPECT_EQ(l->destroyed.load(), 0);
    // Each instrument, and each emptied slot record (not freed on the audio thread either).
    EXPECT_EQ(rig.collect(), 8u);
    for (auto& l : logs) EXPECT_EQ(l->destroyed.load(), 1);
    EXPECT_TRUE(rig.state().track_node_index.empty());
    // Draining empties the pool and the mapping but leaves the project's tracks in place.
    EXPECT_EQ(rig.project().tracks.size(), 4u);

    rig.add_track(std::make_unique<RecordingInstrument>());
    rig.run(cmd::ClearInstruments{});
    // One instrument and its slot record, by the same count as for the drain.
    EXPECT_EQ(rig.collect(), 2u);
    EXPECT_EQ(rig.state().rt_pool->node_count(), 0u);
}

TEST(LaunchCommands, LaunchWhileStoppedActivatesAndWhilePlayingQueues) {
    CommandRig rig;
    auto log = std::make_shared<Log>();
    rig.add_track(std::make_unique<RecordingInstrument>(log));
    auto& clip = rig.project().tracks[0].clips[1];
    // A source id other than zero gives clip 1 a sample; clip 0 has none.
    clip.sampler.source_id = 42;
    rig.run(cmd::LaunchClip{0, 1});
    auto& t = rig.project().tracks[0];
    EXPECT_EQ(t.active_clip_index, 1u);
    ASSERT_TRUE(t.sampler);
    EXPECT_EQ(t.sampler->source_id, 42u);
    EXPECT_EQ(log->sampler_changes, 1);

    rig.run(cmd::LaunchClipNow{0, 0});  // no sample: the track's sampler stays
    EXPECT_EQ(t.active_clip_index, 0u);
    EXPECT_EQ(t.sampler->source_id, 42u);

    // The flag is set directly, without a Play command, so that the next launch finds the
    // transport running and queues instead of activating.
    rig.state().cells->playing.store(true);
    rig.run(cmd::LaunchClip{0, 1});
    EXPECT_EQ(t.active_clip_index, 0u);
    EXPECT_EQ(t.queued_clip_index, 1u);
    // Nothing is checked afterwards: an index beyond the tracks must simply be ignored.
    rig.run(cmd::LaunchClip{3, 1});  // no such track
}

// A stop with an active clip is queued and cancels a waiting launch. Without one there is no clip
// to wait for, so the notes are released while the command is handled.
TEST(LaunchCommands, StopReleasesSoundingNotesAtOnceWithoutAnActiveClip) {
    CommandRig rig;
    rig.add_track(std::make_unique<nodes::GainNode>());
    auto& s = rig.state();
    s.cells->playing.store(true);
    s.project.tracks[0].active_clip_index = 1;
    s.project.tracks[0].queued_clip_index = 0;
    rig.apply(cmd::StopTrack{0});
    EXPECT_TRUE(s.project.tracks[0].queued_stop);
    EXPECT_FALSE(s.project.tracks[0].queued_clip_index);

    s.project.tracks[0].active_clip_index.reset();
    s.active_notes[0] = {{60, 100}, {64, 100}};
    // Cleared so that the count below holds just the events of this second stop.
    s.mixer_buffers.pending.clear();
    rig.apply(cmd::StopTrack{0});
    EXPECT_TRUE(s.active_notes[0].empty());
    ASSERT_EQ(s.mixer_buffers.pending.size(), 2u);
    EXPECT_EQ(s.mixer_buffers.pending[0].event.key, 60);
    // Each held note becomes one pending event with velocity 0, which ends it.
    EXPECT_EQ(s.mixer_buffers.pending[1].event.velocity, 0);
    // The first stop had set this flag; the immediate path has to leave it cleared.
    EXPECT_FALSE(s.project.tracks[0].queued_stop);
}

TEST(LaunchCommands, DrumSynthHearsLaunchesOnlyUnderItsExactUri) {
    CommandRig rig;
    auto exact = std::make_shared<Log>(), prefix = std::make_shared<Log>();
    rig.add_track(std::make_unique<RecordingInstrument>(exact), "builtin://zirka");
    // This path begins with the drum synth's URI, so a prefix comparison would wrongly match it.
    rig.add_track(std::make_unique<RecordingInstrument>(prefix), "builtin://zirka-x");
    rig.run(cmd::LaunchClipNow{0, 1});
    rig.run(cmd::LaunchClipNow{1, 1});
    rig.run(cmd::StopTrack{0});
    // The recording instrument logs a command as its index in the variant, so the expected value
    // is looked up by type.
    const size_t play = commands::CommandVariant::index_of<cmd::PlayDrumSynthSlotPattern>;
    // Track 0 was launched once and stopped once. The stop reaches the drum synth as the same kind
    // of command as the launch, hence two equal entries.
    EXPECT_EQ(exact->commands, (std::vector<size_t>{play, play}));
    EXPECT_TRUE(prefix->commands.empty());
}

TEST(LaunchCommands, ChainsAreReplacedAndResetPerTrackAndScene) {
    CommandRig rig;
    for (int i = 0; i < 3; ++i) rig.add_track(std::make_unique<nodes::GainNode>());
    auto chain = model::ClipChain::make_default();
    chain.enabled = true;
    chain.steps.resize(1);
    rig.run(cmd::SetClipChain{0, chain});
    // Enabled but without steps: the scene reset must treat this track as having no chain of its
    // own.
    auto empty_enabled = model::ClipChain::make_default();
    empty_enabled.enabled = true;
    rig.run(cmd::SetClipChain{1, empty_enabled});
    rig.run(cmd::SetClipChain{9, chain});  // beyond the tracks: nothing
    for (auto& t : rig.project().tracks) t.active_clip_index = 1;
    // A position other than zero, so the check below can tell that the scene reset rewound track
    // 1.
    rig.state().session_position[1] = 3.5;
    rig.run(cmd::ResetSceneChain{});
    const auto& t = rig.project().tracks;
    EXPECT_EQ(t[0].active_clip_index, 1u) << "a track with its own chain keeps playing";
    EXPECT_FALSE(t[1].active_clip_index);
    EXPECT_FALSE(t[2].active_clip_index);
    EXPECT_EQ(rig.state().session_position[1], 0.0);

    // Unlike the scene reset, this names the track, so its clip is deactivated even though the
    // track has its own chain.
    rig.run(cmd::ResetClipChain{0});
    EXPECT_FALSE(t[0].active_clip_index);
    EXPECT_FALSE(t[0].clip_chain.playback.skip_next);
    rig.run(cmd::SetClipLaunchMode{model::ClipLaunchMode::Immediate});
    EXPECT_EQ(rig.project().clip_launch_mode, model::ClipLaunchMode::Immediate);
}

// A lane's number is marked with its slot when it belongs to one launcher slot; the stop that
// puts automated instrument parameters back must reach the parameter the lane drives.
TEST(ProjectCommands, StoppingPutsAPerClipInstrumentLanesParameterBackByItsTarget) {
    CommandRig rig;
    auto log = std::make_shared<Log>();
    rig.add_track(std::make_unique<RecordingInstrument>(log));
    model::AutomationLane lane;
    lane.target = model::autom_target::SynthParam{4};
    lane.clip_scope = 2;
    // Slot 2 shifted by 16 bits plus the top bit, combined with parameter 4, gives 0x80020004. The
    // instrument knows the parameter as 4, so this number must not reach it.
    lane.param_id = 4u ^ ((2u << 16) | 0x8000'0000u);
    // Differs from the 0.9 the segment plays, so finding 0.3 in the log points to the value being
    // put back.
    lane.default_value = 0.3f;
    model::AutomSegment seg;
    seg.id = 1;
    seg.length_beats = 4;
    seg.points.push_back({0.0, 0.9f});
    lane.segments.push_back(seg);
    rig.project().tracks[0].automation.lanes.push_back(lane);
    rig.run(cmd::Play{});
    rig.run(cmd::Stop{});
    // Renders one further block after the stop, so that the restored value has reached the
    // instrument before its log is read.
    rig.backend.pump(CommandRig::block);
    const auto& p = log->params;
    EXPECT_NE(std::find(p.begin(), p.end(), std::pair<uint32_t, float>{4, 0.3f}), p.end());
    // Catches a restore that is sent under the lane's marked number instead of its target's id.
    EXPECT_TRUE(std::none_of(p.begin(), p.end(), [&](const auto& e) { return e.first == lane.param_id; }));
}
