// The chorus on impulses and sines: its fixed base delay at depth 0, the feedback that only its
// state carries, the quarter-period lead of the right sweep, and its state rules.
#include "builtin_fx/chorus.hpp"

#include "../builtin_fx/fx_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::builtin_fx {
namespace {

using namespace testing;

nodes::EffectState chorus_state(std::vector<float> v) { return {FxKind{model::FxKind::Chorus}, std::move(v), false}; }

ChorusEffect settled(std::vector<float> values) {
    ChorusEffect c;
    c.load_state(chorus_state(std::move(values)));
    c.reset();  // the smoothed values take the stored ones
    return c;
}

TEST(Chorus, DepthZeroIsATenMillisecondDelayOnBothChannels) {
    struct Case {
        float rate;
        std::size_t at;
    };
    for (auto [rate, at] : {Case{48000.0f, 480}, Case{96000.0f, 960}, Case{44100.0f, 441}}) {
        auto c = settled({3, 0, 1, 0});
        const auto ir = impulse_response(c, 2000, rate);
        EXPECT_FLOAT_EQ(ir.left[at], 1.0f) << rate;
        EXPECT_FLOAT_EQ(ir.right[at], 1.0f) << rate;
        float rest = 0.0f;
        for (std::size_t i = 0; i < 2000; ++i) rest += i == at ? 0.0f : std::fabs(ir.left[i]) + std::fabs(ir.right[i]);
        EXPECT_LT(rest, 1e-6f) << rate;
    }
    // The feedback of the state brings the echo back at twice the delay.
    auto fb = settled({1, 0, 1, 0.5f});
    const auto ir = impulse_response(fb, 2000, 48000.0f);
    EXPECT_FLOAT_EQ(ir.left[960], 0.5f);
    EXPECT_FLOAT_EQ(ir.left[1440], 0.25f);
}

TEST(Chorus, MixZeroReturnsTheInputExactly) {
    auto c = settled({5, 20, 0, 0.9f});
    std::vector<float> sig(2 * 10000);
    for (std::size_t i = 0; i < sig.size(); ++i) sig[i] = std::sin(0.01f * static_cast<float>(i));
    auto out = sig;
    render(c, out, 48000.0f);
    EXPECT_EQ(out, sig);
}

TEST(Chorus, RightSweepLeadsTheLeftByAQuarterPeriod) {
    // A step through the wet path only: the output is 1 once the read position has passed the
    // step, so the first frame of 1 tells the delay in effect at that time.
    auto c = settled({0.5f, 20, 1, 0});
    std::vector<float> buf(2 * 48000, 1.0f);
    render(c, buf, 48000.0f, 64);
    auto first_one = [&](int ch) {
        for (std::size_t i = 0; i < 48000; ++i)
            if (buf[2 * i + ch] > 0.999f) return i;
        return std::size_t{0};
    };
    // Left starts at the middle of its sweep (480 + 480 samples), right at its top (480 + 960):
    // the step arrives where the frame count first passes the sweeping delay.
    auto arrival = [](double start_phase) {
        for (std::size_t i = 0;; ++i)
            if (static_cast<double>(i) >= 480.0 + 960.0 * (0.5 + 0.5 * std::sin(2.0 * kPi * (start_phase + 0.5 * i / 48000.0))))
                return static_cast<double>(i);
    };
    EXPECT_NEAR(static_cast<double>(first_one(0)), arrival(0.0), 3.0);
    EXPECT_NEAR(static_cast<double>(first_one(1)), arrival(0.25), 3.0);
    EXPECT_NEAR(arrival(0.0), 990.0, 5.0);
    EXPECT_NEAR(arrival(0.25), 1438.0, 5.0);
}

TEST(Chorus, StateCarriesFeedbackThatAutomationCannotReach) {
    ChorusEffect c;
    EXPECT_EQ(c.get_param(0), 1.5f);  // a new chorus, unlike the table's default of 0.5
    EXPECT_EQ(c.get_state().values, (std::vector<float>{1.5f, 3, 0.5f, 0}));
    c.load_state(chorus_state({1, 5, 1, 0.5f}));
    EXPECT_EQ(c.get_state().values[3], 0.5f);
    c.set_param(3, 0.1f);
    EXPECT_EQ(c.get_param(3), 0.0f);
    EXPECT_EQ(c.get_state().values[3], 0.5f);
    c.load_state({FxKind{model::FxKind::Chorus}, {9, 9, 0}, true});
    EXPECT_TRUE(c.is_bypassed());
    EXPECT_EQ(c.get_state().values, (std::vector<float>{1, 5, 1, 0.5f}));
    c.load_state(chorus_state({0, 50, -1, 2}));
    EXPECT_EQ(c.get_state().values, (std::vector<float>{0.1f, 20, 0, 0.9f}));
    c.set_param(0, 99);
    EXPECT_EQ(c.get_param(0), 10.0f);
    EXPECT_EQ(c.parameters().size(), 3u);
}

}  // namespace
}  // namespace plix::builtin_fx
