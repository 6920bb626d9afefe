#include "app/browser_context.hpp"

#include "app/plix_app.hpp"
#include "app/plugin_loading.hpp"

namespace plix::app {

BrowserContext browser_context(PlixApp& app) {
    BrowserContext ctx{app.prefs.browser, app.pending_clip_load, 0, 0, {}, {}, {}};
    ctx.selected_track = app.document.state.selected_track;
    ctx.track_count = app.document.state.tracks.size();
    ctx.pick_folder = [&app]() -> std::optional<std::string> {
        return app.file_dialogs ? app.file_dialogs->pick_folder() : std::nullopt;
    };
    ctx.load_instrument = [&app](std::uint64_t track, const std::string& path, const std::string& name) {
        // Built-in instruments are made at once on this thread, as the device chain's menu does.
        spawn_instrument_plugin_load(app, track, path, name, path.starts_with("builtin://"));
    };
    ctx.save_settings = [](const settings::BrowserSettings& s) { settings::BrowserSettings::save(s); };
    return ctx;
}

}  // namespace plix::app
