// Every edit a musician makes in the panels is one step of the history: the edit, its undo and its
// redo each leave the record, what the engine was told and the title's changed mark as they
// should, and undoing back to the saved project clears the mark.

#include "../device_chain/chain_fixture.hpp"

#include "app/session_context.hpp"
#include "app/arrangement_context.hpp"
#include "app/update_logic/frame_logic.hpp"
#include "app/update_logic/steps.hpp"
#include "arrangement/arrangement_area.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/midi_fx_chain.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/project.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/areas/track_level.hpp"
#include "devices/add_fx_menu.hpp"
#include "devices/instrument_menu.hpp"
#include "devices/midi_fx/mod.hpp"
#include "model/midi_fx_slots.hpp"
#include "session/session_grid.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace plix::device_chain::test {
namespace {

namespace cmd = commands::cmd;
using Commands = std::vector<commands::EngineCommand>;

// What one edit is and what each of its three moments must leave.
struct EditCase {
    const char* name;
    // Puts the project as the edit finds it (the project then counts as saved).
    std::function<void(app::PlixApp&)> set_up;
    // The musician's edit, through the panel.
    std::function<void()> edit;
    // The record as the edit leaves it (`edited`) and as it was (`!edited`).
    std::function<bool(const app::PlixApp&, bool edited)> record_is;
    // The engine heard of the edit (`edited`) or of its undo (`!edited`).
    std::function<bool(const Commands&, bool edited)> engine_told;
};

std::vector<std::string> fx_names(const std::vector<model::FxSlotData>& slots) {
    std::vector<std::string> out;
    for (const auto& s : slots) out.push_back(s.fx_type);
    return out;
}

template <class C>
std::vector<const C*> all_of(const Commands& cmds) {
    std::vector<const C*> out;
    for (const auto& c : cmds)
        if (const auto* x = c.template get_if<C>()) out.push_back(x);
    return out;
}

class EditSteps : public DeviceChainTest {
protected:
    // The panels a case edits through, one at a time: the device chain, the session grid, the
    // timeline.
    enum class Panel { Devices, Grid, Timeline };
    Panel panel = Panel::Devices;

    std::function<void()> panel_body() {
        return [this] {
            switch (panel) {
                case Panel::Devices: body()(); break;
                case Panel::Grid: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1600, 900));
                    ImGui::Begin("grid", nullptr, ImGuiWindowFlags_NoDecoration);
                    session::GridReports reports;
                    auto ctx = app::session_context(*app);
                    session::central_panel::track_row(ctx, reports);
                    ImGui::End();
                    break;
                }
                case Panel::Timeline: {
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(1600, 900));
                    ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                    arrangement::arrangement_area(app::arrangement_context(*app));
                    ImGui::End();
                    break;
                }
            }
            // As the window's frame does before the next one draws: the chains' edits reach the
            // modulators, and what the panels recorded becomes the history's.
            app::update_logic::run_chain_edits(*app, ui::memory());
            app::update_logic::take_panel_steps(*app);
        };
    }
    void step_frame() { ui->frame(panel_body()); }
    bool press(const std::string& label) { return ui->click(label, panel_body()); }
    // A drag of the widget `label` by `dy` points over a few frames, released at the end.
    void drag(const std::string& label, float dy) {
        step_frame();
        const auto* w = ui->window().widgets.find(label);
        ASSERT_NE(w, nullptr) << label;
        const ImVec2 c = w->center();
        ui->move_pointer(c);
        step_frame();
        ui->press(true);
        step_frame();
        for (int i = 1; i <= 3; ++i) {
            ui->move_pointer(ImVec2(c.x, c.y + dy * static_cast<float>(i) / 3.0f));
            step_frame();
        }
        ui->press(false);
        step_frame();
        step_frame();
    }
    // A card's grip dragged onto another card.
    void drag_card(const std::string& grip, const std::string& onto) {
        step_frame();
        step_frame();
        const auto* g = ui->window().widgets.find(grip);
        ASSERT_NE(g, nullptr) << grip;
        ImVec2 p = g->center();
        ui->move_pointer(p);
        step_frame();
        ui->press(true);
        step_frame();
        p.x += 20;
        ui->move_pointer(p);
        step_frame();
        step_frame();
        const auto* card = ui->window().widgets.find(onto);
        ASSERT_NE(card, nullptr) << onto;
        ui->move_pointer(card->center());
        step_frame();
        step_frame();
        ui->press(false);
        step_frame();
        step_frame();
    }
    bool dirty() const { return app->document.state.project_dirty; }
    std::size_t steps() const { return app->document.history.undo_count(); }
};

