// Loading a project sends the engine one fixed sequence of commands; plug-in effects take their
// saved slots whatever order their loads finish in, and a held-back plug-in's code never runs.

#include "project_fixture.hpp"
#include "recording_sink.hpp"

#include "base/log.hpp"
#include "nodes/instrument_factory.hpp"
#include "project/snapshot.hpp"
#include "project/trust_choice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

namespace plix::project::test {
namespace {

// Builds the project shared by the fixed-sequence, job-order and unreadable-file tests. The Lead
// track's chain alternates two plug-in slots (0 and 2) with two built-in ones (1 and 3), so a load
// that packed the slots or appended the plug-ins at the end would show. A change here also changes
// the expected command list and the number of kept jobs those tests count on.
model::Project sequence_fixture() {
    model::Project p = model::Project::make_default();
    p.name = "Seq";
    auto lead = named_track("Lead");
    lead.plugin_path = "builtin://polysynth";
    lead.midi_fx.push_back(model::MidiFxSlotData{});
    model::ModulatorData lfo;
    lfo.id = "0b7c9a52-3f51-4b35-8f3e-6f0b6f8f1c2d";
    lfo.source_type = "lfo";
    lfo.name = "LFO 1";
    // The position in this list becomes the parameter index sent to the engine: the two values
    // arrive as "0=0.5" and "1=2", after the modulator itself was added.
    lfo.params = {0.5f, 2.0f};
    model::ModRoutingData vol;
    vol.target_type = "track_volume";
    vol.amount = 0.3f;
    // A routing whose target the loader does not know sits behind a valid one. Of the two, only
    // the volume routing may reach the engine, and only it may stay in the loaded state, so one
    // AddModRouting line is expected.
    model::ModRoutingData lost;
    lost.target_type = "unknown";
    lfo.routings = {vol, lost};
    lead.modulation_rack = {lfo};
    auto b = plugin_slot("/plugins/B.clap");
    // The sidechain sources are positions in the lists filled further down: track 1 is Drums and
    // return bus 0 is Verb. Moving those entries would silently point the sidechains elsewhere.
    b.sidechain_source = model::SidechainTrack{1};
    auto delay = builtin_slot("Delay", {0.25f});
    delay.sidechain_source = model::SidechainReturnBus{0};
    lead.fx_slots = {plugin_slot("/plugins/A.clap"), builtin_slot("Eq"), b, delay};
    lead.trim = 0.9f;
    // Sends are stored by return bus position. Only entry 1 differs from zero and only entry 1 is
    // pre-fader, so the load sends one level and one pre-fader command, both for bus 1. The third
    // entry has no bus behind it and yields no command.
    lead.send_levels = {0.0f, 0.5f, 0.0f};
    lead.send_pre_fader = {false, true};
    p.tracks.push_back(lead);
    p.tracks.push_back(named_track("Drums"));
    model::ReturnBusData verb;
    verb.name = "Verb";
    verb.fx = {builtin_slot("Reverb")};
    // Echo has no effects, so it gets an AddReturnBus and its level but no
    // SetReturnBusEffectChain, while Verb gets all three.
    model::ReturnBusData echo;
    echo.name = "Echo";
    echo.volume = 0.5f;
    p.return_buses = {verb, echo};
    // Only the left side is inverted, yet the load states both channels: true for channel 0, then
    // false for channel 1. The engine therefore does not depend on what an earlier project left
    // there.
    p.master_console.monitor_polarity_l = true;
    return p;
}

// Settings whose allow list holds just these paths, which lets the named plug-ins load without
// being held back. Callers keep the result in a named local, because services_for is given its
// address and the load runs after that call.
settings::BrowserSettings allowing(std::vector<std::string> paths) {
    settings::BrowserSettings b;
    b.plugin_allowlist = std::move(paths);
    return b;
}

// Compares the entire recorded list, so a command that is added, dropped or moved fails the test.
// The plug-in jobs run inside the load here, because keep_jobs is left unset; that is why the
// AddTrackEffectNode lines stand at a fixed place, each directly before the GetTrackParams of its
// track.
TEST(ProjectLoad, SendsTheWholeProjectAsOneFixedCommandSequence) {
    TempDir dir;
    const auto file = write_fixture(dir.path, sequence_fixture());
    RecordingFactories factories;
    const auto browser = allowing({"/plugins/A.clap", "/plugins/B.clap"});
    auto services = services_for(factories, &browser);
    // Remembers the questions the load asks the engine, so that later answers can be matched to a
    // track. After this load it must hold the note-name request under Lead's id.
    LoadQueries queries;
    services.queries = &queries;
    RecordingSink sink;
    ProjectState state;
    log::Capture capture;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());

