// The multiband dynamics: the three bands summing back flat, the crossover clamps, compression of
// one band by its law, solo and mute, the silence gate, the fade-in after reset, and its state and
// automation rules.
#include "builtin_fx/multiband.hpp"

#include "builtin_fx/fast_gain.hpp"
#include "../builtin_fx/fx_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::builtin_fx {
namespace {

using namespace testing;

// The full default state with some values replaced.
nodes::EffectState with(std::initializer_list<std::pair<std::size_t, float>> changes) {
    auto st = MultibandEffect().get_state();
    for (auto [i, v] : changes) st.values[i] = v;
    return st;
}
// Index of band value k (0 active ... 10 output gain) of band b.
constexpr std::size_t bv(std::size_t b, std::size_t k) { return 6 + 11 * b + k; }

// The impulse response of the band split and sum. The silence gate needs the input above 0.001,
// so a constant 0.5 rides under the impulse and its own response is subtracted.
std::vector<float> split_response(const nodes::EffectState& state, float rate, std::size_t frames) {
    MultibandEffect with_impulse, dc_only;
    with_impulse.load_state(state);
    dc_only.load_state(state);
    std::vector<float> a(2 * frames, 0.5f), b(2 * frames, 0.5f);
    const std::size_t at = frames / 4;
    a[2 * at] += 1.0f;
    render(with_impulse, a, rate);
    render(dc_only, b, rate);
    std::vector<float> h(frames - at);
    for (std::size_t i = at; i < frames; ++i) h[i - at] = a[2 * i] - b[2 * i];
    return h;
}

TEST(Multiband, TheBandsSumBackFlatWithin001dB) {
    struct Case {
        float low, high, rate;
    };
    for (auto [low, high, rate] : {Case{200, 2500, 48000}, Case{60, 12000, 44100}, Case{1000, 1010, 96000}}) {
        const auto h = split_response(with({{0, low}, {1, high}}), rate, 4 * 16384);
        const auto bins = spectrum(std::vector<float>(h.begin(), h.begin() + 32768));
        double worst = 0.0;
        for (std::size_t k = 1; k < bins.size(); ++k) worst = std::max(worst, std::fabs(db(std::abs(bins[k]))));
        EXPECT_LT(worst, 0.01) << low << " " << high;
    }
}

TEST(Multiband, CrossoversAreKeptApartAndInsideTheRange) {
    struct Case {
        float low, high, rate, lo, hi;
    };
    const Case cases[] = {{5000, 1000, 48000, 990, 1000}, {10, 30000, 48000, 20, 20000}, {200, 20000, 32000, 200, 20000}};
    for (const Case& c : cases) {
        MultibandEffect m;
        m.load_state(with({{0, c.low}, {1, c.high}}));
        std::vector<float> buf(2 * 256, 0.5f);
        render(m, buf, c.rate);
        EXPECT_EQ(m.designed_low_hz(), c.lo);
        EXPECT_EQ(m.designed_high_hz(), c.hi);
        EXPECT_EQ(m.get_state().values[0], c.low);  // the stored values keep what was set
        EXPECT_EQ(m.get_state().values[1], c.high);
        for (float v : buf) ASSERT_TRUE(std::isfinite(v));
    }
    // A pair however close to the stored one is taken.
    MultibandEffect m;
    m.load_state(with({{0, 200.05f}, {1, 2499.95f}}));
    EXPECT_EQ(m.get_state().values[0], 200.05f);
    EXPECT_EQ(m.get_state().values[1], 2499.95f);
}

// An edit of a crossover moves it by a hair: the bands split where the value says, whatever value
// came before it, as in a new effect set to it.
TEST(Multiband, ACrossoverSoundsAlikeWhicheverValueCameBefore) {
    struct Case {
        std::size_t index;
        float before, value;
    };
    const Case cases[] = {{0, 300.0f, 200.05f}, {0, 100.0f, 199.95f}, {1, 3000.0f, 2500.08f}, {1, 2500.05f, 2500.0f}};
    std::vector<float> input(2 * 4096);
    for (std::size_t i = 0; i < input.size() / 2; ++i)
        input[2 * i] = input[2 * i + 1] = 0.5f * static_cast<float>(std::sin(0.013 * i) + std::sin(0.31 * i));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "value " << c.index << ": " << c.before << " then " << c.value);
        MultibandEffect fresh, moved;
        fresh.load_state(with({{bv(1, 4), -30.0f}}));  // the mid band compressed, so the split is heard
        moved.load_state(with({{bv(1, 4), -30.0f}}));
        fresh.set_value(c.index, c.value);
        moved.set_value(c.index, c.before);
        moved.set_value(c.index, c.value);
        auto a = input, b = input;
        render(fresh, a, 48000.0f);
        render(moved, b, 48000.0f);
        float diff = 0.0f;
        for (std::size_t i = 0; i < a.size(); ++i) diff = std::max(diff, std::fabs(a[i] - b[i]));
        EXPECT_EQ(diff, 0.0f) << "the renders part by " << 20.0 * std::log10(diff) << " dB";
    }
}

