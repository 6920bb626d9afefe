// The sequenced effect's panel: row names, colours and MIDI lookup; rotation, step counts and
// painted cells with their commands; the add-row menu and its limit; the randomizers sending the
// cells they drew; and presets, whose load is one exact command series and whose limits refuse a
// file before anything changes.

#include "fx_fixture.hpp"

#include "project_convert/project_commands.hpp"
#include "ui/icons.hpp"
#include "ui/track_memory.hpp"
#include "ui/context.hpp"
#include "ui/color.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace plix::devices::fx::test {
namespace {

namespace fs = std::filesystem;
using Cells = std::vector<model::SequencedFxCellData>;

Cells cells(std::initializer_list<bool> on) {
    Cells out;
    for (bool b : on) out.push_back({b, std::nullopt});
    return out;
}
std::vector<bool> flags(const Cells& c) {
    std::vector<bool> out;
    for (const auto& x : c) out.push_back(x.active);
    return out;
}

model::SequencedFxRowData audio_row(std::string name, Cells grid = {}) {
    model::SequencedFxRowData r;
    r.row_kind = "audio";
    r.fx_type_str = std::move(name);
    r.grid = std::move(grid);
    return r;
}

struct SeqRig : PanelRig {
    SequencedHooks hooks;
    SeqRig() : PanelRig("Sequenced FX") {
        model::SequencedFxGridData g;
        g.step_count = 16;
        g.step_length_beats = 0.25;
        slot.sequenced_grid = g;
    }
    model::SequencedFxGridData& grid() { return *slot.sequenced_grid; }
    std::function<void()> page() {
        return [this] {
            in_window(
                [&] {
                    auto a = args();
                    sequenced_fx_panel(a, &hooks);
                },
                ImVec2(1000, 700));
        };
    }
};

std::string command_name(const commands::EngineCommand& c) {
    if (c.get_if<cmd::RemoveSequencedFxRow>()) return "remove audio";
    if (c.get_if<cmd::SetSequencedFxStepCount>()) return "step count";
    if (c.get_if<cmd::SetSequencedFxStepLength>()) return "step length";
    if (c.get_if<cmd::AddSequencedFxRow>()) return "add audio";
    if (c.get_if<cmd::SetSequencedFxCellActive>()) return "audio cell";
    if (c.get_if<cmd::SetSequencedFxRowStepCount>()) return "audio row steps";
    if (c.get_if<cmd::SetSequencedFxRowMute>()) return "audio mute";
    if (c.get_if<cmd::SetSequencedFxRowSolo>()) return "audio solo";
    if (c.get_if<cmd::SetSequencedFxRowBypass>()) return "audio bypass";
    if (c.get_if<cmd::SetSequencedFxCellParams>()) return "audio step values";
    if (c.get_if<cmd::AddSequencedMidiFxRow>()) return "add midi";
    if (c.get_if<cmd::SetSequencedMidiStepActive>()) return "midi cell";
    if (c.get_if<cmd::SetSequencedMidiRowStepCount>()) return "midi row steps";
    if (c.get_if<cmd::SetSequencedMidiRowMute>()) return "midi mute";
    if (c.get_if<cmd::SetSequencedMidiRowSolo>()) return "midi solo";
    if (c.get_if<cmd::SetSequencedMidiRowBypass>()) return "midi bypass";
    return "other";
}

TEST(SequencedPanelNames, LabelsColoursAndMidiKinds) {
    const struct {
        const char* name;
        const char* label;
        ImU32 colour;
    } cases[] = {
        {"/fx/Wobble.plfx", "Wobble", ui::rgb(0x9b, 0xa0, 0xaa)},
        {"a.b.plfx", "a.b", ui::rgb(0x9b, 0xa0, 0xaa)},
        {".plfx", ".plfx", ui::rgb(0x9b, 0xa0, 0xaa)},
        {"NoteDelay", "Note Echo", ui::rgb(0x78, 0xb4, 0xff)},
        {"ModalResonator", "Resonator", ui::rgb(0x81, 0xc7, 0x84)},
        {"MultibandDynamics", "Multiband", ui::rgb(0x9b, 0xa0, 0xaa)},
        {"Gate", "Gate", ui::rgb(0x9b, 0xa0, 0xaa)},
        {"EQ", "EQ", ui::rgb(0x5a, 0x96, 0xff)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(devices::sequenced_fx::row_label(c.name), c.label) << c.name;
        EXPECT_EQ(devices::sequenced_fx::row_colour(c.name), c.colour) << c.name;
    }
    using K = model::MidiFxKind;
    EXPECT_EQ(devices::sequenced_fx::midi_fx_type_from_name("Recaman").kind, K::Recaman);
    EXPECT_EQ(devices::sequenced_fx::midi_fx_type_from_name("NoteDelay").kind, K::NoteDelay);
    EXPECT_EQ(devices::sequenced_fx::midi_fx_type_from_name("Arpegiator").kind, K::Arpeggiator);
    EXPECT_EQ(devices::sequenced_fx::midi_fx_type_from_name("Script").kind, K::Arpeggiator) << "a row holds no script file";
    // Every other kind is found by the name the project file gives it.
    for (std::size_t i = 0; i < model::kMidiFxKindCount; ++i) {
        const auto k = static_cast<K>(i);
        if (k == K::Script) continue;
        EXPECT_EQ(devices::sequenced_fx::midi_fx_type_from_name(model::MidiFxType::variant_name(k)).kind, k)
            << model::MidiFxType::variant_name(k);
    }
}

TEST(SequencedPanelRows, RotationStepCountsAndPaintedCells) {
    auto c = cells({true, false, false, true});
    devices::sequenced_fx::rotate_steps(c, -1);
    EXPECT_EQ(flags(c), (std::vector<bool>{false, false, true, true}));
    c = cells({true, false, false, true});
    devices::sequenced_fx::rotate_steps(c, +1);
    EXPECT_EQ(flags(c), (std::vector<bool>{true, true, false, false}));

    HeadlessUi ui;
    SeqRig rig;
    rig.grid().rows = {audio_row("Delay", cells({true, false, false, true}))};
    rig.grid().rows[0].grid.resize(16);
    rig.grid().rows[0].grid[12].active = true;
    ASSERT_TRUE(click(ui, rig.page(), "seq_left_0"));
    EXPECT_TRUE(rig.grid().rows[0].grid[15].active) << "the first step became the last";
    auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* rot = sent[0].get_if<cmd::RotateSequencedFxRow>();
    ASSERT_NE(rot, nullptr);
    EXPECT_EQ(rot->direction, -1);
    EXPECT_EQ(rot->slot, 2u);

    // The grid's steps from 16 to 8 and back: the steps beyond 8 come back off.
    drag(ui, rig.page(), "Steps", ImVec2(-54, 0));
    EXPECT_EQ(rig.grid().step_count, 8u);
    EXPECT_EQ(rig.grid().rows[0].grid.size(), 8u);
    // Long enough apart that the second press is no double click (which would type a value).
    for (int i = 0; i < 30; ++i) ui.frame(rig.page());
    drag(ui, rig.page(), "Steps", ImVec2(54, 0));
    EXPECT_EQ(rig.grid().step_count, 16u);
    ASSERT_EQ(rig.grid().rows[0].grid.size(), 16u);
    for (std::size_t i = 8; i < 16; ++i) EXPECT_FALSE(rig.grid().rows[0].grid[i].active) << i;
    sent = rig.ch.sent();
    ASSERT_FALSE(sent.empty());
    const auto* count = sent.back().get_if<cmd::SetSequencedFxStepCount>();
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->count, 16u);

    // A press paints a cell on, the secondary button erases it; each change is one command.
    ASSERT_TRUE(click(ui, rig.page(), "seq_cell_0_9"));
    EXPECT_TRUE(rig.grid().rows[0].grid[9].active);
    sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* cell = sent[0].get_if<cmd::SetSequencedFxCellActive>();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->step, 9u);
    EXPECT_TRUE(cell->active);
}

