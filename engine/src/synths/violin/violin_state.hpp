#pragma once
// The violin's saved state: a compact JSON record of its 17 parameters, or, for projects saved
// long ago, a 60-byte layout of fifteen floats.

#include "base/result.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace plix::synths::violin {

inline constexpr size_t param_count = 17;
// Storage order of the parameters (the table order of `parameters`).
enum Param : size_t {
    BowPressure, BowSpeed, BowPosition, BowNoise, Inharmonicity, Damping, Sustain, Release, VibratoRate, VibratoDepth,
    VibratoDelay, BodySize, Brightness, BodyRes, Width, GainDb, VelCurve
};
using ViolinParams = std::array<float, param_count>;

ViolinParams default_params();
// A value that is not a number is written as the field's default: JSON has no such number.
Result<std::vector<uint8_t>> encode_state(const ViolinParams& params);
Result<ViolinParams> decode_state(std::span<const uint8_t> bytes);

}  // namespace plix::synths::violin
