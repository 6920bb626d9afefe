/*
 * Drives the engine fixture with editing commands and reads back the project they change:
 * arrangement clips, markers, groove, tempo and meter maps, clip slots, sampler slices, controller
 * lanes and live notes. Some commands come from prepare functions, which read the current project
 * or clean their input before the engine sees it; others are raw cmd values, so that the checks
 * made on the engine's side are reached on their own. Within a test the commands build on one
 * another, so the expected counts and indices depend on their order. References into the project
 * are held across commands, which works while the lists they point into are not regrown.
 */
#include "command_fixture.hpp"

#include "base/log.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/clip_slot_commands.hpp"
#include "commands/areas/song.hpp"
#include "commands/areas/tempo_meter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plix;
using test::CommandFixture;
namespace cmd = plix::commands::cmd;

// The first clip covers samples 48000 to 144000, so the first two positions are exactly its start
// and end. The short second clip is there to show where the right part goes: appended it is index
// 2, whereas inserted beside its source it would push the short clip off index 1.
TEST(ArrangementEditCommands, SplitAppendsTheRightPartAndEdgesChangeNothing) {
    CommandFixture f;
    f.add_arrangement_clip(0, 48000, 96000);
    f.add_arrangement_clip(0, 0, 1000);
    struct Case {
        uint64_t position;
        size_t clips;
    };
    // The two edge positions come first, while the clip still has its full span; the split at
    // 96000 shortens it and would make 144000 an edge of another clip.
    for (auto c : {Case{48000, 2}, Case{144000, 2}, Case{96000, 3}}) {
        SCOPED_TRACE(c.position);
        f.run(commands::prepare_split_command(f.project().tracks, 0, 0, c.position, 48000.0f, f.project().bpm));
        ASSERT_EQ(f.arrangement(0).size(), c.clips);
    }
    // The cut at 96000 leaves 96000 - 48000 = 48000 samples on the left.
    EXPECT_EQ(f.arrangement(0)[0].length.samples, 48000u);
    EXPECT_EQ(f.arrangement(0)[2].start_time.samples, 96000u) << "the right part is the last clip";
    EXPECT_EQ(f.arrangement(0)[1].length.samples, 1000u);
}

TEST(ArrangementEditCommands, DuplicateStartsAtTheEndUnselectedAndAStaleCopyIsRefused) {
    CommandFixture f;
    f.add_arrangement_clip(0, 48000, 96000).selected = true;
    // Prepared while the track holds one clip but run after another duplicate has made it two, so
    // this command carries an outdated picture of the list.
    auto stale = commands::prepare_duplicate_command(f.project().tracks, 0, 0);
    f.run(commands::prepare_duplicate_command(f.project().tracks, 0, 0));
    ASSERT_EQ(f.arrangement(0).size(), 2u);
    // The copy starts where its source ends: 48000 + 96000 = 144000.
    EXPECT_EQ(f.arrangement(0)[1].start_time.samples, 144000u);
    EXPECT_FALSE(f.arrangement(0)[1].selected);
    EXPECT_TRUE(f.arrangement(0)[0].selected);
    f.run(std::move(stale));  // built from a list that no longer matches the engine's
    EXPECT_EQ(f.arrangement(0).size(), 2u);
}

TEST(ArrangementEditCommands, ClearRangeStopsAtTheLastTrack) {
    CommandFixture f(4);
    for (size_t t = 0; t < 4; ++t) f.add_arrangement_clip(t, 0, 1000);
    // The last track, 100, lies far past the four that exist, so the range is cut to tracks 2 and
    // 3. Their clips, samples 0 to 1000, lie wholly inside the cleared 0 to 2000 and disappear
    // rather than being trimmed.
    f.run(commands::prepare_clear_range_command(f.project().tracks, 2, 100, 0, 2000, 48000.0f, 120.0f));
    for (size_t t = 0; t < 4; ++t) EXPECT_EQ(f.arrangement(t).size(), t < 2 ? 1u : 0u) << t;
    // Here the first track is already past the end, so the range holds no track at all and must
    // not be pulled back onto an existing one.
    f.run(commands::prepare_clear_range_command(f.project().tracks, 5, 9, 0, 2000, 48000.0f, 120.0f));
    EXPECT_EQ(f.arrangement(0).size(), 1u);
}

