#include "app/update_logic/sound_window_requests.hpp"

#include "app/plix_app.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace plix::update_logic {

namespace {

constexpr float kShortest = 0.5f;
constexpr float kLongest = 22.0f;

// A length outside what the service makes is held to it; a NaN asks for the shortest.
float held_duration(float seconds) { return std::isnan(seconds) ? kShortest : std::clamp(seconds, kShortest, kLongest); }

}  // namespace

void open_sound_window(sound_gen::SoundWindowState& window, std::optional<std::size_t> track,
                       const elevenlabs_settings::ElevenLabsSettings& settings) {
    window.open = true;
    window.generating = false;
    window.failed = false;
    window.target_track = track;
    window.last_result.reset();
    window.prompt_influence = settings.default_prompt_influence;
    window.sfx_output_format = settings.default_output_format;
    window.tts_output_format = settings.default_output_format;
    if (settings.default_duration_seconds) {
        window.duration_seconds = held_duration(*settings.default_duration_seconds);
        window.auto_duration = false;
    } else {
        window.auto_duration = true;
    }
}

void run_sound_window_requests(app::PlixApp& app) {
    if (auto track = std::exchange(app.view.pending_sound_window_track, std::nullopt))
        open_sound_window(app.view.sound_window, *track, app.prefs.elevenlabs);
    if (auto entry = std::exchange(app.view.pending_sound_window_prefill, std::nullopt)) {
        auto& w = app.view.sound_window;
        // The window opens for the selected track, whatever track the entry was made for.
        open_sound_window(w, app.document.state.selected_track, app.prefs.elevenlabs);
        w.prompt = std::move(entry->prompt);
        if (entry->duration_seconds) {
            w.duration_seconds = held_duration(*entry->duration_seconds);
            w.auto_duration = false;
        } else {
            w.auto_duration = true;
        }
        w.loop_audio = entry->loop_audio;
        w.prompt_influence = std::isnan(entry->prompt_influence) ? 0.0f : std::clamp(entry->prompt_influence, 0.0f, 1.0f);
        w.sfx_output_format = std::move(entry->format);
    }
}

}  // namespace plix::update_logic
