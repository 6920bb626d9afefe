#include "app/device_chain_context.hpp"

#include "app/plix_app.hpp"
#include "app/instrument_menu_services.hpp"

namespace plix::app {

DeviceChainContext device_chain_context(PlixApp& app) {
    return {app.document,
            app.engine_link,
            app.view,
            app.prefs,
            app.frame_logic,
            app.playing,
            app.layout_before_master_expand,
            app.plugin_factories,
            app.pick_plugin_file,
            app.pick_audio_file,
            app.pick_script_fx_file,
            app.pick_lv2_bundle,
            app.file_dialogs,
            app.file_picks,
            [&app] { return app::instrument_menu_services(app); }};
}

}  // namespace plix::app
