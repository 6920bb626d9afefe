#pragma once
// The floating windows and dialogs of the main window, each shown exactly while its flag is set.

namespace plix::app {
class PlixApp;
}

namespace plix::main_window {

// "Tempo Map" and "Time Signature Map", drawn right after the top bar.
void draw_map_windows(app::PlixApp& app);

// In order: "⚙ Settings", "⌨ Keyboard Shortcuts", the three AI assistants, "About PLIx DAW",
// "MIDI Mappings", the splash screen, "💾 Save Project". The unsaved-changes and untrusted
// plug-in dialogs follow them in the frame.
void draw_app_windows(app::PlixApp& app);

}  // namespace plix::main_window
