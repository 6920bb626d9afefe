// The drum synthesizer's signal blocks, measured on what they output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "synths/zirka/dsp/advanced_filter.hpp"
#include "synths/zirka/dsp/biquad.hpp"
#include "synths/zirka/dsp/chorus.hpp"
#include "synths/zirka/dsp/delay.hpp"
#include "synths/zirka/dsp/distortion.hpp"
#include "synths/zirka/dsp/fast_math.hpp"
#include "synths/zirka/dsp/fx_blocks.hpp"
#include "synths/zirka/dsp/noise.hpp"
#include "synths/zirka/dsp/reverb.hpp"
#include "synths/zirka/dsp/snare_wire.hpp"
#include "synths/zirka/dsp/xorshift.hpp"
#include "synths/zirka/modulation.hpp"
#include "synths/zirka/osc_layer.hpp"

namespace plix::synths::zirka {
namespace {

using namespace dsp;
constexpr double kPi = std::numbers::pi;

// The cookbook's magnitude response, in double, independent of the section under test.
double cookbook_db(int type, double fs, double f0, double q, double gain_db, double f) {
    // Computes a section's gain in dB at frequency f. Types 0 to 3 are low-pass, high-pass,
    // band-pass and peak, 4 is the low shelf, and the default branch is the high shelf. The gain
    // is used by the peak and the two shelves alone.
    const double w0 = 2 * kPi * f0 / fs, c = std::cos(w0), alpha = std::sin(w0) / (2 * q);
    // A is the square root of the linear gain: at the centre of a peak the response is A / (1 / A)
    // = A squared. For 6 dB, A is about 1.41 and its square about 2.0.
    const double A = std::pow(10.0, gain_db / 40), sa = 2 * std::sqrt(A) * alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (type) {
        case 0: b0 = (1 - c) / 2; b1 = 1 - c; b2 = b0; a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha; break;
        case 1: b0 = (1 + c) / 2; b1 = -(1 + c); b2 = b0; a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha; break;
        case 2: b0 = alpha; b1 = 0; b2 = -alpha; a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha; break;
        case 3: b0 = 1 + alpha * A; b1 = -2 * c; b2 = 1 - alpha * A; a0 = 1 + alpha / A; a1 = -2 * c; a2 = 1 - alpha / A; break;
        case 4:
            b0 = A * ((A + 1) - (A - 1) * c + sa); b1 = 2 * A * ((A - 1) - (A + 1) * c); b2 = A * ((A + 1) - (A - 1) * c - sa);
            a0 = (A + 1) + (A - 1) * c + sa; a1 = -2 * ((A - 1) + (A + 1) * c); a2 = (A + 1) + (A - 1) * c - sa;
            break;
        default:
            b0 = A * ((A + 1) + (A - 1) * c + sa); b1 = -2 * A * ((A - 1) + (A + 1) * c); b2 = A * ((A + 1) + (A - 1) * c - sa);
            a0 = (A + 1) - (A - 1) * c + sa; a1 = 2 * ((A - 1) - (A + 1) * c); a2 = (A + 1) - (A - 1) * c - sa;
            break;
    }
    // This z is already the one-sample delay, e to the minus jw, so b1 is multiplied by z and b2
    // by z squared. The coefficients are left undivided by a0, which the quotient makes
    // unnecessary.
    const std::complex<double> z = std::polar(1.0, -2 * kPi * f / fs);
    const auto h = (b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z);
    return 20 * std::log10(std::abs(h));
}

TEST(ZirkaDsp, BiquadMagnitudesMatchTheCookbook) {
    const double fs = 48000;
    std::vector<double> freqs;
    // The points are spaced evenly on a logarithmic scale, and k = 19 lands on 10 kHz.
    for (int k = 0; k < 20; ++k) freqs.push_back(100.0 * std::pow(100.0, k / 19.0));  // 100 Hz .. 10 kHz
    for (int type = 0; type < 6; ++type) {
        for (auto [f0, q, gain] : {std::tuple{1000.0, 0.707, 6.0}, std::tuple{3000.0, 4.0, -9.0}}) {
            DrumBiquad b = DrumBiquad::make(static_cast<float>(fs));
            b.type = static_cast<std::uint8_t>(type);
            b.freq = static_cast<float>(f0);
            b.q = static_cast<float>(q);
            b.gain_db = static_cast<float>(gain);
            // The coefficients are derived from the fields here, so update() has to follow the
            // assignments.
            b.update();
            // The impulse response is cut at 16384 samples. The slowest case, 3 kHz with q 4,
            // shrinks by about 0.95 per sample, so nothing measurable is lost.
            std::vector<float> h(16384);
            for (std::size_t n = 0; n < h.size(); ++n) h[n] = b.process(n == 0 ? 1.0f : 0.0f);
            for (double f : freqs) {
                std::complex<double> sum = 0;
                // The sum is taken at exactly f, not at the nearest bin of a transform, so no
                // interpolation error enters the 0.01 dB comparison.
                for (std::size_t n = 0; n < h.size(); ++n) sum += static_cast<double>(h[n]) * std::polar(1.0, -2 * kPi * f * n / fs);
                const double got = 20 * std::log10(std::abs(sum));
                EXPECT_NEAR(got, cookbook_db(type, fs, f0, q, gain, f), 0.01) << "type " << type << " f0 " << f0 << " at " << f;
            }
        }
    }
}

// At 0 dB the numerator and denominator of a peak or shelf are the same polynomial, so the section
// should be transparent. The recursion still rounds, hence a tolerance and not equality.
TEST(ZirkaDsp, BiquadFlatTypesAtZeroGainPassTheSignal) {
    std::minstd_rand rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    for (std::uint8_t type : {3, 4, 5}) {
        DrumBiquad b = DrumBiquad::make(48000.0f);
        b.type = type;
        b.update();
        for (int n = 0; n < 4096; ++n) {
            const float x = u(rng);
            ASSERT_NEAR(b.process(x), x, 1e-5f) << int(type);
        }
    }
}

TEST(ZirkaDsp, BiquadMemoriesFlushToExactZero) {
    DrumBiquad b = DrumBiquad::make(48000.0f);
    b.type = 0;
    b.freq = 200.0f;
    b.q = 2.0f;
    b.update();
    // Loads the memories with a step, so there is a tail to decay once the input becomes 0.
    for (int n = 0; n < 64; ++n) b.process(1.0f);
    bool flushed = false;
    // The limit ends the loop if the memories never reach zero; the assertion after it then fails.
    for (int n = 0; n < 200000 && !flushed; ++n) {
        const float y = b.process(0.0f);
        // A decaying recursion would otherwise run down into denormal floats, which are slow on
        // many processors. By the time the output is under 1e-10 the newest memory has to be
        // exactly 0, and the older one follows.
        if (std::fabs(y) < 1e-10f) {
            EXPECT_EQ(b.y1, 0.0f);  // the returned sample may still be a tiny value
            flushed = b.y1 == 0.0f && b.y2 == 0.0f;
        }
    }
    ASSERT_TRUE(flushed);
    EXPECT_EQ(b.process(0.0f), 0.0f);
}

TEST(ZirkaDsp, ChannelFilterResonanceSetsQ) {
    // Model 5 follows 0.707 + 10 * res * res: a resonance of 0.5 gives 0.707 + 2.5 = 3.207. Model
    // 0 reaches 20.707 at full resonance, and 1.5 gives the same, so the resonance is limited to
    // 1.
    struct Case { std::uint8_t model; float res; float q; };
    for (auto c : {Case{0, 1.0f, 20.707f}, Case{5, 1.0f, 10.707f}, Case{0, 1.5f, 20.707f}, Case{0, 0.0f, 0.707f},
                   Case{5, 0.5f, 3.207f}}) {
        AdvancedFilter f(48000.0f);
        f.model = c.model;
        f.resonance = c.res;
        f.cutoff = 1000.0f;
        // The derived values are computed in set(), so it has to be called after the fields change
        // and before they are read.
        f.set();
        EXPECT_NEAR(f.biquad().q, c.q, 1e-4f) << int(c.model) << " " << c.res;
    }
    AdvancedFilter comb(48000.0f);
    comb.model = 6;
    comb.resonance = 1.0f;
    // The comb's frequency is held between 20 and 10000 Hz: 5 is raised, 15000 is lowered and 440
    // passes. Full resonance gives a feedback of 0.99, just short of endless ringing.
    for (auto [cut, expected] : {std::pair{5.0f, 20.0f}, {15000.0f, 10000.0f}, {440.0f, 440.0f}}) {
        comb.cutoff = cut;
        comb.mode = 0;
        comb.set();
        EXPECT_EQ(comb.comb_frequency(), expected);
        EXPECT_TRUE(comb.comb_positive());
        EXPECT_NEAR(comb.comb_feedback(), 0.99f, 1e-6f);
    }
    // The mode chooses the sign of the comb's feedback: positive for 0 above, negative for 2.
    comb.mode = 2;
    comb.set();
    EXPECT_FALSE(comb.comb_positive());
}

TEST(ZirkaDsp, EveryChannelFilterModelStaysFiniteAndBounded) {
    // A million samples of full-scale noise per model, spread over the six modes; cutoff,
    // resonance and drive sweep the whole range up and down every chunk, as modulation moves them.
    auto tri = [](int k, int period) {
        // A triangle that climbs from 0 to 1 in `period` steps and falls back in as many. With
        // period 4, k = 3 gives 0.75, k = 4 gives 1 and k = 5 gives 0.75 again.
        const int m = k % (2 * period);
        return static_cast<float>(m < period ? m : 2 * period - m) / static_cast<float>(period);
    };
    for (std::uint8_t model = 0; model < 7; ++model) {
        float peak = 0.0f;
        for (std::uint8_t mode = 0; mode < 6; ++mode) {
            AdvancedFilter f(44100.0f);
            f.model = model;
            f.mode = mode;
            f.drive_type = mode % 3;
            // Each mode gets its own seed, and a fixed one, so a failure repeats at the same
            // sample.
            std::uint32_t rng = 12345u + mode;
            for (int n = 0; n < 1000000 / 6; ++n) {
                if (n % 64 == 0) {
                    const int k = n / 64;
                    // The power makes the sweep even in pitch, from 10 Hz to 10 * 2000 = 20000 Hz.
                    // The clamp catches rounding of the power at the ends.
                    f.cutoff = std::clamp(10.0f * std::pow(2000.0f, tri(k, 997)), 10.0f, 20000.0f);
                    // The three periods, 997, 101 and 37 chunks, are different primes, so the
                    // sweeps drift against each other and meet in many combinations. A mode runs
                    // for about 2600 chunks, enough for the slowest to rise and fall once.
                    f.resonance = tri(k, 101);
                    f.drive = tri(k, 37);
                    f.set();
                }
                const float y = f.process(xorshift_bipolar(rng));
                // Checked before the maximum is taken: std::max(peak, NaN) returns peak, so a NaN
                // would go unnoticed in the bound below.
                ASSERT_TRUE(std::isfinite(y)) << "model " << int(model) << " mode " << int(mode) << " at " << n;
                peak = std::max(peak, std::fabs(y));
            }
        }
        // 64 is about 36 dB above full scale: room for strong resonance, yet low enough to catch a
        // filter that runs away.
        EXPECT_LT(peak, 64.0f) << "model " << int(model);
    }
}

TEST(ZirkaDsp, FilterModelEdgeBehaviour) {
    // Japan with the HighShelf tap gives the low-pass output; ThreeOhThree ignores the drive type.
    AdvancedFilter japan_shelf(48000.0f), japan_lp(48000.0f);
    // Both filters get the same settings apart from the mode, so an exact match means that the
    // mode falls back to the low-pass tap.
    for (auto [f, mode] : {std::pair{&japan_shelf, std::uint8_t{5}}, {&japan_lp, std::uint8_t{0}}}) {
        f->model = 4;
        f->mode = mode;
        f->cutoff = 800.0f;
        f->resonance = 0.3f;
        f->set();
    }
    AdvancedFilter acid_tanh(48000.0f), acid_fold(48000.0f);
    // Here the drive type is what differs. The drive is 0.5 and not 0, so a drive type that was
    // honoured would show in the output.
    for (auto [f, dt] : {std::pair{&acid_tanh, std::uint8_t{0}}, {&acid_fold, std::uint8_t{1}}}) {
        f->model = 1;
        f->drive_type = dt;
        f->drive = 0.5f;
        f->cutoff = 800.0f;
        f->resonance = 0.6f;
        f->set();
    }
    std::uint32_t rng = 9;
    for (int n = 0; n < 4096; ++n) {
        const float x = xorshift_bipolar(rng);
        // Both members of a pair take the same sample at each step, which keeps their memories
        // comparable over the whole run.
        ASSERT_EQ(japan_shelf.process(x), japan_lp.process(x));
        ASSERT_EQ(acid_tanh.process(x), acid_fold.process(x));
    }
}

TEST(ZirkaDsp, DistortionCurves) {
    // A row gives the curve's number, the input, the amount and the expected output.
    struct Case { std::uint8_t algo; float x; float a; float expected; };
    const float two_pi = 2.0f / std::numbers::pi_v<float>;
    // Curve 7 folds the signal back at 1 and -1: 2.5 becomes 2 - 2.5 = -0.5 and 3.5 becomes 3.5 -
    // 4 = -0.5. Curve 4 takes the magnitude and limits it to 1, and curve 5 turns a negative input
    // into 0. The tiny inputs for curves 0 and 3 stay in the nearly straight part, where the gain
    // can be read off.
    const Case cases[] = {
        {7, 2.5f, 0.0f, -0.5f}, {7, 3.5f, 0.0f, -0.5f}, {7, -2.5f, 0.0f, 0.5f}, {7, 0.75f, 0.0f, 0.75f},
        {6, 0.29f, 0.0f, 0.29f}, {6, 1.3f, 0.0f, 0.8f}, {6, -1.3f, 0.0f, -0.8f},
        {0, 1e-4f, 1.0f, two_pi * 41e-4f},  // ArcTan drives with gain 41
        {3, 1e-4f, 1.0f, 201e-4f / (1.0f + 201e-4f)},  // Fuzz with gain 201
        {4, -0.5f, 0.0f, 0.5f}, {4, -3.0f, 0.0f, 1.0f}, {5, -0.5f, 0.0f, 0.0f},
        {1, 30.0f, 0.0f, 1.0f}, {2, 5.0f, 1.0f, -1.0f}, {2, -5.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(distortion_curve(c.algo, c.x, c.a), c.expected, 1e-6f) << int(c.algo) << " " << c.x;
    EXPECT_LT(distortion_curve(2, 0.01f, 0.0f), 0.0f);  // Tube turns the sign of a small input
    // Folding must cope with an input far beyond the range in which a float still resolves whole
    // folds.
    EXPECT_TRUE(std::isfinite(distortion_curve(7, 1e30f, 1.0f)));

    Block buf;
    for (std::size_t i = 0; i < kBlock; ++i) buf[i] = std::sin(static_cast<float>(i) * 0.3f) * 2.0f;
    const Block before = buf;
    DrumDistortion d;
    // An amount up to 0.001 counts as off and leaves the block bit for bit as it was; 0.0011
    // already processes it.
    d.process(buf, 0, 0.001f);
    EXPECT_EQ(buf, before);
    d.process(buf, 0, 0.0011f);
    EXPECT_NE(buf, before);
}

TEST(ZirkaDsp, XorshiftSequenceFromAFixedSeed) {
    std::uint32_t x = 2;
    // Pins the generator's exact integer sequence. The noise expectations below are built on the
    // first two of these draws.
    for (std::uint32_t expected : {540738u, 134253570u, 697882754u, 1670953222u}) EXPECT_EQ(xorshift_next(x), expected);
    // The noise generator starts from state 2: its first white sample is the first draw.
    NoiseGenerator g(48000.0f);
    Block l, r;
    g.render({}, l, r);
    // The factor is 2 to the power -32: it maps a 32-bit draw to 0..1, and doubling less 1 spreads
    // that over -1..1. The draw 540738 becomes about -0.99975.
    EXPECT_FLOAT_EQ(l[0], 540738.0f * 2.3283064365386963e-10f * 2.0f - 1.0f);
    EXPECT_EQ(l, r);  // mono: one draw per frame for both sides
    NoiseGenerator s(48000.0f);
    NoiseInputs st;
    st.stereo = true;
    s.render(st, l, r);
    // In stereo the left side takes the first draw of a frame and the right side the second,
    // 134253570, which maps to about -0.9375.
    EXPECT_FLOAT_EQ(r[0], 134253570.0f * 2.3283064365386963e-10f * 2.0f - 1.0f);
}

// Renders `chunks` blocks of a metallic source with the given tune at 48 kHz.
std::vector<float> metallic(float tune, int chunks, bool stereo = false, float feedback = 99.0f, float damp = 0.0f) {
    // A new generator for each call starts from the same noise state, so two runs can be compared
    // sample for sample and differ through their settings alone.
    NoiseGenerator g(48000.0f);
    NoiseInputs in;
    in.type = 2;
    in.metal_tune = tune;
    in.metal_feedback = feedback;
    in.metal_damp = damp;
    in.stereo = stereo;
    std::vector<float> out;
    Block l, r;
    for (int c = 0; c < chunks; ++c) {
        g.render(in, l, r);
        for (std::size_t i = 0; i < kBlock; ++i) {
            // The result is interleaved, left then right, which the mono check in the next test
            // relies on.
            out.push_back(l[i]);
            out.push_back(r[i]);
        }
    }
    return out;
}

TEST(ZirkaDsp, MetallicPeriodClamps) {
    // Tune 0 acts as tune 1, and both clamp to 4000 samples as tune 12 does; at 30 kHz the period
    // is 2 samples, as at 24 kHz, while 20 kHz still gives 2.4.
    EXPECT_EQ(metallic(0.0f, 200), metallic(1.0f, 200));
    // The period is the sample rate divided by the tune, so 12 Hz gives exactly the limit of 48000
    // / 12 = 4000. The 200 blocks are 12,800 samples, more than three such periods, so a
    // difference in length would have come round.
    EXPECT_EQ(metallic(0.0f, 200), metallic(12.0f, 200));
    EXPECT_EQ(metallic(30000.0f, 50), metallic(24000.0f, 50));
    // Shows that the equality above comes from the clamp and not from a source that ignores high
    // tunes.
    EXPECT_NE(metallic(30000.0f, 50), metallic(20000.0f, 50));
    // Feedback 100 is held at 0.999, like 99.9.
    EXPECT_EQ(metallic(3000.0f, 50, false, 100.0f), metallic(3000.0f, 50, false, 99.9f));
    // Mono: the right side is exactly the left.
    const auto mono = metallic(700.0f, 50, false, 80.0f, 30.0f);
    for (std::size_t i = 0; i < mono.size(); i += 2) ASSERT_EQ(mono[i], mono[i + 1]);
    // Full feedback without damping is the loudest setting, and the output must still stay within
    // full scale.
    for (float v : metallic(500.0f, 100, true, 100.0f, 0.0f)) ASSERT_LE(std::fabs(v), 1.0f);
}

TEST(ZirkaDsp, SampleSource) {
    std::vector<float> sample(1000);
    // A ramp whose values equal their index, so an output sample directly tells the position it
    // was read from.
    for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<float>(i);
    NoiseGenerator g(48000.0f);
    NoiseInputs in;
    in.type = 3;
    Block l, r;
    g.render(in, l, r);  // nothing loaded
    EXPECT_EQ(l, Block{});
    EXPECT_EQ(r, Block{});

    g.set_sample(sample.data(), sample.size(), 48000.0f);
    in.sample_pitch = 12.0f;  // two source samples per output sample
    g.render(in, l, r);
    for (std::size_t i = 0; i < kBlock; ++i) EXPECT_NEAR(l[i], 2.0f * static_cast<float>(i), 1e-3f);
    EXPECT_EQ(l, r);

    NoiseGenerator h(48000.0f);
    h.set_sample(sample.data(), sample.size(), 48000.0f);
    in.sample_pitch = 0.0f;
    // Start and length are percentages of the sample: 90 starts at index 900, and 50 more would
    // end at 1400, which is cut to the 1000 samples there are.
    in.sample_start = 90.0f;
    in.sample_length = 50.0f;  // stops at the sample's end
    h.render(in, l, r);
    EXPECT_EQ(l[0], 900.0f);
    EXPECT_EQ(l[63], 963.0f);
    // The first block read 900 to 963, the second runs past the end after 36 samples, and the
    // third begins at 1028, where nothing is left.
    for (int c = 0; c < 2; ++c) h.render(in, l, r);
    EXPECT_EQ(l[0], 0.0f);  // past the end: silent, still advancing
    // The position is counted from the start point and not from the sample's beginning: three
    // blocks of 64 make 192.
    EXPECT_EQ(h.sample_position(), 192.0f);
}

TEST(ZirkaDsp, SnareWireCases) {
    // The seed is taken by value and advanced in the lambda's own copy, so the same seed gives the
    // same block again.
    auto noise_block = [](std::uint32_t seed) {
        Block b;
        for (float& x : b) x = xorshift_bipolar(seed);
        return b;
    };
    const Block in = noise_block(5);
    {
        SnareWire w(48000.0f);
        Block l = in, r = in;
        // The last argument is the mix: at 0.001 the wire counts as off and both sides must come
        // back unchanged.
        w.process(l, r, 400.0f, 0.5f, 0.5f, 0.001f);
        EXPECT_EQ(l, in);
        EXPECT_EQ(r, in);
    }
    {
        SnareWire w(48000.0f);
        Block l = in, r = in;
        w.process(l, r, 400.0f, 0.0f, 0.5f, 1.0f);  // no tension: the wire is the input, halved
        for (std::size_t i = 0; i < kBlock; ++i) EXPECT_FLOAT_EQ(l[i], 0.5f * in[i]);
    }
    auto run = [&](float sr, float tune) {
        // A new wire for each run, fed the same noise, so runs differ through the rate and the
        // tune alone. The blocks are stored one after the other, left then right, and not
        // interleaved.
        SnareWire w(sr);
        std::vector<float> out;
        for (int c = 0; c < 200; ++c) {
            Block l = noise_block(static_cast<std::uint32_t>(c + 1)), r = l;
            w.process(l, r, tune, 0.9f, 0.2f, 1.0f);
            out.insert(out.end(), l.begin(), l.end());
            out.insert(out.end(), r.begin(), r.end());
        }
        return out;
    };
    // Tests the floor of the tune: 50 Hz at 48 kHz is 960 samples, far from the length limit, so
    // the two agree because 20 is raised to 50.
    EXPECT_EQ(run(48000.0f, 20.0f), run(48000.0f, 50.0f));
    EXPECT_EQ(run(192000.0f, 50.0f), run(192000.0f, 80.0f));  // both clamp to 2399 samples
    for (float v : run(192000.0f, 50.0f)) ASSERT_TRUE(std::isfinite(v));  // the longer right wire stays inside
    // At 48 kHz the same two tunes are 960 and 600 samples, both under the limit, so here they
    // must sound different.
    EXPECT_NE(run(48000.0f, 50.0f), run(48000.0f, 80.0f));
}

TEST(ZirkaDsp, OscillatorLayerEdges) {
    // Frequency 0, or below 0 with its offset, still advances at 0.1 Hz.
    OscLayer a(48000.0f);
    a.tick(0.0f, 0.5f, 0.0f);
    // The phase starts at 0, so after one tick it equals the increment: 0.1 / 48000, about 2.1e-6
    // of a cycle.
    EXPECT_NEAR(a.phase(), 0.1f / 48000.0f, 1e-9f);
    OscLayer b(48000.0f);
    // The offset is added before the floor is applied: -50 + 10 = -40, which is raised to 0.1.
    b.tick(-50.0f, 0.5f, 10.0f);
    EXPECT_NEAR(b.phase(), 0.1f / 48000.0f, 1e-9f);
    // Pulse width 0 acts as 0.01, 1 as 0.99.
    auto square = [](float pw) {
        // A new oscillator each time, so the runs start from the same phase. 2000 samples hold
        // about nine periods of 220 Hz, enough to show a moved edge.
        OscLayer o(48000.0f);
        o.wave = 2;
        std::vector<float> v;
        for (int i = 0; i < 2000; ++i) v.push_back(o.tick(220.0f, pw, 0.0f));
        return v;
    };
    EXPECT_EQ(square(0.0f), square(0.01f));
    EXPECT_EQ(square(1.0f), square(0.99f));
    // Model 5 is a classic shape; 6 is the macro oscillator.
    OscLayer c5(48000.0f), c0(48000.0f), m6(48000.0f), s0(48000.0f);
    c5.model = 5;
    m6.model = 6;
    bool differs = false;
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(c5.tick(300.0f, 0.5f, 0.0f), c0.tick(300.0f, 0.5f, 0.0f));
        // The |= operator evaluates both ticks even after a difference was found, so the two
        // oscillators stay in step.
        differs |= m6.tick(300.0f, 0.5f, 0.0f) != s0.tick(300.0f, 0.5f, 0.0f);
    }
    EXPECT_TRUE(differs);
}

TEST(ZirkaDsp, DelayLengths) {
    struct Case { float sr; float ms; float samples; };
    // The cases cover the shortest delay of 1 sample, the cap of one second for 2000 ms at 48 kHz,
    // a plain 10 ms, and a full second at another rate.
    for (auto c : {Case{48000.0f, 0.0f, 1.0f}, Case{48000.0f, 2000.0f, 48000.0f}, Case{48000.0f, 10.0f, 480.0f},
                   Case{44100.0f, 1000.0f, 44100.0f}}) {
        DrumDelay d(c.sr);
        d.time_ms = c.ms;
        d.feedback = 0.0f;
        d.mix = 1.0f;
        EXPECT_EQ(d.delay_samples(), c.samples);
        const auto n = static_cast<std::size_t>(c.samples);
        // Runs up to and including sample n, so the impulse must appear at exactly the promised
        // distance and no earlier.
        for (std::size_t i = 0; i <= n; ++i) {
            const float y = d.process(i == 0 ? 1.0f : 0.0f);
            ASSERT_EQ(y, i == n ? 1.0f : 0.0f) << c.ms << " at " << i;
        }
    }
    // Feedback 0.95 with mix 1 outputs only the echoes.
    DrumDelay e(48000.0f);
    e.time_ms = 1.0f;
    e.feedback = 0.95f;
    e.mix = 1.0f;
    std::vector<float> out;
    for (int i = 0; i < 200; ++i) out.push_back(e.process(i == 0 ? 1.0f : 0.0f));
    // At 1 ms an echo comes every 48 samples: the first unchanged at 48, the second scaled by the
    // feedback at 96. Sample 0 is silent because the dry signal is mixed out.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[48], 1.0f);
    EXPECT_FLOAT_EQ(out[96], 0.95f);
}

TEST(ZirkaDsp, ChorusSweepsBetween720And1200Samples) {
    DrumChorus c(48000.0f);
    EXPECT_EQ(c.length(), 4800u);
    // Both start beyond any delay the chorus can reach, so the first call replaces them.
    float lo = 1e9f, hi = 0.0f;
    for (int i = 0; i < 48000; ++i) {
        c.process(0.0f, 1.0f, 1.0f, 1.0f);
        lo = std::min(lo, c.last_delay());
        hi = std::max(hi, c.last_delay());
    }
    // 720 and 1200 samples are 15 and 25 ms at 48 kHz, well inside the 4800 samples the line
    // holds. The one second run here is long enough to reach both ends.
    EXPECT_NEAR(lo, 720.0f, 0.5f);
    EXPECT_NEAR(hi, 1200.0f, 0.5f);
    // Mix 0.001 writes nothing: switched on later, the chorus reads only silence.
    DrumChorus d(48000.0f);
    // The input is 1 and not 0, so anything written into the line during these calls would be
    // heard in the check that follows.
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(d.process(1.0f, 1.0f, 1.0f, 0.001f), 1.0f);
    EXPECT_EQ(d.process(0.0f, 1.0f, 1.0f, 1.0f), 0.0f);
}

TEST(ZirkaDsp, ReverbLineTargetsAndDiffusers) {
    DrumReverb r(44100.0f);
    r.set(1.0f, 50.0f, 30.0f, 0.0f, 30.0f, false);
    EXPECT_NEAR(r.line_target(0), 339.144f, 0.01f);
    r.set(100.0f, 50.0f, 30.0f, 100.0f, 30.0f, false);
    EXPECT_EQ(r.line_max(7), 4000u);
    EXPECT_EQ(r.line_target(7), 4000.0f);  // 4500 clamped
    r.set(100.05f, 50.0f, 30.0f, 100.0f, 30.0f, false);
    const float kept = r.line_target(0);
    r.set(50.0f, 50.0f, 30.0f, 0.0f, 30.0f, false);
    const float mid = r.line_target(0);
    r.set(50.05f, 50.0f, 30.0f, 0.0f, 30.0f, false);
    EXPECT_EQ(r.line_target(0), mid);  // a move of 0.05 keeps the lengths
    r.set(50.2f, 50.0f, 30.0f, 0.0f, 30.0f, false);
    EXPECT_GT(r.line_target(0), mid);  // 0.2 re-sizes them
    EXPECT_NE(kept, mid);

    // The fifth argument, from 0 to 100, moves the diffusers: the gain rises from 0.3 to 0.85
    // while the length shrinks from the nominal value to half of it.
    r.set(50.0f, 50.0f, 30.0f, 0.0f, 0.0f, false);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(r.diffuser(k).gain, 0.3f, 1e-6f);
        EXPECT_NEAR(r.diffuser(k).target, DrumReverb::kDiffusers[k], 1e-3f);
    }
    r.set(50.0f, 50.0f, 30.0f, 0.0f, 100.0f, false);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(r.diffuser(k).gain, 0.85f, 1e-6f);
        EXPECT_NEAR(r.diffuser(k).target, DrumReverb::kDiffusers[k] / 2.0f, 1e-3f);
    }
    // A tail rings, stays finite, and freeze holds it.
    DrumReverb t(48000.0f);
    t.set(80.0f, 90.0f, 20.0f, 30.0f, 50.0f, false);
    float energy = 0.0f;
    for (int i = 0; i < 48000; ++i) {
        const float y = t.tick(i < 64 ? 0.5f : 0.0f);
        ASSERT_TRUE(std::isfinite(y));
        // The input stops after 64 samples, and the energy is gathered from 100 ms on, so what is
        // measured is the tail alone.
        if (i > 4800) energy += y * y;
    }
    EXPECT_GT(energy, 0.0f);
}

TEST(ZirkaDsp, FrequencyShifterPhaserAndTransientShaperIdentities) {
    DrumFreqShifter fs;
    fs.sample_rate = 48000.0f;
    fs.mix = 0.0f;
    fs.shift = 0.05f;
    // With mix 0 the samples must pass exactly, so the comparison is for equality without a
    // tolerance.
    for (float x : {0.3f, -0.7f, 1.0f}) EXPECT_EQ(fs.process(x), x);
    DrumFreqShifter half, ref;
    half.sample_rate = ref.sample_rate = 48000.0f;
    half.mix = 0.5f;
    ref.mix = 1.0f;
    for (int i = 0; i < 256; ++i) {
        const float x = std::sin(0.05f * static_cast<float>(i));
        const float wet = ref.process(x);  // shift 0: phase stays 0, so path A alone
        // The mix is a plain crossfade: mix times the shifted signal plus the rest of the dry one.
        // The reference at mix 1 supplies the fully wet part.
        EXPECT_NEAR(half.process(x), 0.5f * wet + 0.5f * x, 1e-6f);
    }
    EXPECT_EQ(half.phase, 0.0f);

    DrumTransientShaper ts;
    ts.set_sample_rate(48000.0f);
    ts.attack = 0.005f;
    ts.sustain = -0.005f;
    // Amounts of 0.005 either way lie inside a dead zone in which the shaper returns the input
    // exactly.
    for (float x : {0.2f, -1.0f, 0.9f}) EXPECT_EQ(ts.process(x), x);
    ts.attack = 1.0f;
    ts.sustain = 0.0f;
    for (int i = 0; i < 4800; ++i) {
        // A full-level tone for 10 ms, then a decay that falls by a factor of e every 2000
        // samples, giving the shaper both an onset and a long fall.
        const float x = (i < 480 ? 1.0f : std::exp(-static_cast<float>(i) / 2000.0f)) * std::sin(0.2f * static_cast<float>(i));
        EXPECT_GE(std::fabs(ts.process(x)), std::fabs(x) * 0.99999f);  // boosts onsets, never cuts decays
    }

    DrumPhaser ph;
    ph.sample_rate = 48000.0f;
    // The last argument is the mix. At 0.001 the input returns unchanged, and the sweep stands
    // still as well.
    EXPECT_EQ(ph.process(0.4f, 1.0f, 0.5f, 0.5f, 0.001f), 0.4f);  // off: nothing moves
    EXPECT_EQ(ph.lfo_phase, 0.0f);
}

// The voice's cheaper sin, cos and tanh against the library's, over the arguments the effects
// give them (phases in radians, driven signals).
TEST(ZirkaDsp, FastFunctionsStayWithinTheirBounds) {
    // The exact functions are reached through lambdas because std::sin, std::cos and std::tanh are
    // overloaded and a plain pointer needs a single signature.
    struct Row {
        const char* name;
        float (*fast)(float);
        double (*exact)(double);
        float from, to, bound;
    };
    const Row rows[] = {
        {"sin", fast_sin, [](double x) { return std::sin(x); }, -3000.0f, 3000.0f, 3e-7f},
        {"cos", fast_cos, [](double x) { return std::cos(x); }, -3000.0f, 3000.0f, 3e-7f},
        {"tanh", fast_tanh, [](double x) { return std::tanh(x); }, -40.0f, 40.0f, 1e-6f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        double worst = 0.0;
        const int steps = 2000003;
        // The upper bound is included, so both ends of the range are tried.
        for (int i = 0; i <= steps; ++i) {
            const float x = r.from + (r.to - r.from) * static_cast<float>(i) / static_cast<float>(steps);
            // The exact function is evaluated at the same float x, so rounding in the step does
            // not count as an error of the fast function.
            worst = std::max(worst, std::fabs(static_cast<double>(r.fast(x)) - r.exact(x)));
        }
        EXPECT_LT(worst, r.bound);
        // A NaN must come out as NaN, not turned into an ordinary number by a range reduction or a
        // clamp.
        EXPECT_TRUE(std::isnan(r.fast(NAN)));
    }
    EXPECT_EQ(fast_tanh(INFINITY), 1.0f);
    EXPECT_EQ(fast_tanh(-INFINITY), -1.0f);
    EXPECT_EQ(fast_sin(0.0f), 0.0f);
    // Halves must go away from zero, so -2.5 becomes -3. 0.49999997 is the float just below one
    // half: adding 0.5 to it rounds to 1.0, so the simple floor of x + 0.5 would give 1 where 0 is
    // right.
    for (float y : {0.5f, -0.5f, 1.5f, -2.5f, 0.49999997f, 2.4999998f, 7.0f, -0.0f, 1e7f, 123456.5f})
        EXPECT_EQ(round_half_away(y), std::round(y)) << y;
    EXPECT_NEAR(fast_sin(1.0e6f), std::sin(1.0e6f), 1e-6f);  // past the fast range: the library's
}

// The block forms the effect chain runs agree with the per-sample forms: the reverb while its
// sizes glide and once they hold (blocks of 64 and of odd lengths), the frequency shifter, and
// the phaser and the chorus with their sweeps drawn in straight lines.
TEST(ZirkaDsp, BlockFormsAgreeWithTheSampleForms) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> in(48000);
    for (float& x : in) x = u(gen) * 0.5f;

    // Both reverbs get identical settings and input: a is stepped one sample at a time and b is
    // run in blocks.
    DrumReverb a(48000.0f), b(48000.0f);
    for (DrumReverb* r : {&a, &b}) r->set(70.0f, 80.0f, 40.0f, 30.0f, 100.0f, false);
    double worst = 0.0, peak = 0.0;
    std::size_t at = 0;
    for (std::size_t block : {64u, 37u, 64u, 1u, 64u}) {
        for (int rep = 0; rep < 40 && at + block <= in.size(); ++rep, at += block) {
            if (at == 9600) {  // a new size mid-way: the lines glide again
                a.set(20.0f, 80.0f, 40.0f, 60.0f, 100.0f, false);
                b.set(20.0f, 80.0f, 40.0f, 60.0f, 100.0f, false);
            }
            std::vector<float> x(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + block));
            std::vector<float> y = x;
            // The block form adds the reverb onto the buffer in place, with the last argument as
            // the send amount. This loop does the same by hand: 0.4 of the sample goes in, and the
            // output is added to the dry value.
            for (float& v : x) v += a.tick(0.4f * v);
            b.process(y.data(), y.size(), 0.4f);
            for (std::size_t i = 0; i < block; ++i) {
                worst = std::max(worst, std::fabs(double(x[i]) - double(y[i])));
                peak = std::max(peak, std::fabs(double(x[i])));
            }
        }
    }
    // Carries on from the sample the mixed block sizes stopped at, so both reverbs keep their
    // tails. A remainder shorter than 64 is not used.
    for (; at + 64 <= in.size(); at += 64) {
        std::vector<float> x(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + 64));
        std::vector<float> y = x;
        for (float& v : x) v += a.tick(0.4f * v);
        b.process(y.data(), y.size(), 0.4f);
        for (std::size_t i = 0; i < 64; ++i) {
            worst = std::max(worst, std::fabs(double(x[i]) - double(y[i])));
            peak = std::max(peak, std::fabs(double(x[i])));
        }
    }
    // The sample form rounds its read position against the write position's magnitude; the
    // block form reads the held delay exactly. They part by float rounding of the tail only.
    EXPECT_LT(worst, 1e-4 * peak) << "reverb, peak " << peak;

    DrumFreqShifter fa, fb;
    for (DrumFreqShifter* f : {&fa, &fb}) {
        f->sample_rate = 48000.0f;
        f->shift = 440.0f;
        f->mix = 0.8f;
    }
    DrumPhaser pa, pb;
    pa.sample_rate = pb.sample_rate = 48000.0f;
    double shifter = 0.0, phaser = 0.0;
    for (std::size_t at2 = 0; at2 + 64 <= in.size(); at2 += 64) {
        std::array<float, 64> x{}, y{};
        std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at2), 64, x.begin());
        y = x;
        for (float& v : x) v = fa.process(v);
        fb.process(y.data(), 64);
        for (std::size_t i = 0; i < 64; ++i) shifter = std::max(shifter, std::fabs(double(x[i]) - double(y[i])));
        // x and y still hold the shifter's output, so both are filled from the input again before
        // the phaser runs.
        std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at2), 64, x.begin());
        y = x;
        for (float& v : x) v = pa.process(v, 6.0f, 0.9f, 0.6f, 0.8f);
        pb.process(y.data(), 64, 6.0f, 0.9f, 0.6f, 0.8f);
        for (std::size_t i = 0; i < 64; ++i) phaser = std::max(phaser, std::fabs(double(x[i]) - double(y[i])));
    }
    DrumChorus ca(48000.0f), cb(48000.0f);
    double chorus = 0.0;
    for (std::size_t at3 = 0; at3 + 64 <= in.size(); at3 += 64) {
        std::array<float, 64> x{}, y{};
        std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at3), 64, x.begin());
        y = x;
        for (float& v : x) v = ca.process(v, 3.0f, 1.0f, 0.9f);
        cb.process(y.data(), 64, 3.0f, 1.0f, 0.9f);
        for (std::size_t i = 0; i < 64; ++i) chorus = std::max(chorus, std::fabs(double(x[i]) - double(y[i])));
        // Compared at the end of each block, where the straight line drawn through the sweep has
        // to arrive at the value the per-sample form reaches.
        EXPECT_NEAR(ca.last_delay(), cb.last_delay(), 0.01f);
    }
    // The chorus and the phaser get wider bounds because a straight line replaces their curved
    // sweep within a block; the shifter has no such approximation and is held to 1e-5.
    EXPECT_LT(chorus, 1e-2);
    EXPECT_LT(shifter, 1e-5);
    EXPECT_LT(phaser, 2e-3);
    // Phases are compared exactly: a small difference per block would add up over a long run and
    // pull the two forms apart.
    EXPECT_EQ(fa.phase, fb.phase);
    EXPECT_EQ(pa.lfo_phase, pb.lfo_phase);
}

