/*
 * Converts between beats, samples and seconds, finds the grid step and formats a position for
 * display. Snapping rounds to the step from grid_step_beats, and beats become samples through
 * saturate_samples, which keeps the result in range. Nothing here holds state: the view, tempo and
 * signatures come in as arguments.
 */
#include "arrangement/time_grid.hpp"
#include "mixbus/song_time.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace plix::arrangement {

std::optional<double> grid_step_beats(const view_state::ArrangementViewState& s) {
    switch (s.grid_division) {
        case view_state::GridDivision::Off: return std::nullopt;
        case view_state::GridDivision::Bar: return s.beats_per_bar;
        case view_state::GridDivision::HalfBar: return s.beats_per_bar * 0.5;
        case view_state::GridDivision::Beat: return 1.0;
        case view_state::GridDivision::HalfBeat: return 0.5;
        case view_state::GridDivision::QuarterBeat: return 0.25;
        case view_state::GridDivision::EighthBeat: return 0.125;
        case view_state::GridDivision::Triplet: return 1.0 / 3.0;
        case view_state::GridDivision::Adaptive: {
            // The step grows as the view zooms out. In a bar of 4 beats, 150 pixels per beat give
            // 0.25, 30 give 2 beats, and 15 or less give the whole bar.
            const float z = s.pixels_per_beat;
            if (z > 200) return 0.125;
            if (z > 100) return 0.25;
            if (z > 40) return 1.0;
            if (z > 15) return s.beats_per_bar * 0.5;
            return s.beats_per_bar;
        }
    }
    return std::nullopt;
}

double snap_beats(const view_state::ArrangementViewState& s, double beats) {
    if (!s.snap_enabled) return beats;
    const auto step = grid_step_beats(s);
    if (!step || *step <= 0) return beats;
    return std::round(beats / *step) * *step;  // std::round sends halves away from zero
}

std::uint64_t saturate_samples(double v) {
    // Written as a negation so that NaN also gives 0; converting NaN or an out-of-range double to
    // an integer is undefined.
    if (!(v > 0)) return 0;
    // As a double this literal is 2^64, one above the largest count, so anything smaller fits the
    // cast.
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

std::uint64_t beats_to_samples(double beats, float bpm, float rate) {
    // Four beats at 120 bpm and 48000 Hz give 96000 samples.
    return saturate_samples(beats * 60.0 * static_cast<double>(rate) / static_cast<double>(bpm));
}

double samples_to_beats(std::uint64_t samples, float bpm, float rate) {
    return static_cast<double>(samples) * static_cast<double>(bpm) / (60.0 * static_cast<double>(rate));
}

std::string position_readout(double p, const model::TimeSigMap& map, std::uint8_t num, std::uint8_t den) {
    std::int64_t bars = 0;
    double r = p;
    auto sat32 = [](double v) {
        if (!(v > 0)) return std::int64_t{0};
        return static_cast<std::int64_t>(std::min(v, 2147483647.0));
    };
    if (map.points.empty()) {
        // The bar length in quarter notes: 6/8 gives 4 / 8 * 6 = 3. The lower bounds of 1 keep a
        // zero from reaching the division.
        const double b = 4.0 / std::max<double>(den, 1) * std::max<double>(num, 1);
        bars = sat32(std::floor(p / b));
        r = p - static_cast<double>(bars) * b;
    } else {
        for (std::size_t i = 0; i < map.points.size(); ++i) {
            const auto& e = map.points[i];
            const double b = 4.0 / std::max<double>(e.denominator, 1) * std::max<double>(e.numerator, 1);
            const double next = i + 1 < map.points.size() ? map.points[i + 1].bar : 2147483647.0;
            const double span = next - e.bar;
            // The section containing the position ends the walk; earlier ones are subtracted
            // whole. With 4/4 for two bars, then 3/4, beat 12.5 leaves 4.5, which is one more bar
            // and 1.5 beats, shown as "  4.2.240".
            if (span * b > r) {
                const double whole = std::floor(r / b);
                bars += sat32(whole);
                r -= whole * b;
                break;
            }
            r -= span * b;
            bars += static_cast<std::int64_t>(span);
        }
    }
    const auto beat = static_cast<std::int64_t>(std::floor(r)) + 1;
    const auto ticks = static_cast<std::int64_t>(std::floor((r - std::floor(r)) * 480.0));
    return fmt::format("{:>3}.{}.{:03}", bars + 1, beat, ticks);
}

double beats_to_seconds(double b, const model::TempoMap& map, float bpm) {
    return mixbus::seconds_at_beats(b, static_cast<double>(bpm), map);
}

}  // namespace plix::arrangement
