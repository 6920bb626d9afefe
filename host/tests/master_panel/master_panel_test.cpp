// The compact master panel: read-outs from scripted meter records, the effect rows with their
// arrows, bypass, moves and removals (each with its engine command and chain-edit notice), the
// add-effect menu reached from the panel, the volume knob and the expand button.

#include "master_fixture.hpp"

#include "commands/areas/effect_chain.hpp"
#include "commands/areas/queries.hpp"
#include "commands/areas/transport.hpp"
#include "master_panel/master_panel.hpp"
#include "project/command_sink.hpp"
#include "project/project_loader.hpp"
#include "project/snapshot.hpp"
#include "project_io/project_file.hpp"
#include "devices/add_fx_menu.hpp"
#include "devices/fx_rows.hpp"
#include "ui/fonts.hpp"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <variant>

namespace plix::master_panel::test {
namespace {

namespace cmd = commands::cmd;

// Each test sets up the fixture's document, draws the compact panel through the headless toolkit,
// then checks widget labels, frame colours, the commands caught on the channel and the document
// itself.
class MasterPanel : public MasterFixture {
protected:
    // The returned body calls ctx() anew in every frame, so state changed between two frames is
    // picked up without building the panel again. `m` is kept as a plain pointer and has to
    // outlive the body; null means there is no engine to read meters from.
    std::function<void()> panel(const mixbus::MasterMeters* m) {
        return in_window([this, m] { compact_panel(ctx(), m); });
    }
    mixbus::MasterMeters meters;
};

// A linear level of zero has no finite decibel value, so the peak and true peak read-outs stop at
// -144.0, while integrated loudness shows the infinity sign instead of a printed "-inf".
TEST_F(MasterPanel, SilenceShowsTheFloorReadingsAndNoEngineLeavesThemOut) {
    meters.true_peak_left = 0.0f;
    ui.frame(panel(&meters));
    EXPECT_TRUE(drawn("-144.0"));
    EXPECT_TRUE(drawn("TP -144.0"));
    EXPECT_TRUE(drawn("-\u221e")) << "integrated loudness at minus infinity is no signal";
    EXPECT_FALSE(drawn("I -inf"));
    EXPECT_TRUE(ui.has_colour(IM_COL32(155, 160, 170, 255))) << "a quiet peak is grey";

    // Without meters the level read-outs go altogether rather than falling to the floor value, but
    // the heading and the expand button stay usable.
    ui.frame(panel(nullptr));
    EXPECT_FALSE(drawn("-144.0"));
    EXPECT_FALSE(drawn("TP -144.0"));
    EXPECT_TRUE(drawn("Master FX"));
    EXPECT_TRUE(drawn("Expand Master"));
}

// The cases sit close on either side of each limit: the peak turns red between -3.01 and -2.9 dB,
// the true peak between -1.01 and -0.9 dB, and loudness stops being a number between -119 and
// -120.
TEST_F(MasterPanel, ReadOutsFollowTheMetersWithTheirThresholds) {
    struct Case {
        float peak, true_peak, integrated;
        const char* peak_text;
        const char* tp_text;
        bool peak_red, tp_red;
    };
    // Decibels to linear amplitude, since the meter records hold linear peaks: -20 dB gives
    // 10^(-1) = 0.1, and -3.01 dB gives about 0.707.
    const auto lin = [](float db) { return std::pow(10.0f, db / 20.0f); };
    const Case cases[] = {
        // At the thresholds themselves (which float round trips cannot hit exactly) the colours stay.
        {lin(-3.01f), lin(-1.01f), -14.0f, "-3.0", "TP -1.0", false, false},
        {lin(-2.9f), lin(-0.9f), -119.0f, "-2.9", "TP -0.9", true, true},
        {lin(-20.0f), lin(-20.0f), -120.0f, "-20.0", "TP -20.0", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peak_text);
        meters.peak_left = c.peak;
        // Half the amplitude is about 6 dB lower, so the expected text appears only if the
        // read-out takes the louder channel. Here that is the left one.
        meters.peak_right = c.peak / 2;
        // The true peak has its louder channel on the right, the left being about 12 dB lower, so
        // a read-out that looked at one fixed side would fail for one of the two values.
        meters.true_peak_left = c.true_peak / 4;
        meters.true_peak_right = c.true_peak;
        meters.integrated = c.integrated;
        meters.short_term = -12.5f;
        meters.momentary = -11.0f;
        ui.frame(panel(&meters));
        EXPECT_TRUE(drawn(c.peak_text));
        EXPECT_TRUE(drawn(c.tp_text));
        // The colour is searched for in the whole frame, so a single red read-out is enough to
        // find it, and it must be absent when neither value is over its limit.
        EXPECT_EQ(ui.has_colour(IM_COL32(255, 80, 80, 255)), c.peak_red || c.tp_red);
        // At exactly -120 the integrated value already counts as no signal, and the short-term
        // read-out disappears with it although the record still holds -12.5.
        if (c.integrated > -120.0f) {
            EXPECT_TRUE(drawn(fmt::format("I {:.1f}", c.integrated)));
            EXPECT_TRUE(drawn("S -12.5"));
            EXPECT_TRUE(drawn("M -11.0"));
            EXPECT_FALSE(drawn("-\u221e"));
        } else {
            EXPECT_TRUE(drawn("-\u221e"));
            EXPECT_FALSE(drawn("S -12.5"));
        }
    }
}

// Widget labels end in the slot's index. The first row has no up arrow and the last no down arrow,
// so a lone slot, being both, has neither but can still be removed.
TEST_F(MasterPanel, RowsShowOnlyTheArrowsTheirPlaceAllows) {
    document.state.master_fx = {named_slot("EQ")};
    ui.frame(panel(nullptr));
    EXPECT_FALSE(drawn("master fx up 0"));
    EXPECT_FALSE(drawn("master fx down 0"));
    EXPECT_TRUE(drawn("master fx remove 0"));

    document.state.master_fx = {named_slot("EQ"), named_slot("Limiter")};
    ui.frame(panel(nullptr));
    EXPECT_FALSE(drawn("master fx up 0"));
    EXPECT_TRUE(drawn("master fx down 0"));
    EXPECT_TRUE(drawn("master fx up 1"));
    EXPECT_FALSE(drawn("master fx down 1"));
}

TEST_F(MasterPanel, MovingDownSwapsTheSlotsAndTellsTheEngineAndTheReferences) {
    document.state.master_fx = {named_slot("EQ"), named_slot("Limiter")};
    // A track's modulator drives the EQ.
    model::LiveModTarget eq;
    // The target names its effect by position in the chain, not by identity, so swapping slots 0
    // and 1 must rewrite this index or the modulator would drive the Limiter.
    eq.kind = model::LiveModTarget::Kind::MasterFxParam;
    eq.slot_index = 0;
    model::LiveModulator lfo;
    lfo.id = Uuid::new_v4();
    lfo.routings = {{eq, 0.5f, true}};
    document.state.tracks.push_back(project::new_track_state());
    document.state.tracks[0].modulators = {lfo};
    ASSERT_TRUE(ui.click("master fx down 0", panel(nullptr)));
    ASSERT_EQ(document.state.master_fx.size(), 2u);
    EXPECT_EQ(document.state.master_fx[0].fx_type, "Limiter");
    EXPECT_EQ(document.state.master_fx[1].fx_type, "EQ");
    // sent() empties the channel, and sent_of() returns pointers into the vector it is given, so
    // the commands have to stay in a named variable for as long as `moves` is read.
    auto all = sent();
    auto moves = sent_of<cmd::MoveMasterEffect>(all);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0]->from, 0u);
    EXPECT_EQ(moves[0]->to, 1u);
    // The routing follows the EQ at once, as the engine's chain moved it.
    EXPECT_EQ(document.state.tracks[0].modulators.at(0).routings.at(0).target.slot_index, 1u);
    // The edit has renumbered the routings itself. A notice left in the queue would ask for the
    // same renumbering a second time, which would point the routing back at slot 0.
    EXPECT_TRUE(notices().empty()) << "nothing is left for the frame to move again";
    EXPECT_TRUE(document.dirty());
}

