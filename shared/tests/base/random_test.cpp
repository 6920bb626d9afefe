#include "base/random.hpp"

#include <gtest/gtest.h>

namespace {

using plix::WyRand;

// Reference step with the 128-bit product split into 32-bit limbs, independent of __int128.
std::uint64_t reference_next(std::uint64_t& s) {
    s += 0x2d358dccaa6c78a5ULL;
    std::uint64_t a = s, b = s ^ 0x8bb84b93962eacc9ULL;
    std::uint64_t a0 = a & 0xffffffff, a1 = a >> 32, b0 = b & 0xffffffff, b1 = b >> 32;
    std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffff) + (p10 & 0xffffffff);
    std::uint64_t lo = (p00 & 0xffffffff) | (mid << 32);
    std::uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
    return lo ^ hi;
}

TEST(WyRand, MatchesTheFull128BitProduct) {
    for (std::uint64_t seed : {0ULL, 1ULL, 42ULL, 0xffffffffffffffffULL, 0x8bb84b93962eacc9ULL}) {
        WyRand g(seed);
        std::uint64_t s = seed;
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(g.next_u64(), reference_next(s)) << seed << " step " << i;
        EXPECT_EQ(g.state(), s);
    }
    // Known first output for seed 0: s = 0x2d358dccaa6c78a5.
    WyRand zero(0);
    std::uint64_t s0 = 0;
    EXPECT_EQ(zero.next_u64(), reference_next(s0));
}

TEST(WyRand, BoundedDrawsStayInRangeAndFloatsInUnitInterval) {
    WyRand g(7);
    for (std::uint64_t n : {1ULL, 2ULL, 3ULL, 7ULL, 100ULL, 1ULL << 32}) {
        for (int i = 0; i < 500; ++i) ASSERT_LT(g.below_u32(n), n);
    }
    for (int i = 0; i < 500; ++i) {
        float f = g.next_f32();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        auto v = g.in_range(-3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
        ASSERT_LT(g.below_u64(12), 12u);
    }
    // The float draw uses the low 32 bits of one word: bits 9.. under the exponent of 1.0.
    WyRand a(99), b(99);
    std::uint32_t r = static_cast<std::uint32_t>(b.next_u64());
    EXPECT_EQ(a.next_f32(), std::bit_cast<float>((r >> 9) | 0x3f800000u) - 1.0f);
}

TEST(SplitMix64, Finaliser) {
    // The finaliser of the SplitMix64 reference for its first output from seed 0.
    plix::SplitMix64 g(0);
    EXPECT_EQ(g.next_u64(), 0xe220a8397b1dcdafULL);
    EXPECT_EQ(plix::splitmix64_mix(0), 0u);
}

}  // namespace
