/*
 * Fills the instrument menu's table of services with values and callbacks that reach back into the
 * application. Choosing a plug-in file goes to the loader hook, while choosing a built-in
 * instrument becomes a document edit. The callbacks keep a reference to `app`, so the returned
 * services must not outlive it.
 */
#include "app/instrument_menu_services.hpp"

#include "app/plix_app.hpp"
#include "app/plugin_loading.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/utf8.hpp"
#include "document/edit_inlet.hpp"
#include "model/project.hpp"

#include <filesystem>

namespace plix::app {

std::string plugin_display_name(std::string_view path) {
    const std::string file = std::filesystem::path(path).filename().string();
    // A path ending in a slash, such as "/fx/", has an empty file name and takes this fallback.
    if (file.empty() || file == "." || file == ".." || !utf8::valid(file)) return "Plugin";
    const auto dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

devices::InstrumentMenuServices instrument_menu_services(PlixApp& app) {
    devices::InstrumentMenuServices s;
    s.sample_rate = static_cast<float>(app.engine_link.engine ? app.engine_link.engine->sample_rate : app.engine_link.sample_rate);
    s.scanned = &app.prefs.browser.scanned_plugins;
    s.pick_plugin_file = app.files.pick_plugin_file;
    s.load_plugin = [&app](std::uint64_t track, const std::string& path, const std::optional<std::string>& name) {
        // Looked up at each call, so a loader connected after the services were made is still
        // used; until then the request is dropped.
        if (!app.files.spawn_instrument_plugin_load) return;
        const std::string shown = name ? *name : plugin_display_name(path);
        app.files.spawn_instrument_plugin_load(app, static_cast<std::size_t>(track), path, shown, false);
    };
    s.builtin_placed = [&app](std::uint64_t track, const devices::BuiltinMenuEntry& entry) {
        const auto& tracks = app.document.state.tracks;
        // The track arrives as an index, which may no longer exist when the entry is chosen.
        if (track >= tracks.size()) return;
        // One step: undo brings back what the track played before, or no instrument at all. The
        // document builds the new one fresh, seeded as a project load seeds it, and sends it whole.
        const auto& t = tracks[track];
        (void)document::EditInlet{app.document, [&app] { return edit_target(app); }}.apply(document::action::RecordChange{
            t.id, {.instrument = document::TrackInstrument{t.data.name, t.data.plugin_path, t.kept_plugin_state, t.data.parameters}},
            {.instrument = document::TrackInstrument{entry.label, entry.uri, {}, {}}}});
    };
    return s;
}

}  // namespace plix::app
