/*
 * Bundles references to the workstation's own records, view state and file pickers with lambdas
 * for the operations that need the whole app. The members are filled by position, the
 * `PanelHandles` base first, so this list must keep the order in which the struct declares them.
 * The lambdas hold the app by reference, so a context must not outlive it.
 */
#include "app/session_context.hpp"

#include "app/plix_app.hpp"
#include "app/instrument_menu_services.hpp"
#include "document/track_steps.hpp"
#include "engine_base/engine_shared.hpp"

#include <utility>

namespace plix::app {

SessionContext session_context(PlixApp& app) {
    auto& state = app.document.state;
    return SessionContext{
        panel_handles(app),
        {state.tracks, state.selected_track},
        state.selected_clip,
        state.return_buses,
        state.master_modulators,
        state.scenes,
        state.scene_chain,
        state.clip_launch_mode,
        state.bpm,
        state.metering_mode,
        [&app](project::TrackState track) {
            const auto engine = app.engine_link.view();
            // Without engine cells the room maker is null. The local copy of the shared pointer
            // keeps the maker alive until the append returns.
            const auto rooms = engine.cells() ? engine.cells()->track_rooms : nullptr;
            return document::append_track(app.document.state.tracks, app.engine_link.command_tx, rooms.get(),
                                          std::move(track));
        },
        [&app, &state](std::uint64_t index) {
            // `state` refers to the document's own record, not to a local, so this capture stays
            // valid after the function has returned.
            view_state::select_added_track(app.view.arrangement, state.selected_track, state.selected_clip, index);
        },
        app.view.session,
        app.view.panels,
        app.view.key_map,
        app.view.track_requests,
        app.view.windows.show_settings,
        app.prefs,
        app.transport.scene_chain_loop_counter,
        app.files.plugin_factories,
        app.files.file_dialogs,
        app.files.file_picks,
        app.files.pick_audio_file,
        app.files.pick_plugin_file,
        app.files.pick_script_fx_file,
        app.files.pick_lv2_bundle,
        [&app](std::size_t track, const std::string& path, const std::string& name, bool immediate) {
            // True says only that the loader was called, not that the plug-in loaded.
            if (!app.files.spawn_instrument_plugin_load) return false;
            app.files.spawn_instrument_plugin_load(app, track, path, name, immediate);
            return true;
        },
        [&app](std::size_t track, const std::string& path, const std::string& name) {
            if (!app.files.spawn_fx_plugin_load) return false;
            app.files.spawn_fx_plugin_load(app, track, path, name);
            return true;
        },
        [&app] { return app::instrument_menu_services(app); },
    };
}

}  // namespace plix::app
