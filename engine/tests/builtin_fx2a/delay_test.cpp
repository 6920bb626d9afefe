// The delay effect on impulses and sines: echo positions and levels per mode, the limits of its
// lengths, feedback and mode values, automation of a time heard at once as a glide, its state
// rules, and a reset that forgets everything written before it.
#include "builtin_fx/delay.hpp"

#include "../builtin_fx/fx_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plix::builtin_fx {
namespace {

using namespace testing;

nodes::EffectState delay_state(std::vector<float> v) { return {FxKind{model::FxKind::Delay}, std::move(v), false}; }

// The full state with a few values replaced.
nodes::EffectState with(std::initializer_list<std::pair<std::size_t, float>> changes) {
    auto st = DelayEffect().get_state();
    for (auto [i, v] : changes) st.values[i] = v;
    return st;
}

std::vector<float> interleaved_impulse(std::size_t frames, float left = 1.0f, float right = 1.0f) {
    std::vector<float> buf(2 * frames, 0.0f);
    buf[0] = left;
    buf[1] = right;
    return buf;
}

TEST(Delay, StandardEchoesAtItsTimeAndFeedsBackThroughTheLowPass) {
    DelayEffect d;
    const auto ir = impulse_response(d, 40000, 48000.0f);
    EXPECT_FLOAT_EQ(ir.left[0], 0.7f);
    EXPECT_FLOAT_EQ(ir.left[18000], 0.3f);  // 375 ms
    EXPECT_FLOAT_EQ(ir.right[18000], 0.3f);
    EXPECT_EQ(ir.left[17999], 0.0f);
    EXPECT_EQ(ir.left[18001], 0.0f);
    float repeat = 0.0f, peak = 0.0f;
    for (std::size_t f = 35990; f < 36200; ++f) {
        repeat += ir.left[f];
        peak = std::max(peak, ir.left[f]);
    }
    EXPECT_NEAR(repeat, 0.3f * 0.3f, 2e-3f);  // the repeat's area is Mix x Feedback
    EXPECT_LT(peak, 0.3f * 0.3f);             // and it is spread by the 8 kHz low-pass
}

TEST(Delay, LengthsAreLimitedToTheLineAndToOneSample) {
    DelayEffect slow;
    slow.load_state(with({{0, 2000.0f}, {2, 1.0f}, {1, 0.0f}}));
    const auto far = impulse_response(slow, 524290, 384000.0f);
    EXPECT_FLOAT_EQ(far.left[524284], 1.0f);
    DelayEffect fast;
    fast.load_state(with({{0, 0.01f}, {2, 1.0f}, {1, 0.0f}}));  // 0.48 samples
    const auto near = impulse_response(fast, 4, 48000.0f);
    EXPECT_FLOAT_EQ(near.left[1], 1.0f);
}

TEST(Delay, FeedbackIsUsedWithinZeroTo95Percent) {
    const std::pair<float, float> cases[] = {{1.0f, 0.95f}, {-1.0f, 0.0f}, {7.0f, 0.95f}};
    for (auto [given, used] : cases) {
        DelayEffect a, b;
        a.load_state(with({{0, 10.0f}, {1, given}}));
        b.load_state(with({{0, 10.0f}, {1, used}}));
        EXPECT_EQ(impulse_response(a, 9600, 48000.0f).left, impulse_response(b, 9600, 48000.0f).left) << given;
    }
}

TEST(Delay, ModeValuesTruncateThroughAutomationAndRoundWhenLoaded) {
    const std::pair<float, float> automated[] = {{3.9f, 3}, {4.0f, 0}, {-1.0f, 0}, {1.6f, 1},
                                                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (auto [v, mode] : automated) {
        DelayEffect d;
        d.set_param(5, 2.0f);
        d.set_param(5, v);
        EXPECT_EQ(d.get_param(5), mode) << v;
    }
    const std::pair<float, float> loaded[] = {{2.6f, 3}, {1.6f, 2}, {0.4f, 0}, {0.6f, 1}};
    for (auto [v, mode] : loaded) {
        DelayEffect d;
        d.load_state(with({{5, v}}));
        EXPECT_EQ(d.get_param(5), mode) << v;
    }
}

TEST(Delay, ShortStatesKeepOrDefaultWhatTheyDoNotCarry) {
    DelayEffect d;
    d.load_state(with({{5, 2.0f}, {6, 0.04f}, {7, 900.0f}, {17, 1.0f}, {19, 0.2f}}));
    d.load_state(delay_state({100, 0.5f, 0.6f, 1, 3000}));
    auto v = d.get_state().values;
    EXPECT_EQ(v[0], 100.0f);
    EXPECT_EQ(v[3], 1.0f);
    EXPECT_EQ(v[5], 0.0f);  // Standard
    EXPECT_EQ(v[6], 0.003f);
    EXPECT_EQ(v[7], 500.0f);
    EXPECT_EQ(v[17], 0.0f);
    EXPECT_EQ(v[19], 0.70710677f);

    d.load_state(with({{5, 3.0f}, {7, 900.0f}}));
    d.load_state(delay_state({42, 0.9f, 0.1f}));  // fewer than five: the first five stay
    v = d.get_state().values;
    EXPECT_EQ(v[0], 375.0f);
    EXPECT_EQ(v[5], 0.0f);
    EXPECT_EQ(v[7], 500.0f);
    EXPECT_EQ(v.size(), DelayEffect::kParamCount);
    EXPECT_EQ(d.parameters().size(), DelayEffect::kParamCount);
    EXPECT_EQ(d.parameters()[19].default_value, 0.70710677f) << "what a new delay holds";
}

TEST(Delay, AutomatedTimeGlidesToItsNewLengthAtOnce) {
    // A 50 Hz sine through the wet path only; the time moves from 375 to 100 ms mid-stream.
    DelayEffect d;
    d.load_state(with({{1, 0.0f}, {2, 1.0f}}));
    const float rate = 48000.0f;
    std::vector<float> buf(2 * 48000);
    for (std::size_t i = 0; i < buf.size() / 2; ++i)
        buf[2 * i] = buf[2 * i + 1] = 0.5f * std::sin(2.0f * static_cast<float>(kPi) * 50.0f * i / rate);
    std::vector<float> head(buf.begin(), buf.begin() + 2 * 24000), tail(buf.begin() + 2 * 24000, buf.end());
    render(d, head, rate, 256);
    d.set_param(0, 100.0f);
    render(d, tail, rate, 256);
    float largest_step = 0.0f;
    for (std::size_t i = 1; i < tail.size() / 2; ++i)
        largest_step = std::max(largest_step, std::fabs(tail[2 * i] - tail[2 * i - 2]));
    EXPECT_LT(largest_step, 0.1f);  // a jump of the read position would step by up to 1
    // The glide has ended within a second: a new impulse comes back after 100 ms.
    render_silence(d, 24000, rate);
    const auto ir = impulse_response(d, 6000, rate);
    EXPECT_NEAR(ir.left[4800], 1.0f, 1e-3f);
    // A loaded time needs no glide: it holds from the next block.
    d.load_state(with({{0, 50.0f}, {1, 0.0f}, {2, 1.0f}}));
    render_silence(d, 4800, rate);
    EXPECT_NEAR(impulse_response(d, 3000, rate).left[2400], 1.0f, 1e-6f);
}

TEST(Delay, MultiTapAddsFourTapsOnTopOfTheDry) {
    DelayEffect d;
    d.load_state(with({{5, 2.0f}, {1, 0.0f}, {2, 1.0f}}));
    const auto ir = impulse_response(d, 50000, 48000.0f);
    EXPECT_FLOAT_EQ(ir.left[0], 1.0f);
    const std::pair<std::size_t, float> taps[] = {{18000, 0.8f}, {24000, 0.6f}, {36000, 0.4f}, {48000, 0.25f}};
    for (auto [at, level] : taps) EXPECT_FLOAT_EQ(ir.right[at], level) << at;
    DelayEffect dry;
    dry.load_state(with({{5, 2.0f}, {2, 0.0f}}));
    std::vector<float> sig(2 * 30000);
    for (std::size_t i = 0; i < sig.size(); ++i) sig[i] = std::sin(0.01f * static_cast<float>(i));
    auto out = sig;
    render(dry, out, 48000.0f);
    EXPECT_EQ(out, sig);
}

TEST(Delay, LcrReadsOneMonoLineAtThreeTimes) {
    DelayEffect d;
    d.load_state(with({{5, 3.0f}, {1, 0.0f}, {2, 1.0f}, {3, 1.0f}, {17, 1.0f}, {18, 1.0f}}));
    const auto ir = impulse_response(d, 30000, 48000.0f);
    EXPECT_FLOAT_EQ(ir.left[14400], 0.70710677f);  // center, 300 ms
    EXPECT_FLOAT_EQ(ir.right[14400], 0.70710677f);
    EXPECT_FLOAT_EQ(ir.left[18000], 1.0f);   // left, 375 ms
    EXPECT_FLOAT_EQ(ir.right[28800], 1.0f);  // right, 600 ms
    EXPECT_EQ(ir.right[18000], 0.0f);
    // With feedback and both filters off, the center tap comes back at twice its time.
    DelayEffect fb;
    fb.load_state(with({{5, 3.0f}, {1, 0.5f}, {2, 1.0f}, {17, 1.0f}, {18, 1.0f}}));
    EXPECT_FLOAT_EQ(impulse_response(fb, 30000, 48000.0f).left[28800], 0.5f * 0.70710677f);
}

TEST(Delay, PingPongWithoutFeedbackIsStandard) {
    DelayEffect a, b;
    a.load_state(with({{1, 0.0f}, {3, 1.0f}}));
    b.load_state(with({{1, 0.0f}}));
    std::vector<float> x(2 * 20000), y;
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.003f * static_cast<float>(i * (i % 2 + 1)));
    y = x;
    render(a, x, 48000.0f);
    render(b, y, 48000.0f);
    EXPECT_EQ(x, y);
    // With feedback the first repeat of a left-only impulse comes back on the right.
    DelayEffect pp;
    pp.load_state(with({{0, 10.0f}, {1, 0.9f}, {2, 1.0f}, {3, 1.0f}, {4, 20000.0f}}));
    std::vector<float> buf = interleaved_impulse(1200, 1.0f, 0.0f);
    render(pp, buf, 48000.0f);
    float left = 0.0f, right = 0.0f;
    for (std::size_t f = 900; f < 1100; ++f) {
        left += std::fabs(buf[2 * f]);
        right += std::fabs(buf[2 * f + 1]);
    }
    EXPECT_GT(right, 0.5f);
    EXPECT_LT(left, 1e-3f);
}

TEST(Delay, BbdNoiseAndResetRestartsItsSequence) {
    DelayEffect quiet;
    quiet.load_state(with({{5, 1.0f}, {6, 0.0f}}));
    render_silence(quiet, 4800, 48000.0f);
    std::vector<float> zeros(2 * 48000, 0.0f);
    render(quiet, zeros, 48000.0f);
    for (float v : zeros) ASSERT_EQ(v, 0.0f);

    DelayEffect noisy;
    noisy.load_state(with({{5, 1.0f}, {6, 0.05f}, {2, 1.0f}}));
    std::vector<float> first(2 * 30000, 0.0f), second(2 * 30000, 0.0f);
    render(noisy, first, 48000.0f);
    noisy.reset();
    render(noisy, second, 48000.0f);
    EXPECT_EQ(first, second);
    float energy = 0.0f;
    for (float v : first) energy += v * v;
    EXPECT_GT(energy, 0.0f);
}

TEST(Delay, ResetForgetsEverythingWrittenBeforeIt) {
    // Fill whole lines with a loud signal, then reset: a later impulse meets silent lines, also
    // at the longest delay, exactly as in a new delay.
    const float rate = 96000.0f;
    auto state = with({{0, 2000.0f}, {7, 1.0f}, {8, 1000.0f}, {9, 1999.0f}, {1, 0.9f}, {5, 2.0f}});
    DelayEffect used, fresh;
    used.load_state(state);
    fresh.load_state(state);
    std::vector<float> loud(2 * 600000);
    for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = std::sin(0.001f * static_cast<float>(i));
    render(used, loud, rate);
    used.reset();
    render_silence(fresh, 1, rate);  // both have made their lengths at this rate
    fresh.reset();
    const auto a = impulse_response(used, 200000, rate), b = impulse_response(fresh, 200000, rate);
    for (std::size_t i = 0; i < a.left.size(); ++i) {
        ASSERT_EQ(a.left[i], b.left[i]) << i;
        ASSERT_EQ(a.right[i], b.right[i]) << i;
    }
}

}  // namespace
}  // namespace plix::builtin_fx
