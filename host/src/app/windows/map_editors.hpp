#pragma once
// The bodies of the "Tempo Map" and "Time Signature Map" windows: a list of points to edit, add
// and remove, kept sorted, with the whole map sent to the engine after each change.

namespace plix::app {
class PlixApp;
}

namespace plix::top_bar {

// True when the map changed this frame (the project is then marked changed).
bool tempo_map_window(app::PlixApp& app);
bool time_sig_map_window(app::PlixApp& app);

}  // namespace plix::top_bar
