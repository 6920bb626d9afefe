#include "app/arrangement_context.hpp"

#include "app/plix_app.hpp"

namespace plix::app {

ArrangementContext arrangement_context(PlixApp& app) {
    ArrangementContext ctx{app.document, app.engine_link.command_tx, app.engine_link.view(), app.view,
                           app.frame_logic.shared, app.playing, {}, {}, [&app] { return app.edit_target(); }, {}};
    if (app.spawn_instrument_plugin_load)
        ctx.spawn_instrument_plugin_load = [&app](std::size_t track, const std::string& path, const std::string& name,
                                                  bool immediate) {
            app.spawn_instrument_plugin_load(app, track, path, name, immediate);
        };
    if (app.spawn_fx_plugin_load)
        ctx.spawn_fx_plugin_load = [&app](std::size_t track, const std::string& path, const std::string& name) {
            app.spawn_fx_plugin_load(app, track, path, name);
        };
    return ctx;
}

}  // namespace plix::app
