// The limiter: its ceiling holds from a new limiter's first frame and on random bursts at any
// rate, its look-ahead is reported as latency, inter-sample peaks and the knee set the gain, and
// its parameter and state clamps.
#include "builtin_fx/limiter.hpp"

#include "fx_rig.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

namespace plix::builtin_fx {
namespace {

using namespace testing;

nodes::EffectState lim_state(std::vector<float> v) { return {FxKind{model::FxKind::Limiter}, std::move(v), false}; }

TEST(Limiter, CeilingHoldsFromTheFirstFrame) {
    LimiterEffect lim;
    EXPECT_EQ(lim.latency_samples(), 63u);
    std::vector<float> buf(2 * 256, 0.0f);
    buf[0] = buf[1] = 1.0f;
    render(lim, buf, 48000.0f);
    EXPECT_LE(buf[2 * 63], 0.9661f);
    EXPECT_GT(buf[2 * 63], 0.96f);
    for (std::size_t i = 0; i < buf.size(); ++i) {
        if (i / 2 != 63) {
            EXPECT_EQ(buf[i], 0.0f);
        }
    }
}

TEST(Limiter, RandomBurstsNeverPassTheCeiling) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        for (float ceiling : {-0.3f, -6.0f}) {
            LimiterEffect lim;
            lim.set_param(0, ceiling);
            lim.set_param(1, 20.0f);
            const float limit = std::pow(10.0f, ceiling / 20.0f) * (1.0f + 1e-6f);
            std::mt19937 rng(17);
            std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
            std::uniform_real_distribution<float> amp(0.0f, 10.0f);
            std::vector<float> buf(2 * 96000, 0.0f);
            for (std::size_t start = 0; start < buf.size() / 2;) {
                const std::size_t len = 1 + rng() % 400, gap = rng() % 600;
                const float a = amp(rng);
                for (std::size_t i = start; i < std::min(start + len, buf.size() / 2); ++i) {
                    buf[2 * i] = a * unit(rng);
                    buf[2 * i + 1] = a * unit(rng);
                }
                start += len + gap;
            }
            render(lim, buf, rate, 257);
            float peak = 0.0f;
            for (float v : buf) peak = std::max(peak, std::fabs(v));
            EXPECT_LE(peak, limit) << rate << " Hz, ceiling " << ceiling;
            EXPECT_GT(peak, limit * 0.9f);
        }
    }
}

TEST(Limiter, QuietSignalPassesDelayedByTheLookahead) {
    LimiterEffect lim;
    std::vector<float> buf(2 * 512);
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
    const auto in = buf;
    render(lim, buf, 48000.0f, 100);
    for (std::size_t i = 2 * 63; i < buf.size(); ++i) ASSERT_EQ(buf[i], in[i - 2 * 63]);
}

TEST(Limiter, InterSamplePeakSetsTheGain) {
    LimiterEffect lim;
    std::vector<float> buf(2 * 256, 0.0f);
    // Two adjacent samples of 0.9: the interpolated values between them, not the samples, set the
    // gain; the largest is the quarter-way phase, 0.9 x (0.9963 + 0.3276).
    buf[2 * 10] = buf[2 * 11] = 0.9f;
    render(lim, buf, 48000.0f);
    EXPECT_NEAR(buf[2 * 73], 0.9f * 0.9660509f / (0.9f * 1.3239f), 1e-4f);
}

TEST(Limiter, KneeShapesTheSettledGain) {
    struct Case {
        float level_db, gain;
    };
    // Ceiling -0.3 dB, knee 6 dB: 3 dB below the ceiling no reduction, at it 0.75 dB (0.91726),
    // 3 dB above the ceiling / level. A single sample is its own peak; the gain it sets is read
    // as it leaves the look-ahead.
    const Case cases[] = {{-3.3f, 1.0f}, {-0.3f, 0.91726f}, {2.7f, 0.70795f}};
    for (const auto& c : cases) {
        LimiterEffect lim;
        lim.set_param(2, 6.0f);
        const float x = std::pow(10.0f, c.level_db / 20.0f);
        std::vector<float> buf(2 * 128, 0.0f);
        buf[0] = buf[1] = x;
        render(lim, buf, 48000.0f);
        EXPECT_NEAR(buf[2 * 63] / x, c.gain, 1e-4f) << c.level_db;
    }
}