TEST(ArrangementEditCommands, MoveAndWarpModeFollowTheirIndexChecks) {
    CommandFixture f;
    f.add_arrangement_clip(0, 10, 100).source_clip_index = 7;  // past the session clips
    f.track(0).sampler = model::SamplerData::make_default();
    // With two tracks the valid destinations are 0 and 1. The refusal has to come before the clip
    // is taken from its track, or the clip would be lost.
    f.run(cmd::MoveArrangementClip{0, 0, 2, 500});  // destination equals the track count
    ASSERT_EQ(f.arrangement(0).size(), 1u);
    // The clip's source index 7 names no session clip, yet the mode must still reach both the
    // arrangement clip and the track's sampler.
    f.run(cmd::SetArrangementClipWarpMode{0, 0, model::WarpMode::Beats});
    EXPECT_EQ(f.arrangement(0)[0].warp_mode, model::WarpMode::Beats);
    EXPECT_EQ(f.track(0).sampler->warp_mode, model::WarpMode::Beats);
    f.run(cmd::MoveArrangementClip{0, 0, 1, 500});
    ASSERT_EQ(f.arrangement(1).size(), 1u);
    EXPECT_EQ(f.arrangement(1)[0].start_time.samples, 500u);
    EXPECT_TRUE(f.arrangement(0).empty());
}

TEST(SongCommands, MarkersStaySortedStablyAndScenesSwingAndLoopAreStored) {
    CommandFixture f;
    auto marker = [](double t, std::string name) {
        model::ArrangementMarker m;
        m.time_beats = t;
        m.name = std::move(name);
        return m;
    };
    f.run(cmd::AddMarker{marker(8, "b")});
    f.run(cmd::AddMarker{marker(4, "a")});
    f.run(cmd::AddMarker{marker(8, "c")});  // equal time: after the earlier one
    // Nothing is written for index 9, so the name "x" must not turn up in the list below.
    f.run(cmd::UpdateMarker{marker(1, "x"), 9});  // out of range: only resorts
    std::vector<std::string> names;
    for (auto& m : f.project().markers) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    // Index 0 is "a". Moved to beat 10 it sorts to the end, giving b, c, a2; the removal of index
    // 1 that follows therefore takes out "c". Indices always refer to the list as last sorted.
    f.run(cmd::UpdateMarker{marker(10, "a2"), 0});
    f.run(cmd::RemoveMarker{1});
    names.clear();
    for (auto& m : f.project().markers) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a2"}));

    f.run(commands::prepare_swing_command(0.5f));
    const auto& g = f.project().groove;
    ASSERT_EQ(g.offsets.size(), 16u);
    // Swing delays the odd steps and leaves the even ones on the grid: at 0.5 step 1 is offset by
    // 0.165 and step 2 by nothing. Odd step 3 is also played softer, at 0.925.
    EXPECT_FLOAT_EQ(g.offsets[1], 0.165f);
    EXPECT_FLOAT_EQ(g.offsets[2], 0.0f);
    EXPECT_FLOAT_EQ(g.velocity_scale[3], 0.925f);
    EXPECT_EQ(g.name, "MPC Swing 50%");
    f.run(commands::prepare_swing_command(0.6f));
    EXPECT_EQ(f.project().groove.name, "MPC Swing 60%");
    f.run(cmd::SetLoopRegion{2.0, 6.0, true});
    EXPECT_TRUE(f.project().loop_region.enabled);
    EXPECT_EQ(f.project().loop_region.end_beats, 6.0);
}

TEST(TempoMapCommands, MapsArePutInOrderAndUnplayablePointsDropped) {
    CommandFixture f;
    // The list is out of order and holds two points that cannot be played, the NaN tempo at beat 4
    // and the negative one at beat 2. The valid point that shares beat 4 has to survive.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<model::TempoPoint> tempo{{8.0, 90.0, model::TempoCurve::Step},
                                         {0.0, 120.0, model::TempoCurve::Step},
                                         {4.0, nan, model::TempoCurve::Linear},
                                         {2.0, -5.0, model::TempoCurve::Step},
                                         {4.0, 100.0, model::TempoCurve::Linear}};
    {
        // The capture lives only in this block, so it sees the warning of the preparation and of
        // the run inside it, not of the raw command sent later. Both dropped points are reported
        // in a single line.
        log::Capture capture;
        auto c = commands::prepare_tempo_map(tempo);
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0].level, log::Level::warn);
        EXPECT_NE(capture.lines()[0].message.find("dropped 2"), std::string::npos);
        f.run(std::move(c));
    }
    std::vector<double> beats;
    for (auto& p : f.project().tempo_map.points) beats.push_back(p.beat);
    EXPECT_EQ(beats, (std::vector<double>{0.0, 4.0, 8.0}));
    f.run(cmd::SetTempoMap{tempo});  // straight from a sender: still put in order here
    EXPECT_EQ(f.project().tempo_map.points.size(), 3u);
    EXPECT_EQ(f.project().tempo_map.points[0].bpm, 120.0);

    // Zero numerators and zero denominators are both unusable, which removes bars 2 and 3. What
    // stays is 4/4 at bar 0 and 3/4 at bar 4, in bar order.
    f.run(cmd::SetTimeSignatureMap{{{4, 3, 4}, {0, 4, 4}, {2, 0, 4}, {3, 7, 0}}});
    ASSERT_EQ(f.project().time_sig_map.points.size(), 2u);
    EXPECT_EQ(f.project().time_sig_map.points[0].bar, 0u);
    EXPECT_EQ(f.project().time_sig_map.points[1].numerator, 3);
    // An empty map is a valid request that clears the points; it is not treated as bad input to be
    // ignored.
    f.run(cmd::SetTempoMap{});
    EXPECT_TRUE(f.project().tempo_map.points.empty());
    f.run(cmd::SetMeteringMode{2});
    EXPECT_EQ(f.project().metering_mode, model::MeteringMode::K14);
}

