// What the engine publishes for the window to show, as one number the window shell compares while
// it sleeps: the meters of the master and of every track, the playhead and the clips playing.

#include "app/plix_app.hpp"

#include "app/update_logic/engine_readout.hpp"
#include "app/update_logic/frame_logic.hpp"
#include "audio_engine/audio_engine.hpp"
#include "mixbus/meters.hpp"

#include <algorithm>
#include <cmath>

namespace plix::app {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xbf58476d1ce4e5b9ull;
}

// Levels as far as a meter can show them: half decibels, and everything below -100 dB (the
// faint tails of effects, noise far under the meters' floor) as silence. Exact values would
// draw frames that change no pixel.
std::uint64_t shown_level(float amplitude) {
    if (!(amplitude > 1e-5f)) return 0;
    return static_cast<std::uint64_t>(std::lround(40.0 * std::log10(static_cast<double>(amplitude))) + 1000);
}

std::uint64_t shown_loudness(float lufs) {
    if (!(lufs > -100.0f) || !std::isfinite(lufs)) return 0;
    return static_cast<std::uint64_t>(std::lround(10.0 * static_cast<double>(lufs)) + 2000);
}

std::uint64_t mix_levels(std::uint64_t h, const mixbus::TrackMeterRecord& m) {
    for (const auto* v : {&m.peak_left, &m.peak_right, &m.rms_left, &m.rms_right})
        h = mix(h, shown_level(v->load(std::memory_order_relaxed)));
    for (const auto* v : {&m.momentary, &m.short_term}) h = mix(h, shown_loudness(v->load(std::memory_order_relaxed)));
    return h;
}

}  // namespace

std::uint64_t PlixApp::shown_state() {
    if (!engine_link.engine) return 0;
    std::uint64_t h = 1;
    if (const auto* table = engine_link.engine->track_meters.get()) {
        h = mix_levels(h, table->master);
        const std::size_t shown = std::min(document.state.tracks.size(), table->tracks.size());
        for (std::size_t t = 0; t < shown; ++t) h = mix_levels(h, table->tracks[t]);
    }
    if (auto* view = app::update_logic::engine_readout(windows.frame_logic, engine_link)) {
        h = mix(h, view->sample_position());
        const std::size_t rows = std::min(document.state.tracks.size(), view->session_rows());
        for (std::size_t t = 0; t < rows; ++t) h = mix(h, static_cast<std::uint32_t>(view->playing_slot(t)));
    }
    return h;
}

}  // namespace plix::app
