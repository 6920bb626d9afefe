// The modulator drawers of the device chain: which kinds a rack offers, adding and removing a
// modulator through a drawer, the drawers' separate flags, the open request of a new modulator
// and the recent-parameter list.

#include "chain_fixture.hpp"

#include "app/update_logic/steps.hpp"

#include "commands/areas/modulation_rack.hpp"
#include "commands/areas/queries.hpp"
#include "device_chain/mod_overlay.hpp"
#include "device_chain/modulator_drawer.hpp"
#include "ui/icons.hpp"
#include "devices/modulators/card.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace plix::device_chain::test {
namespace {

namespace cmd = commands::cmd;

// The rack location decides which kinds are offered, and the returned labels are the same texts
// the add menu shows, so a label taken from this list can be clicked further down.
TEST_F(DeviceChainTest, DeviceChainDrawerKindsAddAndRemove) {
    EXPECT_EQ(offered_kind_labels({0, 0}).size(), 14u);
    EXPECT_EQ(offered_kind_labels({1, 0}).size(), 13u) << "no envelope on a return bus";
    EXPECT_EQ(offered_kind_labels({2, 0}).size(), 13u);
    const auto labels = offered_kind_labels({0, 0});
    EXPECT_NE(labels[4].find("Random Steps"), std::string::npos) << "Random Steps before Step Seq";
    EXPECT_NE(labels[5].find("Step Seq"), std::string::npos);

    add_track("builtin://polysynth");
    app->document.state.tracks[0].data.fx_slots = {slot("Delay")};
    frame();
    frame();
    ASSERT_TRUE(click("fx_drawer_0"));
    frame();
    ASSERT_TRUE(click("Add modulator"));
    // Dropping the result empties the queue of the commands sent so far, so the count after the
    // click covers that click alone. Other tests here use the same step.
    sent();
    // The flag is lowered first, because the earlier steps may have raised it; the check for true
    // then speaks for the click on the kind.
    app->document.state.project_dirty = false;
    ASSERT_TRUE(click(labels[0]));  // LFO
    ASSERT_EQ(app->document.state.tracks[0].modulators.size(), 1u);
    // The drawer that was opened belongs to effect slot 0, and the new modulator takes its owner
    // from that drawer rather than from the track.
    EXPECT_EQ(app->document.state.tracks[0].modulators[0].owner, model::ModulatorOwner(model::OwnerFx{0}));
    EXPECT_EQ(count_of<cmd::AddModulator>(sent()), 1u);
    EXPECT_TRUE(app->document.state.project_dirty);

    // The card of the new modulator has to be drawn before its remove button can be found by
    // label.
    frame();
    frame();
    app->document.state.project_dirty = false;
    ASSERT_TRUE(click("Remove LFO"));
    EXPECT_TRUE(app->document.state.tracks[0].modulators.empty());
    EXPECT_EQ(count_of<cmd::RemoveModulator>(sent()), 1u);
    EXPECT_TRUE(app->document.state.project_dirty);
}

TEST_F(DeviceChainTest, DeviceChainCardRoutesThroughItsPicker) {
    add_track("builtin://polysynth");
    app->document.state.tracks[0].data.fx_slots = {slot("Delay")};
    // This refers to the track's vector and not to an element, so it stays valid while modulators
    // are added. It would dangle if the list of tracks itself were reallocated.
    auto& mods = app->document.state.tracks[0].modulators;
    // The modulator goes straight into the model and the command queue without the menu, so its
    // add command is still queued until the discarded sent() below.
    app::update_logic::add_modulator(mods, {0, 0}, 0, "LFO", model::OwnerFx{0}, app->engine_link.command_tx);
    frame();
    frame();
    ASSERT_TRUE(click("fx_drawer_0"));
    frame();
    ASSERT_TRUE(click("Add Routing"));
    frame();
    sent();
    app->document.state.project_dirty = false;
    // The two leading spaces are part of the label, and the click has to name them.
    ASSERT_TRUE(click("  Volume"));
    ASSERT_EQ(mods[0].routings.size(), 1u);
    EXPECT_EQ(mods[0].routings[0].target.kind, model::LiveModTarget::Kind::TrackVolume);
    EXPECT_EQ(count_of<cmd::AddModRouting>(sent()), 1u);
    EXPECT_TRUE(app->document.state.project_dirty);
}

TEST_F(DeviceChainTest, DeviceChainReturnBusPickerListsTheBusEffects) {
    add_track();
    app->document.state.return_buses.resize(1);
    auto& bus = app->document.state.return_buses[0];
    bus.name = "Verbs";
    bus.fx = {slot("Reverb", {0.5f, 0.5f, 1, 0.3f, 20, 0})};
    app::update_logic::add_modulator(bus.modulators, {1, 0}, 0, "LFO", model::OwnerFx{0}, app->engine_link.command_tx);
    // The focus counts return buses from one, with 0 for the selected track's own chain, while a
    // routing target counts them from zero. Focus 1 therefore shows bus 0, and the routing made
    // below carries return_index 0.
    app->view.panels.device_focus = 1;
    frame();
    frame();
    ASSERT_TRUE(click("fx_drawer_0"));
    frame();
    ASSERT_TRUE(click("Add Routing"));
    frame();
    // The parameters of an effect sit in a section of the picker that starts closed; this click
    // opens section 0 of bus 0, and a frame must draw it before its entries can be clicked.
    ASSERT_TRUE(click("mod_rfx_0_0")) << "the section of the bus's first effect";
    frame();
    // The bus is shown already; its effect's parameters route from the bus's own rack.
    ASSERT_TRUE(click("  Mix"));
    ASSERT_EQ(bus.modulators[0].routings.size(), 1u);
    EXPECT_EQ(bus.modulators[0].routings[0].target.kind, model::LiveModTarget::Kind::ReturnFxParam);
    EXPECT_EQ(bus.modulators[0].routings[0].target.return_index, 0u);
}

TEST_F(DeviceChainTest, DeviceChainCopiedModulatorPastesWithItsValues) {
    add_track("builtin://polysynth");
    app->document.state.tracks[0].data.fx_slots = {slot("Delay"), slot("Chorus")};
    auto& mods = app->document.state.tracks[0].modulators;
    app::update_logic::add_modulator(mods, {0, 0}, 0, "LFO 2", model::OwnerFx{0}, app->engine_link.command_tx);
    // The values are written directly into the model and no command reports them. The five given
    // here are fewer than an LFO uses; drawing the card fills in the rest, so the copy taken later
    // is longer than this list.
    mods[0].params = {1, 0.5f, 0, 2, 0.25f};
    frame();
    frame();
    ASSERT_TRUE(click("fx_drawer_0"));
    frame();
    // The copy is the card's context menu's one item.
    const auto* card = widget("mod_card_" + mods[0].id.to_string());
    ASSERT_NE(card, nullptr);
    // The point lies 12 units inside the card's lower right corner, which keeps the pointer on the
    // card itself.
    ui->move_pointer(ImVec2(card->max.x - 12, card->max.y - 12));
    frame();
    // Button 1 is the right button in ImGui. Press and release are put in separate frames because
    // ImGui derives both events from the change of MouseDown between one frame and the next.
    ImGui::GetIO().MouseDown[1] = true;
    frame();
    ImGui::GetIO().MouseDown[1] = false;
    frame();
    ASSERT_TRUE(click(ui::icons::text(0xE1CA) + " Copy modulator"));
    ASSERT_TRUE(click("fx_drawer_1"));
    frame();
    sent();
    app->document.state.project_dirty = false;
    // Only the second drawer open: its add button is the one in the log.
    ASSERT_TRUE(click("fx_drawer_0"));
    frame();
    ASSERT_TRUE(click("Add modulator"));
    frame();
    ASSERT_TRUE(click((ui::icons::text(ui::icons::clipboard) + " Paste \"LFO 2\"")));
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_EQ(mods[1].owner, model::ModulatorOwner(model::OwnerFx{1}));
    // The paste must carry the completed values and not just the five stored ones; both vectors
    // are compared whole.
    EXPECT_EQ(mods[1].params, mods[0].params);
    // A paste makes a modulator of its own. With a shared id, commands that name a modulator by id
    // could not tell the two apart.
    EXPECT_NE(mods[1].id, mods[0].id);
    // Reading the queue empties it, so one batch is kept and the parameter, table and add counts
    // are all taken from it.
    auto cmds = sent();
    std::vector<std::uint32_t> indices;
    for (auto& c : cmds)
        if (auto* p = c.get_if<cmd::SetModulatorParam>()) {
            EXPECT_EQ(p->modulator, mods[1].id);
            indices.push_back(p->param_id);
        }
    // Every value the copy holds, in order: the five stored and those the LFO's section completed.
    std::vector<std::uint32_t> every(mods[0].params.size());
    // The expected list is 0, 1, 2 and so on up to the last value. Comparing whole vectors demands
    // one command per value in rising order, so a gap, a repeat or a swapped pair fails.
    for (std::uint32_t i = 0; i < every.size(); ++i) every[i] = i;
    // The expected length comes from the model, so without this bound a list that had shrunk, even
    // to nothing, could still match itself.
    ASSERT_GE(every.size(), 5u);
    EXPECT_EQ(indices, every);
    EXPECT_EQ(count_of<cmd::SetModulatorTable>(cmds), 0u) << "no table was copied";
    EXPECT_EQ(count_of<cmd::AddModulator>(cmds), 1u);
    EXPECT_TRUE(app->document.state.project_dirty);
}

// The engine keeps sixteen modulators in a rack: a seventeenth, added or pasted, is refused here
// too, so the interface never shows one that does nothing.
TEST_F(DeviceChainTest, DeviceChainAFullRackTakesNoFurtherModulator) {
    add_track("builtin://polysynth");
    auto& mods = app->document.state.tracks[0].modulators;
    auto& tx = app->engine_link.command_tx;
    // A nil id is how adding reports a refusal, so each of the sixteen must return a real one.
    // That leaves the rack exactly at its limit for the three attempts that follow.
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE(app::update_logic::add_modulator(mods, {0, 0}, 3, "Random", model::OwnerInstrument{}, tx).is_nil());
    sent();
    EXPECT_TRUE(app::update_logic::add_modulator(mods, {0, 0}, 3, "Random", model::OwnerInstrument{}, tx).is_nil());
    // Script modulators enter through another function but count against the same limit.
    EXPECT_TRUE(app::update_logic::add_script_modulator(mods, {0, 0}, "/s.plxs", model::OwnerInstrument{}, tx).is_nil());
    // The host is built by hand over the same vector, so the paste goes through the drawer's own
    // path and not through the add function called above.
    ModDrawerHost host{{0, 0}, "instrument", mods, [](std::uint64_t) { return model::ModulatorOwner{}; }, tx, {}, {}};
    copy_modulator(mods[0]);
    EXPECT_TRUE(paste_modulator(host, model::OwnerInstrument{}, *modulator_clipboard()).is_nil());
    EXPECT_EQ(mods.size(), 16u);
    // The queue was emptied after the sixteenth add, so this covers the refused add, the refused
    // script and the refused paste together.
    EXPECT_TRUE(sent().empty()) << "nothing reaches the engine";
}

TEST_F(DeviceChainTest, DeviceChainPasteOfferedWhereTheCopyFits) {
    add_track("builtin://polysynth");
    // A local rack stands in for a bus's or track's list; the host holds a reference to it, so a
    // paste shows up here.
    std::vector<model::LiveModulator> rack;
    model::LiveModulator env;
    env.name = "ADSR";
    env.source_kind = model::ModSourceKind::Adsr;
    model::LiveModulator script;
    script.name = "Script";
    script.source_kind = model::ModSourceKind::Script;
    // The table is set but script_path is left unset, which is the case the paste below has to
    // cope with.
    script.handmade_table = std::vector<float>{0.5f, 1};
    std::vector<std::string> labels;
    // Draws the add menu for one rack location and collects the labels of the second of two
    // frames. The list is cleared first, so a label seen for an earlier location cannot satisfy a
    // later check.
    const auto menu = [&](commands::RackLocation at) {
        labels.clear();
        for (int i = 0; i < 2; ++i)
            ui->frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(600, 880));
                ImGui::Begin("menu");
                ModDrawerHost host{at, "busfx", rack, {}, app->engine_link.command_tx, {}, nullptr};
                add_modulator_menu(host, model::OwnerFx{0});
                ImGui::End();
            });
        for (const auto& w : ui->window().widgets.last_frame()) labels.push_back(w.label);
    };
    const auto offered = [&](const std::string& l) { return std::find(labels.begin(), labels.end(), l) != labels.end(); };
    ui->frame([&] { copy_modulator(env); });
    menu({1, 0});
    EXPECT_FALSE(offered((ui::icons::text(ui::icons::clipboard) + " Paste \"ADSR\""))) << "no envelope on a return bus";
    // The clipboard still holds the envelope, so the change of location alone brings the paste
    // entry back.
    menu({0, 0});
    EXPECT_TRUE(offered((ui::icons::text(ui::icons::clipboard) + " Paste \"ADSR\"")));
    // A script copied without its file pastes as a script modulator with an empty path, with its table.
    ui->frame([&] {
        copy_modulator(script);
        // The location is a return bus again: a script may be pasted where the envelope was not
        // offered.
        ModDrawerHost host{{1, 0}, "busfx", rack, {}, app->engine_link.command_tx, {}, nullptr};
        paste_modulator(host, model::OwnerFx{0}, *modulator_clipboard());
    });
    ASSERT_EQ(rack.size(), 1u);
    EXPECT_EQ(rack[0].source_kind, model::ModSourceKind::Script);
    // The fallback "?" separates a path that is present but empty from one that is missing; a
    // missing path would yield "?" and fail.
    EXPECT_EQ(rack[0].script_path.value_or("?"), "");
    EXPECT_EQ(rack[0].handmade_table, script.handmade_table);
    // The table travels in a command of its own, once, beside the one that adds the modulator.
    EXPECT_EQ(count_of<cmd::SetModulatorTable>(sent()), 1u);
}