// The stereo forms run both sides in one loop for speed; each side must come out bit for bit as
// its own block form gives it, for every filter model, the waveshaper's curves, the transient
// shaper, the phaser, the delay and the shifter. The two sides
// get different signals and different starting states, so a crossed memory would show.
TEST(ZirkaDsp, StereoPairsEqualTheirTwoSidesRunApart) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> in_l(4096), in_r(4096);
    for (std::size_t i = 0; i < in_l.size(); ++i) {
        in_l[i] = u(rng);
        // The right side shares part of the left one but is not a copy, so swapped channels would
        // be noticed.
        in_r[i] = 0.5f * u(rng) + 0.3f * in_l[i];
    }
    auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
        // Compares the bits and not the values, so 0 and -0 count as different and identical NaNs
        // as equal. The length is taken from a, so b must be at least as long.
        return std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; });
    };
    for (std::uint8_t model = 0; model < 7; ++model) {
        for (std::uint8_t drive_type = 0; drive_type < 3; ++drive_type) {
            // The right side driven alike, or not driven at all.
            for (float right_drive : {0.4f, 0.0f}) {
                SCOPED_TRACE(testing::Message() << "model " << int(model) << " drive type " << int(drive_type)
                                                << " right drive " << right_drive);
                // Filters 0 and 1 run left and right on their own, while 2 and 3 run the same
                // signals as a pair. The sections below split their four objects in the same way.
                std::array<AdvancedFilter, 4> f{AdvancedFilter(48000.0f), AdvancedFilter(48000.0f), AdvancedFilter(48000.0f),
                                                AdvancedFilter(48000.0f)};
                for (std::size_t k = 0; k < 4; ++k) {
                    auto& x = f[k];
                    x.model = model;
                    x.mode = model % 3;
                    x.drive_type = drive_type;
                    x.cutoff = 1200.0f;
                    x.resonance = 0.7f;
                    // Odd indices are the right side. With 0 there the pair has one side driven
                    // and the other clean, so the drive must be decided for each side.
                    x.drive = k % 2 ? right_drive : 0.4f;
                    x.set();
                }
                std::vector<float> al = in_l, ar = in_r, bl = in_l, br = in_r;
                // The filters are kept from one block to the next, so a memory stored back wrongly
                // at a block's end shows in the following block.
                for (std::size_t at = 0; at < in_l.size(); at += 64) {
                    f[0].process(al.data() + at, 64);
                    f[1].process(ar.data() + at, 64);
                    AdvancedFilter::process_pair(f[2], f[3], bl.data() + at, br.data() + at, 64);
                }
                EXPECT_TRUE(same(al, bl));
                EXPECT_TRUE(same(ar, br));
            }
        }
    }
    for (std::uint8_t algo = 0; algo < 8; ++algo) {
        std::array<DrumDistortion, 4> d{};
        d[1].prev_in = d[3].prev_in = 0.2f;  // the sides start apart
        std::vector<float> al = in_l, ar = in_r, bl = in_l, br = in_r;
        for (std::size_t at = 0; at < in_l.size(); at += 64) {
            // The distortion takes fixed-size blocks and not a pointer with a length, so each
            // stretch is copied out and back.
            Block a0, a1, b0, b1;
            std::copy_n(al.begin() + at, 64, a0.begin());
            std::copy_n(ar.begin() + at, 64, a1.begin());
            std::copy_n(bl.begin() + at, 64, b0.begin());
            std::copy_n(br.begin() + at, 64, b1.begin());
            d[0].process(a0, algo, 0.6f);
            d[1].process(a1, algo, 0.6f);
            DrumDistortion::process_pair(d[2], d[3], b0, b1, algo, 0.6f);
            std::copy(a0.begin(), a0.end(), al.begin() + at);
            std::copy(a1.begin(), a1.end(), ar.begin() + at);
            std::copy(b0.begin(), b0.end(), bl.begin() + at);
            std::copy(b1.begin(), b1.end(), br.begin() + at);
        }
        EXPECT_TRUE(same(al, bl)) << "distortion left, curve " << int(algo);
        EXPECT_TRUE(same(ar, br)) << "distortion right, curve " << int(algo);
    }
    {
        std::array<DrumTransientShaper, 4> t{};
        for (auto& x : t) {
            x.set_sample_rate(48000.0f);
            x.attack = 0.8f;
            x.sustain = -0.5f;
        }
        // The left attack is boosted and the right one cut, so a setting taken from the wrong side
        // would change the output.
        t[1].attack = t[3].attack = -0.3f;
        std::vector<float> al = in_l, ar = in_r, bl = in_l, br = in_r;
        for (std::size_t at = 0; at < in_l.size(); at += 64) {
            t[0].process(al.data() + at, 64);
            t[1].process(ar.data() + at, 64);
            process_pair(t[2], t[3], bl.data() + at, br.data() + at, 64);
        }
        EXPECT_TRUE(same(al, bl)) << "transient shaper left";
        EXPECT_TRUE(same(ar, br)) << "transient shaper right";
    }
    {
        DrumPhaser a0, a1, b0, b1;
        // The right sweeps start at another phase than the left ones, in both forms alike, so a
        // sweep shared between the sides would fail.
        a1.lfo_phase = b1.lfo_phase = 1.0f;
        std::vector<float> al = in_l, ar = in_r, bl = in_l, br = in_r;
        for (std::size_t at = 0; at < in_l.size(); at += 64) {
            a0.process(al.data() + at, 64, 6.0f, 0.9f, 0.6f, 0.8f);
            a1.process(ar.data() + at, 64, 6.0f, 0.9f, 0.6f, 0.8f);
            process_pair(b0, b1, bl.data() + at, br.data() + at, 64, 6.0f, 0.9f, 0.6f, 0.8f);
        }
        EXPECT_TRUE(same(al, bl)) << "phaser left";
        EXPECT_TRUE(same(ar, br)) << "phaser right";
        EXPECT_EQ(a1.lfo_phase, b1.lfo_phase);
    }
    {
        std::array<DrumDelay, 4> d{DrumDelay(48000.0f), DrumDelay(48000.0f), DrumDelay(48000.0f), DrumDelay(48000.0f)};
        for (auto& x : d) {
            x.time_ms = 12.3f;
            x.feedback = 0.6f;
            x.mix = 0.5f;
        }
        // At 48 kHz, 12.3 ms is 590.4 samples and 7.9 ms is 379.2: different lengths on the two
        // sides, and neither a whole number.
        d[1].time_ms = d[3].time_ms = 7.9f;
        std::vector<float> al = in_l, ar = in_r, bl = in_l, br = in_r;
        for (std::size_t at = 0; at < in_l.size(); at += 64) {
            d[0].process(al.data() + at, 64);
            d[1].process(ar.data() + at, 64);
            DrumDelay::process_pair(d[2], d[3], bl.data() + at, br.data() + at, 64);
        }
        EXPECT_TRUE(same(al, bl)) << "delay left";
        EXPECT_TRUE(same(ar, br)) << "delay right";
    }
    {
        std::array<DrumFreqShifter, 4> f{};
        for (auto& x : f) {
            x.shift = 440.0f;
            x.mix = 0.8f;
        }
        // The right side is shifted downwards and starts at another phase, which also covers a
        // negative shift.
        f[1].shift = f[3].shift = -95.0f;
        f[1].phase = f[3].phase = 0.3f;
        std::vector<float> al = in_l, ar = in_r, bl = in_l, br = in_r;
        for (std::size_t at = 0; at < in_l.size(); at += 64) {
            f[0].process(al.data() + at, 64);
            f[1].process(ar.data() + at, 64);
            process_pair(f[2], f[3], bl.data() + at, br.data() + at, 64);
        }
        EXPECT_TRUE(same(al, bl)) << "shifter left";
        EXPECT_TRUE(same(ar, br)) << "shifter right";
    }
}

