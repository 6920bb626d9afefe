#pragma once
// The frame's MIDI-learn step: the requests the controls queued (see devices/learn_queue.hpp), the
// published context and the map's file.

#include "midi_learn/midi_learn_state.hpp"
#include "devices/learn_queue.hpp"

#include <optional>

namespace plix::ui {
class AppMemory;
}
namespace plix::app {
class PlixApp;
}

namespace plix::app::update_logic {

// Step 5: the queued requests in order, the published context, and the map's save 0.5 s after
// the last change.
void run_midi_learn_step(app::PlixApp& app, ui::AppMemory& memory);

// Start-up: the bindings of `midi_map.json`; a file that does not load is kept aside first.
void load_midi_map_at_start(app::PlixApp& app);
// Shutdown: the map is written only when a change is still waiting for its save, so that a map
// that failed to load is never replaced by an empty one.
void save_midi_map_at_shutdown(app::PlixApp& app);

}  // namespace plix::app::update_logic