// The hosts are short-lived objects, and the open flags live outside them. Each host below differs
// from the first in its prefix or in its track, and slot 1 is asked on the same host, so a key
// that ignored one of these parts would show a drawer open that was never toggled.
TEST_F(DeviceChainTest, DeviceChainDrawerFlagsAreKeptPerOwnerSlotAndTrack) {
    add_track("builtin://polysynth");
    frame();
    auto& mods = app->document.state.tracks[0].modulators;
    std::vector<model::LiveModulator> other;
    ui->frame([&] {
        ModDrawerHost fx{{0, 0}, "fx", mods, {}, app->engine_link.command_tx, {}, nullptr};
        ModDrawerHost inst{{0, 0}, "instrument", mods, {}, app->engine_link.command_tx, {}, nullptr};
        ModDrawerHost fx_other{{0, 1}, "fx", other, {}, app->engine_link.command_tx, {}, nullptr};
        // Two hosts share the track id and differ just in their prefix, which is what keeps slot 0
        // of the instrument apart from effect slot 0.
        fx.track_id = inst.track_id = app->document.state.tracks[0].id;
        fx_other.track_id = Uuid::new_v4();
        EXPECT_FALSE(fx.is_open(0));
        fx.toggle(0);
        EXPECT_TRUE(fx.is_open(0));
        EXPECT_FALSE(fx.is_open(1));
        EXPECT_FALSE(inst.is_open(0));
        EXPECT_FALSE(fx_other.is_open(0));
        fx.toggle(0);
        EXPECT_FALSE(fx.is_open(0));
        // A closed drawer still takes up 22 units, so a layout has to count its width even when it
        // shows no cards.
        EXPECT_EQ(fx.width(0), 22.0f);
    });
}

