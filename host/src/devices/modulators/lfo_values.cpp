// Reading an LFO's stored values the way its section shows them.
#include "devices/modulators/lfo_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::devices::modulators::lfo {

namespace {

// A list that is too short reads as the default at that index, so the preview helpers also work on
// a list not yet completed.
float at(const std::vector<float>& params, std::uint32_t i) { return i < params.size() ? params[i] : defaults[i]; }

// The preview's hold values: the wrapping product with the golden-ratio constant, as a fraction.
double hash01(std::uint32_t n) { return static_cast<double>(n * 0x9E3779B1u) / 4294967296.0; }

}  // namespace

// Appends only the missing tail and keeps what is stored. The section calls this first, because
// its rows index the list without a check.
void complete_params(std::vector<float>& params) {
    for (std::size_t i = params.size(); i < defaults.size(); ++i) params.push_back(defaults[i]);
}

std::uint64_t whole(float v) {
    // Written as a negation so that NaN also gives 0.
    if (!(v > 0.0f)) return 0;
    // The bound is 2^64. Converting a float at or above it would be undefined, so it is caught
    // before the cast.
    if (v >= 18446744073709551616.0f) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

std::uint32_t whole_u32(float v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(whole(v), UINT32_MAX)); }

// Unknown shapes fall back to 0, the sine, rather than to the last name.
std::size_t shape_index(float v) {
    const std::uint64_t k = std::min<std::uint64_t>(whole(v), 255);
    return k >= shape_names.size() ? 0 : static_cast<std::size_t>(k);
}

std::size_t polarity_index(float v) {
    const std::uint64_t k = std::min<std::uint64_t>(whole(v), 255);
    return k >= 3 ? 0 : static_cast<std::size_t>(k);
}

std::size_t division_index(float v) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(whole(v), divisions.size() - 1));
}

// Past the end this reads as one beat, not as the last entry that `division_index` picks.
double preview_division_beats(float v) {
    const std::uint64_t k = whole(v);
    return k < divisions.size() ? divisions[k].beats : 1.0;
}

const char* preview_division_label(float v) {
    const std::uint64_t k = whole(v);
    return k < divisions.size() ? divisions[k].label : "?";
}

// Expects x within one cycle, 0 up to 1; the preview passes only the fraction of its phase.
float shape_value(std::size_t shape, double x) {
    switch (shape) {
        case 0: return static_cast<float>(std::sin(2.0 * std::numbers::pi * x));
        // A triangle from its low point: -1 at x = 0, 0 at 0.25, 1 at 0.5.
        case 1: return static_cast<float>(4.0 * std::fabs(x - std::floor(x + 0.5)) - 1.0);
        case 2: return static_cast<float>(2.0 * x - 1.0);
        case 3: return x < 0.5 ? 1.0f : -1.0f;
        case 4: {
            // Eight held values per cycle: x = 0.3 gives floor(2.4), so hold 2.
            const auto n = static_cast<std::uint32_t>(std::clamp(std::floor(8.0 * x), 0.0, 7.0));
            return static_cast<float>(2.0 * hash01(n) - 1.0);
        }
        case 5: {
            const double n = std::clamp(std::floor(4.0 * x), 0.0, 3.0);
            const auto k = static_cast<std::uint32_t>(n);
            // Each quarter ends on the value the next one starts from, so the curve has no jump
            // between quarters. At x = 0.375, k is 1 and t is 0.5, halfway from a to b.
            const double a = 2.0 * hash01(k) - 1.0, b = 2.0 * hash01(k + 1) - 1.0;
            const double t = 4.0 * x - n;
            return static_cast<float>(a + t * t * (3.0 - 2.0 * t) * (b - a));
        }
        default: return 0.0f;
    }
}

float with_polarity(float v, std::size_t polarity) {
    switch (polarity) {
        // Squeezes -1..1 into 0..1, so a centre value of 0 becomes 0.5; the next case gives -0.5
        // for it.
        case 1: return (v + 1.0f) * 0.5f;
        case 2: return (v - 1.0f) * 0.5f;
        default: return v;
    }
}

bool synced(const std::vector<float>& params) { return at(params, param::sync) > 0.5f; }

double preview_cycles(const std::vector<float>& params) {
    // Synced, the picture spans four beats; free, two seconds. A one-beat division and a rate of 2
    // Hz both give 4 cycles.
    const double a = synced(params) ? 4.0 / preview_division_beats(at(params, param::division))
                                    : 2.0 * static_cast<double>(at(params, param::rate));
    // A rate that is not a number shows one cycle.
    if (std::isnan(a)) return 1.0;
    return std::clamp(a, 1.0, 32.0);
}

std::size_t preview_point_count(double cycles) {
    // One cycle gives 70, raised to 80, and ten give 250. The lower bound also keeps the caller's
    // division by n - 1 away from zero.
    return static_cast<std::size_t>(std::clamp(20.0 * cycles + 50.0, 80.0, 400.0));
}

double preview_period_seconds(const std::vector<float>& params) {
    // Half a second per beat, as at 120 BPM.
    if (synced(params)) return preview_division_beats(at(params, param::division)) * 0.5;
    const double rate = finite_or(at(params, param::rate), 1.0f);
    // The floor avoids dividing by zero and limits the period to 1000 seconds.
    return 1.0 / std::max(rate, 0.001);
}

std::string rate_label(const std::vector<float>& params) {
    if (synced(params)) return preview_division_label(at(params, param::division));
    const float rate = at(params, param::rate);
    return rate < 1.0f ? fmt::format("{:.2f} Hz", rate) : fmt::format("{:.1f} Hz", rate);
}

std::string steps_suffix(std::uint32_t steps) {
    // `steps_field` puts this text into a printf-style format, so it must not contain a percent
    // sign.
    return steps >= 2 ? fmt::format("  ({} tones)", steps) : std::string("  (off)");
}

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace plix::devices::modulators::lfo
