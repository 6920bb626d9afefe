// The bit-pattern decibel-to-gain conversion the dynamics effects share: its exact points, its
// clamps at both ends and a NaN level.
#include "builtin_fx/fast_gain.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace plix::builtin_fx {
namespace {

TEST(FastDbToGain, ExactPointsClampsAndNaN) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float db;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {0.0f, 0x3F800000u},     // 1.0
        {-inf, 0x00800000u},     // clamped to 2^-126, the smallest normal number
        {-2000.0f, 0x00800000u},
        {inf, 0x7E800000u},      // clamped to 2^126
        {nan, 0x00000000u},      // no gain at all
        {-nan, 0x00000000u},
    };
    for (const auto& c : cases) EXPECT_EQ(std::bit_cast<std::uint32_t>(fast_db_to_gain(c.db)), c.bits) << c.db;
}

}  // namespace
}  // namespace plix::builtin_fx