TEST(SequencedPanelRows, AShortRowDrawsItsStepsAndMarksThePlayingOne) {
    HeadlessUi ui;
    SeqRig rig;
    auto row = audio_row("Chorus");
    row.row_step_count = 5;
    row.grid.resize(5);
    rig.grid().rows = {row};
    rig.hooks.playing = true;
    rig.hooks.beat = 7 * 0.25;  // step 7 of the grid: step 2 of five
    ui.frame(rig.page());
    ui.frame(rig.page());
    EXPECT_NE(ui.window().widgets.find("seq_cell_0_4"), nullptr);
    EXPECT_EQ(ui.window().widgets.find("seq_cell_0_5"), nullptr);
    const auto* playing = ui.window().widgets.find("seq_cell_0_2");
    ASSERT_NE(playing, nullptr);
    EXPECT_TRUE(ui.has_colour(IM_COL32(255, 255, 255, 160)));
    rig.hooks.playing = false;
    ui.frame(rig.page());
    EXPECT_FALSE(ui.has_colour(IM_COL32(255, 255, 255, 160)));
}

TEST(SequencedPanelRows, DrawingAloneChangesNothing) {
    // A stored row shorter than the grid, and a grid count beyond the limit, are shown as they
    // are read; the slot stays as saved, so nothing asks to be saved again.
    HeadlessUi ui;
    SeqRig rig;
    rig.grid().step_count = 40;
    rig.grid().rows = {audio_row("Delay", cells({true, false, true}))};
    const auto before = rig.slot;
    ui.frame(rig.page());
    ui.frame(rig.page());
    EXPECT_EQ(rig.slot, before);
    EXPECT_NE(ui.window().widgets.find("seq_cell_0_31"), nullptr);
    EXPECT_EQ(ui.window().widgets.find("seq_cell_0_32"), nullptr);
    EXPECT_TRUE(rig.ch.sent().empty());
    // Painting a step beyond the stored cells stores it.
    ASSERT_TRUE(click(ui, rig.page(), "seq_cell_0_9"));
    ASSERT_GE(rig.grid().rows[0].grid.size(), 10u);
    EXPECT_TRUE(rig.grid().rows[0].grid[9].active);
}

