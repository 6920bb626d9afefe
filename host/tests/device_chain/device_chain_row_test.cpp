// The device chain row: its tabs, the chains' parameter-list requests, the instrument slot with
// its menu, the names of instruments and the automation shown while playing.

#include "chain_fixture.hpp"

#include "commands/areas/drum_synth.hpp"
#include "commands/areas/instrument_state.hpp"
#include "commands/areas/queries.hpp"
#include "commands/areas/track_setup.hpp"
#include "device_chain/device_chain_body.hpp"
#include "model/alchemy.hpp"
#include "nodes/instrument_factory.hpp"
#include "devices/instrument_menu.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <optional>

namespace plix::device_chain::test {
namespace {

namespace cmd = commands::cmd;

bool has(const std::vector<std::string>& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }

TEST_F(DeviceChainTest, DeviceChainTabsFollowTheReturnBuses) {
    add_track();
    app->view.panels.bottom_panel_open = true;
    app->document.state.return_buses.resize(2);
    frame();
    frame();
    auto l = labels();
    const auto device = std::find(l.begin(), l.end(), "Device");
    ASSERT_NE(device, l.end());
    ASSERT_GE(l.end() - device, 4);
    EXPECT_EQ(*(device + 1), "Return 1");
    EXPECT_EQ(*(device + 2), "Return 2");
    EXPECT_EQ(*(device + 3), "Master FX");

    ASSERT_TRUE(click("Master FX"));
    EXPECT_EQ(app->view.panels.device_focus, 3u);
    EXPECT_NE(widget("No FX loaded on master bus. Use '+ Add FX' above."), nullptr);
    // A bus goes away while the master is shown: the master stays shown.
    app->document.state.return_buses.pop_back();
    frame();
    EXPECT_EQ(app->view.panels.device_focus, 2u);
    frame();
    EXPECT_NE(widget("No FX loaded on master bus. Use '+ Add FX' above."), nullptr);
    EXPECT_FALSE(has(labels(), "Return 2"));

    ASSERT_TRUE(click("Return 1"));
    EXPECT_EQ(app->view.panels.device_focus, 1u);
    EXPECT_NE(widget("No FX loaded on this return bus. Use '+ Add FX' above."), nullptr);
}

TEST_F(DeviceChainTest, DeviceChainAsksEachChainsParameterListOnceWhileItsAnswerIsAwaited) {
    add_track();
    app->document.state.return_buses.resize(2);
    app->document.state.return_buses[1].fx.push_back(slot("Delay"));
    app->document.state.master_fx.push_back(slot("Limiter"));
    frame();
    auto cmds = sent();
    EXPECT_EQ(count_of<cmd::GetTrackParams>(cmds), 1u);
    EXPECT_EQ(count_of<cmd::GetReturnFxParams>(cmds), 1u) << "only the bus with an effect";
    EXPECT_EQ(count_of<cmd::GetMasterFxParams>(cmds), 1u);
    for (const auto& c : cmds) {
        if (const auto* r = c.get_if<cmd::GetReturnFxParams>()) EXPECT_EQ(r->return_bus, 1u);
    }
    frame();
    frame();
    EXPECT_TRUE(sent().empty()) << "the reply ends are held";

    // The answer taken, a list that stays empty is asked for again once its reply end is gone.
    app->engine_link.keep_param_list_asks();  // the frame logic's part
    auto& track = app->engine_link.track_mirrors.of(app->document.state.tracks[0].id).params;
    track.param_descriptors_rx.reset();
    track.param_descriptors = {commands::AutomatableParam{}};
    app->engine_link.master_mirror.param_descriptors_rx.reset();
    frame();
    cmds = sent();
    EXPECT_EQ(count_of<cmd::GetTrackParams>(cmds), 0u);
    EXPECT_EQ(count_of<cmd::GetMasterFxParams>(cmds), 1u);
}

TEST_F(DeviceChainTest, DeviceChainEmptySlotPutsTheChosenInstrumentOnTheTrackInTheSameFrame) {
    add_track();
    frame();
    EXPECT_NE(widget("Browse plugins\u2026"), nullptr);
    ASSERT_TRUE(click("Browse plugins\u2026"));
    EXPECT_TRUE(app->view.panels.show_browser);

    // The piano when this build has it, else the first instrument it has.
    const auto& entries = devices::builtin_menu_entries();
    ASSERT_STREQ(entries[2].uri, "builtin://piano-synth");
    const auto& builtins = nodes::instrument_constructors().builtins;
    auto chosen = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return builtins.contains(e.uri); });
    if (builtins.contains(entries[2].uri)) chosen = entries.begin() + 2;
    ASSERT_NE(chosen, entries.end());
    const auto& piano = *chosen;
    ASSERT_TRUE(click("+ Instrument"));
    sent();
    app->document.state.project_dirty = false;
    // The click's frame: the node goes out with it.
    const auto* entry = widget(devices::builtin_menu_label(piano));
    ASSERT_NE(entry, nullptr);
    ui->move_pointer(entry->center());
    frame();
    ui->press(true);
    frame();
    ui->press(false);
    frame();
    auto cmds = sent();
    ASSERT_EQ(count_of<cmd::ReplaceTrackInstrument>(cmds), 1u);
    for (auto& c : cmds)
        if (auto* r = c.get_if<cmd::ReplaceTrackInstrument>()) {
            EXPECT_EQ(r->plugin_path, piano.uri);
            EXPECT_EQ(r->track, 0u);
            EXPECT_NE(r->instrument, nullptr);
        }
    EXPECT_EQ(app->document.state.tracks[0].data.plugin_path, piano.uri);
    EXPECT_TRUE(app->document.state.project_dirty) << "the chosen instrument is a change to save";
    frame();
    frame();
    EXPECT_EQ(widget(devices::builtin_menu_label(piano)), nullptr) << "the menu closed";
    EXPECT_NE(widget(instrument_display_name(piano.uri)), nullptr) << "the slot's title";
}

