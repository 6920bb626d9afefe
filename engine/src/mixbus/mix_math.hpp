#pragma once
// Small pure rules of the mix bus: modulated effect values, automation curve shapes, sequenced
// row steps and the loop wrap.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>

namespace plix::mixbus {

struct ParamRange {
    float min = 0.0f;
    float max = 1.0f;
};

// The value an effect parameter takes for one buffer when `amount` is routed to it. Ranges wider
// than a decade with a positive minimum move logarithmically. A descriptor whose minimum is above
// its maximum is treated as unranged.
inline float modulated_value(float current, float amount, const std::optional<ParamRange>& range) {
    if (!range || range->min > range->max) return current + amount;
    const float lo = range->min;
    const float hi = range->max;
    float v;
    if (lo > 0.0f && hi / lo > 10.0f) {
        const float base = std::max(current, lo);
        v = base * std::pow(hi / lo, amount / (hi - lo));
    } else {
        v = current + amount;
    }
    return std::clamp(v, lo, hi);
}

// Curve kinds of automation points.
inline constexpr std::uint8_t kCurveLinear = 0;
inline constexpr std::uint8_t kCurveHold = 2;
inline constexpr std::uint8_t kCurveSCurve = 3;

// Value between two points at fraction t (clamped) shaped by the left point's curve kind and tension.
inline float automation_shape(float y0, float y1, double t, std::uint8_t curve, float tension) {
    t = std::clamp(t, 0.0, 1.0);
    double v;
    switch (curve) {
        case kCurveLinear: v = y0 + (y1 - y0) * t; break;
        case kCurveHold: v = y0; break;
        case kCurveSCurve: v = y0 + (y1 - y0) * (0.5 - 0.5 * std::cos(std::numbers::pi * t)); break;
        default: {
            const double c = std::clamp(static_cast<double>(tension), -1.0, 1.0);
            double e;
            if (std::fabs(c) < 1e-4) e = t;
            else if (c > 0) e = std::pow(t, 6.0 * c + 1.0);
            else e = 1.0 - std::pow(1.0 - t, 1.0 - 6.0 * c);
            v = y0 + (y1 - y0) * e;
        }
    }
    return std::isfinite(v) ? static_cast<float>(v) : y0;
}

// Points of an automation curve as (time, value, tension, curve) accessed through `at(i)`.
// No points gives 1.0; before the first or at a single point, the first value; after the last,
// the last value; in between the shape of the left point.
template <class PointAt>
float automation_value(std::size_t count, PointAt&& at, double time) {
    if (count == 0) return 1.0f;
    const auto first = at(0);
    if (count == 1 || time <= first.time) return first.value;
    const auto last = at(count - 1);
    if (time >= last.time) return last.value;
    std::size_t lo = 0, hi = count - 1;  // at(lo).time <= time < at(hi).time
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (at(mid).time <= time) lo = mid;
        else hi = mid;
    }
    const auto p0 = at(lo);
    const auto p1 = at(hi);
    if (p1.time - p0.time < 1e-9) return p0.value;
    return automation_shape(p0.value, p1.value, (time - p0.time) / (p1.time - p0.time), p0.curve, p0.tension);
}

// Step of a sequenced row: n steps of `step_length` beats, the position wrapped into the pattern.
inline std::uint64_t sequenced_step(std::uint64_t n, double step_length, double beats) {
    if (n == 0 || !(step_length > 0.0)) return 0;
    double m = std::fmod(beats, static_cast<double>(n) * step_length);
    if (m < 0) m += static_cast<double>(n) * step_length;
    if (!(m >= 0)) return 0;
    const double s = std::floor(m / step_length);
    return std::min<std::uint64_t>(n - 1, static_cast<std::uint64_t>(s));
}

// a + b, the largest value where the sum does not fit.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Seconds times rate, truncated, saturating at the ends of the 64-bit range.
inline std::uint64_t seconds_to_samples(double seconds, double rate) {
    const double s = seconds * rate;
    if (!(s > 0.0)) return 0;
    if (s >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(s);
}

// New position after a block: moved back by the loop length when it reaches the loop end.
inline std::uint64_t advance_with_loop(std::uint64_t position, std::uint64_t frames,
                                       std::optional<std::pair<std::uint64_t, std::uint64_t>> loop_samples) {
    std::uint64_t next = position + frames;
    if (loop_samples && loop_samples->first < loop_samples->second && next >= loop_samples->second)
        next -= loop_samples->second - loop_samples->first;
    return next;
}

}  // namespace plix::mixbus
