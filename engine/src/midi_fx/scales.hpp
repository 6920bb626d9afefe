#pragma once
// The scales the MIDI effects quantize to, as pitch-class masks above the root.

#include <array>
#include <cstdint>

namespace plix::midi_fx {

inline constexpr std::size_t kQuantizeScaleCount = 24;

// Bit i: the pitch class root + i belongs to the scale.
std::uint16_t scale_mask(std::size_t row);

}  // namespace plix::midi_fx
