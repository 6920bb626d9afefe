// Where the panels' edits go: one command chosen by the slot's location, whole lists as one
// state (or a burst of row commands), the spectrum-monitor row and the sidechain row.

#include "fx_fixture.hpp"

namespace plix::devices::fx::test {
namespace {

using Tag = FxParamTarget::Tag;

TEST(FxDispatchRouting, EachLocationSendsItsOwnCommandAndARowKeepsItsSlot) {
    RecordingChannel ch;
    send_fx_param(ch.tx, track_target(3), 2, 4, 0.5f);
    send_fx_param(ch.tx, return_target(1), 2, 4, 0.5f);
    send_fx_param(ch.tx, master_target(), 2, 4, 0.5f);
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
    track.enabled = false;
    send_fx_params(track);
    auto sent = ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* t = sent[0].get_if<cmd::LoadTrackEffectState>();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->state.values.empty());
    EXPECT_TRUE(t->state.bypassed) << "a disabled slot stays bypassed";
    EXPECT_EQ(t->track, 2u);
    EXPECT_EQ(t->slot, 3u);

    std::vector<float> five = {1, 2, 3, 4, 5};
    FxParamContext bus{return_target(4), five, ch.tx, 1, {}};
    send_fx_params(bus);
    FxParamContext master{master_target(), five, ch.tx, 6, {}};
    send_fx_params(master);
    sent = ch.sent();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_NE(sent[0].get_if<cmd::LoadReturnBusEffectState>(), nullptr);
    EXPECT_EQ(sent[0].get_if<cmd::LoadReturnBusEffectState>()->return_bus, 4u);
    EXPECT_EQ(sent[0].get_if<cmd::LoadReturnBusEffectState>()->state.values, five);
    EXPECT_FALSE(sent[0].get_if<cmd::LoadReturnBusEffectState>()->state.bypassed);
    ASSERT_NE(sent[1].get_if<cmd::LoadMasterEffectState>(), nullptr);
    EXPECT_EQ(sent[1].get_if<cmd::LoadMasterEffectState>()->slot, 6u);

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
        const auto k = spectrum_slot_key(c.target, c.slot);
        EXPECT_EQ(k, c.key) << static_cast<int>(c.target.tag);
    }
}

TEST(FxDispatchSpectrum, TheToggleShowsTheTablesStateAndAClickStartsOrStopsTheTap) {
    HeadlessUi ui;
    RecordingChannel ch;
    bool result = true;
    const mixbus::SpectrumTapTable* table = nullptr;
    auto body = [&] { in_window([&] { result = spectrum_monitor_toggle(ch.tx, track_target(1), 2, table); }); };
    ui.frame(body);
    EXPECT_FALSE(result);
    EXPECT_EQ(ui.window().widgets.find("Monitor spectrum"), nullptr) << "no row without a table";

    mixbus::SpectrumTapTable taps;
    table = &taps;
    ASSERT_TRUE(click(ui, body, "Monitor spectrum"));
    auto sent = ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* start = sent[0].get_if<cmd::AcquireAnalyzerTap>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->kind, 0u);
    EXPECT_EQ(start->owner, 1u);
    EXPECT_EQ(start->slot, 2u);

    taps.set_header(3, {0, 1, 2});
    ui.frame(body);
    EXPECT_TRUE(result) << "a table holding the key shows the slot measured before any click";
    ASSERT_TRUE(click(ui, body, "Monitor spectrum"));
    sent = ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].get_if<cmd::ReleaseAnalyzerTap>(), nullptr);
}

TEST(FxDispatchSidechain, TheChoicesSkipTheOwnTrackAndNumberFromOne) {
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
    ASSERT_TRUE(click(ui, body, "sc:Off"));
    ui.frame(body);  // the popup places itself in its first frame
    ASSERT_TRUE(click(ui, body, "Return 1"));
    EXPECT_EQ(rig.slot.sidechain_source, model::SidechainSource(model::SidechainReturnBus{0}));
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* c = sent[0].get_if<cmd::SetEffectSidechainSource>();
    ASSERT_NE(c, nullptr);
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
        rig.sidechain = SidechainSources{3, 1};
        auto body = rig.body(c.panel, ImVec2(1400, 800));
        ui.frame(body);
        ui.frame(body);
        EXPECT_EQ(ui.window().widgets.find("sc:Off") != nullptr, c.row) << c.fx_type;
    }
}

TEST(FxDispatchRows, PanelsInASequencedRowSendTheRowFormAndDrawNoSlotRows) {
    HeadlessUi ui;
    PanelRig comp("Compressor", {-20, 4, 5, 100, 3, 0, 1, 0, 1, 0, 0});
    comp.target = sequenced_row_target({FxChainOwner::Kind::ReturnBus, 2}, 4, 1);
    comp.slot_index = 0;
    comp.sidechain = SidechainSources{3, 1};  // a row never shows it, whatever it is given
    drag(ui, comp.body(compressor_panel), "Ratio", ImVec2(0, -10));
    auto sent = comp.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* c = sent[0].get_if<cmd::SetSequencedFxRowBaseValue>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->target.kind, FxChainOwner::Kind::ReturnBus);
    EXPECT_EQ(c->target.index, 2u);
    EXPECT_EQ(c->slot, 4u);
    EXPECT_EQ(c->row, 1u);
    EXPECT_EQ(c->param, 1u);
    EXPECT_FLOAT_EQ(c->value, comp.slot.values[1]);
    EXPECT_EQ(ui.window().widgets.find("sc:Off"), nullptr);

    PanelRig eq("EQ", {1, 1000, 0, 1, 0});
    eq.target = sequenced_row_target({FxChainOwner::Kind::Master, 0}, 3, 0);
    drag(ui, eq.body(eq_panel), "Q", ImVec2(0, -10));
    sent = eq.ch.sent();
    ASSERT_EQ(sent.size(), 1u) << "the whole list as one row command";
    const auto* r = sent[0].get_if<cmd::SetSequencedFxRowValues>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->slot, 3u);
    EXPECT_EQ(r->row, 0u);
    EXPECT_EQ(r->state.values, eq.slot.values);
}

}  // namespace
}  // namespace plix::devices::fx::test