// The drawer's add button carries its plus at 13 points, a point under the panel text.
TEST_F(DeviceChainTest, DeviceChainDrawerAddButtonIsThirteenPointsHigh) {
    add_track("builtin://polysynth");
    app->document.state.tracks[0].data.fx_slots = {slot("Delay")};
    frame();
    frame();
    ASSERT_TRUE(click("fx_drawer_0"));
    frame();
    const auto* add = ui->window().widgets.find("Add modulator");
    ASSERT_NE(add, nullptr);
    // The height is that of the widget's logged box, from its top to its bottom edge.
    EXPECT_FLOAT_EQ(add->max.y - add->min.y, 13.0f);
}

TEST_F(DeviceChainTest, DeviceChainNewModulatorOpensItsOwnersDrawerOnlyOnTheSelectedTrack) {
    add_track("builtin://polysynth");
    add_track("builtin://polysynth");
    app->document.state.tracks[0].data.fx_slots = {slot("Delay"), slot("Chorus")};
    model::LiveModulator m;
    m.id = Uuid::new_v4();
    m.owner = model::OwnerFx{1};
    m.name = "LFO";
    app->document.state.tracks[0].modulators.push_back(m);
    // The same modulator, id included, sits on both tracks, so the track id in the request is the
    // one thing that can tell them apart.
    app->document.state.tracks[1].modulators.push_back(m);
    ModDrawerHost host{{0, 0}, "fx", app->document.state.tracks[0].modulators, {}, app->engine_link.command_tx, {}, nullptr};
    // The flags are found by track id and prefix, so this host, which is never drawn, can ask
    // about the drawer that the device view draws for the same track.
    host.track_id = app->document.state.tracks[0].id;

    app->document.state.selected_track = 0;
    // The view starts on the return bus, so a request that is acted on has to move the focus back
    // to 0 and one that is ignored leaves a visible 1.
    app->view.panels.device_focus = 1;
    app->document.state.return_buses.resize(1);
    ui->frame([&] { devices::ModDrawerFocus::set(ui->shared().memory, app->document.state.tracks[1].id, m.id); });
    frame();
    EXPECT_EQ(app->view.panels.device_focus, 1u) << "a request for another track changes nothing";
    // An ignored request stays stored; taking it here keeps it from reaching the second half of
    // the test.
    ui->frame([&] { devices::ModDrawerFocus::take(ui->shared().memory); });

    ui->frame([&] {
        devices::ModDrawerFocus::set(ui->shared().memory, app->document.state.tracks[0].id, m.id);
        // The card is folded beforehand so that expanding it is a change that can be observed.
        devices::modulators::set_card_collapsed(m.id, true);
    });
    frame();
    EXPECT_EQ(app->view.panels.device_focus, 0u);
    // The result starts at the value that fails, as do the two flags below, so a callback that did
    // not run could not pass the check.
    bool open = false;
    ui->frame([&] { open = host.is_open(1); });
    EXPECT_TRUE(open);
    // Opening the drawer and showing the card do not finish in the frame that moves the focus; the
    // request is consumed once the card has been drawn.
    frame();
    frame();
    bool left = true;
    ui->frame([&] { left = devices::ModDrawerFocus::take(ui->shared().memory).has_value(); });
    EXPECT_FALSE(left) << "the drawer took the request when it flashed the card";
    bool collapsed = true;
    ui->frame([&] { collapsed = devices::modulators::card_collapsed(m.id); });
    EXPECT_FALSE(collapsed) << "the revealed card is expanded";
}

