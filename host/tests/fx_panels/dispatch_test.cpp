// Where the panels' edits go: one command chosen by the slot's location, whole lists as one
// state (or a burst of row commands), the spectrum-monitor row and the sidechain row.

#include "fx_fixture.hpp"

#include <fmt/format.h>
#include <imgui.h>

namespace plix::devices::fx::test {
namespace {

using Tag = FxParamTarget::Tag;

// Sends the same slot, parameter and value to four kinds of place, so the target alone decides
// which command comes out.
TEST(FxDispatchRouting, EachLocationSendsItsOwnCommandAndARowKeepsItsSlot) {
    RecordingChannel ch;
    send_fx_param(ch.tx, track_target(3), 2, 4, 0.5f);
    send_fx_param(ch.tx, return_target(1), 2, 4, 0.5f);
    send_fx_param(ch.tx, master_target(), 2, 4, 0.5f);
    // The row target carries its own slot 5 and row 6. The call below passes 7 as the slot, a
    // number that must not turn up in the command.
    const FxParamTarget row = sequenced_row_target({FxChainOwner::Kind::ReturnBus, 1}, 5, 6);
    send_fx_param(ch.tx, row, 7, 4, 0.5f);
    const auto sent = ch.sent();
    ASSERT_EQ(sent.size(), 4u);
    const auto* t = sent[0].get_if<cmd::SetTrackEffectParam>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->track, 3u);
    EXPECT_EQ(t->slot, 2u);
    EXPECT_EQ(t->param, 4u);
    const auto* r = sent[1].get_if<cmd::SetReturnBusEffectParam>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->return_bus, 1u);
    const auto* m = sent[2].get_if<cmd::SetMasterEffectParam>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->slot, 2u);
    const auto* s = sent[3].get_if<cmd::SetSequencedFxRowBaseValue>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->target.kind, FxChainOwner::Kind::ReturnBus);
    EXPECT_EQ(s->target.index, 1u);
    EXPECT_EQ(s->slot, 5u) << "the sequenced effect's slot, not the slot argument";
    EXPECT_EQ(s->row, 6u);
    EXPECT_EQ(s->param, 4u);
}

TEST(FxDispatchRouting, WholeListsGoOutAsOneStateEvenEmptyAndRowsAsOneCommandPerValue) {
    RecordingChannel ch;
    std::vector<float> empty;
    FxParamContext track{track_target(2), empty, ch.tx, 3, {}};
    // Contexts start enabled, as the return bus case below shows by leaving this alone and
    // expecting no bypass. The state must carry the flag, because loading it would otherwise
    // switch a disabled effect back on.
    track.enabled = false;
    send_fx_params(track);
    auto sent = ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* t = sent[0].get_if<cmd::LoadTrackEffectState>();
    ASSERT_NE(t, nullptr);
    // An empty list is still sent for a chain slot, which differs from a sequenced row, where it
    // sends nothing.
    EXPECT_TRUE(t->state.values.empty());
    EXPECT_TRUE(t->state.bypassed) << "a disabled slot stays bypassed";
    EXPECT_EQ(t->track, 2u);
    EXPECT_EQ(t->slot, 3u);

    std::vector<float> five = {1, 2, 3, 4, 5};
    FxParamContext bus{return_target(4), five, ch.tx, 1, {}};
    send_fx_params(bus);
    FxParamContext master{master_target(), five, ch.tx, 6, {}};
    send_fx_params(master);
    // The channel was emptied by the earlier read, so the two commands here are those of the
    // return bus and the master.
    sent = ch.sent();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_NE(sent[0].get_if<cmd::LoadReturnBusEffectState>(), nullptr);
    EXPECT_EQ(sent[0].get_if<cmd::LoadReturnBusEffectState>()->return_bus, 4u);
    EXPECT_EQ(sent[0].get_if<cmd::LoadReturnBusEffectState>()->state.values, five);
    EXPECT_FALSE(sent[0].get_if<cmd::LoadReturnBusEffectState>()->state.bypassed);
    ASSERT_NE(sent[1].get_if<cmd::LoadMasterEffectState>(), nullptr);
    EXPECT_EQ(sent[1].get_if<cmd::LoadMasterEffectState>()->slot, 6u);

    // The target names slot 1 and row 2, while the contexts below are given slot 9. The command
    // must follow the target.
    const FxParamTarget row = sequenced_row_target({FxChainOwner::Kind::Track, 0}, 1, 2);
    FxParamContext row_empty{row, empty, ch.tx, 9, {}};
    send_fx_params(row_empty);
    EXPECT_TRUE(ch.sent().empty()) << "an empty row list sends nothing";
    FxParamContext row_five{row, five, ch.tx, 9, {}};
    send_fx_params(row_five);
    sent = ch.sent();
    ASSERT_EQ(sent.size(), 1u) << "a row's whole list is one command, which the engine plays past its old list";
    const auto* s = sent[0].get_if<cmd::SetSequencedFxRowValues>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->target.kind, commands::EffectChainTarget::Kind::Track);
    EXPECT_EQ(s->slot, 1u);
    EXPECT_EQ(s->row, 2u);
    EXPECT_EQ(s->state.values, five);
}

