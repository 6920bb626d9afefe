#include "main_window/detached_panels.hpp"

#include "app/detached_windows.hpp"
#include "app/plix_app.hpp"
#include "arrangement/arrangement_area.hpp"
#include "device_chain/editor_page.hpp"
#include "session/session_view.hpp"
#include "ui/color.hpp"
#include "ui/widgets.hpp"

#include <vector>

namespace plix::main_window {

using app::DetachedEditor;
using app::PlixApp;
using app::panel_window_info;
using app_settings::DetachablePanel;

namespace {

// What the frame draws inside a detached panel's window: the panel's own body.
void detached_panel_content(PlixApp& app, DetachablePanel panel) {
    switch (panel) {
        case DetachablePanel::Mixer: central_panel::session_view(app); return;
        case DetachablePanel::Arrangement: central_panel::arrangement_area(app); return;
        case DetachablePanel::PianoRoll: bottom_panel::editor_page(app); return;
        default: ui::label_sized(panel_window_info(panel).title, 16, ui::palette::inactive); return;
    }
}

void detached_editor_content(const DetachedEditor& editor) {
    ui::label_sized(editor.track_name, 16, ui::palette::inactive);
}

}  // namespace

void show_detached_windows(PlixApp& app) {
    std::vector<DetachedEditor> editors;
    for (auto& t : app.project_state.tracks)
        if (t.editor_detached)
            editors.push_back({t.id, t.data.name, t.data.plugin_path, &t.editor_detached, &t.editor_zoom});
    app::show_detached_editors(editors, app.detached_windows.get(), detached_editor_content);
    app::show_detached_panels(app.detached_panels, app.detached_windows.get(),
                         [&app](DetachablePanel p) { detached_panel_content(app, p); },
                         [&app] { app.save_detached_layout(); });
    if (app.detached_windows) app.detached_windows->end_frame();
}

}  // namespace plix::main_window
