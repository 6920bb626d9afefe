#include "app/arrangement_context.hpp"

#include "app/plix_app.hpp"

namespace plix::app {

ArrangementContext arrangement_context(PlixApp& app) {
    auto& state = app.document.state;
    ArrangementContext ctx{panel_handles(app),
                           state.tracks,
                           state.selected_track,
                           state.selected_clip,
                           state.markers,
                           state.bpm,
                           state.time_signature,
                           state.tempo_map,
                           state.time_sig_map,
                           state.scenes,
                           app.view.arrangement,
                           app.view.track_views,
                           app.view.panels,
                           app.view.track_requests,
                           {},
                           {},
                           [&app] { return undo::TimelineSteps(app.document.history, [&app] { return edit_target(app); }); },
                           {}};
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
