/*
 * Builds the timeline's access to the workstation: references into the document and the view
 * state, plus callbacks that reach back into the application. A write through a reference lands in
 * the project's own record at once, while appends, moves and undo steps go through the callbacks.
 * The context must not outlive the application object it refers to.
 */
#include "app/arrangement_context.hpp"

#include "app/plix_app.hpp"
#include "document/edit_inlet.hpp"
#include "document/track_steps.hpp"
#include "engine_base/engine_shared.hpp"

#include <utility>

namespace plix::app {

ArrangementContext arrangement_context(PlixApp& app) {
    auto& state = app.document.state;
    // The list is positional and must follow the order of the struct's members. The empty braces
    // leave the two plug-in loaders and, last, the pool reader unset.
    ArrangementContext ctx{panel_handles(app),
                           {state.tracks, state.selected_track},
                           state.selected_clip,
                           state.markers,
                           state.loop_region,
                           state.bpm,
                           state.time_signature,
                           state.tempo_map,
                           state.time_sig_map,
                           state.scenes,
                           app.view.arrangement,
                           app.view.track_views,
                           app.view.panels,
                           app.view.track_requests,
                           [&app](project::TrackState track) {
                               const auto engine = app.engine_link.view();
                               // Without engine cells the rooms stay null, and the append is
                               // called all the same.
                               const auto rooms = engine.cells() ? engine.cells()->track_rooms : nullptr;
                               return document::append_track(app.document.state.tracks, app.engine_link.command_tx,
                                                             rooms.get(), std::move(track));
                           },
                           // Through the document: the record's list and the engine's move, one step.
                           [&app](std::size_t from, std::size_t to) {
                               auto& tracks = app.document.state.tracks;
                               // Must come before the track's id is read by index. With three
                               // tracks, rows 0 to 2 pass; a move to row 3 is dropped without word
                               // to the caller.
                               if (from >= tracks.size() || to >= tracks.size()) return;
                               (void)document::EditInlet{app.document, [&app] { return edit_target(app); }}.apply(document::action::RecordChange{tracks[from].id, {.row = from}, {.row = to}});
                           },
                           {},
                           {},
                           [&app] { return app::undo_steps::TimelineSteps(app.document.history, [&app] { return edit_target(app); }); },
                           {}};
    // Decided once, as the context is built: the entry stays empty when no loader is connected
    // then, and a wrapped loader is looked up again at each call.
    if (app.files.spawn_instrument_plugin_load)
        ctx.spawn_instrument_plugin_load = [&app](std::size_t track, const std::string& path, const std::string& name,
                                                  bool immediate) {
            app.files.spawn_instrument_plugin_load(app, track, path, name, immediate);
        };
    if (app.files.spawn_fx_plugin_load)
        ctx.spawn_fx_plugin_load = [&app](std::size_t track, const std::string& path, const std::string& name) {
            app.files.spawn_fx_plugin_load(app, track, path, name);
        };
    return ctx;
}

}  // namespace plix::app