// An instrument editor that turns parameter 42 a little every frame, as a knob held in a drag.
bool turns_parameter_42(project::TrackState& track, project::TrackView&, std::uint64_t, commands::CommandSender&,
                        const std::vector<nodes::InstrumentParameter>*, app::FileDialogs*, app::FilePicks*,
                        std::optional<std::uint64_t>, std::optional<zirkan::Pattern>*, const ui::TransportSnapshot&,
                        document::CurveSteps*, const document::EditInlet*) {
    // The step is the same on each call and never zero, so the value after the editor differs from
    // the value before it in each frame.
    track.data.parameters[42] += 0.25f;
    return true;
}

// While parameter learn listens, the instrument parameter moved in the device view is the one
// offered to it, and the frame logic takes it once; without listening nothing is offered.
TEST_F(DeviceChainTest, ParameterLearnIsOfferedTheParameterMovedInTheDeviceView) {
    add_track("builtin://test-synth");
    app->document.state.selected_track = 0;
    auto& shared = app->windows.frame_logic.shared;
    // Draws one frame of the device row with the turning editor passed in place of a real
    // instrument editor, so the parameter moves without any mouse input.
    const auto turned_frame = [&] {
        ui->frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 700));
            ImGui::Begin("bottom", nullptr, ImGuiWindowFlags_NoDecoration);
            device_chain_row(app::device_chain_context(*app), turns_parameter_42);
            ImGui::End();
        });
    };
    // The parameter moves in this frame too. What is missing is the listening flag, which shows
    // that the movement alone offers nothing.
    turned_frame();
    EXPECT_FALSE(shared.last_touched_param) << "nobody listens";
    shared.param_learn_active = true;
    turned_frame();
    ASSERT_EQ(shared.last_touched_param, std::optional<std::uint32_t>(42u));
    // The poll carries the offered parameter from last_touched_param to learned_param and clears
    // the first, so a second poll would not find the same movement again.
    app::update_logic::poll_touched_params(*app);
    EXPECT_EQ(shared.learned_param, std::optional<std::uint32_t>(42u));
    EXPECT_FALSE(shared.last_touched_param) << "taken once";
}

