#include "dsp/waveguide/body_resonator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::dsp::waveguide {

void BodyResonator::update() {
    for (size_t k = 0; k < modes.size(); ++k) {
        const float w = 2.0f * std::numbers::pi_v<float> * modes[k].freq / sample_rate;
        r[k] = std::clamp(1.0f - w / (2.0f * modes[k].q), 0.5f, 0.999f);
        two_r_cos[k] = 2.0f * r[k] * std::cos(w);
        // Mode 0's own output peaks near 1 / ((1 - r) 2 sin w), a thousand times the input for
        // a low mode: taken as it is, it would drive every note into the output clamp.
        if (k == 0) low_norm = (1.0f - r[k]) * 2.0f * std::sin(w);
    }
}

float BodyResonator::band_sum(float x) {
    float b = 0.0f;
    for (size_t k = 0; k < modes.size(); ++k) {
        BodyMode& m = modes[k];
        float y = two_r_cos[k] * m.y1 - r[k] * r[k] * m.y2 + x;
        if (std::fabs(y) < 1e-20f) y = 0.0f;  // keeps a silent body out of subnormals
        const float d = y - m.y2;
        m.y2 = m.y1;
        m.y1 = y;
        const float sign = (k % 2 == 0) ? 1.0f : -1.0f;
        b += sign * 0.5f * d * std::max(1.0f - r[k], 0.001f) * m.gain;
    }
    return b;
}

float BodyResonator::process(float x) {
    const float b = band_sum(x);
    return (b - 0.5f * low_norm * modes[0].y1) * mix * 2.5f + (1.0f - mix) * x;
}

}  // namespace plix::dsp::waveguide