// Renders `frames` of an envelope.
std::vector<float> render_env(VoiceEnvelope& e, std::size_t frames) {
    std::vector<float> out;
    Block b;
    // Renders whole blocks and trims the surplus, so the envelope itself may have advanced up to
    // one block further than the result shows. It is passed by reference, which lets a caller
    // inspect its stage afterwards.
    while (out.size() < frames) {
        e.render(b);
        out.insert(out.end(), b.begin(), b.end());
    }
    out.resize(frames);
    return out;
}

TEST(ZirkaDsp, ModModeRampsAndLoops) {
    struct Case { float attack; int ramps; float spacing_ms; };
    for (auto c : {Case{0.001f, 4, 24.8f}, Case{0.1f, 8, 5.0f}, Case{0.5f, 8, 5.0f}}) {
        VoiceEnvelope e;
        e.sample_rate = 48000.0f;
        e.mode = VoiceEnvelope::Mod;
        e.set_times(c.attack, 0.1f, 0.0f, 0.1f);
        e.start();
        const auto v = render_env(e, 48000);
        std::vector<std::size_t> restarts;
        for (std::size_t i = 1; i + 1 < v.size(); ++i)
            if (v[i] == 0.0f && v[i - 1] > 0.0f && v[i + 1] > 0.0f) restarts.push_back(i);  // a ramp begins again
        // The first ramp begins at sample 0, which the search does not look at, so n ramps show up
        // as n - 1 restarts.
        ASSERT_EQ(static_cast<int>(restarts.size()), c.ramps - 1) << c.attack;
        for (std::size_t k = 1; k < restarts.size(); ++k)
            EXPECT_NEAR(static_cast<float>(restarts[k] - restarts[k - 1]) / 48.0f, c.spacing_ms, 0.05f) << c.attack;
        // One burst after the last restart the decay begins from full level.
        const auto decay_at = restarts.back() + static_cast<std::size_t>(c.spacing_ms * 48.0f) + 2;
        EXPECT_LT(v[decay_at + 48], v[decay_at]) << c.attack;
        EXPECT_GT(v[decay_at + 48], 0.0f) << c.attack;
    }

    VoiceEnvelope loop;
    loop.sample_rate = 48000.0f;
    loop.mode = VoiceEnvelope::Loop;
    loop.set_times(0.001f, 0.002f, 0.0f, 0.1f);
    loop.start();
    const auto v = render_env(loop, 48000);
    // A start is a sample above zero right after one at zero. The loop must run exactly 64 times
    // within the second rendered, then stop at level 0 in the Sustain stage.
    int starts = 0;
    for (std::size_t i = 1; i < v.size(); ++i)
        if (v[i] > 0.0f && v[i - 1] == 0.0f) ++starts;
    EXPECT_EQ(starts, 64);
    EXPECT_EQ(loop.stage, VoiceEnvelope::Sustain);
    EXPECT_EQ(v.back(), 0.0f);

    // Exp with sustain 0 decays to 0 and holds there, never idle on its own.
    VoiceEnvelope exp;
    exp.sample_rate = 48000.0f;
    exp.set_times(0.001f, 0.01f, 0.0f, 0.01f);
    exp.start();
    // Ten seconds, far longer than the 11 ms of attack and decay, so a late change of stage would
    // have happened by then.
    render_env(exp, 480000);
    EXPECT_EQ(exp.stage, VoiceEnvelope::Sustain);
}