// The modulator belongs to the effect by slot index, so once slot 0 is gone it has no owner left
// and must be removed in the same edit.
TEST_F(MasterPanel, RemovingTheOnlySlotEmptiesTheChainAndTakesItsModulatorAlong) {
    document.state.master_fx = {named_slot("Compressor")};
    model::LiveModulator of_compressor;
    of_compressor.id = Uuid::new_v4();
    of_compressor.owner = model::OwnerFx{0};
    document.state.master_modulators = {of_compressor};
    ASSERT_TRUE(ui.click("master fx remove 0", panel(nullptr)));
    EXPECT_TRUE(document.state.master_fx.empty());
    auto all = sent();
    auto removals = sent_of<cmd::RemoveMasterEffect>(all);
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0]->slot, 0u);
    EXPECT_TRUE(document.state.master_modulators.empty()) << "the Compressor's modulator went with it";
    EXPECT_TRUE(notices().empty()) << "nothing is left for the frame to renumber again";
}

TEST_F(MasterPanel, BypassFlipsTheSlotAndDimsItsRow) {
    document.state.master_fx = {named_slot("Delay")};
    ASSERT_TRUE(ui.click("master fx bypass 0", panel(nullptr)));
    EXPECT_TRUE(document.state.master_fx[0].bypass);
    auto all = sent();
    auto enabled = sent_of<cmd::SetMasterEffectEnabled>(all);
    ASSERT_EQ(enabled.size(), 1u);
    EXPECT_EQ(enabled[0]->slot, 0u);
    // The command carries the opposite sense of the document's flag: bypass true is sent as
    // enabled false.
    EXPECT_FALSE(enabled[0]->enabled);
    ui.frame(panel(nullptr));
    EXPECT_TRUE(ui.has_colour(devices::fx_row_colour("Delay", true)));
    // The chain has only this one slot, so the undimmed Delay colour anywhere in the frame would
    // mean the row was not dimmed.
    EXPECT_FALSE(ui.has_colour(devices::fx_row_colour("Delay", false)));
}

