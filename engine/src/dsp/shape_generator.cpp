/*
 * Turns a phase in 0..1 into a shape value and writes a run of such values over a range. The three
 * range writers and the table generator space their points with position and get each value from
 * eval_shape. The range writers then scale it to the target limits, blend it with the old contents
 * and clamp it. Smoothing runs last, over finished values, so it also softens whatever the blend
 * kept.
 */
#include "dsp/shape_generator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::shape_gen {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Replays the walk from its start on each call, with fixed increments, so equal c gives equal
// results and a smaller c gives an earlier point of the same path. The first step is (0.11 - 0.5)
// * 0.1, taking 0.5 to 0.461.
float random_walk(float c) {
    float v = 0.5f;
    std::uint32_t r = 11;
    const int n = static_cast<int>(std::floor(100.0f * c));
    for (int i = 0; i < n; ++i) {
        v = std::clamp(v + (static_cast<float>(r % 100) / 100.0f - 0.5f) * 0.1f, 0.0f, 1.0f);
        r += 48271u;
    }
    return v;
}

float shape(std::uint8_t kind, std::uint8_t steps, bool bipolar, float c) {
    switch (static_cast<ShapeKind>(kind)) {
        case ShapeKind::RampDown: return 1.0f - c;
        case ShapeKind::Triangle: return c < 0.5f ? 2.0f * c : 2.0f - 2.0f * c;
        // Bipolar runs a full period around 0.5; otherwise a single arch goes from 0 up to 1 and
        // back.
        case ShapeKind::Sine: return bipolar ? 0.5f + 0.5f * std::sin(2.0f * kPi * c) : std::sin(kPi * c);
        case ShapeKind::Square: return c < 0.5f ? 1.0f : 0.0f;
        case ShapeKind::RandomWalk: return random_walk(c);
        case ShapeKind::Staircase: {
            // At least 2, which keeps the divisor k - 1 above zero.
            const float k = steps < 3 ? 2.0f : static_cast<float>(steps);
            // With 4 steps, c = 0.5 gives 2/3; c = 1 gives 4/3, which the final clamp in
            // eval_shape brings to 1.
            return std::floor(c * k) / (k - 1.0f);
        }
        case ShapeKind::InvTriangle: return c < 0.5f ? 1.0f - 2.0f * c : 2.0f * c - 1.0f;
        case ShapeKind::Exp: return c * c;
        case ShapeKind::Log: return std::sqrt(c);
        case ShapeKind::SCurve: return c * c * (3.0f - 2.0f * c);
        case ShapeKind::Bell: {
            const float d = 5.0f * (c - 0.5f);
            return std::exp(-d * d / 2.0f);
        }
        case ShapeKind::RampUp:
        default: return c;
    }
}

// Both ends are included: 5 points fall at 0, 0.25, 0.5, 0.75 and 1. A lone point takes the
// middle, avoiding 0/0.
float position(std::size_t i, std::size_t count) {
    return count == 1 ? 0.5f : static_cast<float>(i) / static_cast<float>(count - 1);
}

// One three-point smoothing pass over the interior of v, from the values before the pass.
template <class T, class Round>
void smooth_pass(std::span<T> v, Round&& round) {
    if (v.size() < 3) return;
    // Holds the left neighbour's old value, since v[i - 1] is already overwritten. The first and
    // last elements never change.
    T before = v[0];
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        const T here = v[i];
        v[i] = round((static_cast<double>(before) + here + v[i + 1]) / 3.0);
        before = here;
    }
}

// A true result also means that end - start is at least 1 and cannot wrap.
bool valid_range(std::size_t size, std::size_t start, std::size_t end) { return start < end && end <= size; }

double blend(double v, double old, float amount) { return amount < 1.0f ? v * amount + old * (1.0 - amount) : v; }

}  // namespace

float eval_shape(std::uint8_t kind, std::uint8_t steps, const ShapeSettings& s, float x) {
    x = x * s.cycles + s.offset;
    float m;
    // Wrapping sends a phase of exactly 1 to 0, so a plain single cycle is clamped instead and
    // still reaches its end value.
    if (s.cycles > 1.0f || std::fabs(s.offset) > 0.001f) {
        m = std::fmod(x, 1.0f);
        // fmod keeps the sign: -0.25 becomes 0.75.
        if (m < 0.0f) m += 1.0f;
    } else {
        m = std::clamp(x, 0.0f, 1.0f);
    }
    if (std::fabs(s.curve) > 0.001f) {
        // A curve of 1 cubes the phase, 0.5 becoming 0.125; -1 mirrors that to 0.875. Both leave 0
        // and 1 in place.
        if (s.curve > 0.0f) m = std::pow(m, 2.0f * s.curve + 1.0f);
        else m = 1.0f - std::pow(1.0f - m, 2.0f * std::fabs(s.curve) + 1.0f);
    }
    float v = shape(kind, steps, s.bipolar, m);
    if (s.levels > 1) {
        // Three levels give q = 2 and the outputs 0, 0.5 and 1.
        const float q = static_cast<float>(s.levels - 1);
        v = std::round(v * q) / q;
    }
    return std::clamp(v, 0.0f, 1.0f);
}