TEST(ZirkaDsp, RandomLfoHoldsAtLowRates) {
    VoiceLfo lfo;
    lfo.sample_rate = 48000.0f;
    lfo.rate = 0.01f;
    lfo.wave = 4;
    // At 0.01 Hz the phase moves by about 2.1e-7 per sample, so the missing 0.00001 takes some 50
    // samples. The wrap falls inside the first block, and its last sample already holds the new
    // value.
    lfo.phase = 0.99999f;  // wraps at once and draws a value
    Block b;
    lfo.render(b);
    const float held = b[63];
    EXPECT_NE(held, 0.0f);
    // The first block is counted as a whole, although the value was drawn partway through it; the
    // margin of 0.1 s in the check below covers that.
    std::size_t same = 64;
    // One cycle at 0.01 Hz is 4,800,000 samples, or 75,000 blocks of 64.
    for (std::size_t chunk = 1; chunk < 75000; ++chunk) {  // 100 s
        lfo.render(b);
        for (float v : b) {
            if (v != held) break;
            ++same;
        }
        // The break above leaves just the loop over the samples, so the block's last sample
        // decides whether the outer loop ends too.
        if (b[63] != held) break;
    }
    EXPECT_GE(static_cast<float>(same) / 48000.0f, 99.9f);
    for (float v : b) EXPECT_LE(std::fabs(v), 1.0f);
}