TEST_F(MasterPanel, EachBuiltInRowOfItsMenuAppendsAMasterSlotAndShowsTheMasterChain) {
    // The focus value expected at the end depends on this count: the master chain's place comes
    // after the return buses.
    document.state.return_buses.resize(2);
    for (const auto& row : devices::fx::builtin_fx_rows()) {
        SCOPED_TRACE(row.label);
        document.state.master_fx.clear();
        // The view state is reset for each row, so the open bottom panel and the focus checked
        // below come from this row's click and not from the pass before.
        panels = {};
        // Two clicks are needed: the first opens the menu, the second picks the effect's row in
        // it.
        ASSERT_TRUE(ui.click("master add fx", panel(nullptr)));
        ASSERT_TRUE(ui.click(row.label, panel(nullptr)));
        ASSERT_EQ(document.state.master_fx.size(), 1u);
        EXPECT_EQ(document.state.master_fx[0].fx_type, row.label);
        EXPECT_EQ(document.state.master_fx[0].values, row.values);
        auto all = sent();
        auto adds = sent_of<cmd::AddMasterEffect>(all);
        ASSERT_EQ(adds.size(), 1u);
        EXPECT_EQ(adds[0]->kind, row.kind);
        // The command brings the built effect itself along with its kind, so it must not be sent
        // with an empty pointer.
        EXPECT_NE(adds[0]->prepared.effect, nullptr);
        EXPECT_EQ(sent_of<cmd::GetMasterFxParams>(all).size(), 1u) << "the chain's parameters are asked for again";
        EXPECT_TRUE(panels.bottom_panel_open);
        EXPECT_EQ(panels.device_focus, 3u) << "after the two return buses";
    }
}

TEST_F(MasterPanel, TheVolumeKnobSendsTheNewVolume) {
    document.state.master_volume = 0.5f;
    // Widgets are known only once a frame has drawn them, so the knob cannot be looked up before
    // this one.
    ui.frame(panel(nullptr));
    const auto* knob = ui.window().widgets.find("master volume");
    ASSERT_NE(knob, nullptr);
    // Hover, press, move and release each get a frame of their own, so that the toolkit sees them
    // as separate events.
    ui.move_pointer(knob->center());
    ui.frame(panel(nullptr));
    ui.press(true);
    ui.frame(panel(nullptr));
    // Screen y grows downwards, so 20 pixels less is an upward drag, which raises the volume.
    ui.move_pointer(ImVec2(knob->center().x, knob->center().y - 20));
    ui.frame(panel(nullptr));
    ui.press(false);
    ui.frame(panel(nullptr));
    EXPECT_GT(document.state.master_volume, 0.5f);
    auto all = sent();
    auto volumes = sent_of<cmd::SetMasterVolume>(all);
    ASSERT_FALSE(volumes.empty());
    // A drag may send several volumes on its way; what counts is that the last one agrees with the
    // document, or engine and interface would stay apart.
    EXPECT_FLOAT_EQ(volumes.back()->volume, document.state.master_volume);
}

