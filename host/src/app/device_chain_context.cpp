#include "app/device_chain_context.hpp"

#include "app/plix_app.hpp"
#include "app/instrument_menu_services.hpp"
#include "app/update_logic/frame_logic.hpp"

namespace plix::app {

DeviceChainContext device_chain_context(PlixApp& app) {
    return {app.document,
            app.engine_link.command_tx,
            app.engine_link.view(),
            app.view,
            app.prefs,
            app.frame_logic.shared,
            app.playing,
            app.layout_before_master_expand,
            app.plugin_factories,
            app.pick_plugin_file,
            app.pick_audio_file,
            app.pick_script_fx_file,
            app.pick_lv2_bundle,
            app.file_dialogs,
            app.file_picks,
            [&app] { return app::instrument_menu_services(app); },
            [&app]() -> std::optional<double> {
                const auto* view = update_logic::engine_view(app.frame_logic, app.engine_link);
                return view ? std::optional<double>(view->playhead_beat()) : std::nullopt;
            }};
}

}  // namespace plix::app