    // The order carries dependencies. The project record comes first, as the later commands
    // address its tracks by index; a modulator is added before its parameters and routings; a
    // chain is set before nodes go into its slots; and both return buses exist before the send to
    // bus 1 is set. The first line counts two instruments, one per track, although the factory is
    // asked for only one plug-in, Lead's polysynth.
    const std::vector<std::string> expected = {
        "LoadProjectState tracks=2 instruments=2",
        "SetBpm 120",
        "SetMasterVolume 0.8",
        "SetMidiEffectChain track=0 slots=1",
        "AddModulator rack=0/0 kind=0",
        "SetModulatorParam 0=0.5",
        "SetModulatorParam 1=2",
        "AddModRouting type=6 amount=0.3",
        // A placeholder (15, a plug-in kind) stands at each plug-in slot, so the chain keeps the
        // saved order [plug-in, EQ, plug-in, Delay] and the loads replace them in place.
        "SetTrackEffectChain track=0 [15,0,15,2]",
        "AddTrackEffectNode track=0 slot=0 fx=/plugins/A.clap",
        "GetTrackParams track=0",
        "AddTrackEffectNode track=0 slot=2 fx=/plugins/B.clap",
        "GetTrackParams track=0",
        "SetEffectSidechainSource track=0 slot=2",
        "SetEffectSidechainSource track=0 slot=3",
        "GetInstrumentNoteNames track=0",
        "SetTrackTrim track=0 0.9",
        "SetTrackTrim track=1 1",
        "AddReturnBus Verb",
        "SetReturnBusLevel bus=0 1",
        "SetReturnBusEffectChain bus=0 [4]",
        "AddReturnBus Echo",
        "SetReturnBusLevel bus=1 0.5",
        "SetTrackSendLevel track=0 bus=1 0.5",
        "SetTrackSendPreFader track=0 bus=1",
        "SetMonitorPolarity true ch=0",
        "SetMonitorPolarity false ch=1",
        "SetTempoMap n=0",
        "SetTimeSignatureMap n=0",
        "SetPunchRegion",
        "SetMeteringMode 0",
    };
    EXPECT_EQ(sink.lines(), expected);
    EXPECT_EQ(factories.instruments, std::vector<std::string>{"builtin://polysynth"});
    EXPECT_TRUE(capture.contains("[ProjectIO] Loading Plugins for project: Seq (mode: InProcess)"));
    EXPECT_TRUE(capture.contains("[ProjectIO] Loaded plugin: builtin://polysynth"));
    EXPECT_TRUE(capture.contains("[UI] Loaded project from: " + file));
    // Both plug-in paths are on the allow list, so the trust check has nothing to report.
    EXPECT_FALSE(capture.contains("[Security]")) << "nothing was held back";

