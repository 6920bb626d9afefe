// The per-frame track requests: delete (selection, launch keys, undo) and duplicate (the copy,
// its engine command, the plug-in worker and its fallback), in their fixed order.

#include "../session/session_fixture.hpp"
#include "../support/idle_engine.hpp"

#include "app/arrangement_context.hpp"
#include "app/clip_editor_context.hpp"
#include "app/device_chain_context.hpp"
#include "app/plugin_loading.hpp"
#include "app/update_logic/track_jobs.hpp"
#include "base/job_registry.hpp"
#include "export_jobs/export_jobs.hpp"
#include "arrangement/arrangement_view.hpp"
#include "base/log.hpp"
#include "commands/engine_command.hpp"
#include "device_chain/device_chain_row.hpp"
#include "nodes/gain_node.hpp"
#include "piano_roll/clip_editor_panel.hpp"
#include "piano_roll/drum_view.hpp"
#include "synth_panels/iris_image.hpp"
#include "synth_panels/scratch_deck_sample.hpp"
#include "synth_panels/track_editor.hpp"
#include "ui/track_memory.hpp"

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include <chrono>
#include <thread>

namespace plix::session::test {
namespace {

using namespace commands;

// Adds named rows to the session fixture, so that a test can check the order of the track list by
// name. The tests below mostly queue a track's id in a pending slot, call run_track_requests as a
// frame would, and then compare the document with the commands returned by sent().
class TrackJobs : public SessionFixture {
protected:
    // Tracks are made by the same call as the button's, and the index it returns is used to set
    // the name. The new rows are added to those already there, so a loop must clear the list
    // first. The commands this causes are drained, leaving a later sent() with the test's own.
    void named_tracks(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            const std::size_t i = session::central_panel::create_track_from_button(ctx(), false);
            app->document.state.tracks[i].data.name = n;
        }
        (void)sent();
    }
    // The names come out in row order, so one comparison covers both which tracks exist and where
    // they are.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& t : app->document.state.tracks) out.push_back(t.data.name);
        return out;
    }
};

TEST_F(TrackJobs, DeleteKeepsTheSelectionInsideTheList) {
    struct Case {
        // Rows are counted from zero. With five tracks and row 4 selected, deleting row 2 leaves
        // the selection on row 3, the same track as before. Deleting row 2 while row 1 is selected
        // changes nothing, and deleting the only track leaves the index at 0 over an empty list.
        std::size_t tracks, selected, deleted, selected_after;
    };
    // A track deleted above the selected one moves the selection up with its track.
    for (const Case& c : {Case{5, 4, 2, 3}, Case{5, 1, 2, 1}, Case{5, 3, 1, 2}, Case{1, 0, 0, 0}}) {
        app->document.state.tracks.clear();
        add_tracks(c.tracks);
        app->document.state.selected_track = c.selected;
        // Any clip index other than 0 would do: the check below wants it back at 0 even when the
        // selected track itself stays.
        app->document.state.selected_clip = 5;
        app->view.track_requests.pending_delete_track = app->document.state.tracks[c.deleted].id;
        app::update_logic::run_track_requests(*app);
        EXPECT_FALSE(app->view.track_requests.pending_delete_track.has_value());
        EXPECT_EQ(app->document.state.tracks.size(), c.tracks - 1);
        EXPECT_EQ(app->document.state.selected_track, c.selected_after) << c.tracks << " " << c.selected << " " << c.deleted;
        EXPECT_EQ(app->document.state.selected_clip, 0u);
        // Draining inside the loop keeps one case's RemoveTrack from being counted in the next.
        // The list is held in a local because of() hands back pointers to the commands.
        const auto cmds = sent();
        const auto removes = of<cmd::RemoveTrack>(cmds);
        ASSERT_EQ(removes.size(), 1u);
        // The engine is told the row the track had before it was removed, not its id.
        EXPECT_EQ(removes[0]->track, c.deleted);
    }
}

TEST_F(TrackJobs, DeleteRenumbersLaunchKeysAndCanBeUndone) {
    named_tracks({"A", "B", "C", "D"});
    auto& keys = app->prefs.key_bindings.clip_launches;
    using K = settings::Key;
    const settings::KeyChord k1{false, false, false, K::Num1}, k2{false, false, false, K::Num2},
        k3{false, false, false, K::Num3}, k4{false, false, false, K::Num4}, k5{false, false, false, K::Num5};
    // B, row 1, is about to go. The clip key for row 3 must then point to row 2, and the key that
    // stops row 1 has no track left and is dropped. The scene key holds a scene number, so its 2
    // must not be shifted. The clip key for row 0 lies above the deleted row and stays.
    keys = {{k1, settings::TriggerClip{3, 0}}, {k2, settings::StopTrack{1}}, {k3, settings::TriggerScene{2}},
            {k4, settings::StopAll{}}, {k5, settings::TriggerClip{0, 4}}};
    app->view.track_requests.pending_delete_track = app->document.state.tracks[1].id;
    app::update_logic::run_track_requests(*app);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C", "D"}));
    const settings::ClipLaunchBindings expected = {{k1, settings::TriggerClip{2, 0}}, {k3, settings::TriggerScene{2}},
                                                   {k4, settings::StopAll{}}, {k5, settings::TriggerClip{0, 4}}};
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(app->document.state.project_dirty);
    // Undo has to bring B back between A and C, not at the end of the list.
    ASSERT_TRUE(app::undo(*app));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C", "D"}));
}