TEST_F(DeviceChainTest, DeviceChainRecentParametersNewestFirstAtMostEight) {
    const Uuid track = Uuid::new_v4();
    ui->frame([&] {
        // One capture takes two steps: a listener for track index 3 is stored, then the parameter
        // is remembered for that index under the track's id. Remembering uses the listener up, so
        // a new one is stored on each call.
        const auto touch = [&](std::uint32_t p) {
            devices::PendingModAssign::store(devices::PendingModAssign::listen(Uuid::new_v4(), 3));
            devices::remember_recent_mod_param(3, track, p);
            EXPECT_FALSE(devices::PendingModAssign::peek()) << "each capture ends the listening";
        };
        // Touching 5 again moves it to the front instead of adding a second entry, so 5, 7, 5
        // leaves 5 then 7.
        for (std::uint32_t p : {5u, 7u, 5u}) touch(p);
        EXPECT_EQ(devices::recent_mod_params(track), (std::vector<std::uint32_t>{5, 7}));
        // Seven more captures, 10 to 16, make nine with the two already there. The list keeps
        // eight: 16 down to 10, then 5, and 7 has dropped off the end.
        for (std::uint32_t p = 10; p < 17; ++p) touch(p);
        const auto l = devices::recent_mod_params(track);
        ASSERT_EQ(l.size(), 8u);
        EXPECT_EQ(l.front(), 16u);
        EXPECT_EQ(l.back(), 5u);
        touch(20);
        EXPECT_EQ(devices::recent_mod_params(track).back(), 10u) << "the oldest leaves";
        // The list is kept per track id, and an unknown id gives an empty list.
        EXPECT_TRUE(devices::recent_mod_params(Uuid::new_v4()).empty());
        // No listener was stored before this call, so 40 must not appear and 20 stays in front.
        devices::remember_recent_mod_param(3, track, 40);
        EXPECT_EQ(devices::recent_mod_params(track).front(), 20u) << "no listener, nothing remembered";
    });
}

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