    ASSERT_EQ(state.tracks.size(), 2u);
    EXPECT_EQ(state.tracks[0].modulators.size(), 1u);
    EXPECT_EQ(state.tracks[0].modulators[0].routings.size(), 1u) << "the unknown target is dropped";
    EXPECT_EQ(state.tracks[0].data.fx_slots.size(), 4u);
    // The state remembers the file it came from, next to the project's content.
    EXPECT_EQ(state.project_path, file);
    EXPECT_FALSE(state.untrusted_pending);
    ASSERT_TRUE(queries.note_names);
    // The request is stored with the track's id, not its index, so it still names the right track
    // if the list is reordered before the answer comes.
    EXPECT_EQ(queries.note_names->first, state.tracks[0].id);
}

// Rows of a grid are addressed by a count within their own kind. The grid Delay, NoteDelay, Filter
// gives audio row 0, MIDI row 0 and audio row 1: Filter is third in the list, but its commands say
// row=1. Using the list position would address a row the engine does not have.
TEST(ProjectLoad, SequencedRowsReachTheEngineWholeAndByTheirPlaceAmongTheirKind) {
    TempDir dir;
    model::Project p = model::Project::make_default();
    auto track = named_track("Steps");
    // A row with eight cells and no step active. Only what the test switches on afterwards appears
    // in the commands, since inactive cells are not sent.
    const auto row = [](const char* kind, const char* name) {
        model::SequencedFxRowData r;
        r.row_kind = kind;
        r.fx_type_str = name;
        r.grid.resize(8);
        return r;
    };
    auto delay = row("audio", "Delay");
    // This row has a length of its own, longer than the grid's eight steps. Its count of 24 must
    // be sent before the cell at step 20, and that cell must not be cut off at the grid's length.
    // The other rows set no count and so send none.
    delay.row_step_count = 24;
    delay.grid.resize(24);
    delay.grid[20].active = true;  // beyond the grid's eight steps
    auto echo = row("midi", "NoteDelay");
    echo.midi_fx_type = model::MidiFxType::of(model::MidiFxKind::NoteDelay);
    echo.grid[1].active = true;
    echo.mute = true;
    auto filter = row("audio", "Filter");
    // A cell with parameters takes two commands: one makes step 3 active, the next hands over its
    // three values (n=3).
    filter.grid[3] = {true, std::vector<float>{500, 0.2f, 0}};
    filter.bypass = true;
    filter.solo = true;
    auto grid = builtin_slot("SequencedFx");
    grid.sequenced_grid = model::SequencedFxGridData{8, 0.5, {delay, echo, filter}};
    track.fx_slots = {grid};
    p.tracks.push_back(track);
    model::ReturnBusData bus;
    bus.name = "Bus";
    auto bus_grid = builtin_slot("SequencedFx");
    // The bus grid holds an audio row and then a MIDI row, but only Chorus is expected in the
    // commands. Unlike the track's rows, its line also carries kind=1 index=0, which tells its
    // chain apart from a track's.
    bus_grid.sequenced_grid = model::SequencedFxGridData{16, 0.25, {row("audio", "Chorus"), echo}};
    bus.fx = {bus_grid};
    p.return_buses = {bus};
    const auto file = write_fixture(dir.path, p);

    RecordingFactories factories;
    auto services = services_for(factories, nullptr);
    RecordingSink sink;
    ProjectState state;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    std::vector<std::string> rows;
    // Keeps only the commands about sequenced grids, in the order they were sent, so that changes
    // to the rest of the load sequence do not break this test.
    for (const auto& l : sink.lines())
        if (l.find("Sequenced") != std::string::npos) rows.push_back(l);
    // The step count and step length of the grid come first. Then each row is completed before the
    // next begins: it is added, given its own length if it has one, then its cells, and last its
    // mute, bypass or solo. A row has to be added before a command can refer to its index.
    const std::vector<std::string> expected = {
        "SetSequencedFxStepCount slot=0 count=8",
        "SetSequencedFxStepLength slot=0 beats=0.5",
        "AddSequencedFxRow slot=0 Delay",
        "SetSequencedFxRowStepCount row=0 count=24",
        "SetSequencedFxCellActive row=0 step=20",
        "AddSequencedMidiFxRow slot=0",
        "SetSequencedMidiStepActive row=0 step=1",
        "SetSequencedMidiRowMute row=0",
        "AddSequencedFxRow slot=0 Filter",
        "SetSequencedFxCellActive row=1 step=3",
        "SetSequencedFxCellParams row=1 step=3 n=3",
        "SetSequencedFxRowBypass row=1",
        "SetSequencedFxRowSolo row=1",
        // A return bus's grid plays its audio rows; MIDI rows belong to tracks.
        "SetSequencedFxStepCount slot=0 count=16",
        "SetSequencedFxStepLength slot=0 beats=0.25",
        "AddSequencedFxRow kind=1 index=0 slot=0 Chorus",
    };
    EXPECT_EQ(rows, expected);
}

// A row played as audio is held, and saved, as an audio row without a MIDI effect type, wherever
// its grid lies; a MIDI row keeps its type.
TEST(ProjectLoad, SequencedRowsAreHeldAndSavedAsTheKindTheyPlayAs) {
    TempDir dir;
    model::Project p = model::Project::make_default();
    // The kind is compared exactly: "MIDI" in capitals plays as audio. The row carries a MIDI
    // effect type as well, which the load has to remove, or an audio row would keep a type that
    // does not belong to it.
    model::SequencedFxRowData shouted;
    shouted.row_kind = "MIDI";  // not the MIDI kind
    shouted.fx_type_str = "Delay";
    shouted.midi_fx_type = model::MidiFxType::of(model::MidiFxKind::Velocity);
    shouted.grid.resize(4);
    // A copy, so it also carries the stray MIDI type. An empty kind plays as audio too.
    auto blank = shouted;
    blank.row_kind = "";
    auto echo = shouted;
    // The one true MIDI row. It shows that cleaning the audio rows does not strip the type from a
    // row that needs it.
    echo.row_kind = "midi";
    echo.midi_fx_type = model::MidiFxType::of(model::MidiFxKind::NoteDelay);
    auto slot_of = [](std::vector<model::SequencedFxRowData> rows) {
        auto slot = builtin_slot("SequencedFx");
        slot.sequenced_grid = model::SequencedFxGridData{4, 0.25, std::move(rows)};
        return slot;
    };
    // The three kinds of chain, on a track, on the master and on a return bus, each get a grid
    // with a wrongly labelled row, so a clean-up done for only some of them would be noticed.
    auto track = named_track("Steps");
    track.fx_slots = {slot_of({shouted, echo})};
    p.tracks.push_back(track);
    p.master_fx = {slot_of({blank})};
    model::ReturnBusData bus;
    bus.name = "Bus";
    bus.fx = {slot_of({shouted})};
    p.return_buses = {bus};
    const auto file = write_fixture(dir.path, p);

    RecordingFactories factories;
    auto services = services_for(factories, nullptr);
    RecordingSink sink;
    ProjectState state;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    // Describes the rows of a chain's first slot as text, with "+type" added when a MIDI effect
    // type is set. An audio row with a leftover type would read "audio+type" and fail the
    // comparison. An empty chain or a slot without a grid throws, which fails the test instead of
    // reading past the end.
    const auto kinds = [](const std::vector<model::FxSlotData>& chain) {
        std::vector<std::string> out;
        for (const auto& row : chain.at(0).sequenced_grid.value().rows)
            out.push_back(row.row_kind + (row.midi_fx_type ? "+type" : ""));
        return out;
    };
    using Kinds = std::vector<std::string>;
    ASSERT_EQ(state.tracks.size(), 1u);
    ASSERT_EQ(state.return_buses.size(), 1u);
    EXPECT_EQ(kinds(state.tracks[0].data.fx_slots), (Kinds{"audio", "midi+type"}));
    EXPECT_EQ(kinds(state.master_fx), Kinds{"audio"});
    EXPECT_EQ(kinds(state.return_buses[0].fx), Kinds{"audio"});

    // Rows as the panel may hold them are saved by the kind they play as.
    state.tracks[0].data.fx_slots[0].sequenced_grid->rows[0] = shouted;
    state.master_fx[0].sequenced_grid->rows[0] = blank;
    state.return_buses[0].fx[0].sequenced_grid->rows[0] = shouted;
    // The lines above put the wrongly labelled rows back into the state, undoing what the load
    // cleaned up. The snapshot therefore has to settle the kinds by itself and cannot rely on the
    // load having done so.
    const auto saved = build_project_snapshot_local(state, {}, {});
    EXPECT_EQ(kinds(saved.tracks.at(0).fx_slots), (Kinds{"audio", "midi+type"}));
    EXPECT_EQ(kinds(saved.master_fx), Kinds{"audio"});
    EXPECT_EQ(kinds(saved.return_buses.at(0).fx), Kinds{"audio"});
}

TEST(ProjectLoad, PlugInLoadsFinishingInAnyOrderTakeTheirSavedSlots) {
    TempDir dir;
    const auto file = write_fixture(dir.path, sequence_fixture());
    RecordingFactories factories;
    // The runner stores the jobs instead of running them, which lets the test choose the order in
    // which the loads finish.
    factories.keep_jobs = true;
    const auto browser = allowing({"/plugins/A.clap", "/plugins/B.clap"});
    auto services = services_for(factories, &browser);
    RecordingSink sink;
    ProjectState state;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    // One job for each plug-in slot; the built-in effects need none. Job 0 belongs to A in slot 0
    // and job 1 to B in slot 2.
    ASSERT_EQ(factories.kept_jobs.size(), 2u);
    EXPECT_TRUE(sink.lines_starting("AddTrackEffectNode").empty()) << "the jobs have not run";
    // The second plug-in's load finishes first.
    factories.kept_jobs[1]();
    factories.kept_jobs[0]();
    // The commands come in the order the loads finished, but each names its own saved slot. B goes
    // to slot 2 although nothing has been put in slot 0 yet, which works because placeholders
    // already hold both places.
    EXPECT_EQ(sink.lines_starting("AddTrackEffectNode"),
              (std::vector<std::string>{"AddTrackEffectNode track=0 slot=2 fx=/plugins/B.clap",
                                        "AddTrackEffectNode track=0 slot=0 fx=/plugins/A.clap"}));
}

// Covers a track, a return bus and the master. The saved values and the bypass flag have to travel
// with the load job, because the effect is made there and not where the slot is read.
TEST(ProjectLoad, EachPlugInEffectArrivesWithTheStateAndBypassItsSlotSaved) {
    TempDir dir;
    model::Project p = model::Project::make_default();
    auto t = named_track("Keys");
    t.fx_slots = {plugin_slot("/plugins/A.clap"), builtin_slot("Eq"), plugin_slot("/plugins/B.clap")};
    t.fx_slots[0].values = {1.0f, 2.0f, 3.0f};
    t.fx_slots[2].bypass = true;  // no state saved: only the bypass flag
    p.tracks.push_back(t);
    model::ReturnBusData bus;
    bus.name = "Verb";
    bus.fx = {plugin_slot("/plugins/C.clap")};
    bus.fx[0].values = {7.0f};
    bus.fx[0].bypass = true;
    p.return_buses.push_back(bus);
    p.master_fx = {plugin_slot("/plugins/D.clap")};
    p.master_fx[0].values = {0.5f, 0.25f};
    const auto file = write_fixture(dir.path, p);
    RecordingFactories factories;
    const auto browser = allowing({"/plugins/A.clap", "/plugins/B.clap", "/plugins/C.clap", "/plugins/D.clap"});
    auto services = services_for(factories, &browser);
    RecordingSink sink;
    ProjectState state;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    // Three entries for four plug-ins: B saved no values, so there is no state to hand over and it
    // leaves no entry. The order is that of the load, with the master's D ahead of the return
    // bus's C.
    EXPECT_EQ(*factories.fx_loads, (std::vector<std::string>{"/plugins/A.clap values=[1,2,3] bypass=false",
                                                             "/plugins/D.clap values=[0.5,0.25] bypass=false",
                                                             "/plugins/C.clap values=[7] bypass=true"}));
}

// A failed load must leave the open project as it was. The state is filled beforehand with a name
// and a track, so that a load which cleared it before parsing would be caught.
TEST(ProjectLoad, AFileThatCannotBeReadOrParsedChangesNothing) {
    TempDir dir;
    RecordingFactories factories;
    auto services = services_for(factories, nullptr);
    RecordingSink sink;
    ProjectState state;
    state.project_name = "Open";
    state.tracks.push_back(new_track_state());
    const auto good = write_fixture(dir.path, sequence_fixture());
    // Takes a valid project's text as the base for the broken files. With " x" appended, a
    // complete project is followed by extra text, so the parser has to insist on the end of the
    // input; the other file stops halfway.
    const std::string text = project_io::project_text(sequence_fixture()).str();
    const std::vector<std::pair<std::string, std::string>> files = {
        {"trailing.plix", text + " x"},
        {"truncated.plix", text.substr(0, text.size() / 2)},
    };
    log::Capture capture;
    for (const auto& [name, body] : files) {
        // The stream is a temporary, so it is closed and its text written out at the end of this
        // statement, before the load opens the file.
        std::ofstream(dir.path / name, std::ios::binary) << body;
        auto r = load_project_file(state, (dir.path / name).string(), services, sink);
        EXPECT_FALSE(r.ok()) << name;
    }
    EXPECT_FALSE(load_project_file(state, (dir.path / "missing.plix").string(), services, sink).ok());
    // Nothing may be sent until the whole file has been parsed, since commands already given to
    // the engine could not be taken back.
    EXPECT_TRUE(sink.lines().empty());
    EXPECT_EQ(state.project_name, "Open");
    EXPECT_EQ(state.tracks.size(), 1u);
    EXPECT_TRUE(capture.contains("[ProjectIO] Cannot open project " + (dir.path / "missing.plix").string()));
}

// The test plug-in is a real shared library whose constructor leaves a marker file: the marker
// shows whether its code ever ran.
class TrustGate : public ::testing::Test {
protected:
    // An ASSERT that fails here keeps the test body from running, so a machine that cannot build
    // the plug-in reports that and not a misleading missing marker. With dlopen_code set, the
    // recording factories open the library for real, which is what creates the marker.
    void SetUp() override {
        marker = dir.path / "plugin-code-ran";
        plugin = build_marker_plugin(dir.path, "Shady.so", marker);
        ASSERT_FALSE(plugin.empty()) << "the system compiler builds the test plug-in";
        factories.dlopen_code = true;
    }
    // Names one library three times: as the instrument, as a track effect with a "::fx" suffix,
    // and as a master effect. The load must report three held-back plug-ins, while trusting them
    // needs only one entry in the allow list.
    model::Project untrusted_project() {
        model::Project p = model::Project::make_default();
        auto t = named_track("Lead");
        t.plugin_path = plugin.string();
        t.plugin_state = std::vector<std::uint8_t>{1, 2, 3};
        t.fx_slots = {builtin_slot("Eq"), plugin_slot(plugin.string() + "::fx")};
        t.fx_slots[1].values = {4.0f, 5.0f};
        t.fx_slots[1].bypass = true;
        p.tracks.push_back(t);
        p.master_fx = {plugin_slot(plugin.string())};
        return p;
    }
    // Declared first and so destroyed last, after the factories that opened a library inside this
    // directory.
    TempDir dir;
    fs::path marker, plugin;
    RecordingFactories factories;
};

TEST_F(TrustGate, AnUnknownPlugInIsHeldBackUntilTrustedAndThenLoads) {
    factories.stateful_instruments = true;
    const auto file = write_fixture(dir.path, untrusted_project());
    // Both lists are empty, which makes the plug-in unknown. The settings are not const here,
    // because the trust choice writes to them.
    settings::BrowserSettings browser;
    auto services = services_for(factories, &browser);
    RecordingSink sink;
    ProjectState state;
    log::Capture capture;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());