std::vector<float> generate(std::uint8_t kind, std::uint8_t steps, const ShapeSettings& s, std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = eval_shape(kind, steps, s, position(i, n));
    for (int p = 0; p < s.smooth_passes; ++p)
        smooth_pass(std::span<float>(out), [](double v) { return static_cast<float>(v); });
    return out;
}

void apply_to_range(std::uint8_t kind, std::uint8_t steps, std::span<float> values, std::size_t start, std::size_t end,
                    const ShapeSettings& s, float floor) {
    // The negated test also turns away a NaN floor.
    if (!(floor <= 1.0f) || !valid_range(values.size(), start, end)) return;
    const std::size_t count = end - start;
    for (std::size_t i = 0; i < count; ++i) {
        const double sv = eval_shape(kind, steps, s, position(i, count));
        // Both branches are the same line from floor to 1, apart from rounding: floor 0.2 and sv
        // 0.5 give 0.6 either way. Bipolar changes the result through the sine in shape.
        double v = s.bipolar ? (2.0 * sv - 1.0) * (1.0 - floor) / 2.0 + (1.0 + floor) / 2.0 : sv * (1.0 - floor) + floor;
        v = blend(v, values[start + i], s.amount);
        values[start + i] = static_cast<float>(std::min(std::max(v, static_cast<double>(floor)), 1.0));
    }
    for (int p = 0; p < s.smooth_passes; ++p)
        smooth_pass(values.subspan(start, count), [](double v) { return static_cast<float>(v); });
}

void generate_pattern(std::uint8_t kind, std::uint8_t steps, std::span<std::int8_t> data, std::size_t start,
                      std::size_t end, std::int8_t low, std::int8_t high, const ShapeSettings& s) {
    if (high < low || !valid_range(data.size(), start, end)) return;
    const std::size_t count = end - start;
    // The full range, -128 to 127, has a span of 255, more than a signed byte holds.
    const int span = int{high} - int{low}, sum = int{high} + int{low};
    for (std::size_t i = 0; i < count; ++i) {
        const double sv = eval_shape(kind, steps, s, position(i, count));
        double v = s.bipolar ? (2.0 * sv - 1.0) * span / 2.0 + sum / 2.0 : sv * span + low;
        // Rounding comes after the blend, so the old value contributes before the fraction is
        // dropped.
        v = std::round(blend(v, data[start + i], s.amount));
        v = std::clamp(v, static_cast<double>(low), static_cast<double>(high));
        data[start + i] = static_cast<std::int8_t>(std::clamp(v, -128.0, 127.0));
    }
    // A mean of three stays between their extremes, so smoothing cannot leave low..high. The
    // subspan keeps neighbours outside the range unread and unchanged.
    for (int p = 0; p < s.smooth_passes; ++p)
        smooth_pass(data.subspan(start, count), [](double v) { return static_cast<std::int8_t>(std::round(v)); });
}

void generate_pattern_alt(std::uint8_t kind, std::uint8_t steps, std::span<std::uint8_t> data, std::size_t start,
                          std::size_t end, std::int8_t maximum, const ShapeSettings& s) {
    if (!valid_range(data.size(), start, end)) return;
    const std::size_t count = end - start;
    const double r = maximum;
    for (std::size_t i = 0; i < count; ++i) {
        const double sv = eval_shape(kind, steps, s, position(i, count));
        double v = s.bipolar ? 0.5 * r * (2.0 * sv - 1.0) + 0.5 * r : sv * r;
        v = std::round(blend(v, data[start + i], s.amount));
        // A negative maximum makes the upper bound 0, keeping the clamp's bounds in order, and the
        // range fills with zeros.
        v = std::clamp(v, 0.0, std::max(r, 0.0));
        data[start + i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    for (int p = 0; p < s.smooth_passes; ++p)
        smooth_pass(data.subspan(start, count), [](double v) { return static_cast<std::uint8_t>(std::round(v)); });
}

}  // namespace plix::shape_gen
