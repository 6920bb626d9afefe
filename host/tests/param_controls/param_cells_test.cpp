// The parameter controls per value owner: each reads its value through its owner, writes the
// owner first on a change and sends one command; their geometry and value rules.

#include "commands_fixture.hpp"
#include "fixture.hpp"
#include "panel_document.hpp"

#include "ui/painting.hpp"
#include "ui/panel_extras.hpp"
#include "devices/param_controls.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <map>
#include <span>

namespace plix::devices {
namespace {

// The widget kit these controls are built of.
using namespace plix::ui;

namespace cmd = commands::cmd;
using test::frame_fingerprint;
using test::HeadlessUi;
using test::in_window;
using test::RecordingChannel;

// Drags the widget logged as `label` by `move` in one frame, after pressing it still.
void drag(HeadlessUi& ui, const std::function<void()>& body, const std::string& label, ImVec2 move) {
    // The widget log is filled by drawing, so one frame has to run before the label can be looked
    // up.
    ui.frame(body);
    const auto* w = ui.window().widgets.find(label);
    // A failed ASSERT leaves this helper but not the calling test, whose own expectations then
    // fail as well.
    ASSERT_NE(w, nullptr) << label;
    // The centre is copied now, because the frames below write the widget log again.
    const ImVec2 c = w->center();
    ui.move_pointer(c);
    ui.frame(body);
    ui.press(true);
    // The press gets a frame of its own with the pointer still, so that the control is held before
    // it moves and the press itself changes nothing.
    ui.frame(body);
    // The whole distance is covered in one frame, which is why callers can expect exactly one
    // command from a drag.
    ui.move_pointer(ImVec2(c.x + move.x, c.y + move.y));
    ui.frame(body);
    // The button is released where the drag ended, so the last frame brings no further movement.
    ui.press(false);
    ui.frame(body);
}

TEST(ParamControlsCell, ModulatorKnobGrowsTheListThenSendsOncePerDragFrame) {
    HeadlessUi ui;
    RecordingChannel ch;
    // Starts empty, so the write to parameter 2 has to make room for indices 0 to 2 first.
    std::vector<float> values;
    ModulatorParamContext owner{{0, 3}, values, ch.tx, Uuid::new_v4()};
    const ParamSpec spec{"Rate", 2, false, 0, 1};
    drag(ui, [&] { in_window([&] { param_knob_cell(owner, spec, 30); }); }, "Rate", ImVec2(0, -50));
    ASSERT_EQ(values.size(), 3u);
    // Fifty points up add 0.3 on a range of 0 to 1, that is 0.006 a point, starting from the 0 of
    // a missing value.
    EXPECT_NEAR(values[2], 0.3f, 1e-5);
    const auto sent = ch.sent();
    // Drag runs several frames, but the value changes in one of them; a command from the press or
    // the release would make this more than one.
    ASSERT_EQ(sent.size(), 1u);
    const auto* c = sent[0].get_if<cmd::SetModulatorParam>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->rack.index, 3u);
    EXPECT_EQ(c->modulator, owner.modulator_id);
    EXPECT_EQ(c->param_id, 2u);
    EXPECT_FLOAT_EQ(c->value, values[2]);
}

TEST(ParamControlsCell, InstrumentKnobReadsDefaultsAndWritesTheOverrideMap) {
    HeadlessUi ui;
    RecordingChannel ch;
    std::map<std::uint32_t, float> overrides;
    // Two entries share id 7 with different defaults, so that a lookup taking the last one would
    // read 0.9 and fail.
    const InstrumentParamDescriptor table[] = {{7, 0, 1, 0.25}, {7, 0, 1, 0.9}};
    InstrumentParamContext owner{overrides, table, ch.tx, 4, {}};
    EXPECT_FLOAT_EQ(current_value(owner, 7), 0.25f) << "the first descriptor of an id";
    // An id with neither an override nor a descriptor reads as 0.
    EXPECT_FLOAT_EQ(current_value(owner, 8), 0.0f);
    const ParamSpec spec{"Drive", 7};
    drag(ui, [&] { in_window([&] { param_knob_cell(owner, spec, 30); }); }, "Drive", ImVec2(0, -50));
    // The map was empty, so the drag starts at the descriptor's default: 0.25 + 0.3 = 0.55. The
    // key exists only after the change, and at would throw if it had not been stored.
    EXPECT_NEAR(overrides.at(7), 0.55f, 1e-5);
    const auto sent = ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* c = sent[0].get_if<cmd::SetInstrumentParam>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->track, 4u);
    EXPECT_EQ(c->param_id, 7u);
    EXPECT_FLOAT_EQ(c->value, overrides.at(7));
}

