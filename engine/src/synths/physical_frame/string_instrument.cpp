/*
 * Sets up and runs the body resonator of the plucked instruments and works out the delay that
 * tunes their string loops.
 */
#include "synths/physical_frame/string_instrument.hpp"

#include "dsp/waveguide/loop_tuning.hpp"

#include <cmath>

namespace plix::synths::physical {

void set_body_modes(dsp::waveguide::BodyResonator& body, const std::array<float, 6>& freq,
                    const std::array<float, 6>& q, const std::array<float, 6>& gain) {
    for (size_t k = 0; k < 6; ++k) {
        body.modes[k].freq = freq[k];
        body.modes[k].q = q[k];
        body.modes[k].gain = gain[k];
    }
    // Must follow the loop, once all six modes hold their new settings.
    body.update();
}

void shape_small_body(dsp::waveguide::BodyResonator& body, float size, float brightness, float resonance) {
    const float s = std::clamp(size, 0.0f, 1.0f);
    const float b = std::clamp(brightness, 0.0f, 1.0f);
    body.mix = std::clamp(resonance, 0.0f, 1.0f);
    // Each frequency is a straight blend between a small and a large body: at size 0.5 the first
    // mode lies at 140 + 55 = 195 Hz with a q of 4.
    set_body_modes(body,
                   {280 * (1 - s) + 110 * s, 530 * (1 - s) + 230 * s, 1100 * (1 - s) + 500 * s,
                    2500 * (1 - s) + 900 * s, 3500 * (1 - s) + 1500 * s, 5000 * (1 - s) + 2500 * s},
                   {3 + 2 * s, 2.5f + 3 * s, 2.0f, 1.5f, 1.0f, 1.0f},
                   {1.0f, 0.9f, 0.5f + 0.3f * b, 0.3f + 0.4f * b, 0.1f + 0.6f * b, 0.05f + 0.4f * b});
}

float resonate(dsp::waveguide::BodyResonator& body, float x) {
    const float y = body.process(x);
    // Without the reset, a NaN or infinity held in the resonator's state could spoil every later
    // frame.
    if (std::isfinite(y)) return y;
    body.reset();
    return 0.0f;
}

float averaged_loop_delay(float sample_rate, float freq, size_t line_size) {
    const double period = static_cast<double>(sample_rate) / static_cast<double>(freq);
    // The averaging filter is described at the loop's own frequency, 2 pi / period radians per
    // frame; 440 Hz at 48000 has a period of about 109.09 frames.
    const auto filters = dsp::waveguide::two_point_average(2.0 * 3.14159265358979323846 / period);
    // `line_size` is unsigned and must be at least 2, or the subtraction wraps.
    return static_cast<float>(dsp::waveguide::tuned_read_delay(period, filters, dsp::waveguide::Interpolation::Linear,
                                                               4.0, static_cast<double>(line_size - 2)));
}

}  // namespace plix::synths::physical