TEST(SequencedPanelRows, DiceSendsTheCellsItDrew) {
    HeadlessUi ui;
    SeqRig rig;
    rig.grid().rows = {audio_row("Delay", Cells(16)), audio_row("Reverb", Cells(16))};
    ASSERT_TRUE(click(ui, rig.page(), ui::icons::prefixed(0xE1EE, "All")));
    // The engine held every cell off: after the cells sent it plays what the panel shows, however
    // the coin fell (a row drawn all off again needs no command).
    std::vector<std::vector<bool>> engine(2, std::vector<bool>(16, false));
    for (const auto& c : rig.ch.sent()) {
        const auto* cell = c.get_if<cmd::SetSequencedFxCellActive>();
        ASSERT_NE(cell, nullptr);
        ASSERT_LT(cell->row, 2u);
        ASSERT_LT(cell->step, 16u);
        EXPECT_EQ(rig.grid().rows[cell->row].grid[cell->step].active, cell->active);
        engine[cell->row][cell->step] = cell->active;
    }
    for (std::size_t r = 0; r < 2; ++r) {
        ASSERT_EQ(rig.grid().rows[r].grid.size(), 16u);
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(engine[r][i], rig.grid().rows[r].grid[i].active) << r << " " << i;
    }
}

TEST(SequencedPanelRows, AddRowMenuAndItsLimit) {
    HeadlessUi ui;
    SeqRig rig;
    ASSERT_TRUE(click(ui, rig.page(), "+ Add Row"));
    ui.frame(rig.page());
    ASSERT_TRUE(click(ui, rig.page(), "[FX] Delay"));
    ASSERT_EQ(rig.grid().rows.size(), 1u);
    EXPECT_EQ(rig.grid().rows[0].fx_type_str, "Delay");
    // The table's values first, then the rest of a new delay's state: all twenty can be edited.
    const auto& values = rig.grid().rows[0].base_values;
    ASSERT_EQ(values.size(), new_effect_values("Delay").size());
    EXPECT_GE(values.size(), 20u);
    EXPECT_EQ(std::vector<float>(values.begin(), values.begin() + 5), (std::vector<float>{375, 0.3f, 0.3f, 0, 8000}));
    EXPECT_EQ(rig.grid().rows[0].grid.size(), 16u);
    auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* add = sent[0].get_if<cmd::AddSequencedFxRow>();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->effect_name, "Delay");
    EXPECT_EQ(add->values, values);
    EXPECT_NE(add->effect, nullptr) << "the row's effect is made on this side";
    // So is the row, with room for the longest grid: the audio thread only moves it in.
    ASSERT_TRUE(add->row.has_value());
    EXPECT_EQ(add->row->fx_type_str, "Delay");
    EXPECT_EQ(add->row->base_values, values);
    EXPECT_GE(add->row->grid.capacity(), commands::max_sequenced_steps);

    ASSERT_TRUE(click(ui, rig.page(), "+ Add Row"));
    ui.frame(rig.page());
    ASSERT_TRUE(click(ui, rig.page(), "[MIDI] Note Echo"));
    ASSERT_EQ(rig.grid().rows.size(), 2u);
    EXPECT_TRUE(rig.grid().rows[1].is_midi());
    sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_NE(sent[0].get_if<cmd::AddSequencedMidiFxRow>(), nullptr);

    // A granular row has no table values: its whole list comes from a new effect.
    ASSERT_TRUE(click(ui, rig.page(), "+ Add Row"));
    ui.frame(rig.page());
    ASSERT_TRUE(click(ui, rig.page(), "[FX] Granular Clouds"));
    ASSERT_EQ(rig.grid().rows.size(), 3u);
    EXPECT_EQ(rig.grid().rows[2].base_values, new_effect_values("Granular Clouds"));
    EXPECT_FALSE(rig.grid().rows[2].base_values.empty());
    (void)rig.ch.sent();

    rig.grid().rows.resize(8, audio_row("Delay", Cells(16)));
    ui.frame(rig.page());
    ui.frame(rig.page());
    EXPECT_NE(ui.window().widgets.find("Maximum 8 rows reached"), nullptr);
    EXPECT_EQ(ui.window().widgets.find("+ Add Row"), nullptr);
}

