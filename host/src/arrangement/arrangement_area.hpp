#pragma once
// The timeline of the central area, docked in the main window or in its detached window: the
// arrangement view, then what the view asked for during the frame.

namespace plix::app {
class PlixApp;
}

namespace plix::central_panel {

void arrangement_area(app::PlixApp& app);

}  // namespace plix::central_panel
