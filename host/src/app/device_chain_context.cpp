/*
 * Gathers references to the records, panels, settings and file services the device chain works on
 * into one aggregate, so edits made through the context land in the application's own data. The
 * brace list is positional and has to follow the struct's member order. The references and the two
 * closures all reach into `app`, so the context must not outlive it.
 */
#include "app/device_chain_context.hpp"

#include "app/plix_app.hpp"
#include "app/instrument_menu_services.hpp"
#include "app/update_logic/frame_logic.hpp"

namespace plix::app {

DeviceChainContext device_chain_context(PlixApp& app) {
    auto& state = app.document.state;
    return {panel_handles(app),
            {state.tracks, state.selected_track},
            state.selected_clip,
            state.return_buses,
            state.master_fx,
            state.master_modulators,
            state.master_console,
            state.bpm,
            state.random_seed,
            app.view.panels,
            app.view.track_views,
            app.view.track_requests,
            app.prefs,
            app.windows.layout_before_master_expand,
            app.files.plugin_factories,
            app.files.pick_plugin_file,
            app.files.pick_audio_file,
            app.files.pick_script_fx_file,
            app.files.pick_lv2_bundle,
            app.files.file_dialogs,
            app.files.file_picks,
            [&app] { return app::instrument_menu_services(app); },
            [&app]() -> std::optional<double> {
                // Looked up again on each call, so an engine replaced meanwhile is no problem. A
                // null view becomes an empty optional, not beat 0.
                const auto* view = app::update_logic::engine_readout(app.windows.frame_logic, app.engine_link);
                return view ? std::optional<double>(view->playhead_beat()) : std::nullopt;
            }};
}

}  // namespace plix::app