// A key holds the kind of chain, its index and the slot, with 0 for a track, 1 for a return bus
// and 2 for the master. The master's index is 0 whatever the target holds, so the row on {Master,
// 9} gives {2, 0, 6}.
TEST(FxDispatchSpectrum, SlotKeysByLocation) {
    const struct {
        FxParamTarget target;
        std::uint64_t slot;
        mixbus::AnalyserKey key;
    } cases[] = {
        {track_target(3), 2, {0, 3, 2}},
        {return_target(1), 4, {1, 1, 4}},
        {master_target(), 5, {2, 0, 5}},
        {sequenced_row_target({FxChainOwner::Kind::Master, 9}, 6, 1), 0, {2, 0, 6}},
        {sequenced_row_target({FxChainOwner::Kind::Track, 2}, 3, 1), 7, {0, 2, 3}},
    };
    for (const auto& c : cases) {
        // For a sequenced row the key uses the slot of the sequenced effect, not the argument: the
        // last case passes 7 and expects 3. All rows of one effect therefore share its
        // measurement.
        const auto k = spectrum_slot_key(c.target, c.slot);
        EXPECT_EQ(k, c.key) << static_cast<int>(c.target.tag);
    }
}

TEST(FxDispatchSpectrum, TheToggleShowsTheTablesStateAndAClickStartsOrStopsTheTap) {
    HeadlessUi ui;
    RecordingChannel ch;
    // Starts as true so that the first check proves the toggle really returned false and did not
    // just leave the variable untouched.
    bool result = true;
    const mixbus::SpectrumTapTable* table = nullptr;
    // The table pointer is captured by reference, so pointing it at a real table further down
    // changes what the next frame draws without building a new body.
    auto body = [&] { in_window([&] { result = spectrum_monitor_toggle(ch.tx, track_target(1), 2, table); }); };
    ui.frame(body);
    EXPECT_FALSE(result);
    EXPECT_EQ(ui.window().widgets.find("Monitor spectrum"), nullptr) << "no row without a table";

    mixbus::SpectrumTapTable taps;
    table = &taps;
    // The empty table holds no key for this slot, so the toggle shows off and the click asks for
    // the tap to start.
    ASSERT_TRUE(click(ui, body, "Monitor spectrum"));
    auto sent = ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* start = sent[0].get_if<cmd::AcquireAnalyzerTap>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->kind, 0u);
    EXPECT_EQ(start->owner, 1u);
    EXPECT_EQ(start->slot, 2u);

    // Puts the key for track 1, slot 2 into the table by hand, as if the engine had opened the
    // tap. The shown state follows the table and not the click made earlier.
    taps.set_header(3, {0, 1, 2});
    ui.frame(body);
    EXPECT_TRUE(result) << "a table holding the key shows the slot measured before any click";
    ASSERT_TRUE(click(ui, body, "Monitor spectrum"));
    sent = ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    // The same button now sends the opposite command, because the table says the slot is being
    // measured.
    EXPECT_NE(sent[0].get_if<cmd::ReleaseAnalyzerTap>(), nullptr);
}

TEST(FxDispatchSidechain, TheChoicesSkipTheOwnTrackAndNumberFromOne) {
    // The slot sits on track index 1, shown as "Track 2", which is left out so that a track cannot
    // key itself. Four tracks and two returns then leave "Off", three tracks and both returns.
    const auto choices = sidechain_choices(1, {4, 2});
    std::vector<std::string> texts;
    for (const auto& c : choices) texts.push_back(sidechain_source_text(c));
    EXPECT_EQ(texts, (std::vector<std::string>{"Off", "Track 1", "Track 3", "Track 4", "Return 1", "Return 2"}));
    EXPECT_EQ(sidechain_source_text(model::SidechainReturnBus{0}), "Return 1");
}