// A drum synthesizer picked from the menu draws its first kit from the project's seed and the
// track, as a loaded project's does: the same project gets the same kit, another seed another.
TEST_F(DeviceChainTest, TheDrumSynthesizerFromTheMenuTakesItsFirstKitFromTheProjectsSeed) {
    const auto& entries = devices::builtin_menu_entries();
    const auto drums = std::find_if(entries.begin(), entries.end(),
                                    [](const auto& e) { return std::string_view(e.uri) == "builtin://zirka"; });
    ASSERT_NE(drums, entries.end());
    const auto track_id = Uuid::parse("3d0c7a52-9b61-4f0e-8a3b-6c2e1f9d4a07");
    ASSERT_TRUE(track_id.ok());
    const auto kit_of = [&](std::uint64_t seed) {
        app->document.state.tracks.clear();
        app->document.state.random_seed = seed;
        add_track();
        app->document.state.tracks[0].data.id = track_id.value();
        frame();
        EXPECT_TRUE(click("+ Instrument"));
        frame();
        sent();
        EXPECT_TRUE(click(devices::builtin_menu_label(*drums)));
        std::map<std::uint32_t, float> kit;
        for (auto& c : sent())
            if (auto* r = c.get_if<cmd::ReplaceTrackInstrument>(); r && r->parameters) kit = *r->parameters;
        return kit;
    };
    const auto first = kit_of(0x0DD5'EED0'0000'0001ULL);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(kit_of(0x0DD5'EED0'0000'0001ULL), first) << "a second project with the same seed";
    EXPECT_NE(kit_of(0x0DD5'EED0'0000'0002ULL), first) << "another seed";
}

// Redo gives the track back the instrument the pick gave it: a drum synthesizer drawing its first
// kit from the seed, on a track as new as the window makes it, comes back with the same kit.
TEST_F(DeviceChainTest, ARedoneDrumSynthesizerPickComesBackWithThePickedKit) {
    const auto& entries = devices::builtin_menu_entries();
    const auto drums = std::find_if(entries.begin(), entries.end(),
                                    [](const auto& e) { return std::string_view(e.uri) == "builtin://zirka"; });
    ASSERT_NE(drums, entries.end());
    add_track();
    frame();
    ASSERT_TRUE(click("+ Instrument"));
    frame();
    sent();
    const auto kit_sent = [&] {
        std::optional<std::map<std::uint32_t, float>> kit;
        for (auto& c : sent())
            if (auto* r = c.get_if<cmd::ReplaceTrackInstrument>(); r && r->plugin_path == "builtin://zirka" && r->parameters)
                kit = *r->parameters;
        return kit;
    };
    ASSERT_TRUE(click(devices::builtin_menu_label(*drums)));
    const auto picked = kit_sent();
    ASSERT_TRUE(picked && !picked->empty());
    ASSERT_TRUE(app::undo(*app));
    EXPECT_TRUE(app->document.state.tracks[0].data.plugin_path.empty());
    sent();
    ASSERT_TRUE(app::redo(*app));
    EXPECT_EQ(app->document.state.tracks[0].data.plugin_path, "builtin://zirka");
    EXPECT_EQ(kit_sent(), picked) << "the redo drew another kit";
}

TEST_F(DeviceChainTest, DeviceChainSamplerTrackShowsOnlyItsEffects) {
    add_track();
    app->document.state.tracks[0].data.sampler = model::SamplerData{};
    frame();
    frame();
    EXPECT_EQ(widget("+ Instrument"), nullptr);
    EXPECT_NE(widget("Add FX"), nullptr);
}

TEST_F(DeviceChainTest, DeviceChainDetachedNoticeOnlyForBuiltIns) {
    add_track("builtin://polysynth");
    app->view.track_views.of(app->document.state.tracks[0].id).editor_detached = true;
    frame();
    frame();
    EXPECT_NE(widget((ui::icons::text(ui::icons::guitar) + " Device is open in a detached window")), nullptr);
    ASSERT_TRUE(click("Re-attach to Panel"));
    EXPECT_FALSE(app->view.track_views.of(app->document.state.tracks[0].id).editor_detached);

    app->document.state.tracks[0].data.plugin_path = "/plugins/Synth.clap";
    app->view.track_views.of(app->document.state.tracks[0].id).editor_detached = true;
    frame();
    frame();
    EXPECT_EQ(widget((ui::icons::text(ui::icons::guitar) + " Device is open in a detached window")), nullptr);
    EXPECT_NE(widget("Synth"), nullptr);
}

// The drum, chemistry and scratch-deck panels are their instruments' whole editors: the plain list
// of the reported parameters is not drawn again under their own knobs.
TEST_F(DeviceChainTest, ThePanelsWithTheirOwnControlsShowNoRawParameterList) {
    for (const char* uri : {"builtin://zirka", "builtin://alchemy", "builtin://scratch-deck"}) {
        SCOPED_TRACE(uri);
        const auto& builtins = nodes::instrument_constructors().builtins;
        ASSERT_TRUE(builtins.contains(uri));
        const auto node = builtins.at(uri)(48000.0f);
        ASSERT_NE(node, nullptr);
        const auto params = node->parameters();
        ASSERT_FALSE(params.empty());
        app->windows.frame_logic.shared.param_list.assign(params.begin(), params.end());
        app->document.state.tracks.clear();
        add_track(uri);
        frame();
        frame();
        EXPECT_FALSE(labels().empty());
        // The raw list is drawn in a scroll area of its own.
        bool raw_list = false;
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            raw_list = raw_list || (w->Active && std::string_view(w->Name).find("instrument_params") != std::string_view::npos);
        EXPECT_FALSE(raw_list);
    }
}

TEST_F(DeviceChainTest, DeviceChainInstrumentDrawerToggleFlipsPerTrack) {
    add_track("builtin://iris");
    const Uuid track = app->document.state.tracks[0].id;
    EXPECT_FALSE(instrument_drawer_open(track));
    ASSERT_TRUE(click("Instrument modulator drawer"));
    EXPECT_TRUE(instrument_drawer_open(track));
    EXPECT_FALSE(instrument_drawer_open(Uuid::new_v4()));
    frame();  // the open drawer moves the title to the right
    ASSERT_TRUE(click("Instrument modulator drawer"));
    EXPECT_FALSE(instrument_drawer_open(track));
}

TEST(DeviceChainNames, InstrumentDisplayNames) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"builtin://zirka", "ZIRKa"},           {"builtin://polysynth", "PolySynth"},
        {"builtin://bass-synth", "Bass Synth"}, {"builtin://piano-synth", "Piano"},
        {"builtin://violin-synth", "Violin"},   {"builtin://reed-synth", "Reed"},
        {"builtin://flute-synth", "Flute"},     {"builtin://guitar-synth", "Guitar"},
        {"builtin://plucked-synth", "Plucked"}, {"builtin://harp-synth", "Harp"},
        {"builtin://modal-synth", "Modal"},     {"builtin://scratch-deck", "Scratch Deck"},
        {"builtin://alchemy", "Alchemy"},       {"builtin://iris", "Iris"},
        {"builtin://other", "other"},           {"builtin://", ""},
        {"/p/Synth.clap", "Synth"},             {"/p/.hidden", ".hidden"},
        {"/p/..", "Instrument"},                {"", "Instrument"},
        {"/p/a.b.vst3", "a.b"},                 {"/p/bad\xff.so", "Instrument"},
        {"/p/Foo.vst3/", "Foo"},                {"/", "Instrument"},
    };
    for (const auto& [ref, name] : table) EXPECT_EQ(instrument_display_name(ref), name) << ref;
    EXPECT_EQ(builtin_instruments().size(), 14u);
}

