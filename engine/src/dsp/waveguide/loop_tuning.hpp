#pragma once
// Tuning a waveguide loop by its real delay. A loop that reads before it writes adds one sample,
// and its loss filters, all-passes and interpolating read add their phase delay at the note's
// frequency; the read delay is what is left of the period once all of that is taken off, so the
// loop sounds at the note's frequency and not a few cents below it.

#include <algorithm>
#include <cmath>
#include <complex>

namespace plix::dsp::waveguide {

using Response = std::complex<double>;

// Phase delay in samples of a response at the angular frequency w (radians per sample), taken
// in (-pi, pi]: good for the short filters of a loop at its fundamental.
inline double phase_delay(Response h, double w) { return -std::arg(h) / w; }

inline Response unit_delay(double w, double samples) { return std::polar(1.0, -w * samples); }

// (1 - c) / (1 - c z^-1): the one-pole low-pass y = c * y + (1 - c) * x.
inline Response one_pole_lowpass(double c, double w) {
    return (1.0 - c) / (1.0 - c * unit_delay(w, 1.0));
}

// (a + z^-1) / (1 + a z^-1): the first-order all-pass.
inline Response first_order_allpass(double a, double w) {
    const Response z1 = unit_delay(w, 1.0);
    return (a + z1) / (1.0 + a * z1);
}

// 0.5 + 0.5 z^-1: the two-point average of the plucked-string loops.
inline Response two_point_average(double w) { return 0.5 + 0.5 * unit_delay(w, 1.0); }

enum class Interpolation { Linear, Cubic };

// Response of a fractional read at `delay` samples, as the delay line computes it.
inline Response interpolated_read(Interpolation kind, double delay, double w) {
    const double i = std::floor(delay);
    const double t = delay - i;
    if (kind == Interpolation::Linear) return (1.0 - t) * unit_delay(w, i) + t * unit_delay(w, i + 1.0);
    const double wm1 = -0.5 * t + t * t - 0.5 * t * t * t;
    const double w0 = 1.0 - 2.5 * t * t + 1.5 * t * t * t;
    const double w1 = 0.5 * t + 2.0 * t * t - 1.5 * t * t * t;
    const double w2 = -0.5 * t * t + 0.5 * t * t * t;
    return wm1 * unit_delay(w, i - 1.0) + w0 * unit_delay(w, i) + w1 * unit_delay(w, i + 1.0) +
           w2 * unit_delay(w, i + 2.0);
}

// The read delay that makes a loop of `period` samples resonate at w = 2 pi / period, given the
// response of everything else in the loop (its filters and all-passes) at w. The read-then-write
// sample is counted here. Clamped to [lowest, highest].
inline double tuned_read_delay(double period, Response filters, Interpolation kind, double lowest, double highest) {
    const double w = 2.0 * 3.14159265358979323846 / period;
    // Phase delay of the filters alone, unwrapped near the guess a short filter gives.
    const double filter_delay = phase_delay(filters, w);
    double d = std::clamp(period - 1.0 - filter_delay, lowest, highest);
    for (int k = 0; k < 4; ++k) {
        const Response loop = interpolated_read(kind, d, w) * unit_delay(w, 1.0) * filters;
        // The loop's phase should be one whole turn; take the remainder near zero.
        const double err = std::remainder(std::arg(loop) + w * period, 2.0 * 3.14159265358979323846);
        d = std::clamp(d + err / w, lowest, highest);
    }
    return d;
}

}  // namespace plix::dsp::waveguide
