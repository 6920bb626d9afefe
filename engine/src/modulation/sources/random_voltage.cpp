// The random-voltage generator step, shared by the Marbles modulation source and the Alchemy
// synthesizer.
#include "modulation/sources/random_voltage.hpp"

#include "modulation/sources/common.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::modulation {

namespace {
constexpr double kPi = std::numbers::pi;
}  // namespace

float shape_eval(nodes::MarblesState& s, float sample_rate, double tempo_bpm) {
    static constexpr double kRange[] = {0.25, 1.0, 4.0};
    // The free rate spans six octaves within each range: rate 0.5 in the middle range gives 8 *
    // 0.5 * 1 = 4 Hz. Range numbers above 2 use the last entry.
    const double rate_hz = clock_rate(s.sync, s.division, tempo_bpm, std::exp2(6.0 * s.rate) * 0.5 * kRange[std::min<int>(s.rate_range, 2)]);
    double threshold = 1.0;
    // Jitter shifts the point where the clock fires, at full strength to between 0.7 and 1.3
    // cycles.
    if (s.jitter > 0.001f) threshold = 1.0 + s.jitter * (2.0 * next_uniform(s.rng) - 1.0) * 0.3;
    s.phase += rate_hz / sample_rate;
    if (s.phase >= threshold) {
        s.phase -= threshold;
        s.previous = s.current;
        const std::uint32_t k = s.position % std::max<std::uint32_t>(s.loop_length, 1);
        float value;
        // deja_vu is the chance of replaying the value stored in this loop slot. Otherwise a fresh
        // value is drawn and stored, so that a later pass can repeat it.
        if (s.deja_vu > 0.001f && s.deja_vu > next_uniform(s.rng)) {
            value = s.loop[k];
        } else {
            value = std::clamp((next_uniform(s.rng) - 0.5f) * s.spread * 2.0f + s.bias, 0.0f, 1.0f);
            s.loop[k] = value;
        }
        ++s.position;
        ++s.ticks;
        s.current = value;
    }
    // The output starts from the previous value and smoothing leads it to the current one, so a
    // new value is fully heard one clock tick after its draw.
    float y = s.previous;
    if (s.smooth > 1e-4f) {
        const float shaped = static_cast<float>((1.0 - std::cos(kPi * s.phase / threshold)) * 0.5);
        y = (s.previous + (s.current - s.previous) * shaped) * s.smooth + (1.0f - s.smooth) * s.previous;
    }
    y = s.polarity == 0 ? 2.0f * y - 1.0f : s.polarity == 1 ? y : -y;
    return finish_output(y, s.depth, s.last_output);
}

}  // namespace plix::modulation