// The drawer toggle beside the instrument's name is a small frameless text button: 10-point text
// like the name, and no face drawn while the pointer rests on it or presses it.
TEST(DeviceChainNames, TheInstrumentDrawerToggleIsFramelessTenPointText) {
    ui::test::HeadlessUi screen(ImVec2(400, 200));
    const auto track = Uuid::parse("3d0c7a52-9b61-4f0e-8a3b-6c2e1f9d4a07");
    ASSERT_TRUE(track.ok());
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        ImGui::Begin("slot", nullptr, ImGuiWindowFlags_NoDecoration);
        instrument_slot_title("builtin://iris", false, 3, track.value());
        ImGui::End();
    };
    screen.frame(body);
    const auto* toggle = screen.window().widgets.find("Instrument modulator drawer");
    ASSERT_NE(toggle, nullptr);
    EXPECT_NEAR(toggle->max.y - toggle->min.y, 10.0f, 0.5f) << "the toggle's text is 10 points high";
    const ImVec2 min = toggle->min, max = toggle->max;
    screen.move_pointer(toggle->center());
    screen.frame(body);
    EXPECT_FALSE(screen.has_fill(ImGui::GetColorU32(ImGuiCol_ButtonHovered), min, max)) << "no face while hovered";
    screen.press(true);
    screen.frame(body);
    EXPECT_FALSE(screen.has_fill(ImGui::GetColorU32(ImGuiCol_ButtonActive), min, max)) << "no face while pressed";
    screen.press(false);
    screen.frame(body);
    EXPECT_TRUE(instrument_drawer_open(track.value())) << "the click still opens the drawer";
}