    EXPECT_FALSE(fs::exists(marker)) << "a held-back plug-in's code never runs";
    EXPECT_TRUE(factories.instruments.empty());
    EXPECT_TRUE(factories.native_fx.empty());
    const auto p = plugin.string();
    EXPECT_TRUE(capture.contains("[ProjectIO] Holding back Unknown plugin '" + p +
                                 "' on track 'Lead' \u2014 using GainNode until trusted."));
    EXPECT_TRUE(capture.contains("[FX] Holding back Unknown FX plugin '" + p + "::fx' on track 0 slot 1 until trusted."));
    EXPECT_TRUE(capture.contains("[FX] Holding back Unknown FX plugin '" + p + "' on master bus slot 0 until trusted."));
    EXPECT_TRUE(capture.contains("[Security] 3 untrusted plugin(s) withheld; prompting user."));
    ASSERT_EQ(state.held_back_plugins.size(), 3u);
    // Each entry records the chain, the track index and slot, the track's name, the path and why
    // it was held back. This is what the later trust choice uses to find the place the plug-in
    // belongs to.
    EXPECT_EQ(state.held_back_plugins[0], (HeldBackPlugin{HeldBackChain::Instrument, 0, 0, "Lead", p,
                                                          settings::PluginTrust::Untrusted}));
    EXPECT_EQ(state.held_back_plugins[1].chain, HeldBackChain::TrackFx);
    EXPECT_EQ(state.held_back_plugins[1].slot, 1u);
    EXPECT_TRUE(state.untrusted_pending);
    EXPECT_EQ(sink.lines_starting("SetTrackEffectChain"), std::vector<std::string>{"SetTrackEffectChain track=0 [0,15]"})
        << "the held-back effect's slot keeps a placeholder";
    EXPECT_TRUE(state.tracks[0].instrument_stand_in);

