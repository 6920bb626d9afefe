#include "device_chain/editor_page.hpp"

#include "app/plix_app.hpp"
#include "piano_roll/clip_editor_panel.hpp"
#include "ui/widgets.hpp"

namespace plix::bottom_panel {

void editor_page(app::PlixApp& app) {
    const bool clip_valid = app.selected_track < app.tracks.size() &&
                            app.selected_clip < app.tracks[app.selected_track].slots.size();
    if (!clip_valid) {
        ui::label("Select a clip to edit");
        return;
    }
    clip_editor::clip_editor_panel(app);
}

}  // namespace plix::bottom_panel