// What a panel keeps of a track beside the project (a picture's load error, a deck's sample name,
// a tab, a chosen style, a drum pad's failure, an open drawer) stays with that track whichever way
// the track list changes, and shows on no other track's panel; a new project has the panels forget.
TEST_F(TrackJobs, PanelMemoryKeptPerTrackStaysWithItsTrackAndGoesWithANewProject) {
    // Where the entry shows: the instrument's editor, the device chain row or the clip editor, each
    // drawn for the track at a row as the window draws it for the selected track.
    enum class Panel { Instrument, DeviceChain, ClipEditor };
    // Refers to the list itself, which is cleared and refilled for the cases below, so rows must
    // be looked up again after a change.
    auto& tracks = app->document.state.tracks;
    // The engine's parameter list, which the editors are drawn only with; its values do not matter here.
    std::vector<nodes::InstrumentParameter> params;
    for (std::uint32_t i = 0; i < 200; ++i) params.push_back({"p", 0.0, 1.0, 0.0, i});
    // Returns a closure that draws one whole window for the given row. The panel and the row are
    // captured by value because the closure is run after this call has returned.
    const auto draw = [&](Panel panel, std::size_t index) -> std::function<void()> {
        return [&, panel, index] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 900));
            ImGui::Begin("editor_test", nullptr, ImGuiWindowFlags_NoDecoration);
            // The device chain and the clip editor are given no track, only a context made from
            // the app, so the row to draw is chosen through the selection. The instrument editor
            // gets its track and index directly.
            app->document.state.selected_track = index;
            app->document.state.selected_clip = 0;
            auto& track = tracks[index];
            switch (panel) {
                case Panel::Instrument:
                    (void)synth_panels::track_instrument_editor(track, app->view.track_views.of(track.id), index,
                                                          app->engine_link.command_tx, &params, nullptr, nullptr,
                                                          std::nullopt, nullptr, {});
                    break;
                case Panel::DeviceChain:
                    // device_chain_row takes no parameter list as an argument, so the list is put
                    // in the shared frame state before the call.
                    app->windows.frame_logic.shared.param_list = params;
                    device_chain::device_chain_row(app::device_chain_context(*app), synth_panels::track_instrument_editor);
                    break;
                case Panel::ClipEditor: piano_roll::clip_editor::clip_editor_panel(app::clip_editor_context(*app)); break;
            }
            ImGui::End();
        };
    };
    // Turns a function that writes an entry for a track id into one that takes a row. The id is
    // looked up when the entry is kept, since the tracks do not exist yet when the table below is
    // built.
    const auto setter = [&](std::function<void(const Uuid&)> set) {
        return [&, set](std::size_t index) { ui->frame([&] { set(tracks[index].id); }); };
    };
    // A click on the panel as drawn for the track, for an entry only the panel's own controls write.
    const auto clicks = [&](Panel panel, std::vector<std::string> labels) {
        // The labels are clicked in order, with a fresh frame drawn before each, so a later label
        // may be one that only appears after an earlier click.
        return [&, panel, labels](std::size_t index) {
            for (const auto& label : labels) {
                ui->frame(draw(panel, index));  // the click finds the label where this track's panel has it
                // A failed ASSERT inside a lambda leaves only the lambda, not the test. The check
                // that the panel shows its entry before the list changes is what stops the test in
                // that case.
                ASSERT_TRUE(ui->click(label, draw(panel, index))) << label;
            }
        };
    };
    // One thing a panel remembers: the instrument that brings up the panel, the action that stores
    // the entry, and the exact widget label that proves it is on screen.
    struct Kept {
        const char* what;
        const char* instrument;
        Panel panel;
        std::function<void(std::size_t)> keep;  // for the track at this row
        std::string shown;
    };
    // Entries that come from a load are written directly, while the tab, the style and the drawer
    // are set by clicking. For the tab the proof is indirect: after a click on "LFO 2" the widget
    // "Retrig" must be there.
    const Kept kept[] = {
        {"a picture's load error", "builtin://iris", Panel::Instrument,
         setter([](const Uuid& id) { synth_panels::set_iris_load_error(plix::ui::memory(), id, "Cannot read picture"); }),
         "\u26a0 Cannot read picture"},
        {"a deck's sample name", "builtin://scratch-deck", Panel::Instrument,
         setter([](const Uuid& id) { synth_panels::scratch_deck::set_sample_name(id, "take.wav"); }), "take.wav"},
        {"the polysynth's modulation tab", "builtin://polysynth", Panel::Instrument,
         clicks(Panel::Instrument, {"LFO 2"}), "Retrig"},
        {"the polysynth's random style", "builtin://polysynth", Panel::Instrument,
         clicks(Panel::Instrument, {"Vintage Pad", "Glass Keys"}), "Glass Keys"},
        {"a drum clip's pad failure", "builtin://polysynth", Panel::ClipEditor, setter([](const Uuid& id) {
             piano_roll::drum_view::DrumViewState view;
             view.load_failures.emplace_back(0, "Cannot read kick.wav");
             piano_roll::drum_view::write_drum_view_state(view, id, 0);
         }),
         "Cannot read kick.wav"},
        {"the instrument's modulator drawer", "builtin://polysynth", Panel::DeviceChain,
         clicks(Panel::DeviceChain, {"Instrument modulator drawer"}), "Add modulator"},
    };
    // Goes through the arrangement view's own move function and callback. From A B C D, moving row
    // 2 to row 1 gives A C B D, and moving it to row 3 gives A B D C.
    const auto move = [&](std::size_t from, std::size_t to) {
        arrangement::move_track_in_view(app->view.arrangement, tracks, app::arrangement_context(*app).move_track, from, to);
    };
    // The id is read from the row before the request runs, because the row may belong to another
    // track afterwards.
    const auto remove = [&](std::size_t index) {
        app->view.track_requests.pending_delete_track = tracks[index].id;
        app::update_logic::run_track_requests(*app);
    };
    // The panel keeps its entry for C, the third of A B C D.
    const struct {
        const char* what;
        // After these changes C is in row 1, row 3, row 1 and row 2 again. An entry kept by row
        // number would be found on the wrong track in the first three.
        std::function<void()> change;
    } changes[] = {
        {"moved up", [&] { move(2, 1); }},
        {"moved down", [&] { move(2, 3); }},
        {"the track above removed", [&] { remove(1); }},
        {"removed, then back by undo", [&] {
             // While C is gone its entry must survive, or the undone track would come back with an
             // empty panel.
             remove(2);
             ASSERT_TRUE(app::undo(*app));
         }},
    };
    // Draws the panel for one row and looks for a widget whose label equals the text exactly; a
    // longer label that merely contains it does not count.
    const auto shown_on = [&](Panel panel, std::size_t index, const std::string& text) {
        ui->frame(draw(panel, index));
        const auto& drawn = ui->window().widgets.this_frame();  // this frame's alone: the one before drew another track
        return std::any_of(drawn.begin(), drawn.end(), [&](const plix::ui::WidgetRecord& w) { return w.label == text; });
    };
    // The six entries are combined with the four changes, which gives 24 cases. The trace names
    // both halves when one fails.
    for (const auto& k : kept)
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(k.what) + ", " + c.what);
            ui->shared().memory.forget_temporary();  // each case starts from panels that hold nothing
            tracks.clear();
            named_tracks({"A", "B", "C", "D"});
            // All four tracks get the same instrument and the same kind of clip. An entry that
            // leaked to another track would then be visible there, instead of being hidden by a
            // different panel.
            for (auto& t : tracks) {
                t.data.plugin_path = k.instrument;
                // Slot 0 is the clip that draw selects, and its drum machine mode is what the pad
                // failure case needs to be shown.
                auto& clip = t.slots[0].clip;
                clip = model::Clip::make_default();
                clip.sequencer_mode = model::SequencerMode::DrumMachine;
                clip.drum_rack.pads = model::DrumRackData::default_kit();
            }
            // A copy of the id, since C is recognised by it after the rows have moved.
            const Uuid c_id = tracks[2].id;
            k.keep(2);
            // Without this check a panel that never shows the text would satisfy the "not shown"
            // half of the comparison below.
            ASSERT_TRUE(shown_on(k.panel, 2, k.shown)) << "the panel shows what it keeps";
            c.change();
            // The change is recognised by its name. Wrapping one side in std::string makes this a
            // comparison of text, not of two pointers.
            ASSERT_EQ(names().size(), c.what == std::string("the track above removed") ? 3u : 4u);
            // The check goes both ways: the text must be present on C's row and absent from the
            // others.
            for (std::size_t i = 0; i < tracks.size(); ++i)
                EXPECT_EQ(shown_on(k.panel, i, k.shown), tracks[i].id == c_id) << tracks[i].data.name << " at " << i;
            (void)sent();
        }

    // Counts how often the panels are told to forget. The callback holds a reference to this
    // local, and remove and undo work on the tracks left by the last case above.
    int forgotten = 0;
    plix::ui::register_track_memory(ui->shared().memory, "test", [&](plix::ui::AppMemory&) { ++forgotten; });
    remove(0);
    ASSERT_TRUE(app::undo(*app));
    EXPECT_EQ(forgotten, 0) << "a track that goes and comes back keeps what the panels hold";
    // Unlike a delete, a new project has no undo that could bring these tracks back, so this is
    // where the callback must run, exactly once.
    new_project(*app);
    EXPECT_EQ(forgotten, 1);
}