namespace cmd = commands::cmd;
using device_chain::routing_target_label;
using Kind = model::LiveModTarget::Kind;

// A label is looked up by comparing the target with the track's known parameters, then built from
// whatever names exist, down to bare numbers. The rows pair a found name with the fallback for the
// same kind of target.
TEST(ModRoutingLabels, EachTargetKindIsNamedFromWhatTheTrackHasWithFallbacks) {
    std::vector<commands::AutomatableParam> track_params(2);
    track_params[0].name = "Cutoff";
    track_params[0].target = model::autom_target::SynthParam{7};
    track_params[1].name = "Time";
    track_params[1].group = "Delay";
    // The pair is slot 0 and parameter 1, so an effect target with these numbers reads as the
    // group and the name, "Delay → Time".
    track_params[1].target = model::autom_target::FxParam{0, 1};
    const std::vector<model::FxSlotData> fx = {slot("Delay"), slot("Reverb")};
    const std::vector<model::MidiFxSlotData> midi = {{model::MidiFxType::of(model::MidiFxKind::Chord), false, {}}};
    device_chain::RoutingNames names;
    names.track_params = track_params;
    names.track_fx = fx;
    names.midi_fx = midi;
    // The bus has a name but no effects listed, so a target on it keeps the bus name and falls
    // back to a number for the effect. Bus index 1 has no entry and is written counting from one,
    // as "Ret2".
    names.returns.push_back({"Verb Bus", {}, {}});
    // The id is for synth and plugin targets, while the effect targets use slot and param. The
    // parameter called slot hides the helper of that name inside this lambda.
    const auto target = [](Kind k, std::uint32_t id, std::uint64_t slot, std::uint64_t param, std::uint64_t bus = 0) {
        model::LiveModTarget t;
        t.kind = k;
        t.param_id = id;
        t.slot_index = slot;
        t.param_index = param;
        t.return_index = bus;
        return t;
    };
    const struct {
        model::LiveModTarget target;
        std::string label;
    } rows[] = {
        {target(Kind::SynthParam, 7, 0, 0), "Cutoff"},
        {target(Kind::SynthParam, 9, 0, 0), "Synth P9"},
        {target(Kind::PluginParam, 3, 0, 0), "Plugin P3"},
        {target(Kind::FxParam, 0, 0, 1), "Delay \u2192 Time"},
        {target(Kind::FxParam, 0, 3, 2), "FX[3] \u2192 P2"},
        {target(Kind::FxParam, 0, 1, 999), "Reverb \u2192 P999"},
        {target(Kind::MasterFxParam, 0, 0, 4), "Master FX[0] \u2192 P4"},
        {target(Kind::ReturnFxParam, 0, 1, 2, 1), "Ret2 FX[1] \u2192 P2"},
        {target(Kind::ReturnFxParam, 0, 1, 2, 0), "Verb Bus FX[1] \u2192 P2"},
        {target(Kind::MidiFxParam, 0, 4, 0), "MIDI FX[4] \u2192 P0"},
        {target(Kind::MidiFxParam, 0, 0, 99), "Chord \u2192 P99"},
        {target(Kind::TrackVolume, 0, 0, 0), "Track Volume"},
        {target(Kind::TrackPan, 0, 0, 0), "Track Pan"},
        {target(Kind::Other, 0, 0, 0), "Unknown"},
    };
    for (const auto& r : rows) EXPECT_EQ(routing_target_label(r.target, names), r.label);
    EXPECT_EQ(device_chain::routing_amount_text(-0.5f), "-50%");
    EXPECT_EQ(device_chain::routing_amount_text(0.25f), "+25%");
    EXPECT_EQ(device_chain::routing_column_count(13), 3u);
    EXPECT_EQ(device_chain::routing_column_count(6), 1u);
}

