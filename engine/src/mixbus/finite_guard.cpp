#include "mixbus/finite_guard.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace plix::mixbus {

bool silence_if_not_finite(float* samples, std::size_t count) {
    if (!samples) return false;
    // A value is not finite when its exponent bits are all set. Or-ing that test over the block
    // is integer work without a branch per sample, which the compiler vectorises.
    std::uint32_t poisoned = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        poisoned |= static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
    }
    if (!poisoned) return false;
    std::fill(samples, samples + count, 0.0f);
    return true;
}

bool recover_chain_output(EffectChain& chain, float* samples, std::size_t count) {
    if (!silence_if_not_finite(samples, count)) return false;
    for (auto& fx : chain.effects)
        if (fx) fx->reset();
    return true;
}

}  // namespace plix::mixbus
