// Track levels, instrument parameters with the sampler's table, track creation and instrument
// replacement, through the test back end.
#include "command_rig.hpp"

#include "sampler/sampler_params.hpp"
#include "commands/track_create_commands.hpp"
#include "model/sampler.hpp"
#include "nodes/gain_node.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace plix;
using test::CommandRig;
using test::RecordingInstrument;
namespace cmd = plix::commands::cmd;
namespace sp = plix::commands::sampler_params;

// Each value is stored with set_param and read back with get_param under the same id, so a case
// fails if either side maps the id to the wrong field.
TEST(SamplerParams, EachIdStoresUnderItsRule) {
    struct Case {
        uint32_t id;
        float value;
        float stored;
    };
    // The ids differ in how they treat a value. Id 11 clamps: 5 becomes 20 and 30000 becomes
    // 20000. Id 60 clamps and drops the fraction, so -60.7 gives -48 and 12.9 gives 12. Id 13
    // truncates 2.9 to 2, but a value past its end falls back to 0 instead of the nearest choice:
    // 7 gives 0. Id 10 is a switch that turns on only above 0.5, so 0.5 itself stays off.
    for (auto c : {Case{11, 5.0f, 20.0f}, Case{11, 30000.0f, 20000.0f}, Case{60, -60.7f, -48.0f}, Case{60, 12.9f, 12.0f},
                   Case{61, -250.0f, -100.0f}, Case{13, 7.0f, 0.0f}, Case{13, 2.9f, 2.0f}, Case{13, -1.0f, 0.0f},
                   Case{10, 0.5f, 0.0f}, Case{10, 0.51f, 1.0f}, Case{30, 0.0f, 0.0f}, Case{2, 0.0f, 0.1f},
                   Case{1, -3.0f, -1.0f}, Case{0, 30.0f, 30.0f}, Case{5, 20000.0f, 20000.0f}, Case{42, 5.5f, 5.0f},
                   Case{62, 0.0f, 1.0f}, Case{71, 100.0f, 16.0f}, Case{81, 2.0f, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " value " << c.value);
        // Fresh defaults for each case keep one id's stored value from hiding a fault in the next.
        auto s = model::SamplerData::make_default();
        sp::set_param(s, c.id, c.value);
        EXPECT_FLOAT_EQ(sp::get_param(s, c.id), c.stored);
    }
    auto s = model::SamplerData::make_default();
    // Comparing the whole struct shows that an unknown id changes no field at all. Reading such an
    // id gives 0, which a caller cannot tell from a stored zero.
    const auto before = s;
    sp::set_param(s, 99, 1.0f);  // not in the table
    EXPECT_EQ(s, before);
    EXPECT_EQ(sp::get_param(s, 99), 0.0f);

    const auto& table = sp::parameters();
    // The size and a few rows pin the table's order. A row's position is not its parameter id: row
    // 7 carries id 11, so look a parameter up by index and never by position.
    ASSERT_EQ(table.size(), 38u);
    EXPECT_EQ(table.front().name, "Gain");
    EXPECT_EQ(table[7].name, "Cutoff");
    EXPECT_EQ(table[7].index, 11u);
    EXPECT_EQ(table.back().name, "Uni Spread");
    EXPECT_DOUBLE_EQ(table.back().default_value, 0.8);
    for (const auto& p : table) EXPECT_LE(p.min, p.max) << p.name;
}

// One command ends up in four places, and they do not hold the same number: the instrument, the
// change log and the parameter map take 5.0 as sent, while the sampler's cutoff takes the clamped
// 20.
TEST(TrackLevelCommands, InstrumentParamReachesInstrumentLogMapAndSampler) {
    CommandRig rig;
    auto log = std::make_shared<RecordingInstrument::Log>();
    rig.add_track(std::make_unique<RecordingInstrument>(log));
    rig.project().tracks[0].sampler = model::SamplerData::make_default();
    rig.project().tracks[0].sampler->source_id = 7;
    // Emptied first, so that the size checked below counts this command alone.
    rig.state().param_change_log[0].clear();
    rig.apply(cmd::SetInstrumentParam{0, 11, 5.0f});
    ASSERT_EQ(log->params.size(), 1u);
    EXPECT_EQ(log->params[0], (std::pair<uint32_t, float>{11, 5.0f}));
    ASSERT_EQ(rig.state().param_change_log[0].size(), 1u);
    EXPECT_EQ(rig.state().param_change_log[0][0].id, 11u);
    EXPECT_EQ(rig.project().tracks[0].parameters.at(11), 5.0f);
    EXPECT_EQ(rig.project().tracks[0].sampler->filter.cutoff, 20.0f);

    // A full log drops the record instead of growing.
    auto& full = rig.state().param_change_log[0];
    while (full.size() < full.capacity()) full.push_back({});
    // A vector whose size equals its capacity reallocates on the next push, so an unchanged
    // capacity shows that the command allocated nothing.
    const size_t cap = full.capacity();
    rig.apply(cmd::SetInstrumentParam{0, 12, 0.5f});
    EXPECT_EQ(full.size(), cap);
    EXPECT_EQ(full.capacity(), cap);

    // Without an instrument the map and the sampler still take the value, the log does not.
    rig.state().track_node_index.clear();
    // The log is still full from the step before; only from empty can the check below show that
    // nothing was added.
    full.clear();
    rig.apply(cmd::SetInstrumentParam{0, 11, 30000.0f});
    EXPECT_TRUE(full.empty());
    EXPECT_EQ(rig.project().tracks[0].parameters.at(11), 30000.0f);
    EXPECT_EQ(rig.project().tracks[0].sampler->filter.cutoff, 20000.0f);
}

// The whole batch is applied by a single pump, with commands for missing tracks placed between
// valid ones, so a refused index must not stop those behind it. The three instruments share one
// log, so its counters are sums over all tracks.
TEST(TrackLevelCommands, FieldsAndInstrumentOperationsCheckTheirIndices) {
    CommandRig rig;
    auto log = std::make_shared<RecordingInstrument::Log>();
    for (int i = 0; i < 3; ++i) rig.add_track(std::make_unique<RecordingInstrument>(log));
    rig.send(cmd::SetTrackVolume{1, 0.25f});
    rig.send(cmd::SetTrackVolume{1, 0.5f});  // the later of two wins
    rig.send(cmd::SetTrackPan{2, -0.5f});
    rig.send(cmd::SetTrackMute{0, true});
    rig.send(cmd::SetTrackDrumMode{0, true});
    rig.send(cmd::SetTrackVolume{5, 0.1f});  // no such track
    rig.send(cmd::SimulateInstrumentCrash{1});
    rig.send(cmd::OpenInstrumentEditor{2});
    rig.send(cmd::OpenInstrumentEditor{9});
    rig.backend.pump(64);
    const auto& t = rig.project().tracks;
    EXPECT_EQ(t[1].volume, 0.5f);
    EXPECT_EQ(t[0].volume, 1.0f);
    EXPECT_EQ(t[2].pan, -0.5f);
    EXPECT_TRUE(t[0].mute);
    EXPECT_TRUE(t[0].drum_mode);
    EXPECT_EQ(log->crashes, 1);
    // Tracks 2 and 9 were both asked for an editor; a count of 1 means that only the existing one
    // opened.
    EXPECT_EQ(log->editors, 1);
}

TEST(TrackCreateCommands, AddTrackBuildsTheDefaultTrackWithItsInstrumentsDefaults) {
    CommandRig rig;
    auto log = std::make_shared<RecordingInstrument::Log>();
    // Id 4 appears twice, with defaults 0.2 and 0.7, to check that a later duplicate does not
    // overwrite the map entry made by the first.
    std::vector<nodes::InstrumentParameter> params = {{"A", 0, 1, 0.2, 4}, {"B", 0, 1, 0.3, 5}, {"A again", 0, 1, 0.7, 4}};
    const Uuid id = Uuid::new_v4();
    rig.run(cmd::AddTrack{"Bass", std::string("builtin://bass-synth"),
                          std::make_unique<RecordingInstrument>(log, params, true, 3), id});
    ASSERT_EQ(rig.project().tracks.size(), 1u);
    const auto& t = rig.project().tracks[0];
    EXPECT_EQ(t.name, "Bass");
    EXPECT_EQ(t.plugin_path, "builtin://bass-synth");
    EXPECT_EQ(t.id, id);
    ASSERT_EQ(t.clips.size(), 8u);
    for (const auto& c : t.clips) EXPECT_EQ(c.name, "New Clip");
    EXPECT_EQ(t.volume, 1.0f);
    EXPECT_EQ(t.pan, 0.0f);
    EXPECT_EQ(t.trim, 1.0f);
    EXPECT_EQ(t.height, 80.0f);
    EXPECT_EQ(t.color, (std::array<uint8_t, 3>{100, 150, 200}));
    EXPECT_TRUE(t.is_expanded);
    EXPECT_FALSE(t.active_clip_index);
    EXPECT_EQ(t.parameters.at(4), 0.2f);  // the first descriptor of an id wins
    EXPECT_EQ(t.parameters.at(5), 0.3f);
    EXPECT_EQ(log->editors, 1);
    ASSERT_EQ(rig.state().track_node_index.size(), 1u);
    // The index recorded for the track must lead to a live node in the pool, since the track
    // reaches its instrument through that index.
    EXPECT_NE(rig.state().rt_pool->node(rig.state().track_node_index[0]), nullptr);
    EXPECT_TRUE(rig.state().active_notes[0].empty());
    // The count comes from the instrument, whose last constructor argument was 3.
    EXPECT_EQ(rig.bus().aux_output_counts[0], 3u);

    // A missing path is stored as an empty string, and the second track's entry points at the
    // second pool node.
    rig.run(cmd::AddTrack{"Keys", std::nullopt, std::make_unique<nodes::GainNode>(1.0f), Uuid::new_v4()});
    ASSERT_EQ(rig.project().tracks.size(), 2u);
    EXPECT_EQ(rig.project().tracks[1].plugin_path, "");
    EXPECT_EQ(rig.state().track_node_index[1], 1u);
}

TEST(TrackCreateCommands, ReplaceInstrumentRetiresTheOldOneAndResetsItsParameters) {
    CommandRig rig;
    auto old_log = std::make_shared<RecordingInstrument::Log>();
    rig.add_track(std::make_unique<RecordingInstrument>(old_log));
    auto& t = rig.project().tracks[0];
    // Id 1 also exists in the new instrument and id 99 does not, so the test covers both a value
    // to be reset and one to be removed.
    t.parameters = {{1, 0.5f}, {99, 0.9f}};
    t.plugin_state = std::vector<uint8_t>{1, 2, 3};
    // A held note belongs to the instrument that received its note-on. Kept across the swap, it
    // would later be ended on an instrument that never started it.
    rig.state().active_notes[0].push_back({60, 100});

    auto new_log = std::make_shared<RecordingInstrument::Log>();
    rig.run(cmd::ReplaceTrackInstrument{"Poly", "builtin://polysynth",
                                        std::make_unique<RecordingInstrument>(
                                            new_log, std::vector<nodes::InstrumentParameter>{{"Cut", 0, 1, 0.25, 1}}, true, 2),
                                        0});
    EXPECT_EQ(old_log->destroyed.load(), 0) << "the old instrument must not be destroyed on the audio thread";
    // The old instrument must be checked before this call, because collecting is what destroys it.
    EXPECT_EQ(rig.collect(), 1u);
    EXPECT_EQ(old_log->destroyed.load(), 1);
    const auto& r = rig.project().tracks[0];
    EXPECT_EQ(r.name, "Poly");
    EXPECT_EQ(r.plugin_path, "builtin://polysynth");
    // Comparing the whole map shows that id 1 went from 0.5 to the new default 0.25 and that id 99
    // is gone.
    EXPECT_EQ(r.parameters, (std::map<uint32_t, float>{{1, 0.25f}}));
    EXPECT_FALSE(r.plugin_state);
    EXPECT_EQ(new_log->editors, 1);
    EXPECT_TRUE(rig.state().active_notes[0].empty());
    EXPECT_EQ(rig.bus().aux_output_counts[0], 2u);

    // A track without an entry: the new instrument leaves for the collector, no track changes.
    auto stray = std::make_shared<RecordingInstrument::Log>();
    // The command owns its instrument even when track 4 does not exist, so a refusal must also
    // hand it to the collector instead of destroying it while commands run.
    rig.run(cmd::ReplaceTrackInstrument{"X", "x", std::make_unique<RecordingInstrument>(stray), 4});
    EXPECT_EQ(stray->destroyed.load(), 0);
    EXPECT_EQ(rig.collect(), 1u);
    EXPECT_EQ(stray->destroyed.load(), 1);
    EXPECT_EQ(rig.project().tracks[0].name, "Poly");
}

// The last command names a track that does not exist. It follows the valid one, so a wrongly
// redirected write would turn track 0's mode from Midi into Bounce.
TEST(TrackCreateCommands, PlaybackSettings) {
    CommandRig rig;
    rig.add_track(std::make_unique<nodes::GainNode>());
    rig.send(cmd::SetArrangementMode{true});
    rig.send(cmd::SetTrackPlaybackSource{0, model::PlaybackSource::Arrangement});
    rig.send(cmd::SetTrackRecordMode{0, model::RecordMode::Midi});
    rig.send(cmd::SetTrackRecordMode{3, model::RecordMode::Bounce});
    rig.backend.pump(64);
    EXPECT_TRUE(rig.project().arrangement_mode);
    EXPECT_EQ(rig.project().tracks[0].playback_source, model::PlaybackSource::Arrangement);
    EXPECT_EQ(rig.project().tracks[0].record_mode, model::RecordMode::Midi);
}
