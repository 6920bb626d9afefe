// The saturator's curves on steps, steady values and impulses, the fold path's resampling and the
// latency it reports with the dry share aligned, and its rules for type, mix and state.
#include "builtin_fx/saturator.hpp"

#include "../builtin_fx/fx_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plix::builtin_fx {
namespace {

using namespace testing;

nodes::EffectState sat_state(std::vector<float> v) { return {FxKind{model::FxKind::Saturator}, std::move(v), false}; }

// A saturator with drive, type, mix and output applied at once, its running state cleared.
SaturatorEffect make(float drive, float type, float mix = 1.0f, float output = 0.0f) {
    SaturatorEffect s;
    s.set_param(0, drive);
    s.set_param(1, type);
    s.set_param(2, mix);
    s.set_param(3, output);
    render_silence(s, 1, 48000.0f);
    s.reset();
    return s;
}

// The left output after `frames` frames of a constant input.
float settle(SaturatorEffect& s, float x, std::size_t frames) {
    std::vector<float> buf(2 * frames, x);
    render(s, buf, 48000.0f);
    return buf[2 * frames - 2];
}

TEST(Saturator, SilenceAndNonFiniteInputGiveSilenceForEveryType) {
    for (int type = 0; type <= 4; ++type) {
        auto s = make(24.0f, static_cast<float>(type), 0.6f);
        std::vector<float> buf(2 * 1000, 0.0f);
        buf[10] = std::numeric_limits<float>::infinity();
        buf[11] = std::numeric_limits<float>::quiet_NaN();
        buf[501] = -std::numeric_limits<float>::infinity();
        render(s, buf, 48000.0f);
        for (float v : buf) ASSERT_EQ(v, 0.0f) << type;
    }
}

TEST(Saturator, SteadyValuesOfEachCurve) {
    struct Case {
        float drive, type, input, expected;
        std::size_t frames;
    };
    const Case cases[] = {
        {36.0f, SaturatorEffect::Hard, 0.5f, 1.0f, 4},
        {0.0f, SaturatorEffect::Soft, 2.0f, 2.0f / 3.0f, 4},
        {0.0f, SaturatorEffect::Soft, 0.5f, 0.5f - 0.125f / 3.0f, 4},
        {0.0f, SaturatorEffect::Tape, 0.5f, std::tanh(0.5f), 4},
        {0.0f, SaturatorEffect::Tube, -0.5f, -0.6f * (1.0f - std::exp(-0.5f)), 4},
        {0.0f, SaturatorEffect::Fold, 1.5f, 0.5f, 9},
        {0.0f, SaturatorEffect::Fold, 3.0f, -1.0f, 9},
        {0.0f, SaturatorEffect::Fold, 2.5f, -0.5f, 9},
    };
    for (const Case& c : cases) {
        auto s = make(c.drive, c.type);
        EXPECT_NEAR(settle(s, c.input, c.frames), c.expected, 1e-4f) << c.type << " " << c.input;
    }
}

TEST(Saturator, StepsAreAveragedThroughTheAntiderivative) {
    // Tube right after reset: the first step from 0 to 0.5 is (F(0.5) - F(0)) / 0.5.
    auto tube = make(0.0f, SaturatorEffect::Tube);
    std::vector<float> one{0.5f, 0.5f};
    tube.process(one, 1, 48000.0f);
    EXPECT_NEAR(one[0], (0.5f + std::exp(-0.5f) - 1.0f) / 0.5f, 1e-5f);
    EXPECT_NEAR(one[0], 0.2131f, 1e-4f);
    // Tape on a step from 0 to 2: the averaged slope ln(cosh 2) / 2, not tanh(2).
    auto tape = make(0.0f, SaturatorEffect::Tape);
    std::vector<float> step{2.0f, 2.0f};
    tape.process(step, 1, 48000.0f);
    EXPECT_NEAR(step[0], std::log(std::cosh(2.0f)) / 2.0f, 1e-5f);
    // A slowly rising input follows tanh closely.
    std::vector<float> ramp(2 * 4800);
    for (std::size_t i = 0; i < 4800; ++i) ramp[2 * i] = ramp[2 * i + 1] = 2.0f * i / 4800.0f;
    render(tape, ramp, 48000.0f);
    for (std::size_t i = 100; i < 4800; i += 500) EXPECT_NEAR(ramp[2 * i], std::tanh(2.0f * i / 4800.0f), 1e-3f);
}

// Tape and Tube against the anti-aliased slope worked out in long double from the closed forms
// ln(cosh u) and u + e^-u (-0.6 (1 - e^u) below 0): quiet signals must not drown in the rounding
// of the large constant their antiderivatives carry.
TEST(Saturator, TapeAndTubeFollowAnExactReferenceAtEveryLevel) {
    using LD = long double;
    auto F = [](int type, LD u) -> LD {
        if (type == SaturatorEffect::Tube) return u >= 0 ? u + std::exp(-u) : 0.6L * (std::exp(u) - u) + 0.4L;
        return std::log(std::cosh(u));
    };
    auto f = [](int type, LD u) -> LD {
        if (type == SaturatorEffect::Tube) return u >= 0 ? 1 - std::exp(-u) : -0.6L * (1 - std::exp(u));
        return std::tanh(u);
    };
    constexpr std::size_t frames = 4800;
    for (int type : {SaturatorEffect::Tape, SaturatorEffect::Tube}) {
        for (float level_db : {-60.0f, -40.0f, 0.0f}) {
            SCOPED_TRACE(std::to_string(type) + " at " + std::to_string(level_db) + " dBFS");
            auto s = make(0.0f, static_cast<float>(type));  // unity drive: u is the input itself
            const float amplitude = std::pow(10.0f, level_db / 20.0f);
            std::vector<float> buf(2 * frames);
            for (std::size_t i = 0; i < frames; ++i)
                buf[2 * i] = buf[2 * i + 1] = amplitude * std::sin(2.0f * 3.14159265f * 997.0f * i / 48000.0f);
            const auto in = buf;
            render(s, buf, 48000.0f);
            float previous = 0.0f;
            double worst = 0.0;
            for (std::size_t i = 0; i < frames; ++i) {
                const float u = in[2 * i];
                const LD expected = std::fabs(u - previous) > 1e-5f
                                        ? (F(type, u) - F(type, previous)) / (LD(u) - LD(previous))
                                        : f(type, (LD(u) + LD(previous)) / 2);
                worst = std::max(worst, static_cast<double>(std::fabs(buf[2 * i] - expected)));
                ASSERT_EQ(buf[2 * i], buf[2 * i + 1]);
                previous = u;
            }
            EXPECT_LT(worst, 1e-6);
        }
    }
}

TEST(Saturator, FoldTurnsAnImpulseIntoItsResamplingPulse) {
    auto s = make(0.0f, SaturatorEffect::Fold);
    const auto ir = impulse_response(s, 16, 48000.0f);
    const float pulse[] = {0, 0, 0.0158f, 0.0942f, 0.2342f, 0.3117f, 0.2342f, 0.0942f, 0.0158f, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(ir.left[i], pulse[i], 1e-4f) << i;
        EXPECT_EQ(ir.left[i], ir.right[i]);
    }
}

TEST(Saturator, FoldReportsItsLatencyAndDelaysTheDryToMatch) {
    auto fold = make(0.0f, SaturatorEffect::Fold, 0.5f);
    EXPECT_EQ(fold.latency_samples(), 5u);
    EXPECT_EQ(make(0.0f, SaturatorEffect::Tape).latency_samples(), 0u);
    // A small slow sine passes the resampling unchanged but 5 frames late; half dry, half wet,
    // the output is that same late sine, with no comb from a dry share that runs early.
    std::vector<float> buf(2 * 2000), in(2000);
    for (std::size_t i = 0; i < 2000; ++i) buf[2 * i] = buf[2 * i + 1] = in[i] = 0.5f * std::sin(0.01f * i);
    render(fold, buf, 48000.0f, 64);
    for (std::size_t i = 20; i < 2000; ++i) ASSERT_NEAR(buf[2 * i], in[i - 5], 1e-3f) << i;
}

TEST(Saturator, TypeValuesTruncateAndAChangeClearsTheAntiAliasingMemory) {
    const std::pair<float, float> cases[] = {{4.9f, 4}, {5.0f, 0}, {-1.0f, 0}, {2.7f, 2},
                                             {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (auto [v, type] : cases) {
        SaturatorEffect s;
        s.set_param(1, 3.0f);
        s.set_param(1, v);
        EXPECT_EQ(s.get_param(1), type) << v;
    }
    // After a switch to Tube the next step starts from F(0) = 1 again, as after reset.
    auto s = make(0.0f, SaturatorEffect::Tape);
    settle(s, 0.3f, 10);
    s.set_param(1, SaturatorEffect::Tube);
    std::vector<float> one{0.5f, 0.5f};
    s.process(one, 1, 48000.0f);
    EXPECT_NEAR(one[0], 0.2131f, 1e-4f);
}

TEST(Saturator, MixJumpsThroughAutomationAndGlidesWhenLoaded) {
    std::vector<float> sig(2 * 480);
    for (std::size_t i = 0; i < sig.size(); ++i) sig[i] = 0.9f * std::sin(0.05f * static_cast<float>(i));
    auto s = make(30.0f, SaturatorEffect::Hard);
    s.set_param(2, 0.0f);
    auto out = sig;
    render(s, out, 48000.0f);
    EXPECT_EQ(out, sig);

    auto g = make(30.0f, SaturatorEffect::Hard);
    g.load_state(sat_state({30, 2, 0, 0}));
    out = sig;
    render(g, out, 48000.0f);  // 10 ms
    EXPECT_GT(std::fabs(out[2] - sig[2]), 0.1f);
    EXPECT_NEAR(out[2 * 479], sig[2 * 479], 0.2f * 0.9f);
    for (int i = 0; i < 5; ++i) render(g, out = sig, 48000.0f);  // 50 ms more: ten time constants
    EXPECT_NEAR(out[2 * 479], sig[2 * 479], 1e-4f);

    // A state of three values changes only the bypass flag.
    g.load_state({FxKind{model::FxKind::Saturator}, {1, 4, 1}, true});
    EXPECT_TRUE(g.is_bypassed());
    EXPECT_EQ(g.get_state().values, (std::vector<float>{30, 2, 0, 0}));
    g.load_state(sat_state({99, 1, 7, -99}));
    EXPECT_EQ(g.get_state().values, (std::vector<float>{36, 1, 1, -24}));
}

}  // namespace
}  // namespace plix::builtin_fx