TEST(FxDispatchSidechain, OnlyATrackSlotWithSourcesHasTheRowAndAChoiceIsStoredAndSent) {
    HeadlessUi ui;
    for (const auto& target : {return_target(0), master_target()}) {
        PanelRig rig("Compressor");
        rig.target = target;
        // The sources are supplied here on purpose, so the location alone can be the reason that
        // no row is drawn.
        rig.sidechain = SidechainSources{3, 1};
        auto body = [&] { in_window([&] { auto a = rig.args(); sidechain_row(a); }); };
        ui.frame(body);
        ui.frame(body);
        EXPECT_EQ(ui.window().widgets.find("sc:Off"), nullptr);
    }
    PanelRig rig("Compressor");
    auto body = [&] { in_window([&] { auto a = rig.args(); sidechain_row(a); }); };
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(ui.window().widgets.find("sc:Off"), nullptr) << "no source list, no row";
    rig.sidechain = SidechainSources{3, 1};
    // The button's label holds the current choice after "sc:", so it is found as "sc:Off" now and
    // under another name once a source is picked.
    ASSERT_TRUE(click(ui, body, "sc:Off"));
    ui.frame(body);  // the popup places itself in its first frame
    ASSERT_TRUE(click(ui, body, "Return 1"));
    // The choice must reach both the slot, which the panel draws from, and the engine. The button
    // says "Return 1" but the stored index is 0.
    EXPECT_EQ(rig.slot.sidechain_source, model::SidechainSource(model::SidechainReturnBus{0}));
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* c = sent[0].get_if<cmd::SetEffectSidechainSource>();
    ASSERT_NE(c, nullptr);
    // Track 1 and slot 2 are the fixture's defaults, as the test sets neither.
    EXPECT_EQ(c->track, 1u);
    EXPECT_EQ(c->slot, 2u);
    EXPECT_EQ(c->source, model::SidechainSource(model::SidechainReturnBus{0}));
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("sc:Return 1"), nullptr);
}

TEST(FxDispatchSidechain, ThePanelsOfTheEffectsThatReadAKeyOfferTheRowAndNoOthers) {
    const struct {
        const char* fx_type;
        void (*panel)(FxPanelArgs&);
        bool row;
    } cases[] = {{"Compressor", compressor_panel, true},       {"Noise Gate", gate_panel, true},
                 {"Transient Shaper", transient_shaper_panel, true}, {"Limiter", limiter_panel, false},
                 {"MultibandDynamics", multiband_panel, false}};
    for (const auto& c : cases) {
        HeadlessUi ui;
        PanelRig rig(c.fx_type);
        // Every panel gets the same sources on a track slot, so a panel without the row lacks it
        // by its own choice and not for want of something to list.
        rig.sidechain = SidechainSources{3, 1};
        auto body = rig.body(c.panel, ImVec2(1400, 800));
        ui.frame(body);
        ui.frame(body);
        EXPECT_EQ(ui.window().widgets.find("sc:Off") != nullptr, c.row) << c.fx_type;
    }
}