TEST(ModRoutingTouch, TheFirstMovedParameterIsTheTouchedOne) {
    // Parameter 1 is equal on both sides and is passed over; 2 went from 0.5 to 0.75 and is
    // reported.
    EXPECT_EQ(first_touched({{1, 0.5f}, {2, 0.5f}}, {{1, 0.5f}, {2, 0.75f}}), 2u);
    EXPECT_EQ(first_touched({{1, 0.5f}}, {{1, 0.5f}, {4, 0.1f}}), 4u) << "a parameter set for the first time";
    EXPECT_EQ(first_touched({{1, 0.5f}}, {{1, 0.5f}}), std::nullopt);
    // NaN is unequal to itself, so a plain inequality reports a movement even though nothing was
    // turned.
    EXPECT_EQ(first_touched({{1, NAN}}, {{1, NAN}}), 1u) << "a value that is not a number counts as moved";
}

TEST_F(DeviceChainTest, ModRoutingListenCapturesAndRowsSendTheirCommands) {
    add_track("builtin://polysynth");
    app->document.state.tracks[0].data.fx_slots = {slot("Delay")};
    model::LiveModulator lfo;
    lfo.id = Uuid::new_v4();
    lfo.name = "LFO";
    lfo.owner = model::OwnerFx{0};
    // Two routings with different targets let the removal below show which of them went.
    lfo.routings = {{{Kind::TrackVolume}, 0.5f, true}, {{Kind::TrackPan}, -0.25f, true}};
    app->document.state.tracks[0].modulators = {lfo};
    frame();
    ASSERT_TRUE(click("fx_drawer_0"));
    frame();
    sent();
    ASSERT_TRUE(click("Listen"));
    frame();
    bool listening = false;
    ui->frame([&] {
        const auto p = devices::PendingModAssign::peek();
        // The listener has to name both the modulator's id and the track's index, since the
        // captured parameter is assigned to that modulator.
        listening = p && p->modulator() == lfo.id && p->track() == 0;
    });
    EXPECT_TRUE(listening);
    // The button's label gains an ellipsis while it listens, so finding this text also confirms
    // the lit state.
    ASSERT_TRUE(click("Listen\u2026")) << "the lit button stops the listening";
    ui->frame([&] { listening = devices::PendingModAssign::peek().has_value(); });
    EXPECT_FALSE(listening);

    app->document.state.project_dirty = false;
    ASSERT_TRUE(click("routing on 0"));
    auto out = sent();
    ASSERT_EQ(count_of<cmd::SetModRoutingEnabled>(out), 1u);
    EXPECT_FALSE(app->document.state.tracks[0].modulators[0].routings[0].enabled);
    EXPECT_TRUE(app->document.state.project_dirty) << "the switch is saved with the project";
    // The number in the label is the position in the list. Once routing 0 is gone the pan routing
    // moves up, so what was routing 1 now answers to 0.
    ASSERT_TRUE(click("remove routing 0"));
    out = sent();
    EXPECT_EQ(count_of<cmd::RemoveModRouting>(out), 1u);
    ASSERT_EQ(app->document.state.tracks[0].modulators[0].routings.size(), 1u);
    EXPECT_EQ(app->document.state.tracks[0].modulators[0].routings[0].target.kind, Kind::TrackPan);

    // A return bus's modulators have no Listen button: nothing on a bus answers to a touch.
    std::vector<model::LiveModulator> rack = {lfo};
    std::vector<std::string> drawn;
    ui->frame([&] {
        ModDrawerHost bus{{1, 0}, "busfx", rack, [](std::uint64_t s) { return model::ModulatorOwner{model::OwnerFx{s}}; },
                          app->engine_link.command_tx, {}, nullptr};
        // The open flag outlives the host, so the second frame can show the drawer with a new host
        // without opening it again.
        bus.set_open(0, true);
        bus.show(0);
    });
    ui->frame([&] {
        ModDrawerHost bus{{1, 0}, "busfx", rack, [](std::uint64_t s) { return model::ModulatorOwner{model::OwnerFx{s}}; },
                          app->engine_link.command_tx, {}, nullptr};
        bus.show(0);
    });
    drawn = labels();
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "Listen"), 0);
    // The remove button proves that the card was drawn at all; without it the missing Listen
    // button could simply mean an empty drawer.
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "remove routing 0"), 1);
}

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

