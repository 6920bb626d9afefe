#include "app/session_context.hpp"

#include "app/plix_app.hpp"
#include "app/instrument_menu_services.hpp"

#include <utility>

namespace plix::app {

SessionContext session_context(PlixApp& app) {
    auto& state = app.document.state;
    return SessionContext{
        .tracks = {state.tracks, state.selected_track},
        .selected_clip = state.selected_clip,
        .return_buses = state.return_buses,
        .scenes = state.scenes,
        .scene_chain = state.scene_chain,
        .clip_launch_mode = state.clip_launch_mode,
        .bpm = state.bpm,
        .metering_mode = state.metering_mode,
        .edits = project::EditInlet{app.document},
        .append_track = [&state](project::TrackState track) { state.tracks.push_back(std::move(track)); },
        .select_added_track =
            [&app](std::uint64_t index) {
                auto& state = app.document.state;
                app::select_added_track(app.view.arrangement, state.selected_track, state.selected_clip, index);
            },
        .command_tx = app.engine_link.command_tx,
        .engine = app.engine_link.view(),
        .session = app.view.session,
        .panels = app.view.panels,
        .key_map = app.view.key_map,
        .track_requests = app.view.track_requests,
        .settings_shown = app.view.windows.show_settings,
        .prefs = app.prefs,
        .frame_logic = app.windows.frame_logic.shared,
        .playing = app.transport.playing,
        .scene_chain_loop_counter = app.transport.scene_chain_loop_counter,
        .plugin_factories = app.files.plugin_factories,
        .file_dialogs = app.files.file_dialogs,
        .file_picks = app.files.file_picks,
        .pick_audio_file = app.files.pick_audio_file,
        .pick_plugin_file = app.files.pick_plugin_file,
        .pick_script_fx_file = app.files.pick_script_fx_file,
        .pick_lv2_bundle = app.files.pick_lv2_bundle,
        .load_instrument_plugin =
            [&app](std::size_t track, const std::string& path, const std::string& name, bool immediate) {
                if (!app.files.spawn_instrument_plugin_load) return false;
                app.files.spawn_instrument_plugin_load(app, track, path, name, immediate);
                return true;
            },
        .load_fx_plugin =
            [&app](std::size_t track, const std::string& path, const std::string& name) {
                if (!app.files.spawn_fx_plugin_load) return false;
                app.files.spawn_fx_plugin_load(app, track, path, name);
                return true;
            },
        .instrument_menu_services = [&app] { return app::instrument_menu_services(app); },
    };
}

}  // namespace plix::app