// The effect of the first MIDI row the steps of loading `project` add.
nodes::MidiEffectPtr loaded_midi_row(const model::Project& project) {
    for (auto& s : project_convert::project_steps(project, {}, {}))
        if (auto* send = std::get_if<project_convert::step::Send>(&s))
            if (auto* add = send->command.get_if<cmd::AddSequencedMidiFxRow>()) return std::move(add->effect);
    return nullptr;
}

// What an effect makes of a bar of sixteenths while the transport plays.
nodes::MidiEventList drawn(nodes::MidiEffect& fx) {
    nodes::MidiEventList all;
    for (int b = 0; b < 100; ++b) {
        nodes::TransportInfo t;
        t.bpm = 120.0;
        t.beat = b * 0.04;
        t.playing = true;
        std::vector<nodes::MidiEvent> in;
        if (b % 5 == 0) in.push_back({60, 100, 0, 0, 0.0f});
        if (b % 5 == 4) in.push_back({60, 0, 0, 0, 0.0f});
        nodes::MidiEventList out;
        fx.process(in, out, t, 960, 48000.0f);
        for (auto e : out) {
            e.offset += static_cast<std::uint32_t>(b) * 960;
            all.push_back(e);
        }
    }
    return all;
}

TEST(SequencedPanelRows, AMidiRowAddedHereDrawsAsTheSameRowOfTheLoadedProject) {
    HeadlessUi ui(ImVec2(1200, 900));
    SeqRig rig;
    auto track = model::Track::make_default();
    track.id = Uuid::new_v4();
    rig.project_seed = 0x5EED'0000'1234ULL;
    rig.track_id = track.id.to_string();
    ASSERT_TRUE(click(ui, rig.page(), "+ Add Row"));
    ui.frame(rig.page());
    ASSERT_TRUE(click(ui, rig.page(), "[MIDI] Random Gates"));
    auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    auto* add = sent[0].get_if<cmd::AddSequencedMidiFxRow>();
    ASSERT_TRUE(add && add->effect);
    add->effect->set_params(add->values);  // as the engine does when it takes the row

    auto project = model::Project::make_default();
    project.random_seed = rig.project_seed;
    track.fx_slots.resize(rig.slot_index + 1);
    track.fx_slots[rig.slot_index] = rig.slot;
    project.tracks.push_back(track);
    auto loaded = loaded_midi_row(project);
    ASSERT_NE(loaded, nullptr);
    loaded->set_params(add->values);
    const auto notes = drawn(*add->effect);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(drawn(*loaded), notes) << "saved and loaded, the row draws as it did";
    auto unseeded = midi_fx::create(add->fx_type);
    unseeded->set_params(add->values);
    EXPECT_NE(drawn(*unseeded), notes) << "the row draws from the project's seed";
}

