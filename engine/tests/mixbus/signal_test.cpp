// Panned master sum, reference player and frozen-track playback on rendered blocks.
#include "mixbus/signal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace plix::mixbus {
namespace {

TEST(SumPanned, CentreIsMinus3DbAndMetersMeasureTheContribution) {
    std::vector<float> track(2 * 64, 1.0f);
    std::vector<float> master(2 * 64, 0.0f);
    const auto lv = sum_panned(master.data(), track.data(), 64, 1.0f, 0.0f, nullptr, 0);
    EXPECT_NEAR(20.0 * std::log10(master[0]), -3.0103, 0.001);
    EXPECT_NEAR(20.0 * std::log10(master[1]), -3.0103, 0.001);
    EXPECT_NEAR(lv.peak_left, master[0], 1e-6);
    EXPECT_NEAR(lv.rms_right, master[1], 1e-6);
    // A pan curve moves the image frame by frame; frames past it use the constant pan.
    std::vector<float> curve{-1.0f, 1.0f};
    std::vector<float> out(2 * 64, 0.0f);
    sum_panned(out.data(), track.data(), 64, 1.0f, 0.0f, curve.data(), curve.size());
    EXPECT_NEAR(out[0], 1.0f, 1e-6);
    EXPECT_NEAR(out[1], 0.0f, 1e-6);
    EXPECT_NEAR(out[2], 0.0f, 1e-6);
    EXPECT_NEAR(out[3], 1.0f, 1e-6);
    EXPECT_NEAR(out[4], master[0], 1e-6);
}

TEST(Reference, RateRatioInterpolationAndLoop) {
    ReferenceAsset a;
    a.sample_rate = 44100;
    a.frames = 4;
    a.samples = {0.0f, 0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 3.0f, -3.0f};
    std::vector<float> master(2 * 8, 9.0f);
    double pos = 0.0;
    render_reference(a, pos, 0.5f, 48000, master.data(), 8);
    const double step = 44100.0 / 48000.0;
    EXPECT_DOUBLE_EQ(step, 0.91875);
    EXPECT_NEAR(master[2], 0.5 * step, 1e-6);   // frame 1 at position 0.91875
    EXPECT_NEAR(master[3], -0.5 * step, 1e-6);
    // Frame 4 at 3.675: between the last frame (3) and the first (0).
    EXPECT_NEAR(master[8], 0.5 * (3.0 * (1 - 0.675)), 1e-5);
    EXPECT_NEAR(pos, std::fmod(8 * step, 4.0), 1e-9);
    double bad = std::numeric_limits<double>::quiet_NaN();
    render_reference(a, bad, 1.0f, 48000, master.data(), 1);
    EXPECT_EQ(master[0], 0.0f);
    // An empty asset leaves the mix as it is.
    ReferenceAsset empty;
    master[0] = 0.7f;
    render_reference(empty, pos, 1.0f, 48000, master.data(), 1);
    EXPECT_EQ(master[0], 0.7f);
}

TEST(Frozen, LoopsAndSkipsAnEmptyAssetWithoutLoopLength) {
    const std::vector<float> asset{1, 1, 2, 2, 3, 3};
    std::vector<float> out(2 * 8, -1.0f);
    render_frozen(asset.data(), 3, 0, 2, out.data(), 4);  // positions 2,3,4,5 -> 2,0,1,2 over 3 frames
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[6], 3.0f);
    render_frozen(asset.data(), 3, 5, 3, out.data(), 3);  // loop 5: 3 -> silent, 4 -> silent, 5 -> 0
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[4], 1.0f);
    std::vector<float> untouched(4, 0.5f);
    render_frozen(nullptr, 0, 0, 10, untouched.data(), 2);
    EXPECT_EQ(untouched[0], 0.5f);
}

}  // namespace
}  // namespace plix::mixbus