TEST(ParamControlsCell, EffectKnobBeyondTheListKeepsItsValueFilledWithTheEffectsDefaults) {
    HeadlessUi ui;
    RecordingChannel ch;
    // The list the knob shows is the record's, as in the window.
    test::PanelDocument project(ch.tx);
    // The reference points into the document's slot. Asking slot_at for a later slot or track
    // could move the vectors that hold it, so no further slot is requested while it is in use.
    std::vector<float>& values = project.slot_at({FxSlotLocation::Tag::Track, 2, 0}, 1)->values;
    values = {0.1f};
    // The defaults tell the possible mistakes apart: 0.5 at index 0 would show an overwritten 0.1,
    // and a drag starting from the last default would end at 0.7 instead of 0.3.
    const nodes::ParamDescriptor table[] = {{"A", "", "", 0, 0, 1, 0.5f}, {"B", "", "", 1, 0, 1, 0.7f},
                                            {"C", "", "", 2, 0, 1, 0.2f}, {"D", "", "", 3, 0, 1, 0.4f}};
    FxParamContext owner{{FxSlotLocation::Tag::Track, 2, 0}, values, ch.tx, 1, table};
    const ParamSpec mix{"Mix", 3};
    auto body = [&] { in_window([&] { param_knob_cell_fx(owner, mix, 30); }); };
    drag(ui, body, "Mix", ImVec2(0, -50));
    ASSERT_EQ(values.size(), 4u) << "stored, not only sent";
    EXPECT_FLOAT_EQ(values[0], 0.1f);
    // Indices 1 and 2 were not touched by the knob; they lie between the old end and the written
    // index and take the table's defaults instead of 0.
    EXPECT_FLOAT_EQ(values[1], 0.7f);
    EXPECT_FLOAT_EQ(values[2], 0.2f);
    EXPECT_NEAR(values[3], 0.3f, 1e-5) << "dragged up from 0 (the list was too short to hold a value)";
    const auto sent = ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* c = sent[0].get_if<cmd::SetTrackEffectParam>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->track, 2u);
    EXPECT_EQ(c->slot, 1u);
    EXPECT_EQ(c->param, 3u);
    ui.frame(body);
    EXPECT_NEAR(current_value(owner, 3), 0.3f, 1e-5) << "the next frame shows the new value";
}

// The pointer leaves a small knob within a few points of dragging: the read-out, with the
// parameter's unit, stays up until the button is released.
TEST(ParamControlsCell, AKnobShowsItsValueAndUnitForTheWholeDrag) {
    // Plain values have three decimals, and an empty unit leaves no trailing space behind.
    EXPECT_EQ(param_readout("Time", 250.0f, "ms"), "Time: 250.000 ms");
    EXPECT_EQ(param_readout("Mix", 0.5f, ""), "Mix: 0.500");
    // A percentage reads as one, held as a fraction or in percent.
    struct Percent {
        const char* label;
        float value, min, max;
        const char* shown;
    };
    // The range decides how a percentage is read: with bounds of 0.95 or 1 the value is a fraction
    // and is multiplied by 100, so -0.5 gives -50, while with a maximum of 100 the 50 is shown as
    // it is.
    for (const Percent c : {Percent{"Mix", 0.66f, 0.0f, 1.0f, "Mix: 66 %"}, Percent{"Feedback", -0.5f, -0.95f, 0.95f, "Feedback: -50 %"},
                            Percent{"Sensitivity", 50.0f, 0.0f, 100.0f, "Sensitivity: 50 %"}, Percent{"Depth", 1.0f, 0.0f, 1.0f, "Depth: 100 %"}})
        EXPECT_EQ(param_readout(c.label, c.value, "%", c.min, c.max), c.shown);
    HeadlessUi ui;
    RecordingChannel ch;
    std::vector<float> values = {100.0f};
    const nodes::ParamDescriptor table[] = {{"Time", "ms", "", 0, 1, 2000, 250}};
    FxParamContext owner{{FxSlotLocation::Tag::Track, 0, 0}, values, ch.tx, 0, table};
    auto body = [&] { in_window([&] { param_knob_cell_fx(owner, {"Time", 0, false, 1, 2000}, 30); }); };
    auto tooltip_shown = [] {
        // ImGui keeps a tooltip's window after it has gone, so finding it by name is not enough;
        // Active tells whether it was drawn in the current frame. Before the first tooltip the
        // lookup gives null.
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        return tip && tip->Active;
    };
    ui.frame(body);
    const auto* w = ui.window().widgets.find("Time");
    ASSERT_NE(w, nullptr);
    const ImVec2 c = w->center();
    ui.move_pointer(c);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    // Four moves of 20 points reach 80 points above the centre of a knob of size 30, so the later
    // frames cannot owe the read-out to hovering.
    for (int i = 1; i <= 4; ++i) {
        ui.move_pointer(ImVec2(c.x, c.y - 20.0f * static_cast<float>(i)));
        ui.frame(body);
        EXPECT_TRUE(tooltip_shown()) << "dragged " << 20 * i << " points, off the knob";
    }
    // Shows that the knob was really being dragged during the loop, and not just pointed at.
    EXPECT_GT(values[0], 100.0f);
    ui.press(false);
    // The pointer goes elsewhere together with the release; resting on the knob could bring the
    // read-out back through hovering.
    ui.move_pointer(ImVec2(c.x, c.y - 200));
    ui.frame(body);
    // The second frame is drawn with the button already up, so what it shows no longer depends on
    // the drag.
    ui.frame(body);
    EXPECT_FALSE(tooltip_shown()) << "released away from the knob";
}

