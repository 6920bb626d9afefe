#pragma once
// The row of controls along the top edge of the main window, drawn once per frame inside the
// 44-point top panel.

namespace plix::app {
class PlixApp;
}

namespace plix::top_bar {

void show(app::PlixApp& app);

}  // namespace plix::top_bar