TEST(SequencedPanelRows, ARowWindowFillingAShortListSendsItWhole) {
    // Rows as a project brings them, with fewer values than their effects have: the window fills
    // them out and the engine, which edits a row only within its list, is given the whole list.
    HeadlessUi ui(ImVec2(1200, 900));
    SeqRig rig;
    auto delay = audio_row("Delay", Cells(16));
    delay.base_values = {375, 0.3f, 0.3f, 0, 8000};
    model::SequencedFxRowData echo;
    echo.row_kind = "midi";
    echo.fx_type_str = "NoteDelay";
    echo.midi_fx_type = model::MidiFxType::of(model::MidiFxKind::NoteDelay);
    echo.base_values = {0.25f};
    echo.grid.resize(16);
    rig.grid().rows = {delay, echo};
    // The rows' windows below the grid, where they cover none of its headers.
    const std::function<void()> page = [&] {
        rig.page()();
        for (int r = 0; r < 2; ++r) {
            const std::string id = fmt::format("###seq_fx_row_params_{}_1_2_{}", static_cast<int>(FxParamTarget::Tag::Track), r);
            ImGui::SetWindowPos(id.c_str(), ImVec2(0.0f, 400.0f + 250.0f * static_cast<float>(r)));
        }
    };
    for (const char* header : {"seq_row_header_0", "seq_row_header_1"}) {
        ASSERT_TRUE(click(ui, page, header));
        for (int i = 0; i < 3; ++i) ui.frame(page);
    }
    const auto sent = rig.ch.sent();
    std::size_t audio = 0, midi = 0;
    for (const auto& c : sent) {
        if (const auto* v = c.get_if<cmd::SetSequencedFxRowValues>()) {
            ++audio;
            EXPECT_EQ(v->row, 0u);
            EXPECT_EQ(v->state.values, rig.grid().rows[0].base_values);
        }
        if (const auto* v = c.get_if<cmd::SetSequencedMidiRowValues>()) {
            ++midi;
            EXPECT_EQ(v->row, 0u) << "the first MIDI row";
            EXPECT_EQ(v->values, rig.grid().rows[1].base_values);
        }
    }
    EXPECT_EQ(audio, 1u);
    EXPECT_EQ(midi, 1u);
    EXPECT_EQ(rig.grid().rows[0].base_values.size(), new_effect_values("Delay").size());
    EXPECT_GT(rig.grid().rows[1].base_values.size(), 1u);
}

