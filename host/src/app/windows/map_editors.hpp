#pragma once
// The bodies of the "Tempo Map" and "Time Signature Map" windows: a list of points to edit, add
// and remove, kept sorted, with the whole map sent to the engine after each change.

namespace plix::app {

class PlixApp;

// True when the map changed this frame (the project is then marked changed).
bool tempo_map_body(PlixApp& app);
bool time_sig_map_body(PlixApp& app);

}  // namespace plix::app
