// What the workstation saves: a loaded project built back into a document compares equal to the
// file it came from; new tracks, automation conversion and modulator conversion.

#include "project_fixture.hpp"
#include "recording_sink.hpp"

#include "project/modulators.hpp"
#include "project/snapshot.hpp"
#include "project_convert/effect_slots.hpp"

#include <gtest/gtest.h>

#include <set>

namespace plix::project::test {
namespace {

// Takes projects through load and save and compares what comes out with what went in. The
// round-trip test writes a project file, loads it into a ProjectState and rebuilds a document from
// that state. The state-collecting tests use sinks that answer, refuse or hold a reply, which
// settles whether a plug-in's new state or its last kept one is saved. The remaining tests check
// the export ceiling, the conversions at load, the defaults of a new track and the modulator
// conversion. Tests share no state: each builds its own project, sink and services.
model::Clip named_clip(double length) {
    model::Clip c = model::Clip::make_default();
    c.name = "Clip";
    c.length = length;
    return c;
}

// Id and kind are plain strings that nothing checks here, so a test can pass a malformed id or a
// kind the conversion does not know.
model::ModulatorData modulator(std::string id, std::string kind) {
    model::ModulatorData m;
    m.id = std::move(id);
    m.source_type = std::move(kind);
    m.name = "Mod";
    m.params = {0.25f};
    return m;
}

// Fills many parts of a project, so that a field lost between load and save shows as a difference.
// The order of the tracks matters: the round-trip test expects the group at row 0 and the lead,
// with its instrument state and ten clips, at row 1.
model::Project rich_project() {
    model::Project p = model::Project::make_default();
    p.name = "Round";
    p.bpm = 97.5f;
    auto group = named_track("Group");
    group.is_group = true;
    for (int i = 0; i < 8; ++i) group.clips.push_back(named_clip(4.0));
    auto lead = named_track("Lead");
    // The lead names its group by identity, not by row, so the id must come through load and save
    // unchanged on both tracks.
    lead.group_target = group.id;
    lead.depth = 1;
    lead.plugin_path = "builtin://polysynth";
    lead.plugin_state = std::vector<std::uint8_t>{4, 5, 6};
    lead.volume = 0.7f;
    // The lengths run from 4 to 13 beats, so no two clips are alike and a swapped or missing slot
    // breaks the comparison.
    for (int i = 0; i < 10; ++i) lead.clips.push_back(named_clip(4.0 + i));
    model::MidiCCLane lane;
    lane.cc_number = 74;
    lane.name = "Cutoff";
    lane.points = {{0.0, 10}, {1.5, 90}};
    lane.interpolation = model::CcInterpolation::Linear;
    lane.height_px = 100.0f;
    lane.loop_beats = 2.0;
    // The controller lane and the colour sit on the tenth clip, so a load that stopped at eight
    // slots would lose them.
    lead.clips[9].cc_lanes = {lane};
    lead.clips[9].color = std::array<std::uint8_t, 3>{1, 2, 3};
    model::AutomationLane vol;
    vol.param_name = "Volume";
    // Already in segment form, so it takes a different way through the load than the points-only
    // lane in LoadRebuildsSlotsAutomationAndSelection, which has to be converted.
    vol.segments = {model::AutomSegment{0.0, 8.0, {{0.0, 0.5f}}, false, 4242}};
    lead.automation.lanes = {vol};
    lead.automation.expanded = true;
    // A well-formed UUID is needed for a round trip: modulators_to_engine keeps such an id, but
    // gives a modulator with any other id a new one on each call.
    auto lfo = modulator("0b7c9a52-3f51-4b35-8f3e-6f0b6f8f1c2d", "lfo");
    model::ModRoutingData fx;
    fx.target_type = "fx_param";
    fx.slot_index = 1;
    fx.param_index = 2;
    fx.amount = -0.5f;
    lfo.routings = {fx};
    lead.modulation_rack = {lfo};
    // The order counts, because the modulator routing above has slot_index 1, which is the plug-in
    // here.
    lead.fx_slots = {builtin_slot("Eq", {1.0f, 2.0f}), plugin_slot("/plugins/Held.clap")};
    lead.send_levels = {0.5f};
    lead.send_pre_fader = {true};
    p.tracks = {group, lead};

    p.arrangement_mode = true;
    p.clip_launch_mode = model::ClipLaunchMode::Immediate;
    p.groove = model::mpc_swing(0.6f);
    p.loop_region = {8.0, 16.0, true};
    p.punch_region = {2.0, 6.0, true};
    p.tempo_map.points = {{0.0, 97.5}};
    p.metering_mode = model::MeteringMode::K14;
    p.markers = {model::ArrangementMarker{4.0, "Verse", {9, 9, 9}, std::nullopt}};
    p.scenes = {model::SceneData{"Intro", std::nullopt}};
    p.master_console.expanded = true;
    // The target, index and ceiling agree with each other: with an export target set,
    // export_true_peak gives -2.0 for index 4, the same number as the ceiling stored below.
    p.master_console.export_target_lufs = -14.0f;
    p.master_console.loudness_target_index = 4;
    p.master_console.export_target_tp_db = -2.0f;
    p.master_fx = {builtin_slot("Limiter")};
    model::ReturnBusData verb;
    verb.name = "Verb";
    verb.volume = 0.8f;
    verb.fx = {builtin_slot("Reverb")};
    verb.modulation_rack = {modulator("6f1d3c1e-0a2b-4c3d-8e4f-5a6b7c8d9e0f", "macro")};
    p.return_buses = {verb};
    return p;
}

TEST(ProjectSnapshot, ALoadedProjectSavesBackToWhatTheFileHeld) {
    TempDir dir;
    const auto file = write_fixture(dir.path, rich_project());
    // The expected side is the file read back, not rich_project() itself. Whatever writing and
    // reading do to a value is then in both sides, and a difference can only come from the load or
    // the snapshot.
    auto expected = project_io::read_project_file(file);
    ASSERT_TRUE(expected.ok()) << expected.error();

    RecordingFactories factories;
    auto services = services_for(factories, nullptr);  // the effect plug-in is held back
    project::TrackViews views;  // the expanded automation of the lead track is kept here
    // The services hold a pointer, so the views must outlive the load. The same object goes to
    // both snapshot builders below, which otherwise could not give back the expanded flag.
    services.track_views = &views;
    RecordingSink sink;
    ProjectState state;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    ASSERT_EQ(state.tracks[1].slots.size(), 10u) << "clips beyond the eighth keep their slots";

    // The engine does not answer: the states the file held are saved.
    auto snapshot = build_project_snapshot(state, sink, {&expected.value().browser_settings, &expected.value().key_bindings, &views},
                                           std::chrono::milliseconds(0));
    // The texts are compared first because a failure then prints the lines that differ, while the
    // comparison of the two structures below can only say false.
    EXPECT_EQ(project_io::project_text(snapshot), project_io::project_text(expected.value()));
    EXPECT_TRUE(snapshot == expected.value());
    EXPECT_EQ(snapshot.tracks[1].group_target, snapshot.tracks[0].id) << "group routing survives";
    // Track 0 is a group for which rich_project sets no instrument, and it is asked all the same:
    // one question goes to each track, in track order, even with a wait of zero.
    EXPECT_EQ(sink.lines_starting("GetInstrumentState"),
              (std::vector<std::string>{"GetInstrumentState track=0", "GetInstrumentState track=1"}));

    // The local builder differs only in the name.
    auto local = build_project_snapshot_local(state, {std::nullopt, std::vector<std::uint8_t>{4, 5, 6}},
                                              {&expected.value().browser_settings, &expected.value().key_bindings, &views});
    EXPECT_EQ(local.name, "Project");
    // The local builder does not take the name "Round" from the state. Copying it over removes the
    // one expected difference, so the comparison covers all the other fields.
    local.name = snapshot.name;
    EXPECT_TRUE(local == snapshot);
}

TEST(ProjectSnapshot, AnInstrumentThatCannotSaveKeepsItsLastGoodState) {
    // The engine answers at once: bytes for track 0, "no state" for track 1.
    class AnsweringSink final : public CommandSink {
    public:
        // The reply is sent inside this call, before the collector begins to wait, so the 500 ms
        // it is given is only an upper limit. Other commands fall through without an answer.
        void send(commands::EngineCommand c) override {
            if (auto* q = c.get_if<commands::cmd::GetInstrumentState>())
                (void)q->reply.send(q->track == 0 ? std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{7})
                                                  : std::nullopt);
        }
        commands::CommandSender job_sender() override { return {}; }
    } sink;
    ProjectState state;
    state.tracks.resize(2);
    // The kept bytes differ from the answer {7} and from the other track's {2, 2}, so each result
    // shows which source it came from.
    state.tracks[0].kept_plugin_state = std::vector<std::uint8_t>{1};
    state.tracks[1].kept_plugin_state = std::vector<std::uint8_t>{2, 2};
    const auto states = collect_plugin_states(state, sink, std::chrono::milliseconds(500));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], (std::vector<std::uint8_t>{7}));
    EXPECT_EQ(states[1], (std::vector<std::uint8_t>{2, 2})) << "a failed save does not lose the plug-in's state";
}

