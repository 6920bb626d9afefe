// The level conversions the dynamics effects share: the bit-pattern decibel-to-gain conversion
// (its exact points, its clamps at both ends and a NaN level) and the magnitude-to-decibel
// logarithm (its accuracy), each with its four-lane form giving the scalar form's bits.
#include "builtin_fx/fast_gain.hpp"
#include "builtin_fx/level_db.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace plix::builtin_fx {
namespace {

TEST(FastDbToGain, ExactPointsClampsAndNaNInBothForms) {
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
    for (const auto& c : cases) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(fast_db_to_gain(c.db)), c.bits) << c.db;
#if defined(__SSE2__)
        float lanes[4];
        _mm_storeu_ps(lanes, fast_db_to_gain4(_mm_set_ps(-7.3f, c.db, 3.1f, c.db)));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(lanes[0]), c.bits) << c.db;
        EXPECT_EQ(lanes[1], fast_db_to_gain(3.1f));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(lanes[2]), c.bits) << c.db;
#endif
    }
}

TEST(LevelDb, AccurateOverTheDetectorRangeAndTheSameInFourLanes) {
    // From the detector's floor of 1e-6 up past any level a signal reaches, through every
    // mantissa region: the error stays far below what a gain computer could let through.
    std::vector<float> values;
    for (float v = 1e-6f; v < 1e6f; v *= 1.000731f) values.push_back(v);
    for (float v : {1.0f, 0.5f, 0.70710677f, 0.70710683f, 1.4142135f, 2.0f, 1e-6f}) values.push_back(v);
    double worst = 0.0;
    for (float v : values) worst = std::max(worst, std::fabs(level_db(v) - 20.0 * std::log10(static_cast<double>(v))));
    EXPECT_LT(worst, 2e-5);
    EXPECT_EQ(level_db(1.0f), 0.0f);
    EXPECT_TRUE(std::isfinite(level_db(std::numeric_limits<float>::infinity())));
#if defined(__SSE2__)
    for (std::size_t i = 0; i + 4 <= values.size(); i += 4) {
        float lanes[4];
        _mm_storeu_ps(lanes, level_db4(_mm_loadu_ps(values.data() + i)));
        for (std::size_t k = 0; k < 4; ++k) ASSERT_EQ(lanes[k], level_db(values[i + k])) << values[i + k];
    }
#endif
}

}  // namespace
}  // namespace plix::builtin_fx