TEST(DeviceChainAutomation, LanesAreMirroredAtThePlayhead) {
    auto track = project::new_track_state();
    track.data.fx_slots.push_back(slot("Filter", {1000, 0, 0}));
    model::AutomationLane looping;
    looping.target = model::autom_target::SynthParam{7};
    looping.value_min = 0;
    looping.value_max = 10;
    model::AutomSegment seg;
    seg.start_beat = 4;
    seg.length_beats = 2;
    seg.looping = true;
    seg.points = {{0.0, 0.0f}, {2.0, 1.0f}};
    looping.segments.push_back(seg);
    model::AutomationLane fx_lane;
    fx_lane.target = model::autom_target::FxParam{0, 1};
    fx_lane.points = {{0.0, 0.25f}, {8.0, 0.25f}};
    model::AutomationLane missing;
    missing.target = model::autom_target::FxParam{3, 0};
    missing.points = {{0.0, 1.0f}};
    track.data.automation.lanes = {looping, fx_lane, missing};

    // 4 + 2 + 1 beats: one loop of 2 beats done, half of the next.
    mirror_automation(track, 7.0);
    EXPECT_FLOAT_EQ(track.data.parameters[7], 5.0f);
    EXPECT_FLOAT_EQ(track.data.fx_slots[0].values[1], 0.25f);
    // Before the segment: the lane has no points of its own, so nothing is written.
    track.data.parameters.clear();
    mirror_automation(track, 1.0);
    EXPECT_FALSE(track.data.parameters.contains(7));

    // A looping segment whose only point lies at 0 is evaluated without the modulo.
    model::AutomationLane one_point;
    model::AutomSegment s2;
    s2.looping = true;
    s2.points = {{0.0, 0.5f}};
    one_point.segments.push_back(s2);
    float v = 0;
    ASSERT_TRUE(lane_value_at(one_point, 3.0, v));
    EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST(DeviceChainModified, SlotChangesThatMustBeSaved) {
    const std::vector<model::FxSlotData> base = {slot("Delay", {1, 2})};
    auto bypassed = base;
    bypassed[0].bypass = true;
    auto longer = base;
    longer[0].values.push_back(3);
    auto nan = base;
    nan[0].values[0] = std::nanf("");
    EXPECT_FALSE(slots_modified(base, base));
    EXPECT_TRUE(slots_modified(base, bypassed));
    EXPECT_TRUE(slots_modified(base, longer));
    EXPECT_TRUE(slots_modified(base, {}));
    EXPECT_TRUE(slots_modified(nan, nan)) << "a value that is not a number counts as changed";
    auto ir = base;
    ir[0].ir_path = "/irs/hall.wav";
    EXPECT_TRUE(slots_modified(base, ir)) << "a new impulse response";
    auto grid = base;
    grid[0].sequenced_grid = model::SequencedFxGridData{};
    EXPECT_TRUE(slots_modified(base, grid));
}

// An instrument's editor writes its knobs, macro knobs and the drum synthesizer's clip patterns
// straight into the track: each such edit is a change to save, and a frame that edits nothing
// leaves the project as it was.
void (*edit_of_frame)(project::TrackState&) = nullptr;
bool scripted_editor(project::TrackState& track, project::TrackView&, std::uint64_t, commands::CommandSender&,
                     const std::vector<nodes::InstrumentParameter>*, app::FileDialogs*, app::FilePicks*,
                     std::optional<std::uint64_t>, std::optional<zirkan::Pattern>*, const ui::TransportSnapshot&,
                     document::CurveSteps*, const document::EditInlet*) {
    if (edit_of_frame) edit_of_frame(track);
    return true;
}

TEST_F(DeviceChainTest, AnEditInTheInstrumentsEditorMarksTheProjectChanged) {
    add_track("builtin://drum-synth");
    auto& data = app->document.state.tracks[0].data;
    data.parameters[7] = 0.25f;
    data.clips.resize(2);
    const double length = data.clips[0].length;
    auto draw = [this] {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 700));
            ImGui::Begin("bottom", nullptr, ImGuiWindowFlags_NoDecoration);
            device_chain_row(app::device_chain_context(*app), scripted_editor);
            ImGui::End();
        };
    };
    struct Case {
        const char* name;
        bool changes;
        void (*edit)(project::TrackState&);
    };
    const Case cases[] = {
        {"nothing", false, [](project::TrackState&) {}},
        {"the same value again", false, [](project::TrackState& t) { t.data.parameters[7] = 0.25f; }},
        {"a knob", true, [](project::TrackState& t) { t.data.parameters[7] = 0.5f; }},
        {"a new knob", true, [](project::TrackState& t) { t.data.parameters[1004] = 1.0f; }},
        {"a macro knob", true, [](project::TrackState& t) { t.data.macro_assignments.push_back({1, 4, "Tune", 0, 1, false}); }},
        {"a clip's pattern", true, [](project::TrackState& t) { t.data.clips[1].zirka_pattern_bytes = std::vector<std::uint8_t>{1, 2}; }},
        {"a clip's length", true, [](project::TrackState& t) { t.data.clips[0].length = 16.0; }},
    };
    for (const auto& c : cases) {
        ui->frame(draw());
        app->document.state.project_dirty = false;
        edit_of_frame = c.edit;
        ui->frame(draw());
        edit_of_frame = nullptr;
        EXPECT_EQ(app->document.state.project_dirty, c.changes) << c.name;
        data.parameters = {{7, 0.25f}};
        data.macro_assignments.clear();
        data.clips[1].zirka_pattern_bytes.reset();
        data.clips[0].length = length;
    }
}

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

