#pragma once
// The frame logic's two requests that open the sound-generation window: for a track, or again
// with the settings of a sound generated earlier.

#include "view_state/sound_window_state.hpp"
#include "settings/elevenlabs_settings.hpp"

#include <cstddef>
#include <optional>

namespace plix::app {
class PlixApp;
}


namespace plix::app::update_logic {

// The two one-shot requests of the track requests: open for a track (not checked against the
// track list), and open for the selected track pre-filled from a history entry.
void run_sound_window_requests(app::PlixApp& app);

}  // namespace plix::app::update_logic
