/*
 * Binds the application's document, engine link, window, file and export state into one context by
 * reference, so what a panel writes through it lands in the application itself. The context must
 * not outlive `app`, which the edit inlet's callback also captures by reference.
 */
#include "app/master_panel_context.hpp"

#include "app/plix_app.hpp"

namespace plix::app {

MasterPanelContext master_panel_context(PlixApp& app) {
    auto& state = app.document.state;
    // Initialised by position: the order must follow the struct's members.
    return {{state.tracks, state.selected_track},
            state.return_buses,
            state.master_volume,
            state.master_fx,
            state.master_console,
            state.metering_mode,
            state.held_back_plugins,
            document::EditInlet{app.document, [&app] { return edit_target(app); }},
            app.engine_link.command_tx,
            app.engine_link.view(),
            app.view.panels,
            app.prefs,
            app.windows.master_console,
            app.windows.layout_before_master_expand,
            app.files.plugin_factories,
            app.files.pick_plugin_file,
            app.files.pick_script_fx_file,
            app.files.pick_lv2_bundle,
            app.files.file_dialogs,
            app.files.file_picks,
            app.exporting.export_jobs,
            app.exporting.export_settings,
            &state.master_modulators};
}

}  // namespace plix::app