TEST(Multiband, EachLawActsOnItsBand) {
    // A 1500 Hz sine has exactly two periods in the 64-sample RMS window, so the mid band's level
    // is steady: 20 log10(a / sqrt 2), with crossovers far enough away (100 Hz, 10 kHz) that
    // the other bands carry none of it. Above the upper threshold a ratio of 4 takes 3/4 of the
    // excess off; below the lower threshold a ratio of 2 doubles the shortfall upwards. The DC
    // under the quiet case keeps the silence gate open; it lies in the low band, untouched.
    struct Case {
        float amplitude, dc, lower_threshold, lower_ratio, upper_threshold, upper_ratio, gain_db;
    };
    const Case cases[] = {
        {1.0f, 0.0f, -60, 1, -20, 4, -0.75f * (-3.0103f + 20.0f)},
        {0.001f * std::sqrt(2.0f), 0.003f, -40, 2, 0, 1, 20.0f},
        {0.1f * std::sqrt(2.0f), 0.0f, -60, 1, -30, 0.5f, 10.0f},  // a ratio below 1 expands upwards
    };
    for (const Case& c : cases) {
        MultibandEffect m;
        m.load_state(with({{0, 100}, {1, 10000}, {3, 1}, {4, 0.001f}, {bv(1, 4), c.lower_threshold}, {bv(1, 5), c.lower_ratio},
                           {bv(1, 6), c.upper_threshold}, {bv(1, 7), c.upper_ratio}, {bv(1, 8), 1}, {bv(1, 9), 50}}));
        std::vector<float> buf(2 * 48000);
        for (std::size_t i = 0; i < 48000; ++i)
            buf[2 * i] = buf[2 * i + 1] = c.dc + c.amplitude * std::sin(2.0f * static_cast<float>(kPi) * i / 32.0f);
        render(m, buf, 48000.0f);
        float peak = 0.0f;
        for (std::size_t i = 40000; i < 48000; ++i) peak = std::max(peak, std::fabs(buf[2 * i] - c.dc));
        EXPECT_NEAR(db(peak / c.amplitude), db(fast_db_to_gain(c.gain_db)), 0.1) << c.gain_db;
    }
}

TEST(Multiband, SoloAndMuteChooseTheBandsOfTheWetSum) {
    auto run = [](nodes::EffectState st, float hz) {
        MultibandEffect m;
        m.load_state(st);
        std::vector<float> buf(2 * 24000);
        for (std::size_t i = 0; i < 24000; ++i)
            buf[2 * i] = buf[2 * i + 1] = 0.5f * std::sin(2.0f * static_cast<float>(kPi) * hz * i / 48000.0f);
        render(m, buf, 48000.0f);
        float peak = 0.0f;
        for (std::size_t i = 20000; i < 24000; ++i) peak = std::max(peak, std::fabs(buf[2 * i]));
        return db(peak / 0.5f);
    };
    const auto solo_mid = with({{bv(1, 1), 1}});
    EXPECT_NEAR(run(solo_mid, 1000), 0.0, 0.3);  // mid passes
    EXPECT_LT(run(solo_mid, 50), -30.0);         // low is left out
    EXPECT_LT(run(solo_mid, 12000), -30.0);      // high is left out
    EXPECT_LT(run(with({{bv(1, 1), 1}, {bv(1, 2), 1}}), 1000), -100.0);  // solo and mute: silent
    EXPECT_LT(run(with({{bv(0, 2), 1}}), 50), -30.0);                   // a muted low band
    EXPECT_NEAR(run(with({{bv(0, 2), 1}}), 1000), 0.0, 0.3);
}

