#pragma once
// The sound-generation window as the application runs it every frame: its jobs polled and
// delivered into the project, the panels' open requests taken in, the window drawn while open.

namespace plix::app {
class PlixApp;
}

namespace plix::main_window {

void create_sound_window(app::PlixApp& app);

}  // namespace plix::main_window