// A sequenced effect's row is drawn in its row window, below the grid: its values reach the engine
// in the row form with the grid's edit, and the row shows none of a chain slot's own rows.
TEST(FxDispatchRows, PanelsInASequencedRowSendTheRowFormAndDrawNoSlotRows) {
    // Each case gives the chain and slot that hold the sequenced effect, the row inside it, the
    // row's starting values, and the knob to drag with the index it should send.
    const struct {
        const char* name;
        FxParamTarget chain;
        std::uint64_t slot;
        std::size_t row;
        std::vector<float> values;
        const char* click;  // pressed in the row's window before the drag
        const char* knob;
        std::uint64_t param;
    } cases[] = {
        {"Compressor", return_target(2), 4, 1, {-20, 4, 5, 100, 3, 0, 1, 0, 1, 0, 0}, nullptr, "Ratio", 1},
        {"Eq", master_target(), 3, 0, {1, 1000, 0, 1, 0}, nullptr, "Q", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui(ImVec2(1200, 1000));
        PanelRig seq("Sequenced FX");
        seq.target = c.chain;
        seq.slot_index = c.slot;
        seq.sidechain = SidechainSources{3, 1};  // a row never shows it, whatever its chain is given
        model::SequencedFxGridData grid{16, 0.25, {}};
        // Rows before the tested one are filled with a filter, so the tested effect lands on its
        // index. The compressor sits on row 1 behind one filter, and the equaliser is row 0 by
        // itself.
        for (std::size_t r = 0; r <= c.row; ++r) {
            model::SequencedFxRowData row;
            row.row_kind = "audio";
            row.fx_type_str = r == c.row ? c.name : "Filter";
            row.base_values = r == c.row ? c.values : std::vector<float>{1000, 0, 0};
            row.grid.resize(16);
            grid.rows.push_back(std::move(row));
        }
        seq.slot.sequenced_grid = grid;
        // ImGui takes a window's identity from the part starting at ###, so this finds the row's
        // window whatever title it shows. The four numbers must match the chain, slot and row the
        // panel puts there.
        const std::string window = fmt::format("###seq_fx_row_params_{}_{}_{}_{}", static_cast<int>(c.chain.tag),
                                               c.chain.index, c.slot, c.row);
        const std::function<void()> page = [&] {
            in_window([&] {
                auto a = seq.args();
                sequenced_fx_panel(a);
            }, ImVec2(1200, 200));
            // Moves the row's window below the panel, which is 200 high, so that neither covers
            // the other's controls. Setting a position by name does nothing in ImGui while no such
            // window exists, so this can run before the row is opened.
            ImGui::SetWindowPos(window.c_str(), ImVec2(0, 220));
            ImGui::SetWindowSize(window.c_str(), ImVec2(1200, 760));
        };
        // Clicking the row's header opens its window. The frames drawn next let it appear, take
        // its new place and lay out its knobs before the drag looks for one.
        ASSERT_TRUE(click(ui, page, fmt::format("seq_row_header_{}", c.row)));
        for (int i = 0; i < 3; ++i) ui.frame(page);
        if (c.click) ASSERT_TRUE(click(ui, page, c.click));
        drag(ui, page, c.knob, ImVec2(0, -10));
        for (int i = 0; i < 3; ++i) ui.frame(page);

        const auto& shown = seq.slot.sequenced_grid->rows[c.row].base_values;
        // Without this, a drag that missed the knob would leave both lists equal and the final
        // comparison would pass without testing anything.
        ASSERT_NE(shown, c.values) << "the drag moved the row's values";
        // What the engine's row holds after the commands: the row's list as the panel shows it.
        std::vector<float> heard = c.values;
        const auto sent = seq.ch.sent();
        ASSERT_FALSE(sent.empty());
        bool knob_told = false;
        // Replays the commands in order on a copy of the starting values. The panel may send
        // single values or a whole list; what counts is where the engine's row ends up.
        for (const auto& command : sent) {
            if (const auto* v = command.get_if<cmd::SetSequencedFxRowBaseValue>()) {
                EXPECT_EQ(v->target.kind, c.chain.tag == Tag::Master ? FxChainOwner::Kind::Master : FxChainOwner::Kind::ReturnBus);
                EXPECT_EQ(v->target.index, c.chain.index);
                EXPECT_EQ(v->slot, c.slot);
                EXPECT_EQ(v->row, c.row);
                // A value past the end of the list extends it with zeros first, so writing at the
                // index stays within the vector.
                if (v->param >= heard.size()) heard.resize(v->param + 1, 0.0f);
                heard[v->param] = v->value;
                knob_told = knob_told || v->param == c.param;
            } else if (const auto* w = command.get_if<cmd::SetSequencedFxRowValues>()) {
                EXPECT_EQ(w->slot, c.slot);
                EXPECT_EQ(w->row, c.row);
                // A whole list replaces everything heard so far, including single values sent
                // before it, and so also counts as having told the engine about the knob.
                heard = w->state.values;
                knob_told = true;
            } else {
                ADD_FAILURE() << "a command that is not the row form";
            }
        }
        EXPECT_TRUE(knob_told) << c.knob;
        // If a value changed in the panel without a command, or a command carried something the
        // panel does not show, the two lists would differ here.
        EXPECT_EQ(heard, shown);
        EXPECT_EQ(ui.window().widgets.find("sc:Off"), nullptr);
    }
}

}  // namespace
}  // namespace plix::devices::fx::test
