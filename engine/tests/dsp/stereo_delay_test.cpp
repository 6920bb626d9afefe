// The stereo echo processor on impulses: delay lengths, mix, feedback limits, modes; and its
// rendered output pinned to the bit in every mode.
#include "dsp/stereo_delay.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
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

TEST(StereoDelay, RendersBitForBitAsPinned) {
    // Every mode through the first fill of the line (slots not yet written read as silence), a
    // reset, a glide to fractional lengths, a rate change and the wrap of the write index, in odd
    // block sizes. A cheaper loop must leave every sample as it was.
    struct Case {
        std::uint8_t mode;
        bool ping_pong, lcr_bypass;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {StereoDelay::Standard, false, false, 0x6ab3ed25e2dbcf5eull},
        {StereoDelay::Standard, true, false, 0xac2fc7ba1577fdd4ull},
        {StereoDelay::BbdAnalog, true, false, 0x4e6cdc3939b43769ull},
        {StereoDelay::MultiTap, false, false, 0x2ade692ba07bfa51ull},
        {StereoDelay::Lcr, false, false, 0x56ad7c6f040ef04bull},
        {StereoDelay::Lcr, false, true, 0x489bc278c810a313ull},
    };
    for (const auto& c : cases) {
        StereoDelay d;
        d.settings.mode = c.mode;
        d.settings.ping_pong = c.ping_pong;
        d.settings.lcr_hp_bypass = d.settings.lcr_lp_bypass = c.lcr_bypass;
        d.settings.feedback = 0.6f;
        d.settings.time_ms = 2.5f;  // short: the taps straddle the not yet written slots
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::uint64_t hash = 1469598103934665603ull;
        std::vector<float> buf;
        std::size_t done = 0;
        for (std::size_t block = 1; done < 560000; block = block % 1000 + 331) {
            if (done > 20000 && done < 20000 + block) {
                d.settings.time_ms = 123.4567f;
                d.settings.tap_time_ms[1] = 7.77f;
                d.settings.lcr_right_ms = 33.3f;
                d.glide_lengths();
            }
            if (done > 10000 && done < 10000 + block) d.reset();
            const float rate = done > 400000 ? 44100.0f : 48000.0f;
            buf.resize(2 * block);
            for (std::size_t i = 0; i < block; ++i) {
                const float t = static_cast<float>(done + i);
                const float burst = ((done + i) / 2000) % 3 == 0 ? 0.5f * unit(rng) : 0.0f;
                buf[2 * i] = 0.3f * std::sin(0.031f * t) + burst;
                buf[2 * i + 1] = 0.2f * std::sin(0.017f * t) - burst;
            }
            d.process(buf, block, rate);
            for (float v : buf) hash = (hash ^ std::bit_cast<std::uint32_t>(v)) * 1099511628211ull;
            done += block;
        }
        EXPECT_EQ(hash, c.hash) << "mode " << int(c.mode) << " ping-pong " << c.ping_pong << " bypass " << c.lcr_bypass
                                << std::hex << " 0x" << hash;
    }
}

TEST(StereoDelay, ARateThatRisesWhilePlayingKeepsTheEchoesHeld) {
    // The line runs as a ring sized for the rate in use; a higher rate widens it in place. What
    // was written before keeps its age: the echoes of the lower rate go on at the higher one,
    // to the bit as a line of the full reservation rendered them, for times whose length at the
    // higher rate the narrower ring held.
    struct Case {
        float from, to, time_ms;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {48000.0f, 96000.0f, 1000.0f, 0xbbceb677a761a459ull},
        {44100.0f, 192000.0f, 600.0f, 0x237f0c04c0ca0ce2ull},
        {22050.0f, 32000.0f, 1999.0f, 0x8ee64d184e8c44a9ull},
    };
    for (const auto& c : cases) {
        StereoDelay d;
        d.settings.feedback = 0.8f;
        d.settings.mix = 0.5f;
        d.settings.time_ms = c.time_ms;
        std::uint64_t hash = 1469598103934665603ull;
        std::vector<float> buf;
        std::size_t done = 0;
        // The write index stands at an odd place in the ring when the rate moves.
        for (std::size_t block = 1; done < 600000; block = block % 700 + 257) {
            const float rate = done < 200003 ? c.from : c.to;
            buf.resize(2 * block);
            for (std::size_t i = 0; i < block; ++i) {
                const float burst = ((done + i) / 3000) % 4 == 0 ? 0.5f * std::sin(0.05f * static_cast<float>(done + i)) : 0.0f;
                buf[2 * i] = burst;
                buf[2 * i + 1] = -0.5f * burst;
            }
            d.process(buf, block, rate);
            for (float v : buf) hash = (hash ^ std::bit_cast<std::uint32_t>(v)) * 1099511628211ull;
            done += block;
        }
        EXPECT_EQ(hash, c.hash) << c.from << " to " << c.to << std::hex << " 0x" << hash;
    }
}

}  // namespace
}  // namespace plix::dsp