TEST(ClipSlotCommands, SetClipBeyondTheListPadsWithDefaultClipsAndIndicesAreBounded) {
    CommandFixture f;
    auto named = model::Clip::make_default();
    named.name = "Five";
    // The track starts with two clips, so writing slot 5 fills slots 2, 3 and 4 with default clips
    // and brings the list to six.
    f.run(commands::prepare_set_clip(f.project().tracks, named, 0, 5));
    ASSERT_EQ(f.track(0).clips.size(), 6u);
    EXPECT_EQ(f.track(0).clips[5].name, "Five");
    EXPECT_EQ(f.track(0).clips[3].name, "New Clip");
    EXPECT_EQ(f.track(0).clips[3].length, 4.0);
    // Built by hand so that the bound is tested in the engine. Without it the padding above would
    // grow the list to whatever slot a sender names.
    f.run(cmd::SetClip{std::make_unique<model::Clip>(named), 0, core::max_command_slots + 5, {}, nullptr});
    EXPECT_EQ(f.track(0).clips.size(), 6u) << "a slot beyond the bound grows nothing";
    f.run(commands::prepare_copy_clip(f.project().tracks, 0, 5, 1));
    EXPECT_EQ(f.track(0).clips[1].name, "Five");
}

TEST(ClipSlotCommands, SlicesAreSortedAndRenumberedAgainstTheAsset) {
    CommandFixture f;
    auto pool = std::make_shared<assets::AudioPool>();
    // The 2000 values are interleaved stereo, so the asset has 1000 frames; that number ends the
    // last slice below.
    const uint32_t id = pool->insert_stereo_asset(std::vector<float>(2000, 0.0f), "loop", 48000);
    // The reader is emptied before the holder is replaced and taken again from the new one, so
    // that no reader of the old holder is left behind.
    f.e.state().links.audio_pool_reader = {};
    f.e.state().links.audio_pool = std::make_shared<core::AudioPoolHolder>(std::move(pool));
    f.e.state().links.audio_pool_reader = f.e.state().links.audio_pool->reader();
    auto sampler = model::SamplerData::make_default();
    sampler.source_id = id;
    f.run(cmd::SetTrackSampler{std::make_unique<model::SamplerData>(sampler), 0});
    // Starts arrive unsorted and 200 comes twice; the repeat adds no slice. Each slice ends where
    // the next starts, the last at the asset's 1000 frames, and notes count up from 36 in order of
    // start, not of arrival.
    for (uint64_t start : {300, 100, 200, 200}) f.run(cmd::AddSamplerSlice{0, start});
    const auto& slices = f.track(0).sampler->slices;
    ASSERT_EQ(slices.size(), 3u);
    struct Want {
        uint64_t start, end;
        uint8_t note;
    };
    const Want want[] = {{100, 200, 36}, {200, 300, 37}, {300, 1000, 38}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(slices[i].start_frame, want[i].start);
        EXPECT_EQ(slices[i].end_frame, std::optional<uint64_t>(want[i].end));
        EXPECT_EQ(slices[i].midi_note, want[i].note);
    }
    // 96,000 frames would be 4 beats at 120; this asset's 1,000 frames round up to a quarter beat.
    f.run(commands::prepare_clip_sampler(sampler, 0, 1));
    // 1000 frames at 48 kHz are 1/48 s, about 0.04 beats at 120 bpm, hence the smallest step of
    // 0.25.
    EXPECT_EQ(f.track(0).clips[1].length, 0.25);
    EXPECT_EQ(f.track(0).clips[1].clip_type, model::ClipType::Audio);
    // 96000 frames at 48 kHz are 2 s, and 120 bpm plays 2 beats a second.
    EXPECT_EQ(commands::sampler_clip_length(sampler, 96000, 48000, 120.0f), std::optional<double>(4.0));
}