// A row window left open belongs to the effect it was opened on. Shown at the same place, the
// effect it opened on keeps it; the effect another project or another track puts there does not
// inherit it, which would fill that effect's short list and send it unasked.
TEST(SequencedPanelRows, ARowWindowStaysWithItsEffectAndNoOtherInheritsIt) {
    const struct {
        const char* between;
        bool another_project;
        const char* next_track;
        bool stays_open;
    } cases[] = {
        {"the same effect shown again", false, "track-a", true},
        {"another project opened", true, "track-a", false},
        {"another track now at that index", false, "track-b", false},
    };
    for (const auto& c : cases) {
        HeadlessUi ui(ImVec2(1200, 900));
        SeqRig first;
        first.track_id = "track-a";
        first.grid().rows = {audio_row("Delay", Cells(16))};
        first.grid().rows[0].base_values = new_effect_values("Delay");
        ASSERT_TRUE(click(ui, first.page(), "seq_row_header_0")) << c.between;
        ui.frame(first.page());
        if (c.another_project) ui.frame([] { ui::forget_track_memory(ui::memory()); });

        // At the same place: a delay row as an older file brings it, its list short.
        SeqRig next;
        next.track_id = c.next_track;
        next.grid().rows = {audio_row("Delay", Cells(16))};
        next.grid().rows[0].base_values = {375, 0.3f, 0.3f, 0, 8000};
        const auto before = next.grid();
        for (int i = 0; i < 3; ++i) ui.frame(next.page());
        std::size_t filled = 0;
        for (const auto& cmd : next.ch.sent()) filled += cmd.get_if<cmd::SetSequencedFxRowValues>() ? 1 : 0;
        EXPECT_EQ(filled, c.stays_open ? 1u : 0u) << c.between;
        EXPECT_EQ(next.grid() == before, !c.stays_open) << c.between;
    }
}

TEST(SequencedPanelRows, AMidiRowIsDrawnByItsKindsPanelAndSendsAsTheRow) {
    HeadlessUi ui(ImVec2(1200, 900));
    SeqRig rig;
    model::SequencedFxRowData vel;
    vel.row_kind = "midi";
    vel.fx_type_str = "Velocity";
    vel.midi_fx_type = model::MidiFxType::of(model::MidiFxKind::Velocity);
    vel.base_values = {0, 0, 127, 0, 0, 100, 0, 0, 127, 0};
    vel.grid.resize(16);
    rig.grid().rows = {vel};
    // A slot of its own: which row windows are open is kept per slot while the window lives.
    rig.target = track_target(5);
    rig.slot_index = 3;
    const std::function<void()> page = [&] {
        rig.page()();
        const std::string id = fmt::format("###seq_fx_row_params_{}_5_3_0", static_cast<int>(FxParamTarget::Tag::Track));
        ImGui::SetWindowPos(id.c_str(), ImVec2(0.0f, 400.0f));
    };
    ASSERT_TRUE(click(ui, page, "seq_row_header_0"));
    for (int i = 0; i < 3; ++i) ui.frame(page);
    // The velocity panel's own rows.
    ASSERT_NE(ui.window().widgets.find("Compress"), nullptr);
    ASSERT_NE(ui.window().widgets.find("Out+"), nullptr);
    const auto* knob = ui.window().widgets.find("Human");
    ASSERT_NE(knob, nullptr);
    rig.ch.sent();
    const ImVec2 c = knob->center();
    ui.move_pointer(c);
    ui.frame(page);
    ui.press(true);
    ui.frame(page);
    ui.move_pointer(ImVec2(c.x, c.y - 40));
    ui.frame(page);
    ui.press(false);
    ui.frame(page);
    std::size_t row_params = 0;
    for (const auto& cmd : rig.ch.sent()) {
        EXPECT_EQ(cmd.get_if<cmd::SetMidiEffectParam>(), nullptr) << "a row is no slot of a track's chain";
        if (const auto* p = cmd.get_if<cmd::SetSequencedMidiRowParam>()) {
            ++row_params;
            EXPECT_EQ(p->track, 5u);
            EXPECT_EQ(p->slot, 3u);
            EXPECT_EQ(p->row, 0u);
            EXPECT_EQ(p->param, 6u);
            EXPECT_EQ(p->value, rig.grid().rows[0].base_values[6]);
        }
    }
    EXPECT_EQ(row_params, 1u);
    EXPECT_GT(rig.grid().rows[0].base_values[6], 0.0f);
}

