#pragma once
// The last line against a value that is not a number. A NaN or an infinity that reaches a filter
// or a smoother stays in its state for good, and in the master it reaches the device or the file.
// Each chain's output is looked at once per buffer: a block holding such a value is silenced
// (what follows it in the block is garbage too) and the chain that made it starts afresh, so that
// once the value that caused it is gone the chain plays again by itself. Audio thread; allocates
// nothing.

#include "mixbus/mix_bus.hpp"

#include <cstddef>

namespace plix::mixbus {

// True when every value of `samples` is finite.
bool all_finite(const float* samples, std::size_t count);

// True when `samples` held a value that is not finite; the whole block is then set to 0.
bool silence_if_not_finite(float* samples, std::size_t count);

// Silences a poisoned block and resets every effect of the chain that produced it. True when the
// block was poisoned.
bool recover_chain_output(EffectChain& chain, float* samples, std::size_t count);

}  // namespace plix::mixbus
