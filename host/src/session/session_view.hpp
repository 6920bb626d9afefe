#pragma once
// The clip-launcher view of the central area, docked in the main window or in its detached
// "Mixer" window.

namespace plix::app {
class PlixApp;
}

namespace plix::central_panel {

void session_view(app::PlixApp& app);

}  // namespace plix::central_panel