    // The jobs run within this call, so the replacement commands can be checked right after it. It
    // returns true, empties the held-back list and clears the pending flag.
    ASSERT_TRUE(apply_trust_choice(state, "trust", browser, services, sink, 1000));
    EXPECT_FALSE(state.untrusted_pending);
    EXPECT_TRUE(state.held_back_plugins.empty());
    EXPECT_EQ(browser.plugin_allowlist, std::vector<std::string>{p}) << "one entry, cut before \"::\"";
    EXPECT_TRUE(fs::exists(marker)) << "trusted: the plug-in loads now";
    EXPECT_EQ(sink.lines_starting("ReplaceTrackInstrument"), std::vector<std::string>{"ReplaceTrackInstrument track=0 " + p});
    EXPECT_EQ(sink.lines_starting("AddTrackEffectNode"),
              std::vector<std::string>{"AddTrackEffectNode track=0 slot=1 fx=" + p + "::fx"});
    EXPECT_EQ(sink.lines_starting("AddMasterEffectNode"), std::vector<std::string>{"AddMasterEffectNode slot=0"});
    EXPECT_TRUE(capture.contains("[Security] Loaded trusted instrument '" + p + "' on track 0"));
    EXPECT_TRUE(capture.contains("[Security] Loaded trusted FX '" + p + "::fx' (track 0, orig slot 1)"));
    EXPECT_FALSE(state.tracks[0].instrument_stand_in);
    // Trusted late, each plug-in still starts from what the project saved for it; the master's
    // slot saved no state and its plug-in stays as made.
    EXPECT_EQ(*factories.instrument_loads, std::vector<std::string>{p + " state=[1,2,3]"});
    EXPECT_EQ(*factories.fx_loads, std::vector<std::string>{p + "::fx values=[4,5] bypass=true"});
}

