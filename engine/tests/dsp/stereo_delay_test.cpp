// The stereo echo processor on impulses: delay lengths, mix, feedback limits, modes.
#include "dsp/stereo_delay.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plix::dsp {
namespace {

std::vector<float> impulse_response(StereoDelay& d, size_t frames, float rate = 48000.0f) {
    std::vector<float> buf(2 * frames, 0.0f);
    buf[0] = buf[1] = 1.0f;
    d.process(buf, frames, rate);
    return buf;
}

TEST(StereoDelay, StandardModeEchoesAtItsTimeWithTheMix) {
    StereoDelay d;
    const auto out = impulse_response(d, 40000);
    EXPECT_FLOAT_EQ(out[0], 0.7f);
    EXPECT_FLOAT_EQ(out[2 * 18000], 0.3f);  // 375 ms at 48 kHz
    EXPECT_FLOAT_EQ(out[2 * 17999], 0.0f);
    EXPECT_FLOAT_EQ(out[2 * 18001], 0.0f);
    // The first repeat has passed the feedback low-pass once and is scaled by the feedback.
    float repeat = 0.0f;
    for (size_t f = 35990; f < 36100; ++f) repeat += out[2 * f];
    EXPECT_NEAR(repeat, 0.3f * 0.3f, 0.01f);
}

TEST(StereoDelay, LengthsFeedbackAndModeLimits) {
    StereoDelay slow;
    slow.settings.time_ms = 2000.0f;
    std::vector<float> buf(2, 0.0f);
    slow.process(buf, 1, 384000.0f);  // limited to 524284 samples; nothing to check but safety
    StereoDelay fast;
    fast.settings.time_ms = 0.01f;  // 0.48 samples, raised to one
    fast.settings.mix = 1.0f;
    const auto out = impulse_response(fast, 4);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    // A time set between blocks is heard only after recompute_lengths.
    StereoDelay d;
    impulse_response(d, 16);
    d.reset();
    d.settings.time_ms = 100.0f;
    auto kept = impulse_response(d, 20000);
    EXPECT_FLOAT_EQ(kept[2 * 18000], 0.3f);
    d.reset();
    d.recompute_lengths();
    auto moved = impulse_response(d, 20000);
    EXPECT_FLOAT_EQ(moved[2 * 4800], 0.3f);
}

TEST(StereoDelay, MultiTapAddsAllTapsOnTopOfTheDry) {
    StereoDelay d;
    d.settings.mode = StereoDelay::MultiTap;
    d.settings.mix = 1.0f;
    const auto out = impulse_response(d, 50000);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[2 * 18000], 0.8f);
    EXPECT_FLOAT_EQ(out[2 * 24000], 0.6f);
    EXPECT_FLOAT_EQ(out[2 * 36000], 0.4f);
    EXPECT_FLOAT_EQ(out[2 * 48000], 0.25f);
}

TEST(StereoDelay, BbdWithoutNoiseStaysSilentOnSilence) {
    StereoDelay d;
    d.settings.mode = StereoDelay::BbdAnalog;
    d.settings.noise = 0.0f;
    std::vector<float> buf(2 * 4096, 0.0f);
    d.process(buf, 4096, 48000.0f);
    for (float v : buf) ASSERT_EQ(v, 0.0f);
    d.settings.noise = 0.01f;
    d.settings.time_ms = 10.0f;
    d.recompute_lengths();
    d.process(buf, 4096, 48000.0f);
    float energy = 0.0f;
    for (float v : buf) energy += v * v;
    EXPECT_GT(energy, 0.0f);
}

}  // namespace
}  // namespace plix::dsp