// How a track is shown and what the window learned of it from the engine are kept by its
// identity: when a track before it is deleted the track's row moves and its records go with it,
// and the undo puts the deleted track back with its own. A copy takes the automation view and the
// editor zoom, not the detached editor, the sub-lanes or the engine's answers.
TEST_F(TrackJobs, WhatIsKeptBesideATrackFollowsItThroughDeleteUndoAndDuplicate) {
    using Views = project::TrackViews;
    using Mirrors = engine_link::TrackMirrors;
    // A row of the table: how to set one record for a track, how to read it back, and whether a
    // duplicate should have it too. Both functions receive both stores, so view settings and
    // engine answers fit in one table.
    struct Case {
        const char* record;
        std::function<void(Views&, Mirrors&, const Uuid&)> set;
        // Reads through get on const stores, while set writes through of.
        std::function<bool(const Views&, const Mirrors&, const Uuid&)> is_set;
        bool copied;
    };
    // Only the automation view and the zoom are marked as copied. The floating point values, such
    // as 1.75 and 6.0, are exact in binary, so comparing them with == is reliable.
    const Case cases[] = {
        {"automation expanded", [](Views& v, Mirrors&, const Uuid& id) { v.of(id).automation_expanded = true; },
         [](const Views& v, const Mirrors&, const Uuid& id) { return v.get(id).automation_expanded; }, true},
        {"editor detached", [](Views& v, Mirrors&, const Uuid& id) { v.of(id).editor_detached = true; },
         [](const Views& v, const Mirrors&, const Uuid& id) { return v.get(id).editor_detached; }, false},
        {"editor zoom", [](Views& v, Mirrors&, const Uuid& id) { v.of(id).editor_zoom = 1.75f; },
         [](const Views& v, const Mirrors&, const Uuid& id) { return v.get(id).editor_zoom == 1.75f; }, true},
        {"lanes expanded", [](Views& v, Mirrors&, const Uuid& id) { v.of(id).lanes_expanded = true; },
         [](const Views& v, const Mirrors&, const Uuid& id) { return v.get(id).lanes_expanded; }, false},
        {"activity light", [](Views&, Mirrors& m, const Uuid& id) { m.of(id).activity = 1.0f; },
         [](const Views&, const Mirrors& m, const Uuid& id) { return m.get(id).activity == 1.0f; }, false},
        {"launch beat", [](Views&, Mirrors& m, const Uuid& id) { m.of(id).launch_beat = 6.0; },
         [](const Views&, const Mirrors& m, const Uuid& id) { return m.get(id).launch_beat == 6.0; }, false},
        {"parameter list", [](Views&, Mirrors& m, const Uuid& id) { m.of(id).params.param_descriptors.resize(3); },
         [](const Views&, const Mirrors& m, const Uuid& id) { return m.get(id).params.param_descriptors.size() == 3; }, false},
        {"auxiliary outputs", [](Views&, Mirrors& m, const Uuid& id) { m.of(id).aux_output_count = 2; },
         [](const Views&, const Mirrors& m, const Uuid& id) { return m.get(id).aux_output_count == 2; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        app->document.state.tracks.clear();
        named_tracks({"A", "B", "C"});
        auto& views = app->view.track_views;
        auto& mirrors = app->engine_link.track_mirrors;
        const auto& tracks = app->document.state.tracks;
        // Looks the id up at the time of the call, so the same row number can mean another track
        // after a delete or an undo.
        const auto shown = [&](std::size_t row) { return c.is_set(views, mirrors, tracks[row].id); };
        // A and C are marked and B is left alone. Since the pattern is on, off, on, a record that
        // stayed with its row would be noticed as soon as the rows shift.
        c.set(views, mirrors, tracks[0].id);  // A: deleted and brought back
        c.set(views, mirrors, tracks[2].id);  // C: moves up a row and back
        app->view.track_requests.pending_delete_track = tracks[0].id;
        app::update_logic::run_track_requests(*app);
        ASSERT_EQ(names(), (std::vector<std::string>{"B", "C"}));
        // B now sits where the marked A was, so records kept by row would light it up here.
        EXPECT_FALSE(shown(0)) << "B, now in the first row, keeps its own";
        EXPECT_TRUE(shown(1)) << "C, now in the second row";
        ASSERT_TRUE(app::undo(*app));
        ASSERT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
        // A has its record again although its track was away from the list in between, and C's has
        // moved back down with it.
        EXPECT_EQ((std::vector<bool>{shown(0), shown(1), shown(2)}), (std::vector<bool>{true, false, true}));
        // C is the source because it carries the mark; the copy of an unmarked track would prove
        // nothing.
        app->view.track_requests.pending_duplicate_track = tracks[2].id;
        app::update_logic::run_track_requests(*app);
        ASSERT_EQ(names(), (std::vector<std::string>{"A", "B", "C", "C (Copy)"}));
        // The copy is in row 3, after its source. For "editor zoom" it must show the 1.75 as well,
        // and for "editor detached" it must show the default.
        EXPECT_EQ(shown(3), c.copied) << "the copy of C";
        EXPECT_TRUE(shown(2)) << "C itself";
    }
}

TEST_F(TrackJobs, RequestsForTracksNotInTheListAreDroppedAndTheSlotsEmptied) {
    named_tracks({"A"});
    // Freshly generated ids, so neither can match the one track in the list.
    app->view.track_requests.pending_delete_track = Uuid::new_v4();
    app->view.track_requests.pending_duplicate_track = Uuid::new_v4();
    app::update_logic::run_track_requests(*app);
    // The slots must be emptied even though nothing was found; otherwise the same request would be
    // looked up again on the next frame.
    EXPECT_FALSE(app->view.track_requests.pending_delete_track || app->view.track_requests.pending_duplicate_track);
    EXPECT_EQ(names(), std::vector<std::string>{"A"});
    // The engine is addressed by row, and an id that is not in the list has no row to send.
    EXPECT_TRUE(sent().empty());
}

// A freeze whose render fails leaves its track live again and says so with the track's row, and
// the frame takes the freezes' results before the written bounces that become new tracks.
TEST_F(TrackJobs, AFailedFreezeRevertsItsTrackAndIsReportedBeforeTheFramesBounces) {
    named_tracks({"A", "B", "Lead"});
    // The freeze test gives the app an engine object of its own. If it cannot be started, the test
    // ends here with the reason.
    auto idle = plix::test::start_idle_engine();
    ASSERT_TRUE(idle.ok()) << idle.error();
    app->engine_link.engine = std::move(idle.value().engine);
    // A guard object and not a last statement, because a failing ASSERT returns early and the
    // engine must be let go then too.
    struct EngineGone {
        app::PlixApp& app;
        ~EngineGone() { app.engine_link.engine.reset(); }  // an idle engine's shutdown waits for answers it never gives
    } engine_gone{*app};
    // The render fails only once the mark has been seen: a render that failed at once would be
    // reverted by the frame that started it, before the mark could be looked at.
    auto seen = std::make_shared<std::promise<void>>();
    project::PluginFactories factories = project::PluginFactories::make_default();
    // The future is turned into a shared one because std::function needs a callable that can be
    // copied, and a plain future can only be moved. The wait is bounded at 60 seconds, so a test
    // that stops early does not hold the render for good.
    factories.instrument = [marked = seen->get_future().share()](std::string_view, nodes::PluginHostMode,
                                                                  double) -> Result<nodes::InstrumentNodePtr> {
        (void)marked.wait_for(std::chrono::seconds(60));
        // This failure is what makes the render fail; no plug-in file is ever opened.
        return fail("cannot open /gone/Lead.clap");
    };
    app->files.plugin_factories = factories;
    auto& lead = app->document.state.tracks[2];
    lead.data.plugin_path = "/gone/Lead.clap";
    lead.slots[0].clip = model::Clip::make_default();

    log::Capture logs;
    app->view.track_requests.pending_freeze_track = lead.id;
    app::update_logic::run_track_requests(*app);
    // The flag is read into a local before the render is released, and it is asserted only after
    // that. Asserting first would return on failure with the render still waiting for the promise.
    const bool marked = lead.data.frozen;
    seen->set_value();
    ASSERT_TRUE(marked) << "marked while it renders";
    // An empty answer means that no job is left running. Only then is the failure sure to be
    // waiting for the next frame, next to the bounce that is put in by hand below.
    ASSERT_TRUE(jobs::program_jobs().cancel_and_wait(std::chrono::seconds(60)).empty());  // the render has reported
    (void)app->exporting.live_bounce.results.first.try_send(export_jobs::LiveBounceResult{"Bounce of A", 0, 4800, 7});
    // One frame now finds both results, which makes the order of the log lines a check of the
    // order in which they are taken.
    app::update_logic::run_track_requests(*app);

    // Reverting must clear the mark, and no frozen audio may be left attached to the track.
    EXPECT_FALSE(lead.data.frozen);
    EXPECT_FALSE(lead.data.freeze_asset_id);
    std::vector<std::string> said;
    // rfind with position 0 tests whether the message starts with the text. Other log lines are
    // ignored, and the level is put in front so that one comparison covers text, level and order.
    for (const auto& l : logs.lines())
        if (l.message.rfind("[Freeze] Render failed", 0) == 0 || l.message.rfind("[Bounce] Created", 0) == 0)
            said.push_back((l.level == log::Level::warn ? "warn " : "info ") + l.message);
    // Both numbers are rows counted from zero: Lead is track 2 of three, so the new audio track
    // gets index 3. The 7 is the asset number handed in with the bounce.
    EXPECT_EQ(said, (std::vector<std::string>{"warn [Freeze] Render failed for track 2 \u2014 reverted to live.",
                                              "info [Bounce] Created new audio track 'Bounce of A' at index 3 (asset 7)"}));
}

TEST_F(TrackJobs, DeleteAndDuplicateInOneFrameRunInThatOrder) {
    named_tracks({"A", "B", "C"});
    // Both requests are filled in before the frame runs, while C is still in row 2.
    app->view.track_requests.pending_delete_track = app->document.state.tracks[0].id;
    app->view.track_requests.pending_duplicate_track = app->document.state.tracks[2].id;  // C, in its row after the delete
    app::update_logic::run_track_requests(*app);
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "C (Copy)"}));
    const auto cmds = sent();
    // Holds the positions of the two commands in the queue, so that other commands between them do
    // not matter.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < cmds.size(); ++i)
        if (cmds[i].is<cmd::RemoveTrack>() || cmds[i].is<cmd::DuplicateTrack>()) order.push_back(i);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_TRUE(cmds[order[0]].is<cmd::RemoveTrack>());
    // With A gone, C is in row 1, and the engine handles the removal first. Sending the old row 2
    // would point past the end of its two tracks.
    EXPECT_EQ(cmds[order[1]].get_if<cmd::DuplicateTrack>()->source_track, 1u);
}