TEST_F(EditSteps, EachEditIsOneStepAndUndoAndRedoLeaveRecordEngineAndMarkAsTheyShould) {
    auto& fixture = *this;
    const auto track_fx = [](const app::PlixApp& a) { return fx_names(a.document.state.tracks[0].data.fx_slots); };
    using Names = std::vector<std::string>;
    const std::vector<EditCase> cases{
        {"removing a track's effect by its trash icon",
         [](app::PlixApp& a) {
             a.document.state.tracks[0].data.fx_slots = {slot("Chorus", {0.25f, 0.5f}), slot("Limiter", {0.75f})};
         },
         [&] { ASSERT_TRUE(fixture.press("fx_remove_0")); },
         [&](const app::PlixApp& a, bool edited) {
             if (edited) return track_fx(a) == Names{"Limiter"};
             // It comes back with its settings.
             const auto& fx = a.document.state.tracks[0].data.fx_slots;
             return track_fx(a) == Names{"Chorus", "Limiter"} && fx[0].values.size() >= 2 && fx[0].values[0] == 0.25f &&
                    fx[0].values[1] == 0.5f;
         },
         [](const Commands& c, bool edited) {
             if (edited) {
                 const auto r = all_of<cmd::RemoveTrackEffect>(c);
                 return r.size() == 1 && r[0]->slot == 0;
             }
             // Added at the end and moved to its place: the other effect keeps its node.
             const auto m = all_of<cmd::MoveTrackEffect>(c);
             return all_of<cmd::AddTrackEffect>(c).size() == 1 && m.size() == 1 && m[0]->from == 1 && m[0]->to == 0 &&
                    all_of<cmd::SetTrackEffectChain>(c).empty();
         }},
        {"adding a built-in effect from the Add FX menu",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Limiter", {0.75f})}; },
         [&] {
             ASSERT_TRUE(fixture.press("Add FX"));
             ASSERT_TRUE(fixture.press("Delay"));
         },
         [&](const app::PlixApp& a, bool edited) {
             return edited ? track_fx(a) == Names{"Limiter", "Delay"} : track_fx(a) == Names{"Limiter"};
         },
         [](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::AddTrackEffect>(c).size() == 1;
             const auto r = all_of<cmd::RemoveTrackEffect>(c);
             return r.size() == 1 && r[0]->slot == 1;
         }},
        {"moving a track's effect by its grip",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), slot("Limiter"), slot("Saturator")}; },
         [&] { fixture.drag_card("fx_grip_0", "fx_card_2"); },
         [&](const app::PlixApp& a, bool edited) {
             return edited ? track_fx(a) == Names{"Limiter", "Saturator", "Chorus"}
                           : track_fx(a) == Names{"Chorus", "Limiter", "Saturator"};
         },
         [](const Commands& c, bool edited) {
             const auto m = all_of<cmd::MoveTrackEffect>(c);
             return m.size() == 1 && m[0]->from == (edited ? 0u : 2u) && m[0]->to == (edited ? 2u : 0u);
         }},
        {"switching a track's effect off",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.fx_slots = {slot("Chorus"), slot("Limiter")}; },
         [&] { ASSERT_TRUE(fixture.press("fx_bypass_1")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.fx_slots[1].bypass == edited; },
         [](const Commands& c, bool edited) {
             const auto e = all_of<cmd::SetTrackEffectEnabled>(c);
             return e.size() == 1 && e[0]->slot == 1 && e[0]->enabled == !edited;
         }},
        {"removing an effect of the master's chain in the device view",
         [](app::PlixApp& a) {
             a.document.state.master_fx = {slot("Chorus"), slot("Limiter")};
             a.view.panels.device_focus = a.document.state.return_buses.size() + 1;
         },
         [&] { ASSERT_TRUE(fixture.press("fx_remove_1")); },
         [](const app::PlixApp& a, bool edited) {
             return edited ? fx_names(a.document.state.master_fx) == Names{"Chorus"}
                           : fx_names(a.document.state.master_fx) == Names{"Chorus", "Limiter"};
         },
         [](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::RemoveMasterEffect>(c).size() == 1 || !all_of<cmd::SetMasterEffectChain>(c).empty();
             return !all_of<cmd::AddMasterEffect>(c).empty() || !all_of<cmd::SetMasterEffectChain>(c).empty();
         }},
        {"removing an effect of a return bus's chain",
         [](app::PlixApp& a) {
             a.document.state.return_buses[0].fx = {slot("Chorus"), slot("Limiter")};
             a.view.panels.device_focus = 1;
         },
         [&] { ASSERT_TRUE(fixture.press("fx_remove_0")); },
         [](const app::PlixApp& a, bool edited) {
             return edited ? fx_names(a.document.state.return_buses[0].fx) == Names{"Limiter"}
                           : fx_names(a.document.state.return_buses[0].fx) == Names{"Chorus", "Limiter"};
         },
         [](const Commands& c, bool edited) {
             if (edited) return all_of<cmd::RemoveReturnBusEffect>(c).size() == 1;
             return all_of<cmd::AddReturnBusEffect>(c).size() == 1 && all_of<cmd::MoveReturnBusEffect>(c).size() == 1;
         }},
        {"turning a knob of the master's effect",
         [](app::PlixApp& a) {
             a.document.state.master_fx = {slot("Chorus", {1.0f, 0.5f, 0.5f, 0.0f})};
             a.view.panels.device_focus = a.document.state.return_buses.size() + 1;
         },
         [&] { fixture.drag("Depth", -30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float v = a.document.state.master_fx[0].values[1];
             return edited ? v > 0.5f : v == 0.5f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetMasterEffectParam>(c);
             if (s.empty() || s.back()->param != 1) return false;
             return edited ? s.back()->value > 0.5f : s.size() == 1 && s[0]->value == 0.5f;
         }},
        {"turning a knob of a return bus's effect",
         [](app::PlixApp& a) {
             a.document.state.return_buses[0].fx = {slot("Chorus", {1.0f, 0.5f, 0.5f, 0.0f})};
             a.view.panels.device_focus = 1;
         },
         [&] { fixture.drag("Depth", -30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float v = a.document.state.return_buses[0].fx[0].values[1];
             return edited ? v > 0.5f : v == 0.5f;
         },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetReturnBusEffectParam>(c);
             if (s.empty() || s.back()->param != 1) return false;
             return edited ? s.back()->value > 0.5f : s.size() == 1 && s[0]->value == 0.5f;
         }},
        {"removing a MIDI effect",
         [](app::PlixApp& a) {
             a.document.state.tracks[0].data.midi_fx = {{model::MidiFxType::of(model::MidiFxKind::Chord), false, {}},
                                                        {model::MidiFxType::of(model::MidiFxKind::Velocity), false, {}}};
         },
         [&] { ASSERT_TRUE(fixture.press("midi_fx_remove_0")); },
         [](const app::PlixApp& a, bool edited) {
             const auto& m = a.document.state.tracks[0].data.midi_fx;
             const auto velocity = model::MidiFxType::of(model::MidiFxKind::Velocity);
             return edited ? m.size() == 1 && m[0].fx_type == velocity : m.size() == 2 && m[1].fx_type == velocity;
         },
         [](const Commands& c, bool edited) {
             const auto chains = all_of<cmd::SetMidiEffectChain>(c);
             if (edited) return all_of<cmd::RemoveMidiEffect>(c).size() == 1 || (chains.size() == 1 && chains[0]->slots.size() == 1);
             return chains.size() == 1 && chains[0]->slots.size() == 2 && chains[0]->entries.size() == 2;
         }},
        {"picking a built-in instrument for a track without one",
         [](app::PlixApp& a) { a.document.state.tracks[0].data.plugin_path.clear(); },
         [&] {
             ASSERT_TRUE(fixture.press("+ Instrument"));
             ASSERT_TRUE(fixture.press(devices::builtin_menu_label(devices::builtin_menu_entries()[1])));
         },
         [](const app::PlixApp& a, bool edited) {
             return a.document.state.tracks[0].data.plugin_path == (edited ? "builtin://polysynth" : "");
         },
         [](const Commands& c, bool edited) {
             const auto r = all_of<cmd::ReplaceTrackInstrument>(c);
             return r.size() == 1 && r[0]->plugin_path == (edited ? "builtin://polysynth" : "") && r[0]->instrument;
         }},
        {"turning a MIDI effect's knob",
         [](app::PlixApp& a) {
             const auto d = devices::midi_fx_panels::kind_defaults(model::MidiFxKind::Velocity);
             a.document.state.tracks[0].data.midi_fx = {
                 {model::MidiFxType::of(model::MidiFxKind::Velocity), false, std::vector<float>(d.begin(), d.end())}};
         },
         [&] { fixture.drag("Human", -30.0f); },
         [](const app::PlixApp& a, bool edited) {
             const float start = devices::midi_fx_panels::kind_defaults(model::MidiFxKind::Velocity)[6];
             const auto& p = a.document.state.tracks[0].data.midi_fx[0].parameters;
             return p.size() > 6 && (edited ? p[6] > start : p[6] == start);
         },
         [](const Commands& c, bool edited) {
             const float start = devices::midi_fx_panels::kind_defaults(model::MidiFxKind::Velocity)[6];
             const auto s = all_of<cmd::SetMidiEffectParam>(c);
             if (s.empty() || s.back()->param != 6) return false;
             return edited ? s.back()->value > start : s.size() == 1 && s[0]->value == start;
         }},
        {"adding a MIDI track by the grid's + MIDI",
         [&](app::PlixApp&) { fixture.panel = Panel::Grid; },
         [&] { ASSERT_TRUE(fixture.press("+ MIDI")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks.size() == (edited ? 2u : 1u); },
         [](const Commands& c, bool edited) {
             return edited ? all_of<cmd::AddTrack>(c).size() == 1 : all_of<cmd::RemoveTrack>(c).size() == 1;
         }},
        {"adding an audio track by the grid's + Audio",
         [&](app::PlixApp&) { fixture.panel = Panel::Grid; },
         [&] { ASSERT_TRUE(fixture.press("+ Audio")); },
         [](const app::PlixApp& a, bool edited) {
             return a.document.state.tracks.size() == (edited ? 2u : 1u) &&
                    (!edited || a.document.state.tracks[1].data.sampler.has_value());
         },
         [](const Commands& c, bool edited) {
             return edited ? all_of<cmd::AddTrack>(c).size() == 1 : all_of<cmd::RemoveTrack>(c).size() == 1;
         }},
        {"soloing a track in the grid",
         [&](app::PlixApp&) { fixture.panel = Panel::Grid; },
         [&] { ASSERT_TRUE(fixture.press("solo 0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.solo == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackSolo>(c);
             return s.size() == 1 && s[0]->solo == edited;
         }},
        {"muting a track in the timeline's header",
         [&](app::PlixApp&) { fixture.panel = Panel::Timeline; },
         [&] { ASSERT_TRUE(fixture.press("mute:0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.mute == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackMute>(c);
             return s.size() == 1 && s[0]->muted == edited;
         }},
        {"soloing a track in the timeline's header",
         [&](app::PlixApp&) { fixture.panel = Panel::Timeline; },
         [&] { ASSERT_TRUE(fixture.press("solo:0")); },
         [](const app::PlixApp& a, bool edited) { return a.document.state.tracks[0].data.solo == edited; },
         [](const Commands& c, bool edited) {
             const auto s = all_of<cmd::SetTrackSolo>(c);
             return s.size() == 1 && s[0]->solo == edited;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh project with one track, as saved.
        app->document.state.tracks.clear();
        app->document.state.master_fx.clear();
        app->document.state.return_buses.assign(1, project::ReturnBusState{});
        app->document.state.selected_track = 0;
        app->view.panels.device_focus = 0;
        panel = Panel::Devices;
        add_track("builtin://polysynth");
        c.set_up(*app);
        app->document.history.clear();
        app->document.history.mark_saved();
        app->document.state.project_dirty = false;
        step_frame();
        step_frame();
        sent();
        ASSERT_TRUE(c.record_is(*app, false)) << "the case's start";

        c.edit();
        step_frame();
        EXPECT_TRUE(c.record_is(*app, true)) << "the edit";
        EXPECT_TRUE(c.engine_told(sent(), true)) << "the edit's commands";
        EXPECT_EQ(steps(), 1u) << "one step";
        EXPECT_TRUE(dirty()) << "the edit marks the song changed";

        // Each row reports on its own: one without a step goes on to the next.
        if (!app::undo(*app)) {
            ADD_FAILURE() << "no step to undo";
            continue;
        }
        EXPECT_TRUE(c.record_is(*app, false)) << "the undo";
        EXPECT_TRUE(c.engine_told(sent(), false)) << "the undo's commands";
        EXPECT_FALSE(dirty()) << "back at the saved project";

        if (!app::redo(*app)) {
            ADD_FAILURE() << "no step to redo";
            continue;
        }
        EXPECT_TRUE(c.record_is(*app, true)) << "the redo";
        EXPECT_TRUE(c.engine_told(sent(), true)) << "the redo's commands";
        EXPECT_TRUE(dirty()) << "the redo changes the song again";
        step_frame();
        EXPECT_EQ(steps(), 1u) << "the redo records nothing more";
        EXPECT_EQ(app->document.history.redo_count(), 0u);
    }
}

// An effect taken out and put back by undo leaves the modulation of the effects after it where it
// was: the engine's chain moves its routings with the effects, and so does the record.
TEST_F(EditSteps, RoutingsToTheEffectsAfterOneRemovedFollowItsUndoAndRedo) {
    add_track("builtin://polysynth");
    auto& track = app->document.state.tracks[0];
    track.data.fx_slots = {slot("Chorus"), slot("Limiter")};
    model::LiveModulator lfo;
    lfo.id = Uuid::new_v4();
    lfo.name = "LFO";
    model::LiveModTarget to_limiter;
    to_limiter.kind = model::LiveModTarget::Kind::FxParam;
    to_limiter.slot_index = 1;
    lfo.routings.push_back({to_limiter, 0.5f, true});
    track.modulators = {lfo};
    app->document.history.clear();
    app->document.history.mark_saved();
    step_frame();
    step_frame();
    const auto routed_slot = [&] { return app->document.state.tracks[0].modulators.at(0).routings.at(0).target.slot_index; };

    ASSERT_TRUE(press("fx_remove_0"));
    step_frame();
    ASSERT_EQ(fx_names(app->document.state.tracks[0].data.fx_slots), (std::vector<std::string>{"Limiter"}));
    EXPECT_EQ(routed_slot(), 0u) << "the Limiter stands first now";
    ASSERT_TRUE(app::undo(*app));
    ASSERT_EQ(fx_names(app->document.state.tracks[0].data.fx_slots), (std::vector<std::string>{"Chorus", "Limiter"}));
    EXPECT_EQ(routed_slot(), 1u) << "the routing drives the Limiter again, not the Chorus put back before it";
    ASSERT_TRUE(app::redo(*app));
    EXPECT_EQ(routed_slot(), 0u);
}

// The title's mark follows the history: undone and redone back to the step that was saved, the
// project is as saved; a step away from it in either direction is a change.
TEST(SavedStep, TheMarkGoesOnlyAtTheSavedPlaceInTheHistory) {
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    std::vector<project::TrackState> tracks(1, project::new_track_state());
    std::size_t selected = 0;
    float bpm = 120.0f, master = 0.8f;
    bool dirty = false;
    document::EditTarget target{tracks, selected, bpm, master, tx, [&] { dirty = true; }, nullptr};
    target.mark_clean = [&] { dirty = false; };
    document::UndoHistory history;
    const auto volume_step = [&](float from, float to) {
        tracks[0].data.volume = to;
        history.push(document::action::RecordChange{tracks[0].id, {.volume = from}, {.volume = to}}, [&] { dirty = true; });
    };
    volume_step(1.0f, 0.5f);
    volume_step(0.5f, 0.25f);
    history.mark_saved();  // saved at 0.25
    dirty = false;
    ASSERT_TRUE(history.undo(target));
    EXPECT_TRUE(dirty);
    ASSERT_TRUE(history.redo(target));
    EXPECT_FALSE(dirty) << "redone to the saved step";
    ASSERT_TRUE(history.undo(target));
    ASSERT_TRUE(history.undo(target));
    EXPECT_TRUE(dirty);
    ASSERT_TRUE(history.redo(target));
    EXPECT_TRUE(dirty) << "one step short of the saved one";
    // A new edit from here leaves the saved step unreachable: no undo or redo clears the mark.
    volume_step(0.5f, 0.75f);
    ASSERT_TRUE(history.undo(target));
    EXPECT_TRUE(dirty) << "the same volume as an earlier step, but not the saved step";
    ASSERT_TRUE(history.undo(target));
    EXPECT_TRUE(dirty);
    // A new project, never saved, has no saved place to come back to.
    history.clear();
    volume_step(1.0f, 0.5f);
    ASSERT_TRUE(history.undo(target));
    EXPECT_TRUE(dirty);
    // A project just opened is the saved one.
    history.clear();
    history.mark_saved();
    volume_step(1.0f, 0.5f);
    ASSERT_TRUE(history.undo(target));
    EXPECT_FALSE(dirty);
}

}  // namespace
}  // namespace plix::device_chain::test