// The chemistry synthesizer's editor reads its patch back from the engine when it opens; what it
// reads is what the project already holds.
TEST_F(DeviceChainTest, OpeningTheChemistryEditorLeavesTheProjectUnchanged) {
    add_track("builtin://alchemy");
    // The engine's answer to the parameter list, which the editor waits for.
    app->windows.frame_logic.shared.param_list = {nodes::InstrumentParameter{"Volume", 0.0, 1.0, 0.8, 0, 0}};
    std::vector<cmd::GetInstrumentState> asked;
    for (int i = 0; i < 3; ++i) {
        frame();
        for (auto& c : sent())
            if (auto* r = c.get_if<cmd::GetInstrumentState>()) asked.push_back(std::move(*r));
    }
    ASSERT_EQ(asked.size(), 1u);
    const std::string patch = model::AlchemyData::serialize(model::AlchemyData::make_default());
    app->document.state.project_dirty = false;
    asked[0].reply.send(std::vector<std::uint8_t>(patch.begin(), patch.end()));
    frame();
    frame();
    EXPECT_FALSE(app->document.state.tracks[0].data.parameters.empty()) << "the editor took the patch";
    EXPECT_FALSE(app->document.state.project_dirty);
}

// The drum synthesizer's pattern the engine reported after a load waits beside the project for
// the track's editor, which takes it once: into the selected clip, and back to the engine.
TEST_F(DeviceChainTest, TheDrumEditorTakesThePatternTheEngineReportedIntoTheSelectedClip) {
    add_track("builtin://zirka");
    auto& track = app->document.state.tracks[0];
    if (track.slots.size() < 2) track.slots.resize(2, project::ClipState{model::Clip::make_default(), nullptr});
    app->document.state.selected_clip = 1;
    // The engine's parameter list, without which no built-in editor draws.
    app->windows.frame_logic.shared.param_list = {nodes::InstrumentParameter{"Volume", 0.0, 1.0, 0.8, 0, 0}};
    frame();
    (void)sent();
    auto reported = zirkan::Pattern::make_default();
    reported.channels[3].length = 5;
    app->engine_link.track_mirrors.of(track.id).reported_pattern = reported;
    frame();
    EXPECT_FALSE(app->engine_link.track_mirrors.get(track.id).reported_pattern) << "taken";
    ASSERT_TRUE(track.slots[1].clip.zirka_pattern_bytes);
    const auto in_clip = zirkan::decode_pattern_channels(*track.slots[1].clip.zirka_pattern_bytes);
    ASSERT_TRUE(in_clip.ok());
    EXPECT_EQ(in_clip.value(), reported);
    EXPECT_EQ(count_of<cmd::SetDrumSynthPattern>(sent()), 1u);
    frame();
    EXPECT_EQ(count_of<cmd::SetDrumSynthPattern>(sent()), 0u) << "once";
}

}  // namespace
}  // namespace plix::device_chain::test
