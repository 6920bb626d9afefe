#pragma once
// The editor page of the bottom panel: the clip row and the editor of the selected clip.

namespace plix::app {
class PlixApp;
}

namespace plix::bottom_panel {

void editor_page(app::PlixApp& app);

}  // namespace plix::bottom_panel
