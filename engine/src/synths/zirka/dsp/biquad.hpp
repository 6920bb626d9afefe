#pragma once
// Biquad section with the Audio EQ Cookbook's coefficients, direct form I. Used by the channel
// filter, the noise-layer filters and the channel EQ.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "synths/zirka/dsp/lanes.hpp"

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

// Up to four sections side by side in lanes (the sides of a stereo pair), each lane with its own
// coefficients and memories and `process`'s arithmetic: loaded from the sections, run over a
// block, stored back.
struct BiquadLanes {
    F4 b0{}, b1{}, b2{}, a1{}, a2{};
    F4 x1{}, x2{}, y1{}, y2{};

    template <std::size_t N>
    void load(DrumBiquad* const (&s)[N]) noexcept {
        static_assert(N <= 4);
        for (std::size_t k = 0; k < N; ++k) {
            const DrumBiquad& q = *s[k];
            b0[k] = q.b0, b1[k] = q.b1, b2[k] = q.b2, a1[k] = q.a1, a2[k] = q.a2;
            x1[k] = q.x1, x2[k] = q.x2, y1[k] = q.y1, y2[k] = q.y2;
        }
    }
    template <std::size_t N>
    void store(DrumBiquad* const (&s)[N]) const noexcept {
        for (std::size_t k = 0; k < N; ++k) {
            DrumBiquad& q = *s[k];
            q.x1 = x1[k], q.x2 = x2[k], q.y1 = y1[k], q.y2 = y2[k];
        }
    }
    F4 process(F4 x) noexcept {
        const F4 y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        const F4 zero{};
        y2 = abs4(y1) < 1e-10f ? zero : y1;
        y1 = abs4(y) < 1e-10f ? zero : y;
        return y;
    }
};

}  // namespace plix::synths::zirka::dsp
