// The phaser's notches measured on the response of its all-pass chain held still, the dry signal
// at mix 0, the stage count rules, bounded feedback, and its state rules.
#include "builtin_fx/phaser.hpp"

#include "../builtin_fx/fx_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace plix::builtin_fx {
namespace {

using namespace testing;

nodes::EffectState phaser_state(std::vector<float> v) { return {FxKind{model::FxKind::Phaser}, std::move(v), false}; }

PhaserEffect settled(std::vector<float> values) {
    PhaserEffect p;
    p.load_state(phaser_state(std::move(values)));
    p.reset();
    return p;
}

// The magnitude in dB of a response at one frequency.
double response_db(const std::vector<float>& h, double hz, double rate) {
    std::complex<double> acc = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n) acc += static_cast<double>(h[n]) * std::polar(1.0, -2.0 * kPi * hz * n / rate);
    return db(std::abs(acc));
}

TEST(Phaser, MixOneCancelsWhereTheChainTurnsByOddHalfTurns) {
    // Depth 0 holds every section at the minimum frequency; N first-order sections at corner fc
    // turn by 180 degrees where each turns by 180 / N: tan(pi f / sr) = tan(pi fc / sr) tan(pi / 2N)
    // and, for 540 degrees, tan(3 pi / 2N).
    const double rate = 48000.0;
    struct Case {
        float stages, min_hz;
    };
    for (auto [stages, min_hz] : {Case{4, 200}, Case{8, 500}, Case{12, 1000}}) {
        auto p = settled({0.5f, 0, 0, stages, 1, min_hz, 4000});
        const auto ir = impulse_response(p, 48000, static_cast<float>(rate));
        const double warped = std::tan(kPi * min_hz / rate);
        for (double turns : {1.0, 3.0}) {
            const double notch = rate / kPi * std::atan(warped * std::tan(turns * kPi / (2.0 * stages)));
            EXPECT_LT(response_db(ir.left, notch, rate), -50.0) << stages << " " << notch;
            EXPECT_LT(response_db(ir.right, notch, rate), -50.0) << stages << " " << notch;
        }
        EXPECT_NEAR(response_db(ir.left, 5.0, rate), 0.0, 0.05);  // in phase near DC
    }
}

TEST(Phaser, MixZeroIsTheDrySignal) {
    auto p = settled({5, 1, 0.95f, 12, 0, 20, 20000});
    std::vector<float> sig(2 * 4800);
    for (std::size_t i = 0; i < sig.size(); ++i) sig[i] = std::sin(0.02f * static_cast<float>(i));
    auto out = sig;
    render(p, out, 48000.0f);
    EXPECT_EQ(out, sig);
}

TEST(Phaser, StageCountsAreEvenFromTwoToTwelve) {
    const std::pair<float, float> cases[] = {{0, 2},  {1, 2},   {2, 2},   {3, 4},    {4, 4},   {11, 12},
                                             {12, 12}, {13, 12}, {-5, 2}, {6.9f, 6}, {std::numeric_limits<float>::quiet_NaN(), 2}};
    for (auto [v, stages] : cases) {
        PhaserEffect p;
        p.set_param(3, v);
        EXPECT_EQ(p.get_param(3), stages) << v;
    }
}

TEST(Phaser, FeedbackAtItsLimitsStaysBounded) {
    for (float fb : {-0.95f, 0.95f}) {
        auto p = settled({5, 1, fb, 12, 1, 20, 20000});
        std::vector<float> buf(2 * 96000);
        for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = std::sin(0.05f * static_cast<float>(i / 2));
        render(p, buf, 44100.0f);
        float peak = 0.0f;
        for (float v : buf) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(peak, 21.0f) << fb;  // at most 1 / (1 - 0.95) with unit-gain sections
    }
}

TEST(Phaser, StateNeedsAllSevenValues) {
    PhaserEffect p;
    EXPECT_EQ(p.get_state().values, (std::vector<float>{0.5f, 0.7f, 0.4f, 4, 0.5f, 200, 4000}));
    p.load_state({FxKind{model::FxKind::Phaser}, {1, 1, 0, 8, 1}, true});
    EXPECT_TRUE(p.is_bypassed());
    EXPECT_EQ(p.get_state().values, (std::vector<float>{0.5f, 0.7f, 0.4f, 4, 0.5f, 200, 4000}));
    p.load_state(phaser_state({9, 2, -3, 7, 5, 1, 99999}));
    EXPECT_EQ(p.get_state().values, (std::vector<float>{5, 1, -0.95f, 8, 1, 20, 20000}));
    EXPECT_EQ(p.parameters().size(), 5u);
    EXPECT_EQ(p.get_param(5), 0.0f);
}

}  // namespace
}  // namespace plix::builtin_fx
