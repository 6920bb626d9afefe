#pragma once
// Opening the sound-generation window: for a track, or again with the settings of a sound
// generated earlier. Both reset the window for a new generation from the user's saved defaults.

#include "view_state/sound_window_state.hpp"
#include "settings/elevenlabs_settings.hpp"

#include <cstddef>
#include <optional>

namespace plix::app {
class PlixApp;
}

namespace plix::update_logic {

// Opens the window for `track` with the defaults of `settings`; the previous result goes, the
// prompt typed before and the loop choice stay.
void open_sound_window(sound_gen::SoundWindowState& window, std::optional<std::size_t> track,
                       const elevenlabs_settings::ElevenLabsSettings& settings);

// The two one-shot requests of the track requests: open for a track (not checked against the
// track list), and open for the selected track pre-filled from a history entry.
void run_sound_window_requests(app::PlixApp& app);

}  // namespace plix::update_logic