TEST_F(TrustGate, ATrustedInstrumentThatCannotBeMadeIsAWarningAndKeepsItsStandIn) {
    settings::BrowserSettings browser;
    auto services = services_for(factories, &browser);
    RecordingSink sink;
    ProjectState state;
    // The state is set up by hand, without a load. The held-back entry refers to track 0, so that
    // track has to exist.
    state.tracks.resize(1);
    state.tracks[0].instrument_stand_in = true;
    state.held_back_plugins = {HeldBackPlugin{HeldBackChain::Instrument, 0, 0, "Lead", "/plugins/broken.clap",
                                              settings::PluginTrust::Untrusted}};
    state.untrusted_pending = true;
    log::Capture capture;
    // The choice itself succeeds even though the instrument cannot be made: the result says that
    // the choice was taken, not that the plug-ins loaded.
    ASSERT_TRUE(apply_trust_choice(state, "trust", browser, services, sink, 1000));
    std::vector<std::string> warned;
    // Collecting just the warnings and comparing the whole list proves that there is exactly one
    // and that it has the right level.
    for (const auto& l : capture.lines())
        if (l.level == log::Level::warn) warned.push_back(l.message);
    EXPECT_EQ(warned, std::vector<std::string>{"[Security] Trusted instrument '/plugins/broken.clap' failed: cannot instantiate"});
    EXPECT_TRUE(sink.lines_starting("ReplaceTrackInstrument").empty());
    EXPECT_TRUE(state.tracks[0].instrument_stand_in);
}

TEST_F(TrustGate, ChoicesAndReloadsHandleTheListsOnce) {
    const auto file = write_fixture(dir.path, untrusted_project());
    settings::BrowserSettings browser;
    // The library is blocked before the load. The plug-in is still held back and listed, but with
    // the trust value Blocked in place of Untrusted.
    browser.block(plugin.string(), settings::BlockReason::Crashed, 5);
    auto services = services_for(factories, &browser);
    RecordingSink sink;
    ProjectState state;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    ASSERT_EQ(state.held_back_plugins.size(), 3u);
    EXPECT_EQ(state.held_back_plugins[0].trust, settings::PluginTrust::Blocked);

    // "block" adds no second entry for a listed path.
    auto taken = state.held_back_plugins;
    EXPECT_TRUE(apply_trust_choice(state, "block", browser, services, sink, 9));
    EXPECT_EQ(browser.plugin_blocklist.size(), 1u);

    // "skip" leaves both lists alone; a new load starts with an empty pending list.
    state.held_back_plugins = taken;
    state.untrusted_pending = true;
    // The result is false: skipping changes neither list, so there are no settings to store.
    EXPECT_FALSE(apply_trust_choice(state, "skip", browser, services, sink, 9));
    EXPECT_EQ(browser.plugin_blocklist.size(), 1u);
    EXPECT_TRUE(browser.plugin_allowlist.empty());
    state.held_back_plugins = taken;
    state.untrusted_pending = true;
    // An empty project holds nothing back, so the entries put in by hand above can only disappear
    // if the load itself clears them.
    ASSERT_TRUE(load_project_file(state, write_fixture(dir.path, model::Project::make_default(), "empty.plix"),
                                  services, sink).ok());
    EXPECT_TRUE(state.held_back_plugins.empty());
    EXPECT_FALSE(state.untrusted_pending);

    // Trusting a blocked plug-in takes it off the block list, or the block list would still win.
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    ASSERT_TRUE(apply_trust_choice(state, "trust", browser, services, sink, 9));
    EXPECT_TRUE(browser.plugin_blocklist.empty());
    EXPECT_EQ(browser.plugin_trust(plugin.string()), settings::PluginTrust::Trusted);
    EXPECT_TRUE(fs::exists(marker));
}

TEST(ProjectLoad, AFailingInstrumentPlaysThroughAStandInAndKeepsItsSavedState) {
    TempDir dir;
    model::Project p = model::Project::make_default();
    auto t = named_track("Keys");
    t.plugin_path = "/plugins/broken.clap";
    t.plugin_state = std::vector<std::uint8_t>{9, 8, 7};
    p.tracks.push_back(t);
    const auto file = write_fixture(dir.path, p);
    RecordingFactories factories;
    // The path is allowed, so the failure comes from making the plug-in and not from the trust
    // check.
    const auto browser = allowing({"/plugins/broken.clap"});
    auto services = services_for(factories, &browser);
    RecordingSink sink;
    ProjectState state;
    log::Capture capture;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    EXPECT_TRUE(capture.contains(
        "[ProjectIO] Plugin Load Error for '/plugins/broken.clap': cannot instantiate. Using GainNode."));
    EXPECT_TRUE(state.held_back_plugins.empty()) << "a failure is not offered for trust";
    ASSERT_EQ(state.tracks.size(), 1u);
    EXPECT_TRUE(state.tracks[0].instrument_stand_in);
    EXPECT_EQ(state.tracks[0].kept_plugin_state, (std::vector<std::uint8_t>{9, 8, 7}));
    // Saving while the stand-in plays writes the file's state back, without asking the engine.
    auto states = collect_plugin_states(state, sink, std::chrono::milliseconds(0));
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_TRUE(sink.lines_starting("GetInstrumentState").empty());
}