// Every edit of the compact panel is one step of the history that holds the record as it was
// before the edit: a turn of the volume knob (one step for the whole drag), a bypass, a move, a
// removal and an effect added from the menu.
TEST_F(MasterPanel, EachEditOfTheCompactPanelIsOneStepHoldingTheRecordBeforeIt) {
    struct Case {
        const char* name;
        // A failed ASSERT in here leaves only this lambda, not the test. The loop's own check that
        // the record changed then stops the case.
        std::function<void()> edit;
        // The step's before and after, as the record was and is.
        std::function<bool(const document::RecordFields& before, const document::RecordFields& after)> step_is;
    };
    const std::vector<model::FxSlotData> chain = {named_slot("EQ"), named_slot("Limiter")};
    // The document is captured by reference, so `after` is compared with the state at the time of
    // the call, once the edit has been made.
    const auto master_fx_was = [&](const document::RecordFields& before, const document::RecordFields& after) {
        return before.master_fx == chain && after.master_fx == document.state.master_fx;
    };
    const std::vector<Case> cases = {
        {"a drag of the volume knob",
         [&] {
             ui.frame(panel(nullptr));
             const auto* knob = ui.window().widgets.find("master volume");
             ASSERT_NE(knob, nullptr);
             // The centre is copied before the drag, so every move is measured from the same
             // starting point.
             const ImVec2 c = knob->center();
             ui.move_pointer(c);
             ui.frame(panel(nullptr));
             ui.press(true);
             ui.frame(panel(nullptr));
             // Four moves of 5 pixels, each drawn, reach 20 pixels in all. A history that took a
             // step per changed frame would end up with more than the one step expected.
             for (int i = 1; i <= 4; ++i) {
                 ui.move_pointer(ImVec2(c.x, c.y - 5.0f * static_cast<float>(i)));
                 ui.frame(panel(nullptr));
             }
             ui.press(false);
             ui.frame(panel(nullptr));
             ui.frame(panel(nullptr));
         },
         [&](const document::RecordFields& before, const document::RecordFields& after) {
             // The step must begin at 0.5, the volume before the press, and not at a value passed
             // during the drag. 0.5 is exact in binary, so plain equality is enough.
             return before.master_volume == 0.5f && after.master_volume == document.state.master_volume &&
                    document.state.master_volume > 0.5f;
         }},
        {"bypassing an effect", [&] { ASSERT_TRUE(ui.click("master fx bypass 0", panel(nullptr))); }, master_fx_was},
        {"moving an effect down", [&] { ASSERT_TRUE(ui.click("master fx down 0", panel(nullptr))); }, master_fx_was},
        {"removing an effect", [&] { ASSERT_TRUE(ui.click("master fx remove 1", panel(nullptr))); }, master_fx_was},
        {"adding an effect from the menu",
         [&] {
             ASSERT_TRUE(ui.click("master add fx", panel(nullptr)));
             ASSERT_TRUE(ui.click("Delay", panel(nullptr)));
         },
         master_fx_was},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document per case also drops the earlier history, so the count of one step below
        // belongs to this edit alone.
        document = document::Document{};
        document.state.master_volume = 0.5f;
        document.state.master_fx = chain;
        c.edit();
        // Had nothing changed, a step with equal before and after could still satisfy `step_is`,
        // so the change is established first.
        ASSERT_FALSE(document.state.master_fx == chain && document.state.master_volume == 0.5f) << "the edit was made";
        // Edits wait in `pending_undo` until they are drained into the history; the step count is
        // read only after that.
        document.history.drain(document.pending_undo, [] {});
        ASSERT_EQ(document.history.undo_count(), 1u);
        const auto* step = std::get_if<document::action::RecordChange>(&document.history.undo_entries().back());
        ASSERT_NE(step, nullptr);
        EXPECT_TRUE(c.step_is(step->before, step->after));
        EXPECT_TRUE(document.dirty());
        (void)sent();
    }
}