TEST(ModOverlay, EnabledRoutingsAreKeyedByTheirParameterWithTheModulatorsLiveValue) {
    using Kind = model::LiveModTarget::Kind;
    auto routing = [](Kind k, std::uint32_t id, std::uint64_t slot, std::uint64_t param, std::uint64_t bus = 0) {
        model::LiveModRouting r;
        r.target.kind = k;
        r.target.param_id = id;
        r.target.slot_index = slot;
        r.target.param_index = param;
        r.target.return_index = bus;
        r.amount = 0.5f;
        return r;
    };
    // Eighteen modulators reach past the sixteen sources that the value table holds per rack, and
    // index 17 is used for that case.
    std::vector<model::LiveModulator> rack(18);
    rack[0].source_kind = model::ModSourceKind::Lfo;
    rack[0].params.assign(10, 0.0f);
    // The tenth value lies above the range of a colour byte, so 300 has to come out as 255.
    rack[0].params[9] = 300.0f;
    rack[0].routings = {routing(Kind::SynthParam, 7, 0, 0), routing(Kind::FxParam, 0, 1, 2),
                        routing(Kind::ReturnFxParam, 0, 0, 3, 1), routing(Kind::TrackVolume, 0, 0, 0)};
    rack[1].enabled = false;
    rack[1].routings = {routing(Kind::SynthParam, 7, 0, 0)};
    rack[2].source_kind = model::ModSourceKind::Marbles;
    rack[2].routings = {routing(Kind::SynthParam, 7, 0, 0)};
    rack[2].routings.push_back(routing(Kind::MidiFxParam, 0, 0, 1));
    rack[2].routings.back().enabled = false;
    rack[17].routings = {routing(Kind::SynthParam, 8, 0, 0)};
    // What the modulators send, not their kinds' own readings (an LFO's phase), is their live value.
    core::ModulatorValueTable values;
    // The table is flat: a source is found at the rack's number times the sources per rack, plus
    // the modulator's position in the rack.
    values.outputs[core::display_rack(0, 3) * core::display_sources_per_rack + 0].store(0.25f);
    values.outputs[core::display_rack(0, 3) * core::display_sources_per_rack + 2].store(-0.75f);
    // The other array gets a different number for the same source, so reading the wrong one would
    // show up as 0.5 instead of 0.25.
    values.values[core::display_rack(0, 3) * core::display_sources_per_rack + 0].store(0.5f);

    devices::ModOverlayMap map;
    // No bus is named here, so routings to return effects are left out. Their key holds just slot
    // and parameter, and would otherwise be mistaken for the track's own effect at the same place.
    add_rack_overlay(map, rack, {0, 3}, std::nullopt, &values);
    const auto& synth = map.routes.at(devices::ModOverlayKey::synth(7));
    ASSERT_EQ(synth.size(), 2u) << "the disabled modulator adds nothing";
    EXPECT_EQ(synth[0].position, 0u);
    EXPECT_EQ(synth[0].value, 0.25f);
    EXPECT_EQ(synth[0].accent, 255u) << "an LFO's accent is its tenth value, clamped";
    EXPECT_EQ(synth[0].colour, IM_COL32(0x4c, 0xd9, 0x64, 255));
    // The position is the index in the rack, not a count of drawn routes: the disabled modulator
    // at 1 still holds its place.
    EXPECT_EQ(synth[1].position, 2u);
    EXPECT_EQ(synth[1].value, -0.75f);
    EXPECT_EQ(synth[1].colour, IM_COL32(0xff, 0x8c, 0x3c, 255));
    EXPECT_EQ(map.routes.count(devices::ModOverlayKey::fx(1, 2)), 1u);
    EXPECT_EQ(map.routes.count(devices::ModOverlayKey::fx(0, 3)), 0u) << "another bus's effect without a filter";
    EXPECT_EQ(map.routes.count(devices::ModOverlayKey::midi_fx(0, 1)), 0u) << "a disabled routing";
    EXPECT_EQ(map.routes.at(devices::ModOverlayKey::synth(8))[0].value, 0.0f) << "past the table's sixteen sources";
    // The three keys are synth 7, effect slot 1 parameter 2, and synth 8.
    EXPECT_EQ(map.routes.size(), 3u) << "track volume is drawn by the mixer, not the overlay";

    devices::ModOverlayMap bus;
    // With bus 1 given, the routing with return_index 1 is admitted and lands under slot 0,
    // parameter 3.
    add_rack_overlay(bus, rack, {0, 3}, 1, &values);
    EXPECT_EQ(bus.routes.count(devices::ModOverlayKey::fx(0, 3)), 1u) << "the shown bus's effect";
}

}  // namespace
}  // namespace plix::device_chain::test
