#pragma once
// Snare-wire resonator: a pair of short damped delay loops excited by the noise layer, slightly
// detuned between the sides.

#include <array>
#include <cstddef>
#include <cstdint>

#include "synths/zirka/dsp/noise.hpp"

namespace plix::synths::zirka::dsp {

class SnareWire {
public:
    static constexpr std::size_t kLength = 2400;

    explicit SnareWire(float sample_rate) : sample_rate_(sample_rate) {}
    void set_sample_rate(float sr) noexcept { sample_rate_ = sr; }

    // In place; tension, damping and mix in 0 to 1, tune in hertz.
    void process(Block& left, Block& right, float tune, float tension, float damping, float mix) noexcept;

private:
    std::array<float, kLength> wire_l_{};
    std::array<float, kLength> wire_r_{};
    std::uint32_t pos_ = 0;
    float lp_l_ = 0.0f;
    float lp_r_ = 0.0f;
    float sample_rate_;
};

}  // namespace plix::synths::zirka::dsp
