// The algorithmic reverb: line lengths per rate, pre-delay, mix, width, thresholds and freeze.
#include "dsp/fdn_reverb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace plix::dsp {
namespace {

TEST(FdnReverb, FirstBlockAt48kUsesTheBaseLengths) {
    FdnReverb r;
    std::vector<float> buf;
    r.process(buf, 0, 48000.0f);
    const std::array<uint32_t, 8> base = {1733, 1907, 2087, 2281, 2477, 2689, 2903, 3119};
    EXPECT_EQ(r.tank_delays(), base);
    EXPECT_EQ(r.pre_delay_samples(), 960u);  // 20 ms
    r.process(buf, 0, 44100.0f);
    const std::array<uint32_t, 8> scaled = {1592, 1752, 1917, 2095, 2275, 2470, 2667, 2865};
    EXPECT_EQ(r.tank_delays(), scaled);
    r.set_pre_delay_ms(250.0f);
    EXPECT_FLOAT_EQ(r.pre_delay_ms(), 200.0f);
    r.process(buf, 0, 48000.0f);
    EXPECT_EQ(r.pre_delay_samples(), 9599u);
}

TEST(FdnReverb, MixZeroIsDryAndWidthZeroIsMono) {
    std::vector<float> input(2 * 4096);
    for (size_t i = 0; i < input.size(); ++i) input[i] = (i % 7) * 0.1f - 0.3f;
    FdnReverb dry;
    dry.set_mix(0.0f);
    auto buf = input;
    dry.process(buf, 4096, 48000.0f);
    EXPECT_EQ(buf, input);

    FdnReverb mono;
    mono.set_mix(1.0f);
    mono.set_width(0.0f);
    buf = input;
    mono.process(buf, 4096, 48000.0f);
    for (size_t f = 0; f < 4096; ++f) ASSERT_FLOAT_EQ(buf[2 * f], buf[2 * f + 1]);
}

TEST(FdnReverb, ThresholdsAndTail) {
    FdnReverb r;
    r.set_damping(0.5005f);
    EXPECT_FLOAT_EQ(r.damping(), 0.5f);  // within 0.001: unchanged
    r.set_damping(0.8f);
    EXPECT_FLOAT_EQ(r.damping(), 0.8f);
    r.set_mix(1.0f);
    r.set_pre_delay_ms(0.0f);
    std::vector<float> buf(2 * 24000, 0.0f);
    buf[0] = buf[1] = 1.0f;
    r.process(buf, 24000, 48000.0f);
    float late = 0.0f;
    for (size_t f = 12000; f < 24000; ++f) late += std::fabs(buf[2 * f]);
    EXPECT_GT(late, 0.0f);  // the tank rings on
    // Freeze holds the tail on silent input.
    r.set_freeze(true);
    std::fill(buf.begin(), buf.end(), 0.0f);
    r.process(buf, 24000, 48000.0f);
    float held = 0.0f;
    for (size_t f = 12000; f < 24000; ++f) held += std::fabs(buf[2 * f]);
    EXPECT_GT(held, 0.5f * late);
}

}  // namespace
}  // namespace plix::dsp