TEST_F(MasterPanel, ExpandingAndCollapsingBringsBackTheSidePanelsAsTheyWere) {
    // One side panel starts open and the other closed, so collapsing has to restore each flag;
    // simply opening both would fail on the browser.
    panels.show_return_panel = true;
    panels.show_browser = false;
    ASSERT_TRUE(ui.click("Expand Master", panel(nullptr)));
    EXPECT_TRUE(document.state.master_console.expanded);
    EXPECT_FALSE(panels.show_return_panel);
    EXPECT_FALSE(panels.show_browser);
    ASSERT_TRUE(ui.click("Expand Master", panel(nullptr)));
    EXPECT_FALSE(document.state.master_console.expanded);
    EXPECT_TRUE(panels.show_return_panel);
    EXPECT_FALSE(panels.show_browser);
    // The remembered layout is used up by the collapse, so a later expansion does not start with
    // an old one.
    EXPECT_FALSE(layout_before.has_value());
}

// The expanded console is what the window shows and what the file keeps: one flag, so a save
// writes what is on screen and a reopen shows what was saved.
TEST_F(MasterPanel, TheExpandedConsoleOnScreenIsTheOneSavedAndReopened) {
    ASSERT_TRUE(ui.click("Expand Master", panel(nullptr)));
    ASSERT_TRUE(document.state.master_console.expanded);
    const auto saved = project::build_project_snapshot_local(document.state, {}, {});
    EXPECT_TRUE(saved.master_console.expanded) << "the save writes the console as it is on screen";

    // The text is kept in a variable because the reader is given only a view of it.
    auto text = project_io::project_text(saved);
    auto parsed = project_io::read_project(std::string_view(text));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    project::ProjectState reopened;
    project::LoadServices services;
    // Nothing in the test answers the loader, so both waits are set to zero and the load does not
    // sit out a timeout.
    services.asset_wait = std::chrono::milliseconds(0);
    services.return_bus_wait = std::chrono::milliseconds(0);
    // make_tx() also replaces the fixture's receiver, so from here on sent() would read the
    // loader's channel and no longer the one `link` sends on. This test reads no commands
    // afterwards.
    project::ChannelSink sink(make_tx());
    project::load_project(reopened, std::move(parsed.value()), "reopened.plix", services, sink);
    EXPECT_TRUE(reopened.master_console.expanded) << "a reopen shows the console as it was saved";

    // Collapsed again, the next save says so.
    ASSERT_TRUE(ui.click("Expand Master", panel(nullptr)));
    // The flag must also go back to false in the snapshot, which a save that only ever set it
    // would miss.
    EXPECT_FALSE(project::build_project_snapshot_local(document.state, {}, {}).master_console.expanded);
}

// The heading and the "FX" row's label are strong text: they span the strong face's width.
TEST_F(MasterPanel, TheHeadingAndTheEffectsLabelAreStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    // The font path belongs to particular Linux installs; elsewhere the test is skipped, as there
    // is no second face to compare with.
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    ui.frame(panel(nullptr));
    ui.frame(panel(nullptr));
    // Measured at the font's own size, with a huge width limit and no wrapping, so the result is
    // the full length of one unscaled line.
    const auto width = [](const ImFont* f, const char* t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t).x; };
    const struct {
        const char* text;
        float size;
    } cases[] = {{"Master FX", 12}, {"FX", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ImFont* strong = ui.shared().fonts.font(c.size, ui::FontFamily::Bold);
        const ImFont* regular = ui.shared().fonts.font(c.size);
        const auto* w = ui.window().widgets.find(c.text);
        ASSERT_NE(w, nullptr);
        const float drawn = w->max.x - w->min.x;
        // The label only has to be nearer to the bold width than to the regular one, which
        // tolerates rounding in layout. With widths of 60 and 52, a label 59.5 wide passes, as 0.5
        // is less than 7.5.
        EXPECT_LT(std::fabs(drawn - width(strong, c.text)), std::fabs(drawn - width(regular, c.text)));
    }
}

}  // namespace
}  // namespace plix::master_panel::test
