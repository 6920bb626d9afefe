// The filter kernels on their own: the saturation curve and waveshapers at their fixed points,
// the coefficient limits, the comb's delay limits, the sample-and-hold, and silence in, silence out.
#include "builtin_fx/filter_kernels.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace plix::filter {
namespace {

// The curve's ceiling is about 1.66, not 1, and is reached at an input of 5, so 100 gives exactly
// the same output. Oddness is compared exactly, while monotonicity lets neighbouring steps be
// equal.
TEST(FilterKernels, SoftClipIsBoundedOddAndMonotonic) {
    EXPECT_NEAR(soft_clip(5.0f), 1.6617211f, 1e-6f);
    EXPECT_EQ(soft_clip(100.0f), soft_clip(5.0f));
    EXPECT_NEAR(soft_clip(1.0f), 0.7715736f, 1e-6f);
    float last = soft_clip(-5.0f);
    for (float x = -5.0f; x <= 5.0f; x += 0.01f) {
        EXPECT_EQ(soft_clip(-x), -soft_clip(x));
        EXPECT_GE(soft_clip(x), last);
        last = soft_clip(x);
    }
}

TEST(FilterKernels, WaveshaperCurves) {
    struct Case {
        FilterCurve curve;
        float x, want;
    };
    // Fold reflects at plus and minus 1: 1.5 becomes 2 - 1.5 = 0.5, and 3.5 becomes 2 - 3.5 =
    // -1.5, which reflects again to -0.5. Diode scales its two sides differently before soft_clip,
    // by 2 above zero and by 0.8 below.
    const Case cases[] = {{FilterCurve::Soft, 2.0f, 0.6666667f}, {FilterCurve::Fold, 1.5f, 0.5f}, {FilterCurve::Fold, 3.5f, -0.5f},
                          {FilterCurve::None, 2.5f, 2.5f},      {FilterCurve::Hyst, 0.0005f, 0.0005f / 3.0f * 1.2f},
                          {FilterCurve::Diode, 0.1f, soft_clip(0.2f)}, {FilterCurve::Diode, -0.1f, soft_clip(-0.08f)}};
    for (const auto& c : cases) EXPECT_NEAR(kernel_core(c.curve, c.x, 1.0f), c.want, 1e-6f) << int(c.curve) << " " << c.x;
    // The two sides level off at different heights, near -0.7 and 1.
    EXPECT_NEAR(kernel_core(FilterCurve::Asym, -10.0f, 1.0f), -0.7f, 1e-3f);
    EXPECT_NEAR(kernel_core(FilterCurve::Asym, 10.0f, 1.0f), 1.0f, 1e-6f);
    // The values 0 to 6 are cast straight to the enum, so a curve numbered above 6 is covered only
    // if this bound grows. Non-finite input must give exactly 0 rather than the curve's limit,
    // which for Asym would be 1.
    for (int c = 0; c <= 6; ++c) {
        EXPECT_EQ(kernel_core(static_cast<FilterCurve>(c), std::numeric_limits<float>::infinity(), 1.0f), 0.0f);
        EXPECT_EQ(kernel_core(static_cast<FilterCurve>(c), std::numeric_limits<float>::quiet_NaN(), 1.0f), 0.0f);
    }
}

TEST(FilterKernels, CoefficientsLimitCutoffAndResonance) {
    SvfCoefficients c;
    // Cutoff stops at 0.49 of the rate, 0.49 * 48000 = 23520, and resonance at 0.99. The expected
    // k is 1 / (0.5 + 24.5 * 0.99) = 1 / 24.755; resonance 0 leaves 1 / 0.5 = 2.
    kernel_a(c, 48000.0f, 30000.0f, 1.5f);
    EXPECT_EQ(c.resonance, 0.99f);
    EXPECT_NEAR(c.k, 1.0f / 24.755f, 1e-6f);
    EXPECT_NEAR(c.cutoff, 23520.0f, 1e-2f);
    kernel_a(c, 48000.0f, 5.0f, 0.0f);
    EXPECT_EQ(c.cutoff, 20.0f);
    EXPECT_EQ(c.k, 2.0f);
}

TEST(FilterKernels, SvfWithZeroCutoffHoldsItsState) {
    SvfState st{0.3f, 0.7f};
    const float lp = kernel_b(st, FilterMode::LP, 0, FilterCurve::None, 1.0f, 0.0f, 0.0f, 2.0f, 0.0f);
    EXPECT_EQ(lp, 0.7f);
    // This runs on the state the low-pass call left, so the two checks below cover both calls.
    EXPECT_EQ(kernel_b(st, FilterMode::HP, 0, FilterCurve::None, 1.0f, 0.0f, 0.0f, 2.0f, 0.0f), 0.0f);
    EXPECT_EQ(st.s1, 0.3f);
    EXPECT_EQ(st.s2, 0.7f);
}

TEST(FilterKernels, CombDelayLimitsAndFeedbackFreeLine) {
    // Each call advances its line, so every delay setting needs its own. The pairs match only if
    // 0.5 is raised to 2 and 1000 is lowered to 61, which is 3 less than the size of 64.
    CombLine a(64), b(64), c(64), d(64);
    for (int i = 0; i < 100; ++i) {
        const float x = static_cast<float>((i * 37) % 11) - 5.0f;
        EXPECT_EQ(kernel_d(a, false, x, 0.5f, 0.3f), kernel_d(b, false, x, 2.0f, 0.3f));
        EXPECT_EQ(kernel_d(c, true, x, 1000.0f, 0.3f), kernel_d(d, true, x, 61.0f, 0.3f));
    }
    CombLine line(16);
    kernel_d(line, false, 0.8f, 4.0f, 0.0f);
    // The first write lands at index 0, already clipped, which is why the delayed output is half
    // of soft_clip(0.8) and not 0.4.
    EXPECT_EQ(line.buf[0], soft_clip(0.8f));  // resonance 0 feeds nothing back
    // Four calls later the sample comes out: 0.5 * (x + y).
    for (int i = 0; i < 3; ++i) kernel_d(line, false, 0.0f, 4.0f, 0.0f);
    EXPECT_NEAR(kernel_d(line, false, 0.0f, 4.0f, 0.0f), 0.5f * soft_clip(0.8f), 1e-6f);
}

TEST(FilterKernels, SampleHoldRefreshesAtItsRate) {
    // The held value comes first in the state; no input equals 0.25, so a single refresh of the
    // frozen one would show.
    SampleHoldState fast, frozen{0.25f, 0.0f}, thousand;
    for (int i = 0; i < 10; ++i) {
        const float x = static_cast<float>(i);
        EXPECT_EQ(sample_hold_step(fast, x, 48000.0f, 48000.0f), x);
        EXPECT_EQ(sample_hold_step(frozen, x, 0.0f, 48000.0f), 0.25f);
    }
    // The ramp never repeats a value, so each refresh changes the output. At 1000 Hz one falls
    // every 48 samples, 4800 / 48 = 100, with one of slack for the start and for rounding.
    int refreshes = 0;
    float last = -1.0f;
    for (int i = 0; i < 4800; ++i) {
        const float y = sample_hold_step(thousand, static_cast<float>(i), 1000.0f, 48000.0f);
        if (y != last) ++refreshes;
        last = y;
    }
    EXPECT_NEAR(refreshes, 100, 1);
}

TEST(FilterKernels, SilenceStaysSilentInEveryStep) {
    // The states are shared across modes and kernels on purpose: a residue left by one step would
    // show in the next.
    SvfState svf;
    LadderState ladder;
    K35State k35;
    CombLine comb(32);
    SampleHoldState sh;
    for (int m = 0; m < 6; ++m) {
        const auto mode = static_cast<FilterMode>(m);
        EXPECT_EQ(kernel_b(svf, mode, 1, FilterCurve::Tanh, 0.0f, 0.2f, 0.1f, 2.2f, 0.5f), 0.0f);
        EXPECT_EQ(kernel_c(ladder, mode, FilterCurve::Tanh, 0.0f, 0.2f, 0.5f, 0.5f), 0.0f);
        EXPECT_EQ(kernel_e(ladder, mode, FilterCurve::None, 0.0f, 0.2f, 0.5f, 0.5f), 0.0f);
        EXPECT_EQ(k35_step(k35, mode, FilterCurve::None, 0.0f, 0.2f, 0.5f, 0.5f), 0.0f);
        EXPECT_EQ(obxd_step(svf, mode, 0.0f, 0.2f, 0.1f, 2.2f, 0.5f), 0.0f);
        EXPECT_EQ(cut_warp_step(svf, mode, FilterCurve::None, 0.0f, 0.2f, 0.5f, 0.5f, 0.5f), 0.0f);
        EXPECT_EQ(res_warp_step(svf, mode, FilterCurve::None, 0.0f, 0.2f, 0.5f, 0.5f, 0.5f), 0.0f);
    }
    EXPECT_EQ(kernel_d(comb, true, 0.0f, 10.0f, 0.9f), 0.0f);
    EXPECT_EQ(sample_hold_step(sh, 0.0f, 100.0f, 48000.0f), 0.0f);
    EXPECT_EQ(svf.s1, 0.0f);
    EXPECT_EQ(ladder.s[3], 0.0f);
}

}  // namespace
}  // namespace plix::filter
