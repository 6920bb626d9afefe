#pragma once
// The reed's parameters and their saved form: a compact JSON record of twenty values, or, for
// older projects, 52 bytes of thirteen floats.

#include "base/result.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace plix::synths::reed_synth {

inline constexpr size_t param_count = 20;
// In the order of the saved record's keys.
enum Param : size_t {
    Stiffness, Embouchure, BreathNoise, Pressure, Damping, DecayTime, ReleaseDamping, Register, BodySize,
    BodyBrightness, BodyResonance, GainDb, VelocityCurve, BoreShape, Attack, Mono, Portamento, VibRate, VibDepth,
    VibDelay
};
using ReedParams = std::array<float, param_count>;

ReedParams default_params();
// A value that is not a number is written as the field's default: JSON has no such number.
std::vector<uint8_t> encode_state(const ReedParams& params);
Result<ReedParams> decode_state(std::span<const uint8_t> bytes);

}  // namespace plix::synths::reed_synth