// A native plug-in insert's values: the path's length, its bytes, then the state's bytes.
std::vector<float> insert_values(const std::string& path, std::vector<std::uint8_t> state) {
    // "/p/gain.clap" has 12 bytes, so with the state {6, 6} the result is 12, then 12 character
    // values, then 6 and 6: 15 floats. The leading length is what separates the path from the
    // state.
    std::vector<float> v{static_cast<float>(path.size())};
    // Read as unsigned, so a byte above 127 becomes 128 to 255 and not a negative number where
    // char is signed.
    for (unsigned char c : path) v.push_back(c);
    for (auto b : state) v.push_back(b);
    return v;
}

TEST(ProjectSnapshot, ASaveAsksEveryPlugInAtOnceAndThoseThatDoNotAnswerKeepTheirLastState) {
    // The engine answers some questions at once and sits on the others, holding their replies.
    using Kind = commands::EffectChainTarget::Kind;
    // Replies that are not given are moved into members that live as long as the sink. The
    // questions thus stay open during the wait instead of their reply ends being destroyed with
    // the command.
    class PartlyAnsweringSink final : public CommandSink {
    public:
        void send(commands::EngineCommand c) override {
            if (auto* q = c.get_if<commands::cmd::GetInstrumentState>()) {
                if (q->track == 0) (void)q->reply.send(std::vector<std::uint8_t>{7});
                else if (q->track == 2) (void)q->reply.send(std::nullopt);  // a built-in with nothing to save
                else held_instruments.push_back(std::move(q->reply));
            }
            if (auto* q = c.get_if<commands::cmd::GetEffectStates>()) {
                // A set drops repeats, so the check on it proves which chains were asked but not
                // how often.
                asked.insert({q->target.kind, q->target.index});
                // The question brings its own answer list, one entry per effect slot, which is
                // filled in and moved back. The branches test its size before they index it.
                auto& answer = q->answer;
                if (q->target.kind == Kind::Track && answer.size() == 2) {
                    answer[0].filled = true;
                    answer[0].saved = {6, 6};
                    answer[1].filled = true;
                    // Differs from the 0.5 the project holds for this slot, so the later check
                    // shows that an answered value for a built-in effect is not written back.
                    answer[1].values = {0.75f};  // the built-in EQ
                    (void)q->reply.send(std::move(answer));
                } else if (q->target.kind == Kind::ReturnBus && q->target.index == 1 && answer.size() == 1) {
                    answer[0].filled = true;  // a plug-in that keeps no state: nothing is coming
                    answer[0].no_state = true;
                    (void)q->reply.send(std::move(answer));
                } else if (q->target.kind == Kind::ReturnBus && answer.size() == 1) {
                    // Filled, but with neither saved bytes nor no_state. The collector counts this
                    // as unanswered, so return bus 0 is in the list below although its reply came
                    // at once.
                    answer[0].filled = true;  // a plug-in whose thread has not saved yet
                    (void)q->reply.send(std::move(answer));
                } else {
                    held_chains.push_back(std::move(q->reply));
                }
            }
        }
        commands::CommandSender job_sender() override { return {}; }
        std::vector<rt::ReplySender<std::optional<std::vector<std::uint8_t>>>> held_instruments;
        std::vector<rt::ReplySender<std::vector<commands::EffectStateAnswer>>> held_chains;
        std::set<std::pair<Kind, std::uint64_t>> asked;
    } sink;

    ProjectState state;
    state.tracks.resize(4);
    // Track 0 answers with bytes, tracks 1 and 3 get no answer, and track 2 answers that it has
    // nothing to save. Track 2 keeps its old state too, but is not reported as unanswered.
    const char* instruments[] = {"/p/synth.clap", "/p/mute.clap", "builtin://polysynth", "/p/late.clap"};
    for (std::size_t i = 0; i < 4; ++i) {
        state.tracks[i].data.plugin_path = instruments[i];
        // Track i keeps the single byte i + 1, so a state that ended up on the wrong track would
        // be noticed.
        state.tracks[i].kept_plugin_state = std::vector<std::uint8_t>{static_cast<std::uint8_t>(i + 1)};
    }
    state.tracks[0].data.fx_slots = {plugin_slot("/p/gain.clap"), builtin_slot("Eq", {0.5f})};
    state.tracks[0].data.fx_slots[0].values = insert_values("/p/gain.clap", {1});
    state.tracks[1].data.fx_slots = {builtin_slot("Eq")};  // no plug-in: not asked
    state.return_buses.resize(2);
    state.return_buses[0].fx = {plugin_slot("/p/verb.clap")};
    state.return_buses[0].fx[0].values = insert_values("/p/verb.clap", {3});
    state.return_buses[1].fx = {plugin_slot("/p/plain.clap")};
    state.return_buses[1].fx[0].values = insert_values("/p/plain.clap", {});
    state.master_fx = {plugin_slot("/p/master.clap")};
    // Not laid out as insert_values does it: read that way, it would be a path of 9 bytes with
    // none following. The master gives no answer, so the value has to come through untouched.
    state.master_fx[0].values = {9.0f};

    // One wait for each of the three open questions would take 3 seconds. A shared wait takes
    // about one, and the limit of two leaves a second to spare on a slow machine.
    const auto wait = std::chrono::seconds(1);
    const auto started = std::chrono::steady_clock::now();
    const auto collected = collect_current_states(state, sink, wait);
    const auto took = std::chrono::steady_clock::now() - started;
    // Three questions go unanswered; they share the one wait instead of taking one each.
    EXPECT_LT(took, 2 * wait);
    EXPECT_EQ(sink.asked, (std::set<std::pair<Kind, std::uint64_t>>{{Kind::Track, 0}, {Kind::ReturnBus, 0}, {Kind::ReturnBus, 1}, {Kind::Master, 0}}))
        << "the track with a plug-in effect, the return buses and the master";

    ASSERT_EQ(collected.instruments.size(), 4u);
    EXPECT_EQ(collected.instruments[0], (std::vector<std::uint8_t>{7})) << "the answer is the new state";
    EXPECT_EQ(collected.instruments[1], (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(collected.instruments[2], (std::vector<std::uint8_t>{3}));
    EXPECT_EQ(collected.instruments[3], (std::vector<std::uint8_t>{4}));
    // The collector also writes the answer into the project state. If the next save gets no reply,
    // it falls back on {7} and not on the older {1}.
    EXPECT_EQ(state.tracks[0].kept_plugin_state, (std::vector<std::uint8_t>{7}));
    // Only the part after the path is replaced: the length and the path stay, and the state byte 1
    // gives way to 6 and 6.
    EXPECT_EQ(state.tracks[0].data.fx_slots[0].values, insert_values("/p/gain.clap", {6, 6}));
    EXPECT_EQ(state.tracks[0].data.fx_slots[1].values, (std::vector<float>{0.5f})) << "built-in effects are the interface's";
    EXPECT_EQ(state.return_buses[0].fx[0].values, insert_values("/p/verb.clap", {3}));
    EXPECT_EQ(state.master_fx[0].values, (std::vector<float>{9.0f}));
    EXPECT_EQ(state.return_buses[1].fx[0].values, insert_values("/p/plain.clap", {})) << "a stateless plug-in is not missed";
    // Instruments come first in track order, then the effects of the return buses, then the
    // master. Rows count from 0 here, while the messages of the load count tracks from 1.
    EXPECT_EQ(collected.unanswered,
              (std::vector<std::string>{"instrument '/p/mute.clap' of track 1", "instrument '/p/late.clap' of track 3",
                                        "FX plugin '/p/verb.clap' on return bus 0 slot 0",
                                        "FX plugin '/p/master.clap' on master bus slot 0"}));
    EXPECT_EQ(unanswered_notice(collected.unanswered),
              "Saved, but 4 plug-in(s) gave no current state in time and keep their last known state: instrument "
              "'/p/mute.clap' of track 1, instrument '/p/late.clap' of track 3, FX plugin '/p/verb.clap' on return "
              "bus 0 slot 0, FX plugin '/p/master.clap' on master bus slot 0");
    // An empty list gives no notice at all, not a sentence about 0 plug-ins.
    EXPECT_FALSE(unanswered_notice({}));
}

TEST(ProjectSnapshot, ExportTruePeakFollowsTheLoudnessTarget) {
    model::MasterConsoleSettings c;
    c.custom_target_tp = -0.5f;
    EXPECT_FALSE(export_true_peak(c)) << "no export target";
    c.export_target_lufs = -14.0f;
    // Indices 0, 4 and 7 have ceilings of their own. Index 8 gives the custom ceiling of -0.5 set
    // above, and so does 99, which shows that a large index falls back to it as well.
    const std::vector<std::pair<std::uint64_t, float>> table = {{0, -1.0f}, {4, -2.0f}, {7, -0.3f}, {8, -0.5f}, {99, -0.5f}};
    for (const auto& [index, ceiling] : table) {
        c.loudness_target_index = index;
        EXPECT_EQ(export_true_peak(c), ceiling) << index;
    }
}

TEST(ProjectRecords, LoadRebuildsSlotsAutomationAndSelection) {
    TempDir dir;
    model::Project p = model::Project::make_default();
    auto t = named_track("Auto");
    model::AutomationLane lane;
    lane.points = {{0.0, 0.1f}, {2.0, 0.2f}, {6.0, 0.3f}};
    t.automation.lanes = {lane};
    t.clips = {named_clip(2.0)};
    p.tracks = {t};
    const auto file = write_fixture(dir.path, p);
    RecordingFactories factories;
    auto services = services_for(factories, nullptr);
    RecordingSink sink;
    ProjectState state;
    // Set to values the load must replace: the selection goes back to row 0 and the dirty flag is
    // cleared.
    state.selected_track = 3;
    state.project_dirty = true;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    // Taken as a copy, because the second load below replaces the tracks and the old segment id is
    // still needed for the comparison.
    const auto first = state.tracks[0].data.automation.lanes[0];
    ASSERT_EQ(first.segments.size(), 1u);
    EXPECT_TRUE(first.points.empty());
    // The points at 0, 2 and 6 end up in one segment that runs on past the last of them.
    EXPECT_EQ(first.segments[0].length_beats, 10.0);
    EXPECT_EQ(first.segments[0].points.size(), 3u);
    EXPECT_NE(first.segments[0].id, 0u);
    // The file holds one clip, and the load fills the track up to eight slots behind it.
    EXPECT_EQ(state.tracks[0].slots.size(), 8u);
    EXPECT_EQ(state.tracks[0].slots[0].clip.length, 2.0);
    EXPECT_EQ(state.selected_track, 0u);
    EXPECT_FALSE(state.project_dirty);

    // The same file is loaded into the same state again. Its lane holds points and no segment, so
    // the load has to give out an id once more.
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    EXPECT_GT(state.tracks[0].data.automation.lanes[0].segments[0].id, first.segments[0].id)
        << "segment ids are never given twice";
}

TEST(NewTrack, EightIndependentDefaultSlotsAndAFreshIdentity) {
    auto a = new_track_state();
    auto b = new_track_state();
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.data.name, "New Track");
    EXPECT_EQ(a.data.volume, 1.0f);
    EXPECT_EQ(a.data.color, (std::array<std::uint8_t, 3>{100, 150, 200}));
    ASSERT_EQ(a.slots.size(), 8u);
    // Changing the first slot and then reading the second shows that the slots do not share one
    // clip.
    a.slots[0].clip.length = 9.0;
    EXPECT_EQ(a.slots[1].clip.length, 4.0);
    EXPECT_EQ(clip_pattern_length_beats(a.slots[1]), 4.0);
}

TEST(ModulatorConversion, KnownKindsAndTargetsSurviveInOrder) {
    auto kept = modulator("not-a-uuid", "lfo");
    model::ModRoutingData ret;
    ret.target_type = "return_fx_param";
    ret.return_index = 2;
    ret.slot_index = 1;
    ret.param_index = 4;
    model::ModRoutingData unknown;
    unknown.target_type = "unknown";
    // The unknown target comes first, so the check on routings[0] shows that it is left out and
    // the known one moves up.
    kept.routings = {unknown, ret};
    auto script = modulator("6f1d3c1e-0a2b-4c3d-8e4f-5a6b7c8d9e0f", "script");
    // Four modulators go in and two come out. "LFO" is dropped because kinds are matched by exact
    // case, and "wobble" because no such kind exists. The lfo and the script keep their order, and
    // the script passes even without a path.
    const std::vector<model::ModulatorData> rack = {modulator("x", "LFO"), kept, modulator("y", "wobble"), script};
    auto first = modulators_to_engine(rack);
    auto second = modulators_to_engine(rack);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].source_kind, model::ModSourceKind::Lfo);
    EXPECT_EQ(first[1].source_kind, model::ModSourceKind::Script);
    EXPECT_FALSE(first[1].script_path);
    EXPECT_EQ(first[1].id.to_string(), "6f1d3c1e-0a2b-4c3d-8e4f-5a6b7c8d9e0f");
    EXPECT_NE(first[0].id, second[0].id) << "an id that is not a UUID is new on every load";
    ASSERT_EQ(first[0].routings.size(), 1u);
    const auto& t = first[0].routings[0].target;
    EXPECT_EQ(t.kind, model::LiveModTarget::Kind::ReturnFxParam);
    EXPECT_EQ(std::tuple(t.return_index, t.slot_index, t.param_index), std::tuple(2u, 1u, 4u));
    EXPECT_TRUE(modulators_to_engine({}).empty());
}

}  // namespace
}  // namespace plix::project::test
