#include "app/update_logic/sound_window_requests.hpp"

#include "app/plix_app.hpp"

#include <algorithm>
#include <cmath>
#include <utility>


namespace plix::app::update_logic {

namespace {

// A length outside what the service makes is held to it, and a NaN, which a clamp lets through,
// asks for the shortest: either would come back refused from the service.
float held_duration(float seconds) { return std::isnan(seconds) ? 0.5f : std::clamp(seconds, 0.5f, 22.0f); }

}  // namespace

void run_sound_window_requests(app::PlixApp& app) {
    const auto& tracks = app.document.state.tracks;
    if (auto track = std::exchange(app.view.session.pending_sound_window_track, std::nullopt))
        if (project::track_index(tracks, *track)) view_state::open_create_sound(app.view.sound_window, *track, app.prefs.elevenlabs);
    if (auto entry = std::exchange(app.view.windows.pending_sound_window_prefill, std::nullopt)) {
        auto& w = app.view.sound_window;
        // The window opens for the selected track, whatever track the entry was made for.
        const std::uint64_t selected = app.document.state.selected_track;
        view_state::open_create_sound(w, selected < tracks.size() ? std::optional<Uuid>(tracks[selected].id) : std::nullopt,
                                      app.prefs.elevenlabs);
        w.prompt = std::move(entry->prompt);
        if (entry->duration_seconds) {
            w.duration_seconds = held_duration(*entry->duration_seconds);
            w.duration_auto = false;
        } else {
            w.duration_auto = true;
        }
        w.loop_audio = entry->loop_audio;
        // A NaN passes a clamp and would reach the service as no number at all: read as none.
        w.prompt_influence = std::isnan(entry->prompt_influence) ? 0.0f : std::clamp(entry->prompt_influence, 0.0f, 1.0f);
        w.sfx_output_format = std::move(entry->format);
    }
}

}  // namespace plix::app::update_logic
