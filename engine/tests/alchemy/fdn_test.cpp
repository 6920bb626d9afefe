// The Alchemy reverb's geometry at three rates and its output on an impulse.
#include "synths/alchemy/dsp/fdn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace plix::synths::alchemy {
namespace {

// At 8000 Hz the true rate ratio is 1/6, yet the delay lines and the modulation depth are expected
// at 0.25. The diffusers and taps do follow 1/6: 528 / 6 = 88, and 379 / 6 = 63.2 is cut to 63.
TEST(AlchemyFdn, GeometryFollowsTheRate) {
    struct Case {
        float rate, scale;
        std::size_t l1, l2;
        std::array<std::size_t, 6> taps;
    };
    const Case cases[] = {
        {48000, 1.0f, 244, 379, {528, 912, 1296, 1968, 2544, 3216}},
        {8000, 0.25f, 40, 63, {88, 152, 216, 328, 424, 536}},
        {192000, 4.0f, 979, 1516, {2112, 3648, 5184, 7872, 10176, 12864}},
    };
    // One instance takes all three rates in turn, so each call must replace the geometry of the
    // rate before it.
    Fdn fdn;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        fdn.set_sample_rate(c.rate);
        // Exact comparison works because the scales 1, 0.25 and 4 are powers of two and add no
        // rounding.
        for (std::size_t k = 0; k < Fdn::kLines; ++k) EXPECT_EQ(fdn.delay(k), Fdn::kBase[k] * c.scale);
        EXPECT_EQ(fdn.mod_depth(), 4.0f * c.scale);
        EXPECT_EQ(fdn.diffuser1_length(), c.l1);
        EXPECT_EQ(fdn.diffuser2_length(), c.l2);
        for (std::size_t n = 0; n < 6; ++n) EXPECT_NEAR(static_cast<double>(fdn.taps()[n]), c.taps[n], 1.0);
    }
}

// 4000 samples run past the last 48 kHz tap at 3216, so reflections exist by then and must still
// be fully masked.
TEST(AlchemyFdn, MixZeroIsTheDryInput) {
    Fdn fdn;
    fdn.mix = 0.0f;
    for (int i = 0; i < 4000; ++i) {
        const float x = std::sin(0.01f * i);
        const auto [l, r] = fdn.tick(x);
        ASSERT_EQ(l, x);
        ASSERT_EQ(r, x);
    }
}

// An impulse through the fully wet room: the first reflections land on their taps, the tail
// decays, and a rate change silences it.
TEST(AlchemyFdn, ImpulseReflectionsTailAndRateChange) {
    // No rate is set here; the onsets below match the 48000 row of the geometry test.
    Fdn fdn;
    fdn.mix = 1.0f;
    fdn.feedback = 0.6f;
    std::vector<float> left, right;
    for (int i = 0; i < 48000; ++i) {
        const auto [l, r] = fdn.tick(i == 0 ? 1.0f : 0.0f);
        left.push_back(l);
        right.push_back(r);
    }
    auto first_nonzero = [](const std::vector<float>& v) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v[i] != 0.0f) return i;
        // A silent channel yields the size, 48000, which fails the onset checks.
        return v.size();
    };
    EXPECT_EQ(first_nonzero(left), 528u);
    EXPECT_EQ(first_nonzero(right), 912u);
    auto energy = [&](std::size_t from, std::size_t to) {
        double e = 0.0;
        for (std::size_t i = from; i < to; ++i) e += left[i] * left[i] + right[i] * right[i];
        return e;
    };
    const double early = energy(0, 12000), late = energy(36000, 48000);
    // Without this, a tail cut to silence would pass the decay check below.
    EXPECT_GT(late, 0.0);
    EXPECT_LT(late, 0.1 * early);

    // The 2000 samples reach beyond the first two taps, now near 485 and 838, where leftover sound
    // would appear.
    fdn.set_sample_rate(44100.0f);
    for (int i = 0; i < 2000; ++i) {
        const auto [l, r] = fdn.tick(0.0f);
        ASSERT_EQ(l, 0.0f);
        ASSERT_EQ(r, 0.0f);
    }
}

TEST(AlchemyFdn, FeedbackZeroLeavesOnlyTheDiffuserRing) {
    auto late_energy = [](float feedback) {
        Fdn fdn;
        fdn.mix = 1.0f;
        fdn.feedback = feedback;
        double e = 0.0;
        for (int i = 0; i < 48000; ++i) {
            const auto [l, r] = fdn.tick(i == 0 ? 1.0f : 0.0f);
            // The first half second is skipped because early reflections are present at either
            // feedback setting.
            if (i >= 24000) e += l * l + r * r;
        }
        return e;
    };
    EXPECT_LT(late_energy(0.0f), 1e-4 * late_energy(0.6f));
}

}  // namespace
}  // namespace plix::synths::alchemy
