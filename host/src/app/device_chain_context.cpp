#include "app/device_chain_context.hpp"

#include "app/plix_app.hpp"
#include "app/instrument_menu_services.hpp"

namespace plix::app {

DeviceChainContext device_chain_context(PlixApp& app) {
    return {app.document,
            app.engine_link,
            app.view,
            app.prefs,
            app.windows.frame_logic,
            app.transport.playing,
            app.windows.layout_before_master_expand,
            app.files.plugin_factories,
            app.files.pick_plugin_file,
            app.files.pick_audio_file,
            app.files.pick_script_fx_file,
            app.files.pick_lv2_bundle,
            app.files.file_dialogs,
            app.files.file_picks,
            [&app] { return app::instrument_menu_services(app); }};
}

}  // namespace plix::app
