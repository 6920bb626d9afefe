#pragma once
// The detached windows of the application: the built-in instrument editors, then the panels the
// user took out of the main window, each drawing the panel's own body.

namespace plix::app {
class PlixApp;
}

namespace plix::main_window {

// Both passes for the application, then the windows no longer shown are closed.
void show_detached_windows(app::PlixApp& app);

}  // namespace plix::main_window
