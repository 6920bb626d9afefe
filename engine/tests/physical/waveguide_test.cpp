// The delay line's reads at the edges that the string loops rely on, the body's resonances, and
// the loop tuning that keeps a read-then-write loop with filters at its period.
#include "dsp/waveguide/body_resonator.hpp"
#include "dsp/waveguide/delay.hpp"
#include "dsp/waveguide/loop_tuning.hpp"

#include "render.hpp"

#include <gtest/gtest.h>

namespace plix::dsp::waveguide {
namespace {

TEST(WaveguideDelay, LinearReadsFromTheNewestSample) {
    DelayLine line(8);
    for (float x : {1.0f, 2.0f, 3.0f}) line.write(x);
    struct Case {
        float delay;
        float expected;
    };
    for (const Case c : {Case{0, 3}, {1, 2}, {0.5f, 2.5f}, {-3, 3}, {100, 0}, {NAN, 3}, {1.25f, 1.75f}}) {
        SCOPED_TRACE(c.delay);
        EXPECT_FLOAT_EQ(line.read_linear(c.delay), c.expected);
    }
}

TEST(WaveguideDelay, CubicReadsHitTheSamplesAndFollowARamp) {
    DelayLine line(8);
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) line.write(x);
    EXPECT_EQ(line.read_cubic(2.0f), 3.0f);
    EXPECT_FLOAT_EQ(line.read_cubic(1.5f), 3.5f);
    EXPECT_EQ(line.read_cubic(0.2f), line.read_cubic(1.0f));
    EXPECT_EQ(line.read_cubic(1.0f), 4.0f);
    EXPECT_FLOAT_EQ(line.read_cubic(2.75f), 2.25f);
}

TEST(WaveguideDelay, WritePositionWrapsAndClearResets) {
    DelayLine line(4);
    for (int i = 1; i <= 4; ++i) line.write(static_cast<float>(i));
    EXPECT_EQ(line.write_pos(), 0u);
    EXPECT_EQ(line[3], 4.0f);
    EXPECT_EQ(line.read_linear(0), 4.0f);
    line.write(9.0f);
    EXPECT_EQ(line.read_linear(0), 9.0f);
    EXPECT_EQ(line.read_linear(1), 4.0f);
    line.clear();
    EXPECT_EQ(line.write_pos(), 0u);
    EXPECT_EQ(line.read_linear(2), 0.0f);
}

// A tap worked out once reads what the interpolating reads compute, up to the ring's ends.
TEST(WaveguideDelay, FixedTapsReadLikeTheInterpolatingReads) {
    DelayLine line(16);
    for (int i = 0; i < 21; ++i) line.write(static_cast<float>(i * i % 7) - 3.0f);
    for (float d : {0.0f, 0.3f, 1.0f, 2.75f, 7.5f, 13.9f, 14.0f, 14.6f, 15.0f}) {
        SCOPED_TRACE(d);
        EXPECT_NEAR(line.read(line.linear_tap(d)), line.read_linear(d), 1e-5f);
        EXPECT_NEAR(line.read(line.cubic_tap(d)), line.read_cubic(d), 1e-5f);
    }
}

// A loop built the way the strings are (read, filter, write) rings at the period it was tuned
// for, across interpolations and filters whose delay is far from a whole sample.
TEST(WaveguideTuning, FilteredLoopsRingAtTheirPeriod) {
    struct Case {
        double period;
        Interpolation kind;
        double pole;  // a one-pole low-pass in the loop (as lossy as a high piano string); 0 = the two-point average
    };
    for (const Case c : {Case{108.0, Interpolation::Linear, 0.0}, {42.3, Interpolation::Linear, 0.0},
                         {42.3, Interpolation::Cubic, 0.6}, {581.9, Interpolation::Cubic, 0.3},
                         {23.7, Interpolation::Linear, 0.45}}) {
        SCOPED_TRACE(c.period);
        const double w = 2.0 * M_PI / c.period;
        const Response filters = c.pole > 0 ? one_pole_lowpass(c.pole, w) : two_point_average(w);
        const auto d = static_cast<float>(tuned_read_delay(c.period, filters, c.kind, 1.0, 4000.0));
        DelayLine line(4096);
        line.write(1.0f);
        float state = 0.0f, prev = 0.0f;
        std::vector<float> out(48000);
        for (auto& o : out) {
            const float y = c.kind == Interpolation::Linear ? line.read_linear(d) : line.read_cubic(d);
            float v;
            if (c.pole > 0) v = state = static_cast<float>(c.pole) * state + static_cast<float>(1 - c.pole) * y;
            else v = 0.5f * (prev + y), prev = y;
            const float next = 0.9999f * v + (&o == out.data() ? 1.0f : 0.0f);
            line.write(next);
            o = next;
        }
        const double hz = physical_test::peak_frequency(out, 48000.0, 48000.0 / c.period);
        EXPECT_NEAR(physical_test::cents(hz, 48000.0 / c.period), 0.0, 0.5);
    }
}

TEST(WaveguideBody, ImpulseResponsePeaksAtTheModes) {
    BodyResonator body;
    body.sample_rate = 48000.0f;
    body.mix = 1.0f;
    const std::array<float, 6> freq = {200, 700, 1500, 3100, 6000, 11000};
    for (size_t k = 0; k < 6; ++k) body.modes[k] = {freq[k], 12.0f, 1.0f, 0.0f, 0.0f};
    body.update();
    std::vector<float> out(48000);
    for (size_t i = 0; i < out.size(); ++i) out[i] = body.process(i == 0 ? 1.0f : 0.0f);
    for (float f : freq) {
        SCOPED_TRACE(f);
        const double hz = physical_test::peak_frequency(out, 48000.0, f, 80.0);
        EXPECT_NEAR(hz / f, 1.0, 0.03);
    }
}

}  // namespace
}  // namespace plix::dsp::waveguide
