// The fixed master stages: clipper, dither, monitor transforms, device output, pan law.
#include "mixbus/master_section.hpp"
#include "mixbus/pan_law.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace plix::mixbus {
namespace {

// Pins the final output stages to known numbers, calling one function at a time on scalars or
// small interleaved stereo buffers, with no mixer around them. Dither and monitor rewrite their
// buffer in place, so a second call on it sees the first one's result, while the device writer
// reads one buffer and fills another. The dither generators' state belongs to the caller, who
// passes it in again for the next block.
TEST(SoftClipper, Table) {
    struct Case {
        float in;
        float out;
    };
    // The values fit x - x³/3 up to |x| = 1 and a flat ±2/3 beyond: 0.5 - 0.125/3 = 0.4583, and
    // infinity still gives 0.6667.
    const Case cases[] = {{2.0f, 0.6667f},  {-2.0f, -0.6667f}, {0.5f, 0.4583f}, {-0.5f, -0.4583f},
                          {1.0f, 0.6667f},  {0.0f, 0.0f},      {1e9f, 0.6667f}, {std::numeric_limits<float>::infinity(), 0.6667f},
                          {-1.0f, -0.6667f}};
    for (const auto& c : cases) EXPECT_NEAR(soft_clip(c.in), c.out, 5e-5) << c.in;
    // NaN has its own check because it compares false with everything, so a table row could not
    // match it.
    EXPECT_TRUE(std::isnan(soft_clip(std::numeric_limits<float>::quiet_NaN())));
    for (float x = -4.0f; x <= 4.0f; x += 0.01f) EXPECT_LE(std::fabs(soft_clip(x)), 2.0f / 3.0f + 1e-7f);
}

TEST(Dither, FirstValuesFromTheSeedsAndTriangularBound) {
    // Known first noise values of the left generator from its seed.
    std::uint32_t s = 0x12345678u;
    // The call advances s, so these two checks depend on their order.
    EXPECT_NEAR(dither_noise(s), -9.298009323588374e-08, 1e-13);
    EXPECT_NEAR(dither_noise(s), -1.0008431311492316e-07, 1e-13);

    std::vector<float> block(2 * 4096, 0.0f);
    DitherState st;
    apply_dither(block.data(), 4096, st.left, st.right);
    double sum = 0.0;
    int differing = 0;
    for (std::size_t i = 0; i < 4096; ++i) {
        // The block started as zeros, so each sample is pure noise, bounded by 2/2^23, about
        // 2.4e-7.
        EXPECT_LE(std::fabs(block[2 * i]), 2.0f / 8388608.0f);
        EXPECT_LE(std::fabs(block[2 * i + 1]), 2.0f / 8388608.0f);
        sum += block[2 * i];
        if (block[2 * i] != block[2 * i + 1]) ++differing;
    }
    EXPECT_NEAR(sum / 4096.0, 0.0, 1e-8);  // zero mean
    EXPECT_GT(differing, 4000);           // the channels run their own generators
    // The state carries over: a second block is not a repeat of the first.
    std::vector<float> again(2 * 4096, 0.0f);
    apply_dither(again.data(), 4096, st.left, st.right);
    EXPECT_NE(again, block);
}

TEST(Dither, ClampsToFullScale) {
    float block[4] = {1.0f, -1.0f, 1.0f, -1.0f};
    DitherState st;
    // At full scale, noise of the wrong sign would carry a sample past 1, so the limit must act
    // after the noise is added.
    apply_dither(block, 2, st.left, st.right);
    for (float v : block) EXPECT_LE(std::fabs(v), 1.0f);
}

TEST(Monitor, ListenModesTable) {
    struct Case {
        std::uint32_t mode;
        float l, r, out_l, out_r;
    };
    // Modes 1 and 4 both give the mean, (0.8 + 0.2) / 2 = 0.5. Mode 5 gives half the difference,
    // 0.3, with opposite signs, so equal channels cancel to 0. Mode 7 passes the signal through
    // like mode 0.
    const Case cases[] = {
        {0, 0.8f, 0.2f, 0.8f, 0.2f},  {1, 0.8f, 0.2f, 0.5f, 0.5f},   {2, 0.8f, 0.2f, 0.8f, 0.8f},
        {3, 0.8f, 0.2f, 0.2f, 0.2f},  {4, 0.8f, 0.2f, 0.5f, 0.5f},   {5, 0.8f, 0.2f, 0.3f, -0.3f},
        {6, 0.8f, 0.2f, 0.2f, 0.8f},  {7, 0.8f, 0.2f, 0.8f, 0.2f},   {5, 0.4f, 0.4f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        float block[2] = {c.l, c.r};
        MonitorSettings m;
        m.listen_mode = c.mode;
        apply_monitor(block, 1, m);
        EXPECT_FLOAT_EQ(block[0], c.out_l) << "mode " << c.mode;
        EXPECT_FLOAT_EQ(block[1], c.out_r) << "mode " << c.mode;
    }
}

TEST(Monitor, MuteWinsOverDimAndPolarityWhichOtherwiseApply) {
    float block[2] = {0.5f, 0.25f};
    MonitorSettings m;
    m.dim = true;
    m.invert_left = true;
    apply_monitor(block, 1, m);
    // Dim multiplies by 0.1 and polarity flips only the left: 0.5 becomes -0.05, 0.25 becomes
    // 0.025.
    EXPECT_FLOAT_EQ(block[0], -0.05f);
    EXPECT_FLOAT_EQ(block[1], 0.025f);
    m.mute = true;
    apply_monitor(block, 1, m);
    EXPECT_EQ(block[0], 0.0f);
    EXPECT_EQ(block[1], 0.0f);
}

TEST(DeviceOutput, MonoStereoAndWideDevices) {
    const float master[6] = {0.2f, 0.4f, -1.0f, 0.0f, 0.5f, 0.5f};
    float mono[3];
    write_device_output(master, 3, mono, 1);
    // Mono is the mean of the pair, not the sum: (0.2 + 0.4) / 2 = 0.3.
    EXPECT_FLOAT_EQ(mono[0], 0.3f);
    EXPECT_FLOAT_EQ(mono[1], -0.5f);
    EXPECT_FLOAT_EQ(mono[2], 0.5f);

    float stereo[6];
    write_device_output(master, 3, stereo, 2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(stereo[i], master[i]);

    // Six channels: left and right on 0 and 1 of each frame, the rest silent.
    std::vector<float> wide(18, 7.0f);
    // The buffer was filled with 7 so that channels 2 to 5 pass only if the writer really stores
    // zeros there.
    write_device_output(master, 3, wide.data(), 6);
    for (std::size_t f = 0; f < 3; ++f) {
        EXPECT_EQ(wide[f * 6], master[2 * f]);
        EXPECT_EQ(wide[f * 6 + 1], master[2 * f + 1]);
        for (std::size_t c = 2; c < 6; ++c) EXPECT_EQ(wide[f * 6 + c], 0.0f);
    }
}

TEST(PanLaw, ConstantPowerEnds) {
    const auto centre = pan_law(0.0f, 1.0f);
    // Equal power on both sides means a gain of √0.5 each, which is -3.0103 dB.
    EXPECT_NEAR(20.0 * std::log10(centre.left), -3.0103, 0.001);
    EXPECT_NEAR(20.0 * std::log10(centre.right), -3.0103, 0.001);
    const auto left = pan_law(-1.0f, 1.0f);
    EXPECT_NEAR(left.left, 1.0f, 1e-6);
    EXPECT_NEAR(left.right, 0.0f, 1e-6);
    const auto right = pan_law(1.0f, 0.5f);
    EXPECT_NEAR(right.left, 0.0f, 1e-6);
    EXPECT_NEAR(right.right, 0.5f, 1e-6);
    // 0.125 is exact in binary, so the loop lands on 1.0 and covers both ends.
    for (float p = -1.0f; p <= 1.0f; p += 0.125f) {
        const auto g = pan_law(p, 1.0f);
        EXPECT_NEAR(g.left * g.left + g.right * g.right, 1.0f, 1e-5);
    }
}

}  // namespace
}  // namespace plix::mixbus
