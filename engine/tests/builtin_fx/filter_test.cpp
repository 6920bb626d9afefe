// The filter effect on rendered buffers: the clean low-pass against the state-variable design,
// the oversampled paths delayed by exactly their reported latency with the dry share aligned, and
// the parameter and state rules.
#include "builtin_fx/filter.hpp"

#include "fx_rig.hpp"

#include <gtest/gtest.h>

#include <complex>

namespace plix::builtin_fx {
namespace {

using namespace testing;
using C = std::complex<double>;

nodes::EffectState filter_state(std::vector<float> values) { return {FxKind{model::FxKind::Filter}, std::move(values), false}; }

// The filter's impulse response with the dither's own contribution taken out (the clean model is
// linear, so a second filter fed silence carries exactly that part).
std::vector<float> clean_response(const std::vector<float>& values, std::size_t n, float rate) {
    FilterEffect with(rate), without(rate);
    with.load_state(filter_state(values));
    without.load_state(filter_state(values));
    with.reset();
    without.reset();
    const auto ir = impulse_response(with, n, rate);
    std::vector<float> silence(2 * n, 0.0f);
    render(without, silence, rate);
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = ir.left[i] - silence[2 * i];
    return out;
}

TEST(FilterEffect, CleanLowPassMatchesTheStateVariableDesign) {
    constexpr float kRate = 48000.0f;
    constexpr std::size_t kN = 1 << 16;
    const auto bins = log_bins(20.0, 20000.0, 20, kN, kRate);
    struct Case {
        float cutoff;
        float slope;  // 0: one pass, 1: two
    };
    for (const Case c : {Case{200, 0}, Case{1000, 0}, Case{5000, 0}, Case{2000, 1}}) {
        const auto spec = spectrum(clean_response({c.cutoff, 0, 0, c.slope, 0, 1, 0, 0, 0, 0, 0}, kN, kRate));
        const double g = std::tan(kPi * c.cutoff / kRate);
        for (std::size_t bin : bins) {
            const double f = static_cast<double>(bin) * kRate / kN;
            const C s(0.0, std::tan(kPi * f / kRate) / g);
            const C h = 1.0 / (s * s + 2.0 * s + 1.0);  // zero resonance: damping 2
            const double want = db(std::pow(std::abs(h), c.slope == 0 ? 1.0 : 2.0));
            const double got = db(std::abs(spec[bin]));
            if (want > -60.0)
                EXPECT_NEAR(got, want, 0.01) << c.cutoff << " Hz, probe " << f;
            else
                EXPECT_LT(got, -55.0) << c.cutoff << " Hz, probe " << f;
        }
    }
}

TEST(FilterEffect, OversampledPathsDelayWetAndDryByTheReportedLatency) {
    constexpr float kRate = 48000.0f;
    constexpr std::size_t kN = 1 << 14;
    const auto base = spectrum(clean_response({5000, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, kN, kRate));
    for (float os : {1.0f, 2.0f}) {
        FilterEffect fx(kRate);
        fx.set_param(8, os);
        const uint32_t latency = fx.latency_samples();
        EXPECT_EQ(latency, os == 1.0f ? 3u : 4u);
        // Dry alone: the input, delayed by exactly the latency.
        fx.set_param(5, 0.0f);
        fx.reset();
        const auto dry = impulse_response(fx, 16, kRate);
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(dry.left[i], i == latency ? 1.0f : 0.0f) << i;
        // Wet alone: the block-rate response, delayed by the latency (a linear phase on top); a
        // half frame off would show as 0.02 rad at 300 Hz.
        const auto wet = spectrum(clean_response({5000, 0, 0, 0, 0, 1, 0, 0, os, 0, 0}, kN, kRate));
        for (double f : {100.0, 200.0, 300.0}) {
            const std::size_t bin = static_cast<std::size_t>(std::lround(f * kN / kRate));
            const double fb = static_cast<double>(bin) * kRate / kN;
            const C w(wet[bin]), b(base[bin]);
            const double shift = std::arg(w * std::conj(b) * std::polar(1.0, 2.0 * kPi * fb * latency / kRate));
            EXPECT_NEAR(shift, 0.0, 0.01) << "oversampling " << os << " at " << f;
        }
    }
}

TEST(FilterEffect, DriveSwitchesThePreAndPostFiltersAndTheOutputClip) {
    struct Case {
        float drive_db, settled;
    };
    // A constant 0.5 through a 1 kHz low-pass: linear at 0 dB; clipped but not high-passed at
    // 0.3 dB; high-passed away at 0.6 dB, where the 80 Hz pre-filter switches on.
    const Case cases[] = {{0.0f, 0.5f}, {0.3f, filter::soft_clip(0.5f * std::pow(10.0f, 0.3f / 20.0f))}, {0.6f, 0.0f}};
    for (const auto& c : cases) {
        FilterEffect fx(48000.0f);
        fx.load_state(filter_state({1000, 0, 0, 0, c.drive_db, 1, 0, 0, 0, 0, 0}));
        fx.reset();
        std::vector<float> dc(2 * 48000, 0.5f);
        render(fx, dc, 48000.0f);
        EXPECT_NEAR(dc.back(), c.settled, 1e-4f) << c.drive_db;
    }
}

TEST(FilterEffect, NewFilterStateAndParameterLimits) {
    FilterEffect fx(48000.0f);
    const auto st = fx.get_state();
    EXPECT_EQ(st.fx_type.tag, model::FxKind::Filter);
    EXPECT_EQ(st.values, (std::vector<float>{1000, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(st.bypassed);
    struct Case {
        std::size_t index;
        float value, stored;
    };
    const Case cases[] = {{2, 7, 0}, {3, 5, 2}, {6, 11, 0}, {6, -3, 0}, {6, 3.7f, 3}, {8, 3, 0}, {8, 2, 2},
                          {4, 30, 24}, {0, 50000, 50000}, {7, 6.5f, 6}, {10, 40, 40}, {11, 5, 0}};
    for (const auto& c : cases) {
        fx.set_param(c.index, c.value);
        EXPECT_EQ(fx.get_param(c.index), c.stored) << c.index << " " << c.value;
    }
}

TEST(FilterEffect, ShortStateListsChangeOnlyWhatTheyCarry) {
    FilterEffect fx(48000.0f);
    fx.load_state({FxKind{model::FxKind::Filter}, {500, 0.5f}, true});
    EXPECT_TRUE(fx.is_bypassed());
    EXPECT_EQ(fx.get_param(0), 1000.0f);
    fx.load_state(filter_state({500, 0.5f, 2, 1, 6}));
    EXPECT_EQ(fx.get_state().values, (std::vector<float>{500, 0.5f, 2, 0, 0, 1, 0, 0, 0, 0, 0}));
    fx.load_state(filter_state({800, 0.1f, 1, 1, 30, 0.5f, 3}));
    EXPECT_EQ(fx.get_state().values, (std::vector<float>{800, 0.1f, 1, 1, 24, 0.5f, 3, 0, 0, 0, 0}));
}

TEST(FilterEffect, NewFilterFadesInAndEveryModelStaysFinite) {
    FilterEffect fresh(48000.0f);
    std::vector<float> ones(2 * 1200, 1.0f);
    render(fresh, ones, 48000.0f);
    EXPECT_LT(std::fabs(ones[0]), 0.01f);  // the drive gain starts at 0
    EXPECT_NEAR(ones[2 * 1199], 1.0f, 0.02f);
    for (float model = 0; model <= 10; ++model) {
        FilterEffect fx(44100.0f);
        fx.load_state(filter_state({3000, 0.9f, 2, 2, 12, 1, model, 5, 2, 1, 7}));
        std::vector<float> noise(2 * 4096);
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<float>((i * 7919) % 200) / 100.0f - 1.0f;
        render(fx, noise, 44100.0f, 100);
        for (float v : noise) ASSERT_TRUE(std::isfinite(v)) << "model " << model;
    }
}

// A cutoff set anew every 64 frames, by steps of a few hertz to hundreds: the output is the same
// whether each stretch is one call or is cut into calls of other lengths, as the blocks of a
// device period cut it.
TEST(FilterEffect, AMovingCutoffSoundsAlikeHoweverTheCallsCutTheBlock) {
    constexpr float kRate = 48000.0f;
    constexpr std::size_t kStep = 64, kSteps = 96;
    std::vector<float> input(2 * kStep * kSteps);
    for (std::size_t i = 0; i < input.size() / 2; ++i)
        input[2 * i] = input[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2.0 * kPi * 1500.0 * i / kRate));
    for (const float depth : {0.3f, 4.0f, 600.0f}) {
        SCOPED_TRACE(::testing::Message() << "steps of up to " << depth << " Hz");
        std::vector<std::vector<float>> outs;
        for (const std::size_t cut : {kStep, std::size_t{23}, std::size_t{100}}) {
            FilterEffect fx(kRate);
            fx.load_state(filter_state({2000, 0.3f, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
            fx.reset();
            auto buf = input;
            for (std::size_t at = 0; at < kSteps * kStep;) {
                if (at % kStep == 0)
                    fx.set_param(0, 2000.0f + depth * static_cast<float>(std::sin(0.2 * static_cast<double>(at / kStep))));
                const std::size_t next_step = (at / kStep + 1) * kStep;
                const std::size_t count = std::min(cut - at % cut, next_step - at);
                fx.process(std::span<float>(buf.data() + 2 * at, 2 * count), count, kRate);
                at += count;
            }
            outs.push_back(std::move(buf));
        }
        for (std::size_t k = 1; k < outs.size(); ++k) {
            std::size_t first = 0;
            while (first < outs[0].size() && outs[0][first] == outs[k][first]) ++first;
            EXPECT_EQ(first, outs[0].size()) << "cut " << k << ", first differing frame " << first / 2;
        }
    }
}

}  // namespace
}  // namespace plix::builtin_fx