// A track that plays through a stand-in (its plug-in held back or failed) keeps its saved state
// in its record, and the engine is given none: its stand-in would free it on the audio thread. A
// plug-in that started takes its state with the engine's record.
TEST(ProjectLoad, AStandInIsHandedNoSavedStateAndItsTrackKeepsIt) {
    struct Case {
        const char* what;
        const char* path;
        bool trusted;
        bool stand_in;
    };
    const Case cases[] = {
        {"held back", "/plugins/new.clap", false, true},
        {"failed", "/plugins/broken.clap", true, true},
        {"started", "/plugins/pad.clap", true, false},
    };
    const std::vector<std::uint8_t> saved{9, 8, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        model::Project p = model::Project::make_default();
        auto t = named_track("Keys");
        t.plugin_path = c.path;
        t.plugin_state = saved;
        p.tracks.push_back(t);
        RecordingFactories factories;
        const auto browser = c.trusted ? allowing({c.path}) : allowing({});
        auto services = services_for(factories, &browser);
        RecordingSink sink;
        ProjectState state;
        ASSERT_TRUE(load_project_file(state, write_fixture(dir.path, p), services, sink).ok());
        ASSERT_EQ(state.tracks.size(), 1u);
        EXPECT_EQ(state.tracks[0].instrument_stand_in, c.stand_in);
        // The sink keeps the project record that the engine was given, so the test can look at the
        // state inside it and not just at the command's name.
        ASSERT_TRUE(sink.loaded_project);
        ASSERT_EQ(sink.loaded_project->tracks.size(), 1u);
        if (c.stand_in) {
            EXPECT_FALSE(sink.loaded_project->tracks[0].plugin_state) << "the engine's stand-in is handed a state";
            EXPECT_EQ(state.tracks[0].kept_plugin_state, saved);
        } else {
            EXPECT_EQ(sink.loaded_project->tracks[0].plugin_state, saved);
        }
    }
}

// An in-process plug-in that hangs in its start: the open goes on past the load's limit, the
// track plays silence through its stand-in, and the window is given a line that says so.
TEST(ProjectLoad, AnInstrumentThatHangsInItsLoadLeavesItsTrackSilentWithAMessage) {
    TempDir dir;
    model::Project p = model::Project::make_default();
    auto t = named_track("Keys");
    t.plugin_path = "/plugins/hangs.clap";
    t.plugin_state = std::vector<std::uint8_t>{1, 2};
    p.tracks.push_back(t);
    const auto file = write_fixture(dir.path, p);
    RecordingFactories factories;
    const auto browser = allowing({"/plugins/hangs.clap"});
    auto services = services_for(factories, &browser);
    // Shared ownership is needed because the hanging thread goes on after the load has given up on
    // it, so neither promise may depend on the life of the factory's call.
    auto release = std::make_shared<std::promise<void>>();
    auto ended = std::make_shared<std::promise<void>>();
    services.factories.instrument = [release, ended](std::string_view path, nodes::PluginHostMode mode, double rate) {
        nodes::InstrumentConstructors c;
        // A short limit keeps the test quick. It appears in the message in seconds: 100 ms becomes
        // "within 0.1 s".
        c.load_limit = std::chrono::milliseconds(100);
        // A promise hands out its future only once, and a second call throws. This factory can
        // therefore serve a single instrument load, which is why the project has one track.
        c.clap_in_process = [gate = release->get_future().share(), ended](const std::string&, double)
            -> Result<nodes::InstrumentNodePtr> {
            gate.wait();
            ended->set_value();
            return fail("late");
        };
        return nodes::create_plugin_node(path, mode, rate, c);
    };
    RecordingSink sink;
    ProjectState state;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    ASSERT_EQ(state.tracks.size(), 1u);
    EXPECT_TRUE(state.tracks[0].instrument_stand_in) << "the track is silent, not waiting";
    // The message names the track, the plug-in's path and the reason, so the user can tell which
    // instrument is missing.
    EXPECT_EQ(state.silent_instruments,
              std::vector<std::string>{"Track 'Keys' is silent: its instrument /plugins/hangs.clap could not be loaded "
                                       "(the plug-in did not finish loading within 0.1 s)"});
    auto done = ended->get_future();
    // Lets the hanging constructor return. The wait that follows makes sure it got past its gate
    // before the test goes on, with a generous limit for slow machines.
    release->set_value();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the plug-in's thread never ended";
    // The next load that starts every instrument says nothing of this one.
    services.factories = factories.make();
    p.tracks[0].plugin_path = "builtin://polysynth";
    ASSERT_TRUE(load_project_file(state, write_fixture(dir.path, p), services, sink).ok());
    EXPECT_TRUE(state.silent_instruments.empty());
}

// A sandboxed plug-in whose process dies while it loads gives no node: its track is silent
// through the stand-in, and the window is told so, as for one that hangs.
TEST(ProjectLoad, ASandboxedInstrumentThatDiesInItsLoadLeavesItsTrackSilentWithAMessage) {
    TempDir dir;
    model::Project p = model::Project::make_default();
    auto t = named_track("Pads");
    t.plugin_path = "/plugins/dies.clap";
    p.tracks.push_back(t);
    const auto file = write_fixture(dir.path, p);
    RecordingFactories factories;
    const auto browser = allowing({"/plugins/dies.clap"});
    auto services = services_for(factories, &browser);
    // Sandbox mode sends the load to the sandbox constructor, the only one filled in below.
    services.host_mode = nodes::PluginHostMode::Sandbox;
    services.factories.instrument = [](std::string_view path, nodes::PluginHostMode mode, double rate) {
        nodes::InstrumentConstructors c;
        c.sandbox = [](const std::string&, double) -> Result<nodes::InstrumentNodePtr> {
            // The constructor's error text is passed on unchanged and ends up in brackets in the
            // message for the window.
            return fail("plugin IPC read failed: the plug-in host ended");
        };
        return nodes::create_plugin_node(path, mode, rate, c);
    };
    RecordingSink sink;
    ProjectState state;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    ASSERT_EQ(state.tracks.size(), 1u);
    EXPECT_TRUE(state.tracks[0].instrument_stand_in);
    EXPECT_EQ(state.silent_instruments,
              std::vector<std::string>{"Track 'Pads' is silent: its instrument /plugins/dies.clap could not be loaded "
                                       "(plugin IPC read failed: the plug-in host ended)"});
}

