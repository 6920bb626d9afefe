#pragma once
// Song position in beats from the sample position through the tempo map (and back, for the loop
// region), and the value of an effect-parameter automation lane at a beat.

#include "model/automation.hpp"
#include "model/timing.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace plix::mixbus {

// Beats at `seconds` through the tempo map, starting from beat 0 at `tempo`.
double beats_at_seconds(double seconds, double tempo, const model::TempoMap& map);

// The tempo in force at `beat`: the last point at or before it, ramped toward the next point
// when it ramps; `tempo` before the first point or without points.
double tempo_at_beat(double beat, double tempo, const model::TempoMap& map);

// Beats at `position` samples. Without tempo points (or at time 0) a constant `tempo`; otherwise
// the map's stretches, steady or ramping, starting from beat 0 at `tempo`.
double beats_at_sample(std::uint64_t position, std::uint32_t rate, double tempo, const model::TempoMap& map);

// Seconds at `beats` through the same walk (the inverse of beats_at_sample).
double seconds_at_beats(double beats, double tempo, const model::TempoMap& map);

// Beats per sample used by modulation: 0 when the tempo is not positive.
inline double beats_per_sample(double tempo, std::uint32_t rate) {
    return tempo > 0.0 && rate > 0 ? tempo / 60.0 / rate : 0.0;
}

// Loop ends in samples (truncated, saturating) when the loop is on and starts before it ends.
std::optional<std::pair<std::uint64_t, std::uint64_t>> loop_in_samples(const model::LoopRegion& loop,
                                                                       std::uint32_t rate, double tempo,
                                                                       const model::TempoMap& map);

// Value (0..1) of a lane at `beats`: the latest segment that started, looped or bounded by its
// length, else the lane's own points with the shared evaluation.
float lane_value(const model::AutomationLane& lane, double beats);

// Whether a lane has a point to follow, of its own or in a segment. One without any sends nothing:
// its value would be the empty curve's, which nobody drew.
inline bool lane_has_points(const model::AutomationLane& lane) {
    if (!lane.points.empty()) return true;
    for (const auto& seg : lane.segments)
        if (!seg.points.empty()) return true;
    return false;
}

// The parameter value a lane sends: min + value * (max - min).
inline float lane_parameter(const model::AutomationLane& lane, double beats) {
    return lane.value_min + lane_value(lane, beats) * (lane.value_max - lane.value_min);
}

}  // namespace plix::mixbus
