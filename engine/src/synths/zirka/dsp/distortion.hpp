#pragma once
// The channel's waveshaper: eight curves, with a DC blocker after the two asymmetric ones.

#include <cstdint>

#include "synths/zirka/dsp/noise.hpp"

namespace plix::synths::zirka::dsp {

// One sample of curve `algo` (DistortAlgo index) at drive amount a (0 to 1), before DC blocking.
float distortion_curve(std::uint8_t algo, float x, float a) noexcept;

struct DrumDistortion {
    float r = 0.995f;
    float prev_in = 0.0f;
    float prev_out = 0.0f;

    void process(Block& buf, std::uint8_t algo, float amount) noexcept;
    // The left and right sides, each exactly as its own `process` would shape it.
    static void process_pair(DrumDistortion& left, DrumDistortion& right, Block& l, Block& r, std::uint8_t algo,
                             float amount) noexcept;
};

}  // namespace plix::synths::zirka::dsp
