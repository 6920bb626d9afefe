#include "main_window/browser_side_panel.hpp"

#include "app/browser_context.hpp"
#include "app/detached_windows.hpp"
#include "app/plix_app.hpp"
#include "app/session_context.hpp"
#include "browser/browser_panel.hpp"
#include "session/sample_loading.hpp"
#include "ui/color.hpp"
#include "ui/panels.hpp"

#include <imgui.h>

namespace plix::main_window {

// Made when the browser is first shown, not at start-up: its preview output is a second client of
// the sound server, which keeps about 65 MB resident for a stream that only plays previews.
browser::BrowserState& browser_state(app::PlixApp& app) {
    if (!app.windows.browser_state) {
        app.windows.browser_state = std::make_shared<browser::BrowserState>(browser::make_browser_state());
        app.windows.browser_state->preview = browser::PreviewPlayer::open();
    }
    return *app.windows.browser_state;
}

void follow_preview_output(app::PlixApp& app) {
    if (app.windows.browser_state && app.windows.browser_state->preview) app.windows.browser_state->preview->follow_output();
}

void browser_body(app::PlixApp& app) { browser::show_browser(app::browser_context(app), browser_state(app)); }

void browser_side_panel(app::PlixApp& app) {
    if (!app.view.panels.show_browser || app.document.state.master_console.expanded) return;
    ui::PanelSpec panel;
    panel.id = "browser_panel";
    panel.edge = ui::Edge::Right;
    // Wide enough at first for the tab strip's four tabs in one row: at 280 the last one is cut.
    panel.size = 300;
    panel.resizable = true;
    panel.min_size = 200;
    panel.max_size = 560;
    panel.frame.inner = ui::Margin::same(4);
    panel.frame.fill = ui::rgb(0x18, 0x1A, 0x1E);
    panel.frame.stroke = {0.5f, IM_COL32(0x37, 0x3A, 0x41, 255)};
    ui::begin_panel(panel);
    using settings::app::DetachablePanel;
    const bool docked = app::detachable_panel(app, DetachablePanel::Browser);
    ImGui::Separator();
    if (docked) {
        browser_body(app);
    } else if (app::detached_panel_placeholder(DetachablePanel::Browser)) {
        app.prefs.detached_panels[DetachablePanel::Browser].detached = false;
        app::save_detached_layout(app);
    }
    ui::end_panel();
}

void take_pending_clip_load(app::PlixApp& app) {
    auto request = std::exchange(app.files.pending_clip_load, std::nullopt);
    if (!request) return;
    auto ctx = app::session_context(app);
    (void)session::sample_loading::start_browser_sample_load(ctx, static_cast<std::size_t>(request->first), request->second);
}

}  // namespace plix::main_window
