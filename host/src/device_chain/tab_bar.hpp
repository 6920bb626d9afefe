#pragma once
// The strip along the bottom edge, always shown: the two tabs that open, switch and close the
// bottom panel, and the right-aligned toggles of the browser, return-bus and master panels.

namespace plix::app {
class PlixApp;
}

namespace plix::bottom_panel {

void tab_bar(app::PlixApp& app);

}  // namespace plix::bottom_panel