TEST(ParamControlsCell, EffectLocationsChooseTheirCommand) {
    RecordingChannel ch;
    using Tag = FxSlotLocation::Tag;
    devices::fx::send_fx_param(ch.tx, {Tag::Track, 1, 0}, 2, 3, 0.5f);
    devices::fx::send_fx_param(ch.tx, {Tag::ReturnBus, 1, 0}, 2, 3, 0.5f);
    devices::fx::send_fx_param(ch.tx, {Tag::Master, 0, 0}, 2, 3, 0.5f);
    // For a sequenced row the location carries both places: 1 is the return bus and 4 the row, and
    // the command's row comes from there, not from the slot argument 2.
    devices::fx::send_fx_param(ch.tx, {Tag::SequencedReturnRow, 1, 4}, 2, 3, 0.5f);
    const auto sent = ch.sent();
    // Fatal, because the lines below index four commands and use the result of get_if without a
    // null check.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(sent[0].is<cmd::SetTrackEffectParam>());
    EXPECT_EQ(sent[1].get_if<cmd::SetReturnBusEffectParam>()->return_bus, 1u);
    EXPECT_EQ(sent[2].get_if<cmd::SetMasterEffectParam>()->slot, 2u);
    const auto* row = sent[3].get_if<cmd::SetSequencedFxRowBaseValue>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->target.kind, commands::EffectChainTarget::Kind::ReturnBus);
    EXPECT_EQ(row->row, 4u);
}

TEST(ParamControlsCell, EqSendsItsWholeListAndMultibandKeepsTheCrossoversApart) {
    HeadlessUi ui;
    RecordingChannel ch;
    std::vector<float> eq = {0.2f, 0.4f, 0.6f};
    FxParamContext eq_owner{{FxSlotLocation::Tag::Master, 0, 0}, eq, ch.tx, 0, {}};
    drag(ui, [&] { in_window([&] { param_knob_cell_eq(eq_owner, {"Gain", 1, false, 0, 1}, 30); }); }, "Gain",
         ImVec2(0, -10));
    // Reading the commands also empties the channel, so later checks in a test count just what
    // came after.
    const auto whole = ch.sent();
    ASSERT_EQ(whole.size(), 1u) << "one command for the whole list";
    ASSERT_TRUE(whole[0].is<cmd::LoadMasterEffectState>());
    // The list is compared after the drag, so the command must carry the changed gain along with
    // the two values left alone.
    EXPECT_EQ(whole[0].get_if<cmd::LoadMasterEffectState>()->state.values, eq);

    std::vector<float> bands = {200, 1000};
    FxParamContext mb{{FxSlotLocation::Tag::Track, 0, 0}, bands, ch.tx, 0, {}};
    EXPECT_FLOAT_EQ(multiband_crossover(bands, 0, 990), 950);
    EXPECT_FLOAT_EQ(multiband_crossover(bands, 1, 210), 250);
    // A missing neighbour counts as 0, which gives 0 + 50 for the upper crossover and, on the next
    // line, 0 - 50 for the lower one. The result is not limited to audible frequencies here.
    EXPECT_FLOAT_EQ(multiband_crossover({}, 1, 10), 50);
    EXPECT_FLOAT_EQ(multiband_crossover({100}, 0, 10), -50);
    // Two hundred points ask for far more than the upper crossover allows, so the stored value is
    // the limit and not the drag's own target.
    drag(ui, [&] { in_window([&] { param_knob_cell_multiband(mb, {"Low", 0, true, 20, 20000}, 30); }); }, "Low",
         ImVec2(0, -200));
    EXPECT_FLOAT_EQ(bands[0], 950);
}

TEST(ParamControlsCell, MidiEffectKnobsGrowTheirListAndTheVelocityBoundsStayApart) {
    HeadlessUi ui;
    RecordingChannel ch;
    std::vector<float> values;
    MidiFxParamContext owner{values, ch.tx, model::MidiFxType::of(model::MidiFxKind::Arpeggiator), 0, 1};
    drag(ui, [&] { in_window([&] { param_knob_cell(owner, {"Gate", 4, false, 0, 1}, 30); }); }, "Gate",
         ImVec2(0, -50));
    // Parameter 4 in an empty list needs five entries.
    ASSERT_EQ(values.size(), 5u);
    auto sent = ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].get_if<cmd::SetMidiEffectParam>()->param, 4u);

    struct Case {
        std::vector<float> list;
        std::uint32_t index;
        float v;
        float stored;
        std::size_t size;
    };
    // With 80 at index 2, 90 for index 1 becomes 79; with 60 at index 1, 50 for index 2 becomes
    // 61. A missing partner reads as 0, so index 1 or 7 stores -1. Index 3 is not bounded and
    // keeps 42, and a NaN partner sets no bound, so 5 stays 5.
    const Case cases[] = {
        {{0, 0, 80}, 1, 90, 79, 3},  {{0, 60, 0}, 2, 50, 61, 3}, {{0, 0, 0, 0, 0}, 7, 50, -1, 8},
        {{0, 0}, 1, 90, -1, 2},      {{0, 0, 80}, 3, 42, 42, 4},  {{0, 0, NAN}, 1, 5, 5, 3},
    };
    for (const auto& c : cases) {
        std::vector<float> list = c.list;
        MidiFxParamContext vel{list, ch.tx, model::MidiFxType::of(model::MidiFxKind::Velocity), 0, 0};
        devices::midi_fx_panels::set_param_constrained(vel, c.index, c.v);
        // The list grows just far enough for the written index: {0, 0} stays at two entries
        // although the partner at index 2 is missing.
        ASSERT_EQ(list.size(), c.size);
        EXPECT_FLOAT_EQ(list[c.index], c.stored) << c.index << " <- " << c.v;
    }
    // One command for each case, including those whose value was moved by a bound.
    EXPECT_EQ(ch.sent().size(), std::size(cases));
}