TEST_F(TrackJobs, TheCopyIsNamedAndStartsSilent) {
    named_tracks({"Bass"});
    auto& src = app->document.state.tracks[0];
    // Playing and queued clips are set on the source so that their absence on the copy means
    // something.
    src.data.active_clip_index = 2;
    src.data.queued_clip_index = 3;
    // The activity light lives outside the document, in the mirrors kept by track id.
    app->engine_link.track_mirrors.of(src.id).activity = 1.0f;
    model::FxSlotData fx;
    fx.fx_type = "Delay";
    fx.values = {0.3f, 0.5f};
    fx.bypass = true;
    // A bypassed effect with its own values, so the comparison of the slots below covers more than
    // defaults.
    src.data.fx_slots = {fx};
    src.slots[1].clip.name = "riff";
    app->view.track_requests.pending_duplicate_track = app->document.state.tracks[0].id;
    app::update_logic::run_track_requests(*app);
    ASSERT_EQ(app->document.state.tracks.size(), 2u);
    // The rows are read from the list again, because adding a track can move the elements and
    // leave src pointing at old storage.
    const auto& copy = app->document.state.tracks[1];
    EXPECT_EQ(copy.data.name, "Bass (Copy)");
    // A shared id would make the copy and its source share whatever is kept by id, such as views
    // and mirrors.
    EXPECT_NE(copy.id, app->document.state.tracks[0].id);
    EXPECT_FALSE(copy.data.active_clip_index || copy.data.queued_clip_index);
    EXPECT_EQ(app->engine_link.track_mirrors.get(copy.id).activity, 0.0f);
    EXPECT_EQ(copy.slots[1].clip.name, "riff");
    EXPECT_EQ(copy.data.fx_slots, app->document.state.tracks[0].data.fx_slots);
    EXPECT_TRUE(app->document.state.project_dirty);
    // The duplicate must leave no half-finished undo step behind.
    EXPECT_TRUE(app->document.pending_undo.empty());
    auto cmds = sent();
    auto dups = of<cmd::DuplicateTrack>(cmds);
    ASSERT_EQ(dups.size(), 1u);
    // The source has no plug-in, so the command already carries a plain gain node as its
    // instrument.
    EXPECT_NE(dynamic_cast<nodes::GainNode*>(dups[0]->instrument.get()), nullptr);
    ASSERT_TRUE(dups[0]->copy);
    // The engine's track data must agree with the document's copy: the same name and id, and one
    // clip for each slot.
    EXPECT_EQ(dups[0]->copy->name, "Bass (Copy)");
    EXPECT_EQ(dups[0]->copy->id, copy.id);
    EXPECT_EQ(dups[0]->copy->clips.size(), copy.slots.size());
    EXPECT_EQ(dups[0]->effects.size(), 1u);
    // A copy of the copy gets a second suffix.
    app->view.track_requests.pending_duplicate_track = app->document.state.tracks[1].id;
    app::update_logic::run_track_requests(*app);
    // The suffix is added to whatever the name is; an existing one is neither recognised nor
    // counted up.
    EXPECT_EQ(app->document.state.tracks[2].data.name, "Bass (Copy) (Copy)");
}

