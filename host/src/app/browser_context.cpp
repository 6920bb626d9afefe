#include "app/browser_context.hpp"

#include "app/desktop_open.hpp"
#include "app/plix_app.hpp"
#include "app/plugin_loading.hpp"

namespace plix::app {

BrowserContext browser_context(PlixApp& app) {
    BrowserContext ctx{app.prefs.browser, app.files.pending_clip_load, 0, 0, {}, {}, {}, {}};
    ctx.selected_track = app.document.state.selected_track;
    ctx.track_count = app.document.state.tracks.size();
    ctx.pick_folder = [&app](const std::string& purpose, const std::string& title) {
        app.files.folder_picks.ask(app.files.file_dialogs.get(), purpose, title, app.document.state.project_path);
    };
    ctx.take_folder = [&app](const std::string& purpose) { return app.files.folder_picks.take(purpose); };
    ctx.load_instrument = [&app](std::uint64_t track, const std::string& path, const std::string& name) {
        // Built-in instruments are made at once on this thread, as the device chain's menu does.
        spawn_instrument_plugin_load(app, track, path, name, path.starts_with("builtin://"));
    };
    ctx.save_settings = [](const settings::BrowserSettings& s) { settings::BrowserSettings::save(s); };
    ctx.sound_history = &app.generation.sound_history.entries;
    ctx.sound_history_dir = elevenlabs_history::history_dir();
    ctx.pending_sound_reopen = &app.view.windows.pending_sound_window_prefill;
    // A failure to start the opener is not the browser's to report: nothing happens.
    ctx.open_folder = [](const std::filesystem::path& folder) { (void)open_with_desktop(folder.string()); };
    return ctx;
}

}  // namespace plix::app
