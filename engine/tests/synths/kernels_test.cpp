// The subtractive kernels on single samples and short rendered runs.
#include "signal_probe.hpp"

#include "synths/kernels/kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace plix::synths::kernels {
namespace {

TEST(Saturator, RationalCurveAndItsLimits) {
    EXPECT_FLOAT_EQ(saturate(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(saturate(1.0f), 28.0f / 36.0f);
    EXPECT_FLOAT_EQ(saturate(3.5f), 3.5f * (12.25f + 27.0f) / (9.0f * 12.25f + 27.0f));
    EXPECT_FLOAT_EQ(saturate(3.6f), 1.0f);
    EXPECT_FLOAT_EQ(saturate(-10.0f), -1.0f);
    EXPECT_FLOAT_EQ(saturate_1_1(-10.0f), -1.1f);
}

TEST(Distortion, CurvesAtTheirEdges) {
    struct Case {
        int type;
        float x, amount, expected;
    };
    const Case cases[] = {
        {0, 0.5f, 0.0005f, 0.5f},                          // below 0.001: untouched
        {1, 0.5f, 0.5f, 1.0f},                             // hard clip of 3
        {2, 3.0f, 1.0f, 17.0f},                            // Fold: 33 folded eight times
        {2, 0.5f, 0.1f, 1.0f},                             // 0.5 * 2 = 1: no fold
        {5, 0.1f, 0.5f, std::max(-1.0f, 1.0f - std::exp2(1.5f * 2.1f))},
        {6, 1.0f, 0.0045f, 1.9f / 2.9f},
        {7, -0.01f, 0.5f, 0.21f},
        {8, -0.5f, 0.5f, 0.0f},
        {9, 0.01f, 0.1f, 0.05f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " x " << c.x);
        EXPECT_NEAR(distort(c.type, c.x, c.amount), c.expected, 1e-5f);
    }
    // Fold returns its eighth fold even when that is still outside ±1.
    float u = 100.0f * 11.0f;
    for (int i = 0; i < 8; ++i) u = u > 1.0f ? 2.0f - u : (u < -1.0f ? -2.0f - u : u);
    EXPECT_FLOAT_EQ(distort(2, 100.0f, 1.0f), u);
    EXPECT_GT(std::fabs(u), 1.0f);
    // Tube turns positive inputs negative and negative inputs positive.
    EXPECT_LT(distort(5, 0.3f, 0.5f), 0.0f);
    EXPECT_GT(distort(5, -0.3f, 0.5f), 0.0f);
}

TEST(ClassicOsc, ShapesAwayFromTheirEdgesAndPulseWidthLimits) {
    const float dt = 0.01f;
    EXPECT_FLOAT_EQ(classic_osc(0, 0.25f, dt, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(classic_osc(1, 0.25f, dt, 0.5f), -0.5f);
    EXPECT_FLOAT_EQ(classic_osc(2, 0.25f, dt, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(classic_osc(3, 0.25f, dt, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(classic_osc(4, 0.0f, dt, 0.5f), -1.0f);  // no correction
    // Widths outside 0.01..0.99 act as the limits.
    EXPECT_FLOAT_EQ(classic_osc(5, 0.5f, dt, 1.5f), classic_osc(5, 0.5f, dt, 0.99f));
    EXPECT_FLOAT_EQ(classic_osc(5, 0.5f, dt, -1.0f), classic_osc(5, 0.5f, dt, 0.01f));
    // The saw's step is smoothed: the corrected sample next to the wrap is near 0, not -1.
    EXPECT_NEAR(classic_osc(1, 0.0f, dt, 0.5f), 0.0f, 1e-6f);
}

TEST(UnisonOsc, VoiceCountIsLimitedToEightAndSpreadsTheChannels) {
    std::array<float, 8> phases{};
    UnisonCache cache;
    auto s = unison_osc(1, 9, 100.0f, 20.0f, 1.0f, 0.5f, 48000.0f, phases, cache);
    EXPECT_EQ(cache.voices, 8);
    for (float p : phases) EXPECT_GT(p, 0.0f);
    // Spread 0 puts every voice in the centre: both channels equal.
    std::array<float, 8> p2{};
    UnisonCache c2;
    for (int i = 0; i < 50; ++i) s = unison_osc(1, 4, 300.0f, 30.0f, 0.0f, 0.5f, 48000.0f, p2, c2);
    EXPECT_NEAR(s.left, s.right, 1e-6f);
    // One voice: the phase wraps and reports it.
    std::array<float, 8> p3{0.995f};
    UnisonCache c3;
    s = unison_osc(0, 0, 480.0f, 0.0f, 0.5f, 0.5f, 48000.0f, p3, c3);
    EXPECT_TRUE(s.wrapped);
    EXPECT_NEAR(p3[0], 0.005f, 1e-6f);
}

// Gain of a filter mode for a sine at `hz` after the transient has settled. The mean is left out:
// the diode ladder's uneven slopes add an offset of their own.
double gain_at(int mode, float hz, float cutoff, float reso) {
    FilterMemory m;
    double in_sq = 0, sum = 0, sum_sq = 0;
    const int settle = 12000, n = 12000;
    for (int i = 0; i < settle + n; ++i) {
        const float x = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * hz * i / 48000.0f);
        const float y = filter(mode, m, x, cutoff, reso, 0.0f, 48000.0f, 0.0f);
        if (i >= settle) {
            in_sq += x * x;
            sum += y;
            sum_sq += y * y;
        }
    }
    return std::sqrt((sum_sq - sum * sum / n) / in_sq);
}

TEST(Filter, ModesPassAndStopWhereTheyShould) {
    struct Case {
        int mode;
        float pass_hz, stop_hz;
    };
    for (const auto& c : {Case{0, 100, 10000}, Case{1, 100, 10000}, Case{2, 10000, 100}, Case{5, 100, 10000},
                          Case{6, 100, 10000}, Case{7, 100, 10000}, Case{8, 10000, 100}}) {
        SCOPED_TRACE(c.mode);
        const double pass = gain_at(c.mode, c.pass_hz, 1000.0f, 0.0f);
        const double stop = gain_at(c.mode, c.stop_hz, 1000.0f, 0.0f);
        EXPECT_GT(pass, 0.3);
        EXPECT_LT(stop, 0.1 * pass);
    }
    // Band-pass: the centre passes, both sides fall; notch the reverse.
    EXPECT_GT(gain_at(3, 1000, 1000, 0.5f), 5 * gain_at(3, 100, 1000, 0.5f));
    EXPECT_LT(gain_at(4, 1000, 1000, 0.0f), 0.2 * gain_at(4, 100, 1000, 0.0f));
}

TEST(Filter, CoefficientLimits) {
    FilterCoefficients c;
    c.prepare(0, 40000.0f, 0.2f, 0.0f, 48000.0f);
    EXPECT_NEAR(c.g, std::tan(std::numbers::pi * 0.49), 1e-3);
    c.prepare(5, 90000.0f, 0.2f, 0.0f, 48000.0f);
    const float g = std::tan(std::numbers::pi_v<float> * 0.45f);
    EXPECT_NEAR(c.ladder_g, g / (1.0f + g), 1e-5f);
    c.prepare(6, 48000.0f, 0.2f, 0.0f, 48000.0f);
    EXPECT_FLOAT_EQ(c.u303, 0.9539838f);
    c.prepare(9, 5.0f, 0.2f, 0.0f, 48000.0f);  // 10 Hz floor: 4800 samples, limited to 4798
    EXPECT_FLOAT_EQ(c.comb_delay, 4798.0f);
    c.prepare(9, 100.0f, 0.2f, 0.0f, 48000.0f);
    EXPECT_FLOAT_EQ(c.comb_delay, 480.0f);
}

TEST(Filter, CombRingsAtItsDelay) {
    std::vector<float> line(comb_length, 0.0f);
    FilterMemory m;
    m.comb = line;
    std::vector<float> out(4000);
    for (size_t i = 0; i < out.size(); ++i) out[i] = filter(9, m, i == 0 ? 1.0f : 0.0f, 100.0f, 0.9f, 0.0f, 48000.0f, 0);
    EXPECT_GT(std::fabs(out[0]), 0.3f);
    EXPECT_NEAR(out[479], 0.0f, 1e-6f);
    EXPECT_GT(std::fabs(out[480]), 0.2f);  // the echo one delay later
    m.clear();
    for (float v : line) ASSERT_EQ(v, 0.0f);
}

// The instruments keep their comb lines in pages that are held only once written: a clear must
// leave a line alone until the comb mode has written it, and then empty it whole.
TEST(Filter, ClearEmptiesTheCombLineOnlyAfterTheCombModeWroteIt) {
    constexpr float untouched = 7.0f;  // what the line held, where a write would show
    std::vector<float> line(comb_length, untouched);
    FilterMemory m;
    m.comb = line;
    for (int mode : {0, 5, 6, 7}) {
        for (int i = 0; i < 256; ++i) (void)filter(mode, m, i == 0 ? 1.0f : 0.1f, 800.0f, 0.7f, 0.2f, 48000.0f, 0);
        m.clear();
        ASSERT_TRUE(std::all_of(line.begin(), line.end(), [](float v) { return v == untouched; })) << "mode " << mode;
    }
    std::fill(line.begin(), line.end(), 0.0f);
    std::vector<float> first(1000), again(1000);
    for (size_t i = 0; i < first.size(); ++i) first[i] = filter(9, m, i == 0 ? 1.0f : 0.0f, 100.0f, 0.9f, 0.0f, 48000.0f, 0);
    m.clear();
    ASSERT_TRUE(std::all_of(line.begin(), line.end(), [](float v) { return v == 0.0f; }));
    for (size_t i = 0; i < again.size(); ++i) again[i] = filter(9, m, i == 0 ? 1.0f : 0.0f, 100.0f, 0.9f, 0.0f, 48000.0f, 0);
    EXPECT_EQ(first, again);  // the second note rings as the first did
}

TEST(Filter, CachedCoefficientsMatchFreshOnes) {
    FilterMemory a, b;
    FilterCoefficients cached;
    for (int i = 0; i < 2000; ++i) {
        const float x = std::sin(i * 0.05f);
        const float cutoff = i < 1000 ? 800.0f : 800.0f + i;
        cached.prepare(5, cutoff, 0.7f, 0.3f, 48000.0f);
        const float y1 = filter_sample(cached, a, x, 0.0f);
        const float y2 = filter(5, b, x, cutoff, 0.7f, 0.3f, 48000.0f, 0.0f);
        ASSERT_EQ(y1, y2) << i;
    }
}

}  // namespace
}  // namespace plix::synths::kernels

namespace plix::synths::kernels {
namespace {

TEST(Filter, StereoPathMatchesEachChannelAlone) {
    for (int mode = 0; mode < filter_mode_count; ++mode) {
        SCOPED_TRACE(mode);
        std::vector<float> lines(4 * comb_length, 0.0f);
        FilterMemory l1, r1, l2, r2;
        l1.comb = std::span<float>(lines).subspan(0, comb_length);
        r1.comb = std::span<float>(lines).subspan(comb_length, comb_length);
        l2.comb = std::span<float>(lines).subspan(2 * comb_length, comb_length);
        r2.comb = std::span<float>(lines).subspan(3 * comb_length, comb_length);
        FilterCoefficients c;
        for (int i = 0; i < 500; ++i) {
            c.prepare(mode, 300.0f + 7.0f * i, 0.8f, 0.4f, 48000.0f);
            float xl = std::sin(i * 0.07f), xr = 0.5f * std::cos(i * 0.11f);
            const float el = filter_sample(c, l1, xl, 0.3f), er = filter_sample(c, r1, xr, 0.3f);
            filter_stereo(c, l2, r2, xl, xr, 0.3f);
            ASSERT_EQ(xl, el) << i;
            ASSERT_EQ(xr, er) << i;
        }
    }
}

}  // namespace
}  // namespace plix::synths::kernels

namespace plix::synths::kernels {
namespace {

TEST(Filter, LadderOfTwoVoicesInStepMatchesEachVoiceAlone) {
    FilterMemory a[2], b[2], a_alone[2], b_alone[2];
    for (int i = 0; i < 400; ++i) {
        const float ga = 0.05f + 0.0005f * i, gb = 0.3f, ka = 3.5f, kb = 1.0f + 0.005f * i;
        float al = std::sin(i * 0.05f), ar = std::sin(i * 0.03f), bl = 0.3f * std::cos(i * 0.2f), br = -0.4f;
        float el = al, er = ar, fl = bl, fr = br;
        ladder_quad(a, b, ga, ka, gb, kb, al, ar, bl, br);
        ladder_two(a_alone, ga, ka, el, er);
        ladder_two(b_alone, gb, kb, fl, fr);
        ASSERT_EQ(al, el) << i;
        ASSERT_EQ(ar, er) << i;
        ASSERT_EQ(bl, fl) << i;
        ASSERT_EQ(br, fr) << i;
    }
}

}  // namespace
}  // namespace plix::synths::kernels

namespace plix::synths::kernels {
namespace {

TEST(Filter, LadderOfEightVoicesInStepMatchesEachVoiceAlone) {
    FilterMemory together[8][2], alone[8][2];
    FilterMemory* const lanes[16] = {&together[0][0], &together[0][1], &together[1][0], &together[1][1],
                                     &together[2][0], &together[2][1], &together[3][0], &together[3][1],
                                     &together[4][0], &together[4][1], &together[5][0], &together[5][1],
                                     &together[6][0], &together[6][1], &together[7][0], &together[7][1]};
    for (int i = 0; i < 300; ++i) {
        float g[16], k[16], x[16];
        for (int v = 0; v < 8; ++v) {
            g[2 * v] = g[2 * v + 1] = 0.02f + 0.05f * v + 0.0003f * i;
            k[2 * v] = k[2 * v + 1] = 0.4f * v;
            x[2 * v] = 2.0f * std::sin(0.03f * i * (v + 1));  // past the saturator's knee at times
            x[2 * v + 1] = -0.5f * std::cos(0.07f * i + v);
        }
        float expected[16];
        for (int v = 0; v < 8; ++v) {
            expected[2 * v] = x[2 * v];
            expected[2 * v + 1] = x[2 * v + 1];
            ladder_two(alone[v], g[2 * v], k[2 * v], expected[2 * v], expected[2 * v + 1]);
        }
        ladder_sixteen(lanes, g, k, x);
        for (int c = 0; c < 16; ++c) ASSERT_EQ(x[c], expected[c]) << "frame " << i << " lane " << c;
    }
}

}  // namespace
}  // namespace plix::synths::kernels

namespace plix::synths::kernels {
namespace {

// Thirty-five channels over a run of frames: four wide groups, then three channels on their own,
// each channel exactly as the one-voice ladder would filter it.
TEST(Filter, LadderBlockOfManyChannelsMatchesEachChannelAlone) {
    constexpr int lanes = 35, frames = 64;
    struct Pair {
        FilterMemory m[2];
    };
    std::vector<Pair> together(lanes), alone(lanes);
    std::vector<std::array<float, frames>> g(lanes), k(lanes), x(lanes);
    for (int round = 0; round < 3; ++round) {
        for (int c = 0; c < lanes; ++c)
            for (int f = 0; f < frames; ++f) {
                const int t = round * frames + f;
                g[c][f] = 0.02f + 0.012f * c + 0.0004f * t;
                k[c][f] = 0.11f * c;
                x[c][f] = 2.5f * std::sin(0.021f * t * (c % 7 + 1)) + 0.1f * c;
            }
        auto expected = x;
        for (int c = 0; c < lanes; ++c)
            for (int f = 0; f < frames; ++f) {
                float unused = 0.0f;
                ladder_two(alone[c].m, g[c][f], k[c][f], expected[c][f], unused);
            }
        FilterMemory* lane[lanes];
        const float* gp[lanes];
        const float* kp[lanes];
        float* xp[lanes];
        for (int c = 0; c < lanes; ++c) lane[c] = &together[c].m[0], gp[c] = g[c].data(), kp[c] = k[c].data(),
                                        xp[c] = x[c].data();
        ladder_block(std::span(lane, lanes), gp, kp, xp, frames);
        for (int c = 0; c < lanes; ++c)
            for (int f = 0; f < frames; ++f) ASSERT_EQ(x[c][f], expected[c][f]) << "round " << round << " lane " << c;
    }
}

}  // namespace
}  // namespace plix::synths::kernels

namespace plix::synths::kernels {
namespace {

// Every shape and voice count against the voices worked out one at a time with classic_osc and
// summed in voice order; voices beyond the count keep their phases.
TEST(UnisonOsc, EqualsItsVoicesOneAfterAnother) {
    for (int shape = 0; shape < 6; ++shape)
        for (int voices = 1; voices <= 8; ++voices) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " voices " << voices);
            std::array<float, 8> phases{}, expected_phases{};
            for (int i = 0; i < 8; ++i) phases[i] = expected_phases[i] = 0.13f * i;
            UnisonCache cache;
            const float detune = 35.0f, spread = 0.7f, pw = 0.3f;
            for (int step = 0; step < 2000; ++step) {
                const float freq = 900.0f + 3.0f * step;
                const auto got = unison_osc(shape, voices, freq, detune, spread, pw, 48000.0f, phases, cache);
                float left = 0.0f, right = 0.0f;
                bool wrapped = false;
                const float norm = 1.0f / std::sqrt(static_cast<float>(voices));
                for (int i = 0; i < voices; ++i) {
                    float ratio = 1.0f, gl = 1.0f, gr = 1.0f;
                    if (voices > 1) {
                        const float q = static_cast<float>(i) / static_cast<float>(voices - 1);
                        ratio = std::exp2((2.0f * q - 1.0f) * detune / 1200.0f);
                        const float angle = (q * spread + (1.0f - spread) / 2.0f) * std::numbers::pi_v<float> / 2.0f;
                        gl = std::cos(angle) * norm;
                        gr = std::sin(angle) * norm;
                    }
                    const float dt = std::clamp(voices > 1 ? ratio * (freq / 48000.0f) : freq / 48000.0f, 0.0f, 0.5f);
                    float p = expected_phases[i] + dt;
                    if (p >= 1.0f) {
                        p -= 1.0f;
                        if (i == 0) wrapped = true;
                    }
                    expected_phases[i] = p;
                    const float y = classic_osc(shape, p, dt, pw);
                    if (voices == 1) {
                        left = right = y;
                    } else {
                        left += y * gl;
                        right += y * gr;
                    }
                }
                ASSERT_EQ(got.left, left) << step;
                ASSERT_EQ(got.right, right) << step;
                ASSERT_EQ(got.wrapped, wrapped) << step;
                ASSERT_EQ(phases, expected_phases) << step;
            }
        }
}

}  // namespace
}  // namespace plix::synths::kernels

namespace plix::synths::kernels {
namespace {

// Nine voices of the 303 in step (two wide groups and one voice on its own), each exactly as the
// stereo path filters that voice alone.
TEST(Filter, Tb303BlockMatchesEachVoiceAlone) {
    constexpr int voices = 9, frames = 48;
    const float accent = 0.6f;
    struct Pair {
        FilterMemory m[2];
    };
    std::vector<Pair> together(voices), alone(voices);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::array<float, frames>> u(voices), fb(voices), x(2 * voices);
        auto expected = x;
        for (int v = 0; v < voices; ++v)
            for (int f = 0; f < frames; ++f) {
                const int t = round * frames + f;
                FilterCoefficients c;
                c.prepare(6, 200.0f + 150.0f * v + 20.0f * t, 0.1f * v, 0.0f, 48000.0f);
                u[v][f] = c.u303;
                fb[v][f] = tb303_feedback(c, accent);
                x[2 * v][f] = expected[2 * v][f] = 1.5f * std::sin(0.05f * t * (v + 1));
                x[2 * v + 1][f] = expected[2 * v + 1][f] = -0.7f * std::cos(0.02f * t + v);
                filter_stereo(c, alone[v].m[0], alone[v].m[1], expected[2 * v][f], expected[2 * v + 1][f], accent);
            }
        FilterMemory* lanes[2 * voices];
        const float* up[2 * voices];
        const float* fp[2 * voices];
        float* xp[2 * voices];
        for (int v = 0; v < voices; ++v)
            for (int ch = 0; ch < 2; ++ch) {
                lanes[2 * v + ch] = &together[v].m[ch];
                up[2 * v + ch] = u[v].data();
                fp[2 * v + ch] = fb[v].data();
                xp[2 * v + ch] = x[2 * v + ch].data();
            }
        tb303_block(std::span(lanes, 2 * voices), up, fp, xp, frames, accent);
        for (int c = 0; c < 2 * voices; ++c)
            for (int f = 0; f < frames; ++f) ASSERT_EQ(x[c][f], expected[c][f]) << "round " << round << " lane " << c;
    }
}

}  // namespace
}  // namespace plix::synths::kernels

namespace plix::synths::kernels {
namespace {

// The coefficients as the library's tanf gives them: the form the filters used before the
// rational tan.
FilterCoefficients library_tan_coefficients(int mode, float cutoff, float resonance, float drive, float sr) {
    FilterCoefficients c;
    c.prepare(mode, cutoff, resonance, drive, sr);
    const float pi = std::numbers::pi_v<float>;
    if (mode <= 4) {
        c.g = std::tan(pi * std::clamp(cutoff, 20.0f, 0.49f * sr) / sr);
        c.a1 = 1.0f / (1.0f + c.g * (c.g + c.k));
        c.a2 = c.g * c.a1;
        c.a3 = c.g * c.a2;
    } else {
        const float gg = std::tan(pi * std::clamp(cutoff, 20.0f, 0.45f * 2.0f * sr) / (2.0f * sr));
        c.ladder_g = gg / (1.0f + gg);
    }
    return c;
}

TEST(FilterTan, NearestFloatToTanOverTheCutoffRange) {
    const float pi = std::numbers::pi_v<float>;
    for (const float sr : {44100.0f, 48000.0f, 96000.0f}) {
        for (float fc = 20.0f; fc <= 0.49f * sr; fc *= 1.0001f) {
            const float x = pi * fc / sr;
            const double exact = std::tan(static_cast<double>(x));
            const float got = tan_below_half_pi(x);
            // Within half a unit in the last place of the exact value (and the approximation's own
            // 1e-9), so at most one unit from the library's tanf.
            const double half_ulp = 0.5 * (std::nextafter(static_cast<float>(exact), 1e30f) - static_cast<float>(exact));
            ASSERT_LE(std::fabs(got - exact), half_ulp + 1e-9 * exact) << fc << " Hz at " << sr;
            ASSERT_LE(std::fabs(got - std::tan(x)), std::nextafter(std::tan(x), 1e30f) - std::tan(x)) << fc;
        }
    }
    // The top of the range, where tan is steepest.
    const float top = 0.49f * pi;
    EXPECT_NEAR(tan_below_half_pi(top), std::tan(static_cast<double>(top)), 1e-7 * std::tan(static_cast<double>(top)));
}

// The inline exp2f and sinf must give the library's value to the bit wherever they compute it
// themselves, or every rendered buffer that uses them drifts from what it was: walked over the
// bit patterns of their ranges (every 257th float of either sign, which reaches every binade),
// then the inputs they pass on to the library.
TEST(LibraryMath, InlineExp2AndSinMatchTheLibraryBitForBit) {
    struct Range {
        const char* name;
        float limit;
        float (*inline_form)(float);
        float (*library)(float);
    };
    const Range ranges[] = {
        {"exp2", 128.0f, exp2f_inline, [](float x) { return std::exp2(x); }},
        {"sin", 8.0f, sinf_inline, [](float x) { return std::sin(x); }},
    };
    for (const auto& r : ranges) {
        size_t mismatches = 0;
        float first = 0.0f;
        const uint32_t top = std::bit_cast<uint32_t>(r.limit);
        for (uint32_t u = 0; u < top; u += 257) {
            for (const uint32_t sign : {0u, 0x80000000u}) {
                const float x = std::bit_cast<float>(u | sign);
                if (std::bit_cast<uint32_t>(r.inline_form(x)) != std::bit_cast<uint32_t>(r.library(x)) && mismatches++ == 0)
                    first = x;
            }
        }
        EXPECT_EQ(mismatches, 0u) << r.name << ", first at " << first;
        const float outside[] = {r.limit, -r.limit, 1000.0f, -1000.0f, std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
        for (const float x : outside)
            EXPECT_EQ(std::bit_cast<uint32_t>(r.inline_form(x)), std::bit_cast<uint32_t>(r.library(x))) << r.name << " " << x;
        EXPECT_TRUE(std::isnan(r.inline_form(std::numeric_limits<float>::quiet_NaN()))) << r.name;
    }
}

// A cutoff that moves every sample (an envelope sweep with a slow wobble, as drift and key
// tracking make it) through each filter that takes the tangent: the rendered output stays within
// -100 dB of the library-tan form in energy and 1e-5 of the output's peak at its largest.
TEST(FilterTan, SweptFiltersRenderAsWithTheLibraryTan) {
    for (const int mode : {0, 1, 2, 3, 4, 5}) {
        FilterMemory a, b;
        FilterCoefficients fast;
        double signal = 0.0, error = 0.0, peak = 0.0, level = 0.0;
        for (int i = 0; i < 48000; ++i) {
            const float x = 0.5f * std::sin(i * 0.031f) + 0.3f * std::sin(i * 0.173f);
            const float t = static_cast<float>(i) / 48000.0f;
            const float cutoff = 60.0f + 15000.0f * std::exp(-6.0f * t) + 30.0f * std::sin(i * 0.001f);
            fast.prepare(mode, cutoff, 0.6f, 0.2f, 48000.0f);
            const FilterCoefficients slow = library_tan_coefficients(mode, cutoff, 0.6f, 0.2f, 48000.0f);
            const float y1 = filter_sample(fast, a, x, 0.0f);
            const float y2 = filter_sample(slow, b, x, 0.0f);
            signal += static_cast<double>(y2) * y2;
            error += static_cast<double>(y1 - y2) * (y1 - y2);
            peak = std::max(peak, static_cast<double>(std::fabs(y1 - y2)));
            level = std::max(level, static_cast<double>(std::fabs(y2)));
        }
        ASSERT_GT(signal, 1.0) << mode;
        EXPECT_LT(10.0 * std::log10(std::max(error, 1e-300) / signal), -100.0) << mode;
        EXPECT_LT(peak, 1e-5 * level) << mode << ": peak " << level;
    }
}

}  // namespace
}  // namespace plix::synths::kernels

namespace plix::synths::kernels {
namespace {

// The block form against prepare frame by frame, over cutoffs from below the floor to above the
// ceiling and every resonance step: the same floats, so a voice sounds the same either way.
TEST(Filter, SvfCoefficientBlockEqualsPrepareFrameByFrame) {
    for (const float sr : {44100.0f, 48000.0f, 96000.0f}) {
        float cutoff[SvfCoefficientBlock::frames], resonance[SvfCoefficientBlock::frames];
        for (int run = 0; run < 200; ++run) {
            for (size_t f = 0; f < SvfCoefficientBlock::frames; ++f) {
                const auto i = static_cast<float>(run * 64 + static_cast<int>(f));
                cutoff[f] = 5.0f * std::pow(1.00081f, i);  // 5 Hz to past 0.49 of the rate
                resonance[f] = std::fmod(0.013f * i, 1.0f);
            }
            SvfCoefficientBlock block;
            // Odd lengths reach the scalar tail of the wide loop.
            const size_t frames = run % 2 == 0 ? SvfCoefficientBlock::frames : 61;
            svf_coefficients(cutoff, resonance, frames, sr, block);
            for (size_t f = 0; f < frames; ++f) {
                FilterCoefficients c;
                c.prepare(run % 5, cutoff[f], resonance[f], 0.0f, sr);
                ASSERT_EQ(block.k[f], c.k) << f;
                ASSERT_EQ(block.a1[f], c.a1) << cutoff[f];
                ASSERT_EQ(block.a2[f], c.a2) << cutoff[f];
                ASSERT_EQ(block.a3[f], c.a3) << cutoff[f];
            }
        }
    }
}

}  // namespace
}  // namespace plix::synths::kernels

namespace plix::synths::kernels {
namespace {

// The unison block against one unison_osc call a frame: every shape and voice count, a frequency
// that moves every frame, and the cache settled by the block exactly as the calls settle it.
TEST(UnisonOsc, BlockEqualsOneCallAFrame) {
    for (int shape = 0; shape < 6; ++shape)
        for (int voices = 1; voices <= 8; ++voices) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " voices " << voices);
            std::array<float, 8> phases{}, expected_phases{};
            for (int i = 0; i < 8; ++i) phases[i] = expected_phases[i] = 0.11f * i;
            UnisonCache cache, want_cache;
            for (int run = 0; run < 40; ++run) {
                float freq[64], left[64], right[64];
                const size_t frames = run % 3 == 0 ? 64 : 37;
                for (size_t f = 0; f < frames; ++f) freq[f] = 700.0f + 9.0f * static_cast<float>(run * 64 + f);
                unison_block(shape, voices, freq, frames, 25.0f, 0.6f, 0.4f, 48000.0f, phases, cache, left, right);
                for (size_t f = 0; f < frames; ++f) {
                    const auto want =
                        unison_osc(shape, voices, freq[f], 25.0f, 0.6f, 0.4f, 48000.0f, expected_phases, want_cache);
                    ASSERT_EQ(left[f], want.left) << run << " " << f;
                    ASSERT_EQ(right[f], want.right) << run << " " << f;
                }
                ASSERT_EQ(phases, expected_phases) << run;
            }
        }
}

// Five voices of different lengths, two at a time in one register: each exactly as svf_block
// filters it alone, for every mode, with the drive above its threshold on some voices only.
TEST(Filter, SvfVoicesMatchEachVoiceAlone) {
    constexpr size_t voices = 5;
    const size_t lengths[voices] = {64, 40, 64, 17, 33};
    for (int mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        FilterMemory mem[voices][2], want[voices][2];
        SvfCoefficientBlock blocks[voices];
        float drive[voices][64], x[voices][2][64], y[voices][2][64];
        for (size_t v = 0; v < voices; ++v) {
            float cutoff[64], resonance[64];
            for (size_t f = 0; f < 64; ++f) {
                cutoff[f] = 200.0f + 150.0f * static_cast<float>(v) + 30.0f * static_cast<float>(f);
                resonance[f] = 0.1f * static_cast<float>(v) + 0.005f * static_cast<float>(f);
                drive[v][f] = v % 2 == 0 ? 0.0f : 0.3f;
                for (int c = 0; c < 2; ++c)
                    x[v][c][f] = y[v][c][f] = std::sin(0.05f * static_cast<float>((f + 1) * (v + 1 + c)));
            }
            svf_coefficients(cutoff, resonance, 64, 48000.0f, blocks[v]);
        }
        SvfVoice runs[voices];
        for (size_t v = 0; v < voices; ++v) {
            runs[v] = {&mem[v][0], &mem[v][1], x[v][0], x[v][1], &blocks[v], drive[v], lengths[v]};
            svf_block(mode, blocks[v], drive[v], lengths[v], want[v][0], want[v][1], y[v][0], y[v][1]);
        }
        svf_voices(mode, runs);
        for (size_t v = 0; v < voices; ++v)
            for (int c = 0; c < 2; ++c) {
                for (size_t f = 0; f < 64; ++f) ASSERT_EQ(x[v][c][f], y[v][c][f]) << v << " " << c << " " << f;
                for (int j = 0; j < 2; ++j) {
                    EXPECT_EQ(mem[v][c].ic1[j], want[v][c].ic1[j]);
                    EXPECT_EQ(mem[v][c].ic2[j], want[v][c].ic2[j]);
                }
            }
    }
}

TEST(Filter, LadderCoefficientBlockEqualsPrepareFrameByFrame) {
    for (const float sr : {44100.0f, 48000.0f, 96000.0f}) {
        float cutoff[64], resonance[64], g[64], k[64];
        for (int run = 0; run < 200; ++run) {
            for (size_t f = 0; f < 64; ++f) {
                const auto i = static_cast<float>(run * 64 + static_cast<int>(f));
                cutoff[f] = 5.0f * std::pow(1.00085f, i);  // 5 Hz to past 0.45 of the doubled rate
                resonance[f] = std::fmod(0.013f * i, 1.0f);
            }
            const size_t frames = run % 2 == 0 ? 64 : 61;  // odd lengths reach the scalar tail
            ladder_coefficients(cutoff, resonance, frames, sr, g, k);
            for (size_t f = 0; f < frames; ++f) {
                FilterCoefficients c;
                c.prepare(5, cutoff[f], resonance[f], 0.0f, sr);
                ASSERT_EQ(g[f], c.ladder_g) << cutoff[f];
                ASSERT_EQ(k[f], c.ladder_k) << resonance[f];
            }
        }
    }
}

// The state-variable block against filter_sample frame by frame on each channel, for every mode,
// with the cutoff, resonance and drive moving every frame (the drive crossing its threshold).
TEST(Filter, SvfBlockEqualsFilterSampleFrameByFrame) {
    for (int mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        FilterMemory left, right, want_left, want_right;
        float phase = 0.0f;
        for (int run = 0; run < 30; ++run) {
            const size_t frames = run % 2 == 0 ? 64 : 23;
            float cutoff[64], resonance[64], drive[64], xl[64], xr[64], wl[64], wr[64];
            for (size_t f = 0; f < frames; ++f) {
                const auto i = static_cast<float>(run * 64 + static_cast<int>(f));
                cutoff[f] = 60.0f * std::pow(1.0023f, i);
                resonance[f] = std::fmod(0.007f * i, 1.0f);
                drive[f] = std::fmod(0.004f * i, 0.05f);
                phase = std::fmod(phase + 0.0137f, 1.0f);
                xl[f] = wl[f] = 2.0f * phase - 1.0f;
                xr[f] = wr[f] = 0.8f - 1.6f * phase * phase;
            }
            SvfCoefficientBlock block;
            svf_coefficients(cutoff, resonance, frames, 48000.0f, block);
            svf_block(mode, block, drive, frames, left, right, xl, xr);
            for (size_t f = 0; f < frames; ++f) {
                FilterCoefficients c;
                c.prepare(mode, cutoff[f], resonance[f], drive[f], 48000.0f);
                ASSERT_EQ(xl[f], filter_sample(c, want_left, wl[f], 0.0f)) << run << " " << f;
                ASSERT_EQ(xr[f], filter_sample(c, want_right, wr[f], 0.0f)) << run << " " << f;
            }
        }
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(left.ic1[j], want_left.ic1[j]);
            EXPECT_EQ(left.ic2[j], want_left.ic2[j]);
            EXPECT_EQ(right.ic1[j], want_right.ic1[j]);
            EXPECT_EQ(right.ic2[j], want_right.ic2[j]);
        }
    }
}

}  // namespace
}  // namespace plix::synths::kernels