TEST(ZirkaDsp, ModulationRouting) {
    Block ones;
    ones.fill(1.0f);
    Block zero_mean;
    // Alternates between -1 and 1, so its mean over a block is 0 while its individual samples are
    // at full scale.
    for (std::size_t i = 0; i < kBlock; ++i) zero_mean[i] = i % 2 ? 1.0f : -1.0f;
    struct Case {
        const char* name;
        ModRoutes slots;
        const Block* source;
        bool (*check)(const DrumPatch&, const FrameArrays&);
    };
    // The level case shows why each slot is clamped by itself: 0.8 plus 1.0 is held at 1.0, and
    // the second slot then takes it to 0.5. Adding both before clamping would give 1.3 and end at
    // 1.0.
    const Case cases[] = {
        {"none and zero amounts", {{{DrumModTarget::None, 100}, {DrumModTarget::Level, 0}}}, &ones,
         [](const DrumPatch& p, const FrameArrays&) { return p == DrumPatch::make_default(); }},
        {"filter moves both cutoffs", {{{DrumModTarget::Filter, 20}}}, &ones,
         [](const DrumPatch& p, const FrameArrays&) {
             // A single route reaches two fields: the channel filter's cutoff arrives at its 20
             // kHz limit, and the noise filter's doubles from 10 to 20 kHz.
             return p.filter.freq == 20000.0f && std::fabs(p.noise.filter_freq - 10000.0f * 2.0f) < 0.5f;
         }},
        {"decay and osc decay both move layer one", {{{DrumModTarget::Decay, 1}, {DrumModTarget::OscDecay, 1}}}, &ones,
         [](const DrumPatch& p, const FrameArrays&) { return std::fabs(p.osc.decay - 50.0f) < 1e-3f; }},
        {"two slots add, each clamped", {{{DrumModTarget::Level, 100}, {DrumModTarget::Level, -50}}}, &ones,
         [](const DrumPatch& p, const FrameArrays&) { return std::fabs(p.level - 0.5f) < 1e-6f; }},
        {"comp ratio", {{{DrumModTarget::CompRatio, 50}}}, &ones,
         [](const DrumPatch& p, const FrameArrays&) { return std::fabs(p.comp_ratio - 10.5f) < 1e-5f; }},
        {"no-change targets", {{{DrumModTarget::FilterModel, 100}, {DrumModTarget::ReverbSendOld, 100}, {DrumModTarget::SubBypass, 100}}},
         &ones, [](const DrumPatch& p, const FrameArrays&) { return p == DrumPatch::make_default(); }},
        {"zero mean moves no block target", {{{DrumModTarget::Level, 100}, {DrumModTarget::Pitch, 100}}}, &zero_mean,
         [](const DrumPatch& p, const FrameArrays& f) {
             // The level takes one value per block, the mean of the source, and so stays at 0.8.
             // The pitch is filled sample by sample and keeps the alternation.
             return p.level == 0.8f && f.pitch[0] == -1.0f && f.pitch[1] == 1.0f;
         }},
        {"mix array", {{{DrumModTarget::Mix, 30}}}, &ones,
         [](const DrumPatch&, const FrameArrays& f) { return std::fabs(f.mix[10] - 0.3f) < 1e-6f; }},
    };
    for (const auto& c : cases) {
        // The patch and the zeroed arrays are new for each case, because the routing writes its
        // results into them.
        DrumPatch p;
        FrameArrays f{};
        route_modulation(*c.source, c.slots, f, p);
        EXPECT_TRUE(c.check(p, f)) << c.name;
    }
}

}  // namespace
}  // namespace plix::synths::zirka
