/*
 * Turns a section's type, frequency, Q and gain into the normalised coefficients that
 * DrumBiquad::process and BiquadLanes run on. A changed setting has no effect on the sound until
 * update is called again. The memories are left alone, so the coefficients can move while audio is
 * running.
 */
#include "synths/zirka/dsp/biquad.hpp"

#include <algorithm>
#include <numbers>

namespace plix::synths::zirka::dsp {

void DrumBiquad::update() noexcept {
    // A frequency at or beyond Nyquist has no meaningful response and would make the section
    // unstable; it is held just below.
    const float f = std::clamp(freq, 1.0f, 0.499f * sample_rate);
    // The cutoff as an angle per sample, strictly between 0 and pi thanks to the clamp; 1000 Hz at
    // 48000 Hz gives about 0.131.
    const float w0 = 2.0f * std::numbers::pi_v<float> * f / sample_rate;
    const float cw = std::cos(w0);
    const float sw = std::sin(w0);
    // The floor on q keeps a Q of zero from dividing by zero.
    const float alpha = sw / (2.0f * std::max(q, 1e-4f));
    // The square root of the linear gain, hence 40 and not 20: +12 dB gives A of about 2, and a
    // peak of A * A, about 4.
    const float A = std::pow(10.0f, gain_db / 40.0f);
    const float sa = 2.0f * std::sqrt(A) * alpha;
    float nb0 = 1, nb1 = 0, nb2 = 0, na0 = 1, na1 = 0, na2 = 0;
    switch (type) {
        case 0:  // LowPass
            nb0 = (1.0f - cw) / 2.0f; nb1 = 1.0f - cw; nb2 = nb0;
            na0 = 1.0f + alpha; na1 = -2.0f * cw; na2 = 1.0f - alpha;
            break;
        case 1:  // HighPass
            nb0 = (1.0f + cw) / 2.0f; nb1 = -(1.0f + cw); nb2 = nb0;
            na0 = 1.0f + alpha; na1 = -2.0f * cw; na2 = 1.0f - alpha;
            break;
        case 2:  // BandPass, constant 0 dB peak
            nb0 = alpha; nb1 = 0.0f; nb2 = -alpha;
            na0 = 1.0f + alpha; na1 = -2.0f * cw; na2 = 1.0f - alpha;
            break;
        case 3:  // Peaking
            nb0 = 1.0f + alpha * A; nb1 = -2.0f * cw; nb2 = 1.0f - alpha * A;
            na0 = 1.0f + alpha / A; na1 = -2.0f * cw; na2 = 1.0f - alpha / A;
            break;
        case 4:  // LowShelf
            nb0 = A * ((A + 1.0f) - (A - 1.0f) * cw + sa);
            nb1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cw);
            nb2 = A * ((A + 1.0f) - (A - 1.0f) * cw - sa);
            na0 = (A + 1.0f) + (A - 1.0f) * cw + sa;
            na1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cw);
            na2 = (A + 1.0f) + (A - 1.0f) * cw - sa;
            break;
        // Every index from 5 up lands here.
        default:  // HighShelf
            nb0 = A * ((A + 1.0f) + (A - 1.0f) * cw + sa);
            nb1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cw);
            nb2 = A * ((A + 1.0f) + (A - 1.0f) * cw - sa);
            na0 = (A + 1.0f) - (A - 1.0f) * cw + sa;
            na1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cw);
            na2 = (A + 1.0f) - (A - 1.0f) * cw - sa;
            break;
    }
    // Dividing by na0 here spares process a division per sample.
    a0 = na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
}

}  // namespace plix::synths::zirka::dsp