TEST_F(TrackJobs, PluginInstrumentsAreMadeByTheWorkerWithAGainNodeWhenTheyFail) {
    named_tracks({"Keys", "Drums"});
    // Counts the calls to the plug-in factory, which the sampler track must never reach.
    int made = 0;
    project::PluginFactories f = project::PluginFactories::make_default();
    f.instrument = [&made](std::string_view, nodes::PluginHostMode, double rate) -> Result<nodes::InstrumentNodePtr> {
        ++made;
        EXPECT_EQ(rate, 48000.0);
        return fail("no such plug-in");
    };
    // Runs the job at once on the calling thread, so its outcome is there as soon as
    // run_track_requests returns and no waiting is needed.
    f.run_job = [](std::function<void()> job) { job(); };
    app->files.plugin_factories = f;
    // Both tracks name a plug-in, so the only thing that sets the second one apart is its sampler.
    app->document.state.tracks[0].data.plugin_path = "/nowhere/Keys.clap";
    app->document.state.tracks[1].data.plugin_path = "/nowhere/Drums.clap";
    app->document.state.tracks[1].data.sampler = model::SamplerData{};  // a sampler copies with a gain node at once
    log::Capture capture;
    app->view.track_requests.pending_duplicate_track = app->document.state.tracks[0].id;
    app::update_logic::run_track_requests(*app);
    // Row 1 is still Drums, since the copy of Keys was added at the end of the list.
    app->view.track_requests.pending_duplicate_track = app->document.state.tracks[1].id;
    app::update_logic::run_track_requests(*app);
    // Two duplicates but one call: Keys went through the factory and failed, while Drums was
    // copied without asking it.
    EXPECT_EQ(made, 1);
    bool warned = false;
    for (const auto& l : capture.lines())
        warned |= l.message == "[UI] Error loading plugin for duplicate: no such plug-in";
    EXPECT_TRUE(warned);
    const auto cmds = sent();
    const auto dups = of<cmd::DuplicateTrack>(cmds);
    ASSERT_EQ(dups.size(), 2u);
    // The failed plug-in and the sampler end up with the same kind of instrument, so the engine
    // gets a usable node either way.
    for (const auto* d : dups) EXPECT_NE(dynamic_cast<nodes::GainNode*>(d->instrument.get()), nullptr);
    EXPECT_EQ(dups[0]->source_track, 0u);
    EXPECT_EQ(dups[1]->source_track, 1u);
}