fs::path preset_dir() {
    const fs::path dir = fs::temp_directory_path() / "plix_sequenced_test";
    fs::create_directories(dir);
    return dir;
}

TEST(SequencedPanelPresets, ALoadOverOneAudioRowSendsTheExactSeries) {
    model::SequencedFxGridData preset;
    preset.step_count = 8;
    preset.step_length_beats = 0.5;
    auto a = audio_row("Delay", cells({true, false, true, false, false, false, false, false}));
    a.base_values = {375, 0.3f, 0.3f, 0, 8000};
    a.mute = true;
    auto b = audio_row("Filter", Cells(8));
    b.grid[6] = {false, std::vector<float>{800, 0.5f, 1}};  // a step's own values, on or off
    b.bypass = true;
    model::SequencedFxRowData m;
    m.row_kind = "midi";
    m.fx_type_str = "NoteDelay";
    m.midi_fx_type = model::MidiFxType::of(model::MidiFxKind::NoteDelay);
    m.grid = cells({false, true, false, false, false, false, false, false});
    m.row_step_count = 4;
    preset.rows = {a, b, m};
    const auto file = preset_dir() / "three.sfxp";
    ASSERT_TRUE(model::save_sfxp_preset(file, preset).ok());

    HeadlessUi ui;  // the panel's messages are kept with the window's
    SeqRig rig;
    rig.grid().rows = {audio_row("Chorus", Cells(16))};
    auto args = rig.args();
    load_sequenced_preset(args, file.string());
    const auto sent = rig.ch.sent();
    std::vector<std::string> names;
    for (const auto& c : sent) names.push_back(command_name(c));
    // Each row's own step count goes before its cells, which may lie beyond the grid's.
    const std::vector<std::string> want = {
        "remove audio", "step count", "step length",  "add audio",  "audio row steps", "audio cell",
        "audio cell",   "audio bypass", "audio mute", "audio solo", "add audio",       "audio row steps",
        "audio step values", "audio bypass", "audio mute", "audio solo", "add midi",   "midi row steps",
        "midi cell",    "midi bypass", "midi mute",   "midi solo",
    };
    EXPECT_EQ(names, want);
    for (const auto& c : sent)
        if (const auto* p = c.get_if<cmd::SetSequencedFxCellParams>()) {
            EXPECT_EQ(p->row, 1u);
            EXPECT_EQ(p->step, 6u);
            EXPECT_EQ(p->params, b.grid[6].params);
        }
    EXPECT_EQ(rig.grid(), preset);
    EXPECT_TRUE(sequenced_message(rig.target, rig.slot_index).empty());

    // Saved again, the same bytes.
    const auto again = preset_dir() / "again.sfxp";
    ASSERT_TRUE(model::save_sfxp_preset(again, rig.grid()).ok());
    std::ifstream f1(file), f2(again);
    const std::string s1((std::istreambuf_iterator<char>(f1)), {}), s2((std::istreambuf_iterator<char>(f2)), {});
    EXPECT_EQ(s1, s2);
}

