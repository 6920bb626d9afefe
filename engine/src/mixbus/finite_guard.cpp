#include "mixbus/finite_guard.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plix::mixbus {

bool all_finite(const float* samples, std::size_t count) {
    // A value is not finite when its exponent bits are all set. Or-ing that test over the block
    // is integer work without a branch per sample; GCC leaves the plain loop scalar at -O2, so
    // sixteen values at a time are tested by hand.
    std::uint32_t poisoned = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    __m128i any = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const auto* p = reinterpret_cast<const __m128i*>(samples + i);
        const __m128i a = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(p), exponent), exponent);
        const __m128i b = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(p + 1), exponent), exponent);
        const __m128i c = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(p + 2), exponent), exponent);
        const __m128i d = _mm_cmpeq_epi32(_mm_and_si128(_mm_loadu_si128(p + 3), exponent), exponent);
        any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
    }
    poisoned = static_cast<std::uint32_t>(_mm_movemask_epi8(any) != 0);
#endif
    for (; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        poisoned |= static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
    }
    return poisoned == 0;
}

bool silence_if_not_finite(float* samples, std::size_t count) {
    if (!samples || all_finite(samples, count)) return false;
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