TEST_F(TrackJobs, InstrumentLoadsThatWereOvertakenOrOrphanedAreDropped) {
    named_tracks({"A", "B", "C"});
    // Collecting the jobs and not running them lets the test choose the order in which the loads
    // finish.
    std::vector<std::function<void()>> jobs;  // the workers, run when the test says
    project::PluginFactories f = project::PluginFactories::make_default();
    f.instrument = [](std::string_view, nodes::PluginHostMode, double) -> Result<nodes::InstrumentNodePtr> {
        // A gain node serves as a load that succeeds, so whatever is dropped below is not dropped
        // because of an error.
        return nodes::InstrumentNodePtr(std::make_unique<nodes::GainNode>(1.0f));
    };
    f.run_job = [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); };
    app->files.plugin_factories = f;
    // Two loads for B, the newer finishing first; one for C, which is deleted before it finishes.
    app::spawn_instrument_plugin_load(*app, 1, "/p/Old.clap", "Old", false);
    app::spawn_instrument_plugin_load(*app, 1, "/p/New.clap", "New", false);
    app::spawn_instrument_plugin_load(*app, 2, "/p/Gone.clap", "Gone", false);
    // Three loads are started and none has run yet, so the track list can change under all of
    // them.
    ASSERT_EQ(jobs.size(), 3u);
    // A is deleted first: B now has index 0.
    app->view.track_requests.pending_delete_track = app->document.state.tracks[0].id;
    app::update_logic::run_track_requests(*app);
    // C is found in row 1 here because the frame above has already removed A.
    app->view.track_requests.pending_delete_track = app->document.state.tracks[1].id;  // C
    app::update_logic::run_track_requests(*app);
    (void)sent();
    // New reports first, then Old, then the load for the deleted C. If the last report simply won,
    // B would end up with Old.
    jobs[1]();
    jobs[0]();
    jobs[2]();
    // The jobs only report; the document and the engine are changed here, where it can be decided
    // whether a result is still wanted.
    app::apply_plugin_load_reports(*app);
    const auto cmds = sent();
    const auto replaced = of<cmd::ReplaceTrackInstrument>(cmds);
    // One replacement out of three reports. Old was overtaken by a later request for the same
    // track, and the track of Gone no longer exists.
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0]->track, 0u) << "installed on the index B has now";
    // The name and the path come from the same load as the installed node, so the document and the
    // engine agree.
    EXPECT_EQ(app->document.state.tracks[0].data.name, "New");
    EXPECT_EQ(app->document.state.tracks[0].data.plugin_path, "/p/New.clap");
}

