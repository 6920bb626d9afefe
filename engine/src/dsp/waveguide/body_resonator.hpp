#pragma once
// Six resonant modes that colour a string model's voice sum like a wooden body; the owner sets
// the modes once per block and runs one sample per frame.

#include <array>

namespace plix::dsp::waveguide {

struct BodyMode {
    float freq = 100.0f;
    float q = 1.0f;
    float gain = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
};

struct BodyResonator {
    std::array<BodyMode, 6> modes{};
    float mix = 0.0f;
    float sample_rate = 48000.0f;

    // Pole radii and cosines depend only on the modes: the owner calls this after setting them.
    void update();
    float process(float x);
    // Runs the modes on x and returns their signed, normalised band-pass sum alone.
    float band_sum(float x);
    // Silences the modes (after a non-finite input reached them).
    void reset() {
        for (auto& m : modes) m.y1 = m.y2 = 0.0f;
    }

    std::array<float, 6> r{};
    std::array<float, 6> two_r_cos{};
    float low_norm = 0.0f;  // brings mode 0's resonance to unit peak gain
};

}  // namespace plix::dsp::waveguide
