#include "synths/zirka/dsp/distortion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "synths/zirka/dsp/xorshift.hpp"

namespace plix::synths::zirka::dsp {

float distortion_curve(std::uint8_t algo, float x, float a) noexcept {
    constexpr float two_over_pi = 2.0f / std::numbers::pi_v<float>;
    float d = x * (40.0f * a + 1.0f);
    switch (algo) {
        case 0: return two_over_pi * std::atan(d);
        case 1: return clampf(std::tanh(d) + 0.05f * d * std::fabs(d), -1.0f, 1.0f);
        case 2: return clampf(d >= 0.0f ? 1.0f - std::exp2(1.5f * d) : std::exp2(-0.8f * d) - 1.0f, -1.0f, 1.0f);
        case 3: {
            const float f = x * (200.0f * a + 1.0f);
            return f / (1.0f + std::fabs(f));
        }
        case 4: return std::min(std::fabs(d), 1.0f);
        case 5: return d > 0.0f ? two_over_pi * std::atan(d) : 0.0f;
        case 6: {
            const float m = std::fabs(d);
            if (m < 0.3f) return d;
            return std::copysign(0.3f + (m - 0.3f) / (m - 0.3f + 1.0f), d);
        }
        default: {
            // Reflection at ±1; a value far out would take long to walk back, so whole periods
            // of 4 are removed first (the reflection has period 4).
            if (!std::isfinite(d)) return 0.0f;
            if (std::fabs(d) > 5.0f) d = std::fmod(d, 4.0f);
            while (d > 1.0f || d < -1.0f) {
                if (d > 1.0f) d = 2.0f - d;
                if (d < -1.0f) d = -2.0f - d;
            }
            return d;
        }
    }
}

void DrumDistortion::process(Block& buf, std::uint8_t algo, float amount) noexcept {
    if (amount <= 0.001f) return;
    const bool blocked = algo == 2 || algo == 5;
    for (float& x : buf) {
        const float s = distortion_curve(algo, x, amount);
        if (blocked) {
            const float y = s - prev_in + r * prev_out;
            prev_in = s;
            prev_out = y;
            x = y;
        } else {
            x = s;
        }
    }
}

}  // namespace plix::synths::zirka::dsp