// The knob cell whose change stores the value as it is, for each kind of owner: the widgets it
// logs under their ids, what it paints at rest, and the value a drag stores and its one command.
TEST(ParamControlsCell, EachOwnersPlainKnobCellLogsPaintsAndSendsAsPinned) {
    const ParamSpec spec{"Rate", 2, false, 0, 1};
    const InstrumentParamDescriptor table[] = {{2, 0, 1, 0}};
    // Holds all the storage a case might use, so that one draw signature fits the four kinds of
    // owner. The channel is declared before the document, which takes a sender from it on
    // construction.
    struct Owners {
        RecordingChannel ch;
        std::vector<float> list;
        std::map<std::uint32_t, float> overrides;
        // An effect's list is the record's, as in the window.
        test::PanelDocument project{ch.tx};
        // The slot is looked up on each call instead of being kept, so the drawing and the check
        // read the list where the record has it at that moment.
        std::vector<float>& effect_list() { return project.slot_at({FxSlotLocation::Tag::Track, 2, 0}, 1)->values; }
    };
    using Table = std::span<const InstrumentParamDescriptor>;
    using Draw = void (*)(Owners&, Table, const ParamSpec&);
    using Stored = float (*)(Owners&);
    // The checked at makes a list that was not grown throw instead of reading past its end.
    const auto from_list = [](Owners& o) { return o.list.at(2); };
    const auto from_map = [](Owners& o) { return o.overrides.at(2); };
    // The lambdas capture nothing, which lets them be stored as plain function pointers. The four
    // fingerprints are equal: at rest the cell looks the same whichever owner it has.
    const struct Case {
        const char* name;
        Draw draw;
        Stored stored;
        std::uint64_t fingerprint;
    } cases[] = {
        {"modulator",
         [](Owners& o, Table, const ParamSpec& s) {
             ModulatorParamContext c{{0, 3}, o.list, o.ch.tx, Uuid{}};
             param_knob_cell(c, s, 30);
         },
         from_list, 0x705035462446d85cull},
        {"effect",
         [](Owners& o, Table, const ParamSpec& s) {
             FxParamContext c{{FxSlotLocation::Tag::Track, 2, 0}, o.effect_list(), o.ch.tx, 1, {}};
             param_knob_cell_fx(c, s, 30);
         },
         [](Owners& o) { return o.effect_list().at(2); }, 0x705035462446d85cull},
        {"instrument",
         [](Owners& o, Table t, const ParamSpec& s) {
             InstrumentParamContext c{o.overrides, t, o.ch.tx, 4, {}};
             param_knob_cell(c, s, 30);
         },
         from_map, 0x705035462446d85cull},
        {"midi effect",
         [](Owners& o, Table, const ParamSpec& s) {
             MidiFxParamContext c{o.list, o.ch.tx, model::MidiFxType::of(model::MidiFxKind::Arpeggiator), 0, 1};
             param_knob_cell(c, s, 30);
         },
         from_list, 0x705035462446d85cull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        // A new UI and new storage for each case, so that neither a held widget nor a stored value
        // passes from one owner to the next.
        Owners o;
        const auto body = [&] { in_window([&] { c.draw(o, Table(table), spec); }); };
        ui.frame(body);
        ui.frame(body);
        // Taken before the drag, because the changed value and the pointer over the knob would
        // alter the painting.
        EXPECT_EQ(frame_fingerprint(ui), c.fingerprint) << std::hex << frame_fingerprint(ui);
        drag(ui, body, "Rate", ImVec2(0, -50));
        EXPECT_NEAR(c.stored(o), 0.3f, 1e-5);
        const auto sent = o.ch.sent();
        ASSERT_EQ(sent.size(), 1u) << "one command per drag frame";
        // These starting values match none of the checks below, so a command of an unexpected kind
        // cannot pass by leaving them as they are; NaN compares unequal even to itself.
        std::uint64_t param = 0;
        float value = NAN;
        if (const auto* m = sent[0].get_if<cmd::SetModulatorParam>()) {
            EXPECT_EQ(m->rack.index, 3u);
            param = m->param_id, value = m->value;
        } else if (const auto* f = sent[0].get_if<cmd::SetTrackEffectParam>()) {
            EXPECT_EQ(f->track, 2u);
            EXPECT_EQ(f->slot, 1u);
            param = f->param, value = f->value;
        } else if (const auto* i = sent[0].get_if<cmd::SetInstrumentParam>()) {
            EXPECT_EQ(i->track, 4u);
            param = i->param_id, value = i->value;
        } else if (const auto* x = sent[0].get_if<cmd::SetMidiEffectParam>()) {
            param = x->param, value = x->value;
        } else {
            ADD_FAILURE() << "an unexpected command";
        }
        EXPECT_EQ(param, 2u);
        // The command must carry what the owner holds, so the value sent and the value stored
        // cannot drift apart.
        EXPECT_FLOAT_EQ(value, c.stored(o));
    }
}

TEST(ParamControlsCell, CellBoxesFollowSizeAndZoom) {
    const struct {
        float size, z;
        // A knob takes 1.35 times its size, 30 giving 40.5, plus a margin of 4 by 12 that scales
        // with the zoom. Size 0 falls back to a least width of 22 times the zoom, so at zoom 2 the
        // box is 44 by 24, and at zoom 0 the margin vanishes.
        ImVec2 box;
    } cases[] = {{0, 1, {22, 12}}, {30, 1, {4 + 40.5f, 12 + 40.5f}}, {30, 0, {40.5f, 40.5f}}, {0, 2, {44, 24}}};
    for (const auto& c : cases) {
        const ImVec2 b = knob_cell_size(c.size, c.z);
        EXPECT_FLOAT_EQ(b.x, c.box.x) << c.size << " at " << c.z;
        EXPECT_FLOAT_EQ(b.y, c.box.y);
    }
    EXPECT_FLOAT_EQ(slider_cell_size(14, 100, 1).x, 34);
    // The width does not simply follow the zoom: half of 34 would be 17, but the cell keeps 22.
    EXPECT_FLOAT_EQ(slider_cell_size(14, 100, 0.5f).x, 22);
    EXPECT_FLOAT_EQ(slider_cell_size(14, 100, 1).y, 115);
}

TEST(ParamControlsValue, InstrumentValueClampedToItsDescriptorsRange) {
    // The first two ranges cannot be used as they stand: one has no width, the other no finite
    // end.
    const InstrumentParamDescriptor table[] = {{1, 10, 10, 0}, {2, 0, INFINITY, 0.5}, {3, 0, 1, 0.5}};
    const struct {
        std::map<std::uint32_t, float> overrides;
        std::uint32_t id;
        float expected;
    } cases[] = {{{{1, 12}}, 1, 11}, {{{2, 3}}, 2, 1}, {{}, 3, 0.5f}, {{{9, 4}}, 9, 1}, {{}, 9, 0}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(synth_param_value_clamped(c.overrides, table, c.id), c.expected) << c.id;
    // NaN passes through the clamp unchanged, so a caller has to expect it.
    EXPECT_TRUE(std::isnan(synth_param_value_clamped({{3, NAN}}, table, 3)));
}

TEST(ParamControlsDropdown, OptionIndexSaturates) {
    const struct {
        float value;
        std::size_t count;
        std::uint64_t index;
    } cases[] = {{2.7f, 4, 2}, {-1, 4, 0}, {NAN, 4, 0}, {99, 4, 3}, {1e30f, 4, 3}, {0, 1, 0}};
    for (const auto& c : cases) EXPECT_EQ(option_index(c.value, c.count), c.index) << c.value;
    EXPECT_GE(option_index(2, 0), 0u) << "an empty list leaves the index out of range";
}

TEST(ParamControlsDropdown, AChoiceStoresSendsAndClosesTheList) {
    HeadlessUi ui;
    RecordingChannel ch;
    std::vector<float> values;
    MidiFxParamContext owner{values, ch.tx, model::MidiFxType::of(model::MidiFxKind::Arpeggiator), 0, 2};
    static constexpr const char* options[] = {"Up", "Down", "Random"};
    auto body = [&] { in_window([&] { param_dropdown_midi_fx(owner, 3, options, 80); }); };
    // The first click opens the list and the second one chooses, so the order matters: Random has
    // no widget to click until the list is open.
    ASSERT_TRUE(ui.click("Up", body)) << "the button shows option 0 for a missing value";
    ASSERT_TRUE(ui.click("Random", body)) << "the list is open below the button";
    ASSERT_EQ(values.size(), 4u);
    EXPECT_FLOAT_EQ(values[3], 2);
    const auto sent = ch.sent();
    // Opening the list sends nothing; the single command belongs to the choice.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0].get_if<cmd::SetMidiEffectParam>()->value, 2);
    // The log describes the frame last drawn, so the closed list has to be drawn before its
    // entries can be found missing.
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(ui.window().widgets.find("Down"), nullptr) << "closed after the choice";
    EXPECT_NE(ui.window().widgets.find("Random"), nullptr) << "the button names the new option";
}

TEST(ParamControlsDropdown, AnEmptyListShowsAQuestionMark) {
    HeadlessUi ui;
    RecordingChannel ch;
    std::map<std::uint32_t, float> overrides;
    InstrumentParamContext owner{overrides, {}, ch.tx, 0, {}};
    // With no options there is no name for the current value, whatever it is, yet the button must
    // still have a label.
    ui.frame([&] { in_window([&] { param_dropdown_synth(owner, 1, {}, 80); }); });
    EXPECT_NE(ui.window().widgets.find("?"), nullptr);
}

TEST(ParamControlsToggle, HalfIsOffAndAClickTurnsItOnEvenBeyondTheList) {
    HeadlessUi ui;
    RecordingChannel ch;
    // Exactly half is the edge of the threshold: a toggle is on above 0.5, not at it.
    std::map<std::uint32_t, float> overrides = {{5, 0.5f}};
    InstrumentParamContext synth{overrides, {}, ch.tx, 1, {}};
    auto body = [&] { in_window([&] { param_toggle_synth(synth, 5, "Sync", 60); }); };
    ui.frame(body);
    EXPECT_FALSE(ui.has_colour(colours::accent_green)) << "0.5 is off";
    // The click works from the shown state, which is off, so it stores 1 and not the opposite of
    // the raw 0.5.
    ASSERT_TRUE(ui.click("Sync", body));
    EXPECT_FLOAT_EQ(overrides.at(5), 1);
    EXPECT_TRUE(ch.sent().front().is<cmd::SetInstrumentParam>());

    std::vector<float> values;
    FxParamContext fx_owner{{FxSlotLocation::Tag::Track, 0, 0}, values, ch.tx, 0, {}};
    auto fx_body = [&] { in_window([&] { param_toggle_fx(fx_owner, 2, "Ping", 60); }); };
    ASSERT_TRUE(ui.click("Ping", fx_body));
    // Parameter 2 lies past the empty list, so the click first makes it three long.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_FLOAT_EQ(values[2], 1) << "kept, so the toggle does not snap back";
    // Drawn again so that the colour comes from the stored value and not from the frame of the
    // click.
    ui.frame(fx_body);
    EXPECT_TRUE(ui.has_colour(colours::accent_green));

    std::vector<float> mod_values;
    ModulatorParamContext master_mod{{2, 0}, mod_values, ch.tx, Uuid::new_v4()};
    // Empties the channel of the effect toggle's commands, since the last line looks at the first
    // command still waiting.
    ch.sent();
    ASSERT_TRUE(ui.click("Retrig", [&] { in_window([&] { param_toggle_modulator(master_mod, 1, "Retrig", 60); }); }));
    EXPECT_FLOAT_EQ(mod_values.at(1), 1) << "a master rack's toggle has no learn hook but still flips";
    EXPECT_TRUE(ch.sent().front().is<cmd::SetModulatorParam>());
}

TEST(ParamControlsCurveBox, SizeDragAndClick) {
    HeadlessUi ui;
    RecordingChannel ch;
    std::map<std::uint32_t, float> overrides = {{9, 1.0f}};
    InstrumentParamContext owner{overrides, {}, ch.tx, 0, {}};
    const ParamSpec spec{"Curve", 9, false, -5, 5};
    auto body = [&] { in_window([&] { param_curve_box_polysynth(spec, owner); }); };
    ui.frame(body);
    const auto* w = ui.window().widgets.find("Curve");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->max.x - w->min.x, 36);
    EXPECT_FLOAT_EQ(w->max.y - w->min.y, 23);
    // The box starts at 1 and ten points add 1.8, or 0.18 a point over the range of -5 to 5. A
    // release after a drag must not count as a click, which would put the value back to 0.
    drag(ui, body, "Curve", ImVec2(0, -10));
    EXPECT_NEAR(overrides.at(9), 2.8f, 1e-5) << "+1.8 for 10 points up, no reset at the release";
    // Drops the drag's commands so that the count at the end belongs to the click alone.
    ch.sent();
    // Without movement the press and release are a click, which resets the curve to 0, a straight
    // line.
    ASSERT_TRUE(ui.click("Curve", body));
    EXPECT_FLOAT_EQ(overrides.at(9), 0);
    EXPECT_EQ(ch.sent().size(), 1u);
}

TEST(ParamControlsCurveBox, ShapeRunsCornerToCornerAndStopsBendingAtFive) {
    for (float v : {-7.0f, -1.0f, 0.0f, 2.5f, 5.0f}) {
        // The curve has 20 steps. From left 3 and bottom 20, with width 30 and height 17, step 0
        // is at (3, 20) and step 20 at (33, 3), for whatever bend is given.
        const ImVec2 a = curve_point(v, 0, 3, 20, 30, 17), b = curve_point(v, 20, 3, 20, 30, 17);
        EXPECT_FLOAT_EQ(a.x, 3);
        EXPECT_FLOAT_EQ(a.y, 20);
        EXPECT_FLOAT_EQ(b.x, 33);
        EXPECT_FLOAT_EQ(b.y, 3);
    }
    EXPECT_FLOAT_EQ(curve_point(0, 10, 0, 10, 10, 10).y, 5) << "straight at 0";
    // Step 7 is used because the ends agree for any bend; inside the curve, 9 can match 5 only if
    // the bend is limited.
    EXPECT_FLOAT_EQ(curve_point(9, 7, 0, 10, 10, 10).y, curve_point(5, 7, 0, 10, 10, 10).y);
}

TEST(ParamControlsLfoPreview, PointsStartAndEndOnTheInsetsAndPulseWidthIsClamped) {
    LfoPreviewInput in;
    in.left = 10;
    in.right = 110;
    in.pad = 2;
    in.mid_y = 50;
    in.half_height = 20;
    // The first and last of the steps 0 to 64 sit six points inside the edges: 10 + 6 = 16 and 110
    // - 6 = 104.
    EXPECT_FLOAT_EQ(lfo_preview_point(0, in).x, 16);
    EXPECT_FLOAT_EQ(lfo_preview_point(64, in).x, 104);
    // Step 16 of 64 is a quarter of the wave. Screen y grows downwards, so a full swing up is 50 -
    // 20 = 30.
    EXPECT_NEAR(lfo_preview_point(16, in).y, 30, 1e-4) << "sine at a quarter: a full swing up";
    in.shape_a = 1;
    // The last step must count as the end of the cycle; if its phase wrapped round to 0, the saw
    // would be back at its start.
    EXPECT_FLOAT_EQ(lfo_preview_point(64, in).y, 30) << "saw at the end reaches the top";
    // A pulse width of 0.01 still leaves the wave high at 0.04 and low at 0.06, so the narrowest
    // pulse ends between the two. The next pair shows the same limit at the other end, between
    // 0.94 and 0.96.
    EXPECT_FLOAT_EQ(lfo_wave(2, 0.01f, 0.04f), 1);
    EXPECT_FLOAT_EQ(lfo_wave(2, 0.01f, 0.06f), -1);
    EXPECT_FLOAT_EQ(lfo_wave(5, 0.99f, 0.94f), 1);
    EXPECT_FLOAT_EQ(lfo_wave(5, 0.99f, 0.96f), -1);
    // No amount: every mode shows the first wave alone.
    in.amount = 0;
    for (std::uint8_t mode : {0, 1, 2}) {
        in.mode = mode;
        // The expected height is worked out from the first shape, a saw after the change above, at
        // phase 10/64, with no term for the second wave.
        EXPECT_FLOAT_EQ(lfo_preview_point(10, in).y, 50 - lfo_wave(1, 0.5f, 10 / 64.0f) * 20) << int(mode);
    }
}

TEST(ParamControlsFormat, SeedShowsAutoForZero) {
    EXPECT_EQ(seed_value_formatter(0), "auto");
    // Negative zero equals zero, so it must read as auto too and not as a number with a sign.
    EXPECT_EQ(seed_value_formatter(-0.0), "auto");
    EXPECT_EQ(seed_value_formatter(1), "1");
    EXPECT_EQ(seed_value_formatter(255), "255");
    // A seed is shown as a whole number, with the fraction left out.
    EXPECT_EQ(seed_value_formatter(12.4), "12");
}

TEST(ParamControlsFormat, MenuCallbacksReadTheirValuesWhenCalled) {
    bool flag = false;
    ui::PluginLoadTarget slot;
    std::uint64_t index = 1;
    std::uint8_t kind = 0;
    std::optional<std::uint64_t> some;
    // The callbacks refer to these locals, so the variables must outlive them.
    auto a = ui::menu_cb_set_flag(flag);
    auto b = ui::menu_cb_set_target(slot, index, kind);
    auto c = ui::menu_cb_set_some_index(some, index);
    // Changed after the callbacks were made: had they copied the values, the target would be {1,
    // 0} and the optional index 1.
    index = 7;
    kind = 2;
    EXPECT_FALSE(flag);
    EXPECT_FALSE(some);
    // Up to here nothing was written; making a callback has no effect until it is called.
    a();
    b();
    c();
    EXPECT_TRUE(flag);
    EXPECT_EQ(slot, (ui::PluginLoadTarget{7, 2}));
    EXPECT_EQ(some, 7u);
}

TEST(ParamControlsFormat, GeneratingLineIsBlueAndKeepsAskingForFrames) {
    HeadlessUi ui;
    ui.frame([&] { in_window([&] { generating_label(default_palette()); }); });
    EXPECT_TRUE(ui.has_colour(IM_COL32(0x5a, 0x96, 0xff, 255)));
    // The label has no input to redraw it, so it must ask for the next frame itself or the display
    // would stand still.
    EXPECT_TRUE(ui.shared().repaint.next_due().has_value());
}

TEST(ParamControlsMidiFx, DirectionSelectorShowsTheTruncatedChoiceAndStoresANewOne) {
    HeadlessUi ui;
    RecordingChannel ch;
    // The stored 2.9 is cut to choice 2, not rounded to 3, and that choice is the one shown as
    // selected.
    std::vector<float> values = {0, 2.9f};
    MidiFxParamContext owner{values, ch.tx, model::MidiFxType::of(model::MidiFxKind::Velocity), devices::no_track, 0};
    auto body = [&] { in_window([&] { devices::midi_fx_panels::direction_selector(owner, 1); }); };
    ui.frame(body);
    EXPECT_TRUE(ui.has_colour(IM_COL32(0x5a, 0x96, 0xff, 255)));
    // This button is choice 2, already the current one, so a click neither sends a command nor
    // tidies 2.9 into 2, and the channel stays empty.
    ASSERT_TRUE(ui.click("\u2212", body));
    EXPECT_TRUE(ch.sent().empty()) << "the current choice is no new choice";
    ASSERT_TRUE(ui.click("+", body));
    // The plus button is choice 1, and the whole number replaces the old fraction.
    EXPECT_FLOAT_EQ(values[1], 1);
    EXPECT_EQ(ch.sent().size(), 1u);
}

}  // namespace
}  // namespace plix::devices