TEST(ProjectLoad, EachDrumSynthesizerTrackAsksForItsPatternAndANewLoadForgetsOldRequests) {
    TempDir dir;
    model::Project p = model::Project::make_default();
    // The drum synthesizer stands on tracks 0 and 2 with another instrument between them. A load
    // that asked only once, or that counted drum tracks instead of using track positions, would
    // give other indices.
    for (const char* uri : {"builtin://zirka", "builtin://polysynth", "builtin://zirka"}) {
        auto t = named_track(uri);
        t.plugin_path = uri;
        p.tracks.push_back(t);
    }
    const auto file = write_fixture(dir.path, p);
    RecordingFactories factories;
    auto services = services_for(factories, nullptr);
    LoadQueries queries;
    services.queries = &queries;
    RecordingSink sink;
    ProjectState state;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    EXPECT_EQ(sink.lines_starting("GetDrumSynthPattern"),
              (std::vector<std::string>{"GetDrumSynthPattern track=0", "GetDrumSynthPattern track=2"}));
    ASSERT_EQ(queries.drum_patterns.size(), 2u);
    // As with note names, each request is kept under its track's id, in the order the commands
    // were sent.
    EXPECT_EQ(queries.drum_patterns[0].first, state.tracks[0].id);
    EXPECT_EQ(queries.drum_patterns[1].first, state.tracks[2].id);

    model::Project empty = model::Project::make_default();
    const auto other = write_fixture(dir.path, empty, "other.plix");
    ASSERT_TRUE(load_project_file(state, other, services, sink).ok());
    EXPECT_TRUE(queries.drum_patterns.empty()) << "answers for the old tracks must not land on new ones";
}

// Segments are addressed by their ids: a segment made after a load never takes the id of one the
// file brought, even in a program that has made none yet.
TEST(ProjectLoad, NewAutomationSegmentsNeverReuseTheIdsOfLoadedOnes) {
    TempDir dir;
    model::Project p = model::Project::make_default();
    auto t = named_track("Lead");
    model::AutomationLane lane;
    lane.param_name = "Volume";
    // The larger id comes first and the smaller one last. The id counter has to move past the
    // highest id seen; taking the last one would set it back to 5 and let later segments run into
    // loaded ones.
    for (std::uint64_t id : {1000000007u, 5u}) {
        model::AutomSegment seg;
        seg.id = id;
        seg.length_beats = 4;
        lane.segments.push_back(seg);
    }
    t.automation.lanes.push_back(lane);
    p.tracks.push_back(t);
    const auto file = write_fixture(dir.path, p);
    RecordingFactories factories;
    auto services = services_for(factories, nullptr);
    RecordingSink sink;
    ProjectState state;
    ASSERT_TRUE(load_project_file(state, file, services, sink).ok());
    // The file's id is kept as it was and not renumbered on load.
    ASSERT_EQ(state.tracks.at(0).data.automation.lanes.at(0).segments.at(0).id, 1000000007u);
    EXPECT_GT(next_segment_id(), 1000000007u);
}

TEST(SlotEffects, EachKindOfPathReachesOnlyItsOwnLoader) {
    RecordingFactories factories;
    // These factories record their native loads in `factories`, which is declared first and so
    // outlives them.
    auto f = factories.make();
    struct Case {
        std::string path;
        bool ok;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"/fx/Tone.PLFX", false, "Script effects are not available in this build: /fx/Tone.PLFX"},
        {"builtin://eq", false, "Unknown builtin effect: builtin://eq"},
        {"/fx/Verb.clap", true, ""},
    };
    for (const auto& c : cases) {
        auto r = create_slot_fx(f, c.path, 48000.0);
        EXPECT_EQ(r.ok(), c.ok) << c.path;
        if (!r.ok()) {
            EXPECT_EQ(r.error(), c.error);
        }
    }
    EXPECT_EQ(factories.native_fx, std::vector<std::string>{"/fx/Verb.clap"}) << "no native loader saw a script or URI";

    std::vector<std::string> compiled;
    // With a script loader set, the same kind of path that failed above now succeeds. The lambda
    // notes the path it receives, which shows that it arrives unchanged.
    f.script_fx = [&](std::string_view path, double) -> Result<nodes::EffectNodePtr> {
        compiled.emplace_back(path);
        return nodes::EffectNodePtr(std::make_unique<NamedFx>("script"));
    };
    EXPECT_TRUE(create_slot_fx(f, "/fx/Tone.plfx", 48000.0).ok());
    EXPECT_EQ(compiled, std::vector<std::string>{"/fx/Tone.plfx"});
    // Still one: the script went to its own loader, and the only native load is that of Verb.clap
    // from the cases above.
    EXPECT_EQ(factories.native_fx.size(), 1u);
}

}  // namespace
}  // namespace plix::project::test
