#include "app/master_panel_context.hpp"

#include "app/plix_app.hpp"

namespace plix::app {

MasterPanelContext master_panel_context(PlixApp& app) {
    return {app.document,       app.engine_link.command_tx, app.engine_link.view(),
            app.view,           app.prefs,
            app.master_console, app.layout_before_master_expand,
            app.plugin_factories, app.pick_plugin_file,
            app.pick_script_fx_file, app.pick_lv2_bundle,
            app.file_dialogs,   app.file_picks,
            app.export_jobs,
            app.export_settings};
}

}  // namespace plix::app
