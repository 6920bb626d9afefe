/*
 * Bundles references into the workstation, which must outlive them; the edit target is worked out
 * at each call.
 */
#include "app/panel_handles.hpp"

#include "app/plix_app.hpp"

namespace plix::app {

PanelHandles panel_handles(PlixApp& app) {
    return {document::EditInlet{app.document, [&app] { return edit_target(app); }}, app.engine_link.command_tx, app.engine_link.view(),
            app.windows.frame_logic.shared, app.transport.playing};
}

}  // namespace plix::app
