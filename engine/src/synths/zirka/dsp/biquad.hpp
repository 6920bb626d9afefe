#pragma once
// Biquad section with the Audio EQ Cookbook's coefficients, direct form I. Used by the channel
// filter, the noise-layer filters and the channel EQ.

#include <cmath>
#include <cstdint>

namespace plix::synths::zirka::dsp {

struct DrumBiquad {
    float sample_rate = 48000.0f;
    float freq = 1000.0f;
    float q = 0.707f;
    float gain_db = 0.0f;
    float a0 = 1.0f;  // kept as computed; the others are divided by it
    float a1 = 0.0f, a2 = 0.0f, b0 = 1.0f, b1 = 0.0f, b2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    std::uint8_t type = 0;  // DrumFilterMode index

    static DrumBiquad make(float sample_rate) {
        DrumBiquad b;
        b.sample_rate = sample_rate;
        b.update();
        return b;
    }

    // Recomputes the coefficients from the settings; the memories stay.
    void update() noexcept;

    float process(float x) noexcept {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        // Memories that decay into the denormal range are flushed, so silence costs nothing.
        y2 = std::fabs(y1) < 1e-10f ? 0.0f : y1;
        y1 = std::fabs(y) < 1e-10f ? 0.0f : y;
        return y;
    }
};

}  // namespace plix::synths::zirka::dsp