TEST(SequencedPanelPresets, APresetBeyondTheLimitsChangesNothing) {
    HeadlessUi ui;  // the panel's messages are kept with the window's
    const auto nine = [] {
        model::SequencedFxGridData g;
        g.step_count = 16;
        g.step_length_beats = 0.25;
        g.rows.assign(9, audio_row("Delay", Cells(16)));
        return g;
    }();
    auto long_steps = nine;
    long_steps.rows.resize(1);
    long_steps.step_count = 64;
    auto long_row = nine;
    long_row.rows.resize(1);
    long_row.rows[0].row_step_count = 33;
    int n = 0;
    for (const model::SequencedFxGridData* bad : std::vector<const model::SequencedFxGridData*>{&nine, &long_steps, &long_row}) {
        const auto file = preset_dir() / fmt::format("bad{}.sfxp", n++);
        ASSERT_TRUE(model::save_sfxp_preset(file, *bad).ok());
        SeqRig rig;
        rig.grid().rows = {audio_row("Chorus", Cells(16))};
        const auto before = rig.grid();
        auto args = rig.args();
        load_sequenced_preset(args, file.string());
        EXPECT_EQ(rig.grid(), before) << file;
        EXPECT_TRUE(rig.ch.sent().empty()) << file;
        EXPECT_EQ(sequenced_message(rig.target, rig.slot_index).rfind("Preset not loaded: ", 0), 0u)
            << sequenced_message(rig.target, rig.slot_index);
    }
    // A file that is not a preset says why, and is shown.
    const auto junk = preset_dir() / "junk.sfxp";
    std::ofstream(junk) << "{ not json";
    SeqRig rig;
    auto args = rig.args();
    load_sequenced_preset(args, junk.string());
    const std::string message = sequenced_message(rig.target, rig.slot_index);
    EXPECT_EQ(message.rfind("Could not load preset: ", 0), 0u) << message;
    ui.frame(rig.page());
    EXPECT_NE(ui.window().widgets.find(message), nullptr);
}

}  // namespace
// A row the panel plays as audio is taken, and written, as an audio row: its kind is "audio" and it
// holds no MIDI effect type, whatever the file said; a MIDI row keeps its script's path.
TEST(SequencedPanelPresets, ARowIsTakenAndWrittenAsTheKindThePanelPlaysItAs) {
    auto shouted = audio_row("Delay", Cells(8));
    shouted.row_kind = "MIDI";  // not the MIDI kind: played as audio
    shouted.midi_fx_type = model::MidiFxType::of(model::MidiFxKind::Velocity);
    model::SequencedFxRowData script;
    script.row_kind = "midi";
    script.fx_type_str = "/scripts/wobble.plfx";
    script.midi_fx_type = model::MidiFxType::script("/scripts/wobble.plfx");
    script.grid = Cells(8);
    const model::SequencedFxGridData stored{8, 0.5, {shouted, script}};
    auto want = stored;
    want.rows[0].row_kind = "audio";
    want.rows[0].midi_fx_type.reset();

    const auto file = preset_dir() / "kinds.sfxp";
    ASSERT_TRUE(model::save_sfxp_preset(file, stored).ok());
    HeadlessUi ui(ImVec2(1200, 900));
    SeqRig loading;
    auto args = loading.args();
    load_sequenced_preset(args, file.string());
    EXPECT_EQ(loading.grid(), want);

    // The panel's own grid, saved from its toolbar.
    SeqRig saving;
    saving.grid() = stored;
    const auto written = preset_dir() / "kinds_saved.sfxp";
    bool asked = false;
    saving.hooks.save_preset_file.take = [&]() -> std::optional<std::string> {
        if (asked) return std::nullopt;
        asked = true;
        return written.string();
    };
    ui.frame(saving.page());
    ASSERT_TRUE(asked);
    const auto back = model::load_sfxp_preset(written);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, want);
}

}  // namespace plix::devices::fx::test