TEST(Limiter, StateRules) {
    LimiterEffect lim;
    EXPECT_EQ(lim.get_state().values, (std::vector<float>{-0.3f, 100, 0}));
    lim.set_param(0, -30.0f);
    EXPECT_EQ(lim.get_param(0), -24.0f);
    lim.set_param(1, 0.5f);
    EXPECT_EQ(lim.get_param(1), 1.0f);
    lim.load_state(lim_state({-20, 5, 3}));
    EXPECT_EQ(lim.get_state().values, (std::vector<float>{-12, 10, 3}));
    EXPECT_NEAR(lim.state().ceiling_lin, 0.25119f, 1e-5f);
    auto two = lim_state({-1, 50});
    two.bypassed = true;
    lim.load_state(two);
    EXPECT_TRUE(lim.is_bypassed());
    EXPECT_EQ(lim.get_param(0), -12.0f);
    EXPECT_EQ(LimiterEffect::table().size(), 2u);
}

}  // namespace
}  // namespace plix::builtin_fx

namespace plix::builtin_fx {
namespace {

TEST(Limiter, BlockSizeDoesNotChangeASample) {
    // Long blocks estimate the peaks of four frames at once, a frame at a time stays serial: the
    // output must agree to the bit, knee or not, through loud bursts and quiet passages.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> input(2 * 3000);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = noise(rng) * ((i / 700) % 2 ? 1.6f : 0.2f);
    for (const std::vector<float>& settings : {std::vector<float>{-1, 50, 0}, std::vector<float>{-6, 20, 4}}) {
        std::vector<float> reference = input, blocks = input;
        LimiterEffect a, b;
        a.load_state(lim_state(settings));
        b.load_state(lim_state(settings));
        render(a, reference, 48000.0f, 1);
        render(b, blocks, 48000.0f, 509);
        for (std::size_t i = 0; i < input.size(); ++i) ASSERT_EQ(reference[i], blocks[i]) << "sample " << i;
    }
}

TEST(Limiter, RendersBitForBitAsPinned) {
    // The export's limiter pass runs this processing too, and exports are pinned to the bit: a
    // cheaper loop must leave every sample as it was, hard or soft knee, at 48 and 96 kHz.
    struct Case {
        std::vector<float> settings;
        float rate;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {{-0.3f, 100, 0}, 48000.0f, 0xa9531a6e51fe552cull},
        {{-6, 20, 4}, 48000.0f, 0xf419470f88d7c891ull},
        {{-1, 300, 0}, 96000.0f, 0xc9c4472472df868dull},
    };
    for (const auto& c : cases) {
        LimiterEffect lim;
        lim.load_state(lim_state(c.settings));
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        std::vector<float> buf(2 * 40000);
        for (std::size_t i = 0; i < buf.size() / 2; ++i) {
            const float level = ((i / 3000) % 3 == 1) ? 2.5f : 0.3f;
            const float tone = std::sin(0.02f * static_cast<float>(i));
            buf[2 * i] = level * (0.7f * tone + 0.3f * noise(rng));
            buf[2 * i + 1] = level * (0.6f * tone - 0.4f * noise(rng));
        }
        render(lim, buf, c.rate, 333);
        std::uint64_t hash = 1469598103934665603ull;
        for (float v : buf) hash = (hash ^ std::bit_cast<std::uint32_t>(v)) * 1099511628211ull;
        EXPECT_EQ(hash, c.hash) << c.rate << " Hz knee " << c.settings[2] << std::hex << " 0x" << hash;
    }
}

}  // namespace
}  // namespace plix::builtin_fx
