#pragma once
// The blend between a channel's kit A and kit B patches: numbers move with the morph value,
// choices (enumerations, flags, counts, modulation targets) come from one side.

#include "synths/zirka/patch.hpp"

namespace plix::synths::zirka {

// x is clamped to 0..1 and a NaN taken as 0; 0 and 1 give exact copies of a and b.
DrumPatch morph(const DrumPatch& a, const DrumPatch& b, float x) noexcept;
// The patch with every NaN or infinite number replaced by the fallback's value of that field.
DrumPatch replace_non_finite(const DrumPatch& p, const DrumPatch& fallback) noexcept;

}  // namespace plix::synths::zirka
