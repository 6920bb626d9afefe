#pragma once
// The timeline's units: clip positions in samples, everything drawn in beats; the grid step and
// the snapping rule every edit of the view uses; the bar.beat.tick read-out.

#include "view_state/arrangement_state.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace plix::arrangement {

// The grid step in beats, none when the grid is off.
std::optional<double> grid_step_beats(const view_state::ArrangementViewState& state);
// The nearest grid multiple (halves away from zero) while snapping is on and a grid exists.
double snap_beats(const view_state::ArrangementViewState& state, double beats);

// samples = beats x 60 x rate / bpm, saturating at 0 and at the largest count.
std::uint64_t beats_to_samples(double beats, float bpm, float sample_rate);
double samples_to_beats(std::uint64_t samples, float bpm, float sample_rate);
std::uint64_t saturate_samples(double value);

inline float beat_to_x(const view_state::ArrangementViewState& s, double beat) {
    return s.lanes_min.x + static_cast<float>(beat) * s.pixels_per_beat - s.scroll_x;
}
inline double x_to_beat(const view_state::ArrangementViewState& s, float x) {
    return static_cast<double>((x - s.lanes_min.x + s.scroll_x) / s.pixels_per_beat);
}

// "{:>3}.{}.{:03}": bar, quarter-note beat in the bar, ticks of 480 per quarter.
std::string position_readout(double beats, const model::TimeSigMap& map, std::uint8_t numerator,
                             std::uint8_t denominator);
// Seconds from the timeline start to `beats` along the tempo map (the frame tempo before its first point).
double beats_to_seconds(double beats, const model::TempoMap& map, float bpm);

}  // namespace plix::arrangement