TEST(Multiband, QuietInputFadesOutAndClearsTheRunningState) {
    MultibandEffect m;
    const float quiet = std::pow(10.0f, -70.0f / 20.0f);
    std::vector<float> buf(2 * 48000, 0.5f);
    for (std::size_t i = 4800; i < 48000; ++i) buf[2 * i] = buf[2 * i + 1] = quiet;
    render(m, buf, 48000.0f);
    // One time constant (15 ms) after the level drops the output has fallen by e^-1.
    const float at = buf[2 * (4800 + 720)] / quiet;
    EXPECT_NEAR(at, std::exp(-1.0f), 0.02f);
    std::size_t first_zero = 0;
    for (std::size_t i = 4800; i < 48000; ++i)
        if (buf[2 * i] == 0.0f && first_zero == 0) first_zero = i;
    EXPECT_NEAR(static_cast<double>(first_zero - 4800), 0.276 * 48000.0, 100.0);
    for (std::size_t i = first_zero; i < 48000; ++i) ASSERT_EQ(buf[2 * i], 0.0f);
    // A loud frame opens it again at once.
    std::vector<float> loud(2 * 4, 0.5f);
    render(m, loud, 48000.0f);
    EXPECT_NE(loud[0], 0.0f);
}

TEST(Multiband, ResetFadesBackInOver128Frames) {
    MultibandEffect m;
    std::vector<float> warm(2 * 4800, 0.5f);
    render(m, warm, 48000.0f);
    m.reset();
    MultibandEffect fresh;
    std::vector<float> a(2 * 256, 0.5f), b(2 * 256, 0.5f);
    render(m, a, 48000.0f);
    render(fresh, b, 48000.0f);
    EXPECT_EQ(a[0], 0.0f);
    for (std::size_t i = 0; i < 128; ++i) ASSERT_FLOAT_EQ(a[2 * i], b[2 * i] * (1.0f - (128.0f - i) / 128.0f)) << i;
    for (std::size_t i = 128; i < 256; ++i) ASSERT_EQ(a[2 * i], b[2 * i]) << i;
}

TEST(Multiband, ShortStatesAndAutomationTouchOnlyWhatTheyAddress) {
    for (std::size_t n : {5u, 6u, 16u, 17u, 27u, 28u, 39u}) {
        MultibandEffect m;
        std::vector<float> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = 1.0f + 0.5f * static_cast<float>(i % 3);  // changes every value
        v[0] = 300;
        if (n > 1) v[1] = 3000;
        m.load_state({FxKind{model::FxKind::MultibandDynamics}, v, true});
        const auto after = m.get_state().values;
        const auto before = MultibandEffect().get_state().values;
        ASSERT_EQ(after.size(), MultibandEffect::kStateCount);
        const std::size_t changed_up_to = n < 6 ? 0 : n < 17 ? 6 : n < 28 ? 17 : n < 39 ? 28 : 39;
        for (std::size_t i = changed_up_to; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << n << " " << i;
        if (changed_up_to) {
            EXPECT_EQ(after[0], 300.0f) << n;
        }
        EXPECT_TRUE(m.is_bypassed());
    }
    MultibandEffect m;
    m.set_param(1, 200);
    EXPECT_EQ(m.band(0).upper_ratio, 100.0f);
    m.set_param(8, -500);
    EXPECT_EQ(m.band(2).upper_threshold_db, -120.0f);
    m.set_param(11, 0);
    EXPECT_EQ(m.get_param(11), 1.0f);
    m.set_param(12, 5);
    EXPECT_EQ(m.get_param(12), 0.0f);
    ASSERT_EQ(m.parameters().size(), 12u);
    EXPECT_EQ(m.parameters()[4].name, "Mid Threshold");
    EXPECT_EQ(m.parameters()[11].name, "High Release");
    EXPECT_EQ(m.parameters()[1].unit, ":1");
}

}  // namespace
}  // namespace plix::builtin_fx