// A plug-in's copy starts from the state the engine answers for its source, loaded by the worker
// before the copy goes to the engine (which no longer copies states on the audio thread); with no
// answer it starts from the state the interface kept.
TEST_F(TrackJobs, ADuplicatedPlugInStartsFromTheSourcesStateLoadedByTheWorker) {
    // An instrument that keeps the bytes it is given, so the test can read from the finished copy
    // which state was loaded into it. It makes no sound and has no parameters.
    class Recorder final : public nodes::InstrumentNode {
    public:
        void process(const nodes::ProcessArgs&) override {}
        void set_param(uint32_t, float) override {}
        std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
        Result<std::vector<uint8_t>> save_state() override { return loaded; }
        Status load_state(std::vector<uint8_t> s) override {
            loaded = std::move(s);
            return {};
        }
        std::vector<uint8_t> loaded;
    };
    named_tracks({"Keys"});
    std::vector<std::function<void()>> jobs;
    project::PluginFactories f = project::PluginFactories::make_default();
    f.instrument = [](std::string_view, nodes::PluginHostMode, double) -> Result<nodes::InstrumentNodePtr> {
        return nodes::InstrumentNodePtr(std::make_unique<Recorder>());
    };
    // Keeps the job for a thread started further down, so that this thread is free to play the
    // engine.
    f.run_job = [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); };
    app->files.plugin_factories = f;
    app->document.state.tracks[0].data.plugin_path = "/p/Keys.clap";
    // Deliberately different from the engine's answer of 4, 2, so the bytes in the copy tell which
    // source was used.
    app->document.state.tracks[0].kept_plugin_state = std::vector<uint8_t>{1, 1};

    // The first pass answers the state request and expects 4, 2. The second drops the reply and
    // expects the kept 1, 1.
    for (const bool answered : {true, false}) {
        (void)sent();
        // Jobs are cleared and commands drained so that the second pass counts only its own.
        jobs.clear();
        app->view.track_requests.pending_duplicate_track = app->document.state.tracks[0].id;
        app::update_logic::run_track_requests(*app);
        ASSERT_EQ(jobs.size(), 1u);
        // The job asks for the state through the command queue and waits for the reply, which the
        // loop below gives. Run on this thread, it would wait for an answer that nobody could
        // send.
        std::thread worker(jobs[0]);
        std::vector<EngineCommand> cmds;
        // Limits the loop to five seconds, so a copy that never arrives ends in a failed check
        // instead of a hang.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool asked = false;
        while (of<cmd::DuplicateTrack>(cmds).empty() && std::chrono::steady_clock::now() < end) {
            if (auto c = commands_rx->try_recv()) {
                // The question must come before the DuplicateTrack command that ends the loop,
                // since the worker needs the state to finish the copy.
                if (auto* q = c->get_if<cmd::GetInstrumentState>()) {
                    asked = true;
                    EXPECT_EQ(q->track, 0u);
                    if (answered) (void)q->reply.send(std::vector<uint8_t>{4, 2});
                    else q->reply = {};  // the engine could not answer
                }
                // Moved into the list only after the reply was handled, because q points into this
                // command.
                cmds.push_back(std::move(*c));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Joined before the next ASSERT: leaving the scope with a joinable std::thread would
        // terminate the program.
        worker.join();
        EXPECT_TRUE(asked);
        const auto dups = of<cmd::DuplicateTrack>(cmds);
        ASSERT_EQ(dups.size(), 1u);
        // The cast fails for the gain node used when a plug-in cannot be made, so passing it shows
        // that the factory's own instrument was sent.
        const auto* copy = dynamic_cast<const Recorder*>(dups[0]->instrument.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->loaded, answered ? std::vector<uint8_t>({4, 2}) : std::vector<uint8_t>({1, 1})) << answered;
    }
}

}  // namespace
}  // namespace plix::session::test