TEST(CcLaneCommands, LanesAreNamedKeptOncePerNumberAndRemovedTogether) {
    CommandFixture f;
    f.run(cmd::AddCcLane{0, 0, 3});
    f.run(cmd::AddCcLane{0, 0, 7});
    f.run(cmd::AddCcLane{0, 0, 7});
    // Refers to the clip's own list, so the later commands show through it without another lookup.
    auto& lanes = f.track(0).clips[0].cc_lanes;
    ASSERT_EQ(lanes.size(), 2u);
    EXPECT_EQ(lanes[0].name, "CC");
    EXPECT_EQ(lanes[1].name, "Volume");
    f.run(cmd::SetCcPoint{0, 0, 1.0, 7, 64});
    f.run(cmd::SetCcPoint{0, 0, 1.0, 9, 64});  // no lane: nothing
    f.run(cmd::ClearCcLane{0, 0, 7});
    EXPECT_TRUE(lanes[1].points.empty());
    EXPECT_EQ(lanes[1].name, "Volume");
    // A second lane for controller 7 is planted directly, because the add command refuses it.
    // Removal must then erase both, not stop at the first match.
    lanes.push_back(lanes[1]);
    f.run(cmd::RemoveCcLane{0, 0, 7});
    ASSERT_EQ(lanes.size(), 1u);
    EXPECT_EQ(lanes[0].cc_number, 3);
}

TEST(LiveNoteCommands, NotesBeyondTheTrackBoundAreIgnored) {
    CommandFixture f;
    auto& s = f.e.state();
    const size_t lists = s.active_notes.size();
    // Both track numbers are out of bounds, and a list per track would have to grow to hold them.
    // They share one buffer, so the size check covers both handlers.
    f.e.send(cmd::PreviewNote{core::max_command_tracks + 3, 100, 60, 100});
    f.e.send(cmd::LiveNoteOn{1u << 30, 61, 100});
    f.e.backend.pump(64);
    EXPECT_EQ(s.active_notes.size(), lists);
    // The same note is previewed twice on track 7. The second request extends the sounding note
    // instead of adding another: after one buffer more than 1000 frames remain, which the first
    // request alone could not give.
    f.e.send(cmd::PreviewNote{7, 1000, 60, 100});
    f.e.send(cmd::PreviewNote{7, 5000, 60, 100});
    f.e.backend.pump(64);
    ASSERT_GT(s.active_notes.size(), 7u);
    ASSERT_EQ(s.active_notes[7].size(), 1u);
    EXPECT_GT(s.active_notes[7][0].frames_remaining, 1000u);
}

// Run-time lane states stay with the clip: the step sequencer's table is kept, the pads' tables
// follow the pad position.
TEST(ClipSlotCommands, PatternReplacementKeepsTheLaneStatesByPosition) {
    CommandFixture f;
    auto& clip = f.track(0).clips[0];
    // The keys 77 and 100 to 102 are mere markers; each shows afterwards which table a state came
    // from.
    clip.step_sequencer.auto_randomize_state[77] = {};
    clip.drum_rack.pads.resize(3);
    for (uint64_t i = 0; i < 3; ++i) clip.drum_rack.pads[i].seq.auto_randomize_state[100 + i] = {};
    // The replacement has two pads and no lane states. Pads 0 and 1 must end up with the states of
    // the old pads 0 and 1, while the old third pad goes with its state.
    auto patterns = std::make_unique<commands::ClipPatternData>();
    patterns->drum_rack.pads.resize(2);
    patterns->drum_rack.active_pad = 1;
    f.run(cmd::SetClipPatternData{std::move(patterns), 0, 0, model::SequencerMode::PianoRoll});
    EXPECT_TRUE(clip.step_sequencer.auto_randomize_state.count(77));
    ASSERT_EQ(clip.drum_rack.pads.size(), 2u);
    EXPECT_TRUE(clip.drum_rack.pads[0].seq.auto_randomize_state.count(100));
    EXPECT_TRUE(clip.drum_rack.pads[1].seq.auto_randomize_state.count(101));
    EXPECT_EQ(clip.drum_rack.active_pad, 1u);
    // Unlike setting a clip, replacing patterns does not pad the list, so slot 2 of a two-clip
    // track is out of range.
    f.run(cmd::SetClipPatternData{std::make_unique<commands::ClipPatternData>(), 0, 2, model::SequencerMode::PianoRoll});
    EXPECT_EQ(f.track(0).clips.size(), 2u) << "a slot equal to the clip count changes nothing";
}