namespace plix::devices {
namespace {

TEST(ParamControlsCell, FlagMaskTruncatesAndSaturates) {
    // The mask has eight bits, so results stay within 0 to 255: 300 gives 255 and negative values
    // give 0. Fractions are cut, so 3.9 is 3 and 0.5 is 0, and NaN sets no bit.
    const std::pair<float, int> cases[] = {{3.9f, 3}, {-1, 0}, {300, 255}, {NAN, 0}, {255, 255}, {0.5f, 0}};
    for (const auto& [v, mask] : cases) EXPECT_EQ(flag_mask(v), mask) << v;
}

TEST(ParamControlsCell, FlagChipsAre25By13WithTheirHoverTextsAndAClickFlipsOneBit) {
    HeadlessUi ui;
    RecordingChannel ch;
    // 5 is 1 + 4, so chips 0 and 2 start on and chip 1 is off.
    std::map<std::uint32_t, float> overrides = {{72, 5.0f}};
    InstrumentParamContext owner{overrides, {}, ch.tx, 0, {}};
    auto body = [&] { in_window([&] { param_flag_chips_bass_synth(owner, 72); }); };
    ui.frame(body);
    // Eight chips for the eight bits of the mask, in bit order from the lowest.
    for (const char* chip : {"Cut", "Pit", "Vol", "Res", "Drv", "Pan", "Sub", "Nse"}) {
        const auto* w = ui.window().widgets.find(chip);
        ASSERT_NE(w, nullptr) << chip;
        EXPECT_FLOAT_EQ(w->max.x - w->min.x, 25) << chip;
        EXPECT_FLOAT_EQ(w->max.y - w->min.y, 13) << chip;
    }
    ui.move_pointer(ui.window().widgets.find("Nse")->center());
    // Two frames with the pointer at rest let the chip notice the hover before its tooltip is
    // looked for.
    ui.frame(body);
    ui.frame(body);
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_TRUE(tip && tip->Active) << "each chip names its target when hovered";
    ASSERT_TRUE(ui.click("Pit", body));
    // Pit is the second chip and stands for bit 1, worth 2: 5 + 2 = 7. The other two bits must
    // survive the click.
    EXPECT_FLOAT_EQ(overrides.at(72), 7) << "bit 1 joins bits 0 and 2";
    const auto sent = ch.sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.back().is<cmd::SetInstrumentParam>());
}

TEST(ParamControlsCell, AlchemySendsTheParameterFirstAndThePatchOnlyForItsFirstThree) {
    HeadlessUi ui;
    RecordingChannel ch;
    std::map<std::uint32_t, float> overrides;
    std::vector<std::size_t> sent_before_recipe;
    // The last member is called when the patch has to follow. It records how many commands were
    // waiting at that moment, so 1 proves that the parameter was sent first; 0 would mean the
    // reverse.
    InstrumentParamContext owner{overrides, {}, ch.tx, 0, [&] { sent_before_recipe.push_back(ch.sent().size()); }};
    static constexpr const char* elements[] = {"Fire", "Water"};
    // Id 1 is among the parameters that also send the patch and id 5 is not, so the two rounds
    // together should call the hook once.
    for (std::uint32_t id : {1u, 5u}) {
        auto body = [&] { in_window([&] { param_dropdown_alchemy(owner, id, elements, 80); }); };
        ASSERT_TRUE(ui.click("Fire", body));
        // The first click opened the list at option 0; this one chooses option 1, which is a
        // change and therefore sends.
        ASSERT_TRUE(ui.click("Water", body));
    }
    EXPECT_EQ(sent_before_recipe, (std::vector<std::size_t>{1})) << "one recipe, after the parameter's command";
    EXPECT_FLOAT_EQ(overrides.at(1), 1);
    EXPECT_FLOAT_EQ(overrides.at(5), 1);
}

TEST(ParamControlsOverlay, TheIndicatorTakesTheMostActiveRoutingsColour) {
    HeadlessUi ui;
    // The first route has by far the larger depth, 0.9, but a live value of 0.1; the second has a
    // depth of -0.002 and a live value of -0.5. The sign is ignored, so the second one wins.
    const std::vector<ModRouteView> routes = {{0, 0.9f, IM_COL32(255, 0, 0, 255), 0.1f, 0},
                                              {1, -0.002f, IM_COL32(0, 0, 255, 255), -0.5f, 0}};
    ui.frame([&] { in_window([&] { devices::solaris::mod_indicator(ImVec2(100, 100), ImVec2(140, 120), routes); }); });
    EXPECT_TRUE(ui.has_colour(IM_COL32(0, 0, 255, 140))) << "the largest live value, a tiny depth included";
    EXPECT_FALSE(ui.has_colour(IM_COL32(255, 0, 0, 100)));
    // A route with a depth of 0.05 and no live value would be almost invisible if its alpha
    // followed its strength; it is kept at 110.
    ui.frame([&] { in_window([&] { devices::solaris::mod_indicator(ImVec2(100, 100), ImVec2(140, 120), {{0, 0.05f, IM_COL32(0, 255, 0, 255), 0, 0}}); }); });
    EXPECT_TRUE(ui.has_colour(IM_COL32(0, 255, 0, 110))) << "a weak routing still shows at the lowest alpha";
}

TEST(ParamControlsOverlay, KnobCellsDrawThePublishedRoutings) {
    HeadlessUi ui;
    RecordingChannel ch;
    std::map<std::uint32_t, float> overrides;
    InstrumentParamContext owner{overrides, {}, ch.tx, 0, {}};
    ModOverlayMap map;
    map.routes[ModOverlayKey::synth(3)] = {{0, 0.4f, IM_COL32(200, 100, 0, 255), 0, 0}};
    // The routings are published in a frame of their own, before any knob is drawn, so the cells
    // in the later frames find them.
    ui.frame([&] { ModOverlayMap::publish(map); });
    // The control case: parameter 4 has no route, so the colour must not show up merely because a
    // map was published.
    ui.frame([&] { in_window([&] { param_knob_cell(owner, {"Other", 4, false, 0, 1}, 30); }); });
    EXPECT_FALSE(ui.has_colour(IM_COL32(200, 100, 0, 160)));
    ui.frame([&] { in_window([&] { param_knob_cell(owner, {"Cutoff", 3, false, 0, 1}, 30); }); });
    EXPECT_TRUE(ui.has_colour(IM_COL32(200, 100, 0, 160))) << "the range arc";
    // The key includes the kind of owner, so an effect's parameter 3 does not pick up the route of
    // the synth's parameter 3.
    EXPECT_TRUE(mod_routes_for_target(ModOverlayKey::fx(0, 3)).empty());
}

}  // namespace
}  // namespace plix::devices
