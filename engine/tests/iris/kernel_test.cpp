// Every vector version of the partial loop against the plain one, on runs that exercise what the
// fast paths skip: partly filled groups, partials that die or leave the band within the run,
// negative frequencies, pans that move and pans that stay.
#include "synths/iris/partials.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace plix::synths::iris {
namespace {

struct Case {
    const char* what;
    size_t partials;
    size_t samples;
    bool dead;        // some partials silent, out of band or fading to zero
    bool still_pan;   // both frames at one stereo position
    bool no_tilt = false;
};

struct RunData {
    std::vector<float> amp_a, amp_b, freq_a, freq_b, pan_a, pan_b, ramp, phase, u, tilt;
    std::vector<float> left, right;

    PartialRun run(size_t count, size_t samples) {
        return {amp_a.data(), amp_b.data(), freq_a.data(), freq_b.data(), pan_a.data(), pan_b.data(), ramp.data(),
                phase.data(), count, u.data(), tilt.data(), samples, 1.5f, 48000.0f, 24000.0f, left.data(), right.data()};
    }
};

RunData make(const Case& c) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    RunData d;
    const size_t n = c.partials;
    for (size_t i = 0; i < n; ++i) {
        d.amp_a.push_back(unit(rng));
        d.amp_b.push_back(unit(rng));
        d.freq_a.push_back(50.0f + 15000.0f * unit(rng));
        d.freq_b.push_back(50.0f + 15000.0f * unit(rng));
        d.pan_a.push_back(2.0f * unit(rng) - 1.0f);
        d.pan_b.push_back(c.still_pan ? d.pan_a.back() : 2.0f * unit(rng) - 1.0f);
        d.ramp.push_back(n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) - 0.5f : 0.0f);
        d.phase.push_back(unit(rng));
        if (c.dead) {
            switch (i % 5) {
                case 0: d.amp_a.back() = 0.0f; break;                            // silent, then rising
                case 1: d.amp_b.back() = -0.2f; break;                           // falls silent mid-run
                case 2: d.freq_b.back() = 20000.0f; break;                       // x 1.5 leaves the band
                case 3: d.freq_a.back() = -100.0f; d.freq_b.back() = 300.0f; break;  // negative, then not
                default: break;
            }
        }
    }
    for (size_t j = 0; j < c.samples; ++j) {
        d.u.push_back(static_cast<float>(j) / static_cast<float>(c.samples));
        d.tilt.push_back(c.no_tilt ? 0.0f : -0.8f + 1.6f * static_cast<float>(j) / static_cast<float>(c.samples));
    }
    d.left.assign(c.samples, 0.25f);  // the kernels add to what is there
    d.right.assign(c.samples, -0.25f);
    return d;
}

class IrisSynthKernels : public ::testing::TestWithParam<Case> {};

TEST_P(IrisSynthKernels, EveryVectorVersionMatchesThePlainLoop) {
    const Case& c = GetParam();
    RunData want = make(c);
    sum_partials_plain(want.run(c.partials, c.samples));
    for (const NamedKernel& k : partial_kernels()) {
        SCOPED_TRACE(k.name);
        RunData got = make(c);
        k.kernel(got.run(c.partials, c.samples));
        // The phase step rounds the same way in every version.
        for (size_t i = 0; i < c.partials; ++i) ASSERT_EQ(got.phase[i], want.phase[i]) << "partial " << i;
        for (size_t j = 0; j < c.samples; ++j) {
            EXPECT_NEAR(got.left[j], want.left[j], 2e-6f * c.partials) << "sample " << j;
            EXPECT_NEAR(got.right[j], want.right[j], 2e-6f * c.partials) << "sample " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, IrisSynthKernels,
                         ::testing::Values(Case{"full groups", 96, 64, false, false}, Case{"a partly filled group", 37, 17, true, false},
                                           Case{"one partial", 1, 5, false, true}, Case{"still pans", 256, 33, true, true},
                                           Case{"dying partials", 45, 64, true, false}, Case{"no tilt", 70, 40, true, false, true}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// The vector versions step the phase by f / rate without a divide; the step must round exactly as
// the division does, for any frequency in the band, at any usual rate.
TEST(IrisSynthKernels, PhaseStepRoundsAsTheDivisionAtEveryRate) {
    std::mt19937 rng(7);
    for (const float rate : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f, 44099.5f}) {
        SCOPED_TRACE(rate);
        const size_t n = 20000;
        std::uniform_real_distribution<float> band(0.0f, 0.5f * rate);
        std::vector<float> amp(n, 1.0f), freq(n), pan(n, 0.0f), ramp(n, 0.0f);
        for (auto& f : freq) f = band(rng);
        float u = 0.0f, tilt = 0.0f;
        std::vector<float> want(n, 0.0f);
        float l0 = 0.0f, r0 = 0.0f;
        sum_partials_plain({amp.data(), amp.data(), freq.data(), freq.data(), pan.data(), pan.data(), ramp.data(), want.data(), n, &u,
                            &tilt, 1, 1.0f, rate, 0.5f * rate, &l0, &r0});
        for (const NamedKernel& k : partial_kernels()) {
            std::vector<float> got(n, 0.0f);
            float l = 0.0f, r = 0.0f;
            k.kernel({amp.data(), amp.data(), freq.data(), freq.data(), pan.data(), pan.data(), ramp.data(), got.data(), n, &u, &tilt, 1,
                      1.0f, rate, 0.5f * rate, &l, &r});
            size_t differ = 0;
            for (size_t i = 0; i < n; ++i) differ += got[i] != want[i] ? 1 : 0;
            EXPECT_EQ(differ, 0u) << k.name;
        }
    }
}

// The sine and the pan gains the loops use stay within 3e-7 of the library functions.
TEST(IrisSynthKernels, SineAndPanGainsFollowTheLibraryFunctions) {
    RunData d;
    float worst_sine = 0.0f, worst_pan = 0.0f;
    for (int k = 0; k <= 2000; ++k) {
        // One partial at full level, a still pan, and no tilt: the run's left is A sin cos theta.
        const float start = static_cast<float>(k) / 2000.0f * 0.999999f;
        const float pos = -1.0f + 2.0f * static_cast<float>(k) / 2000.0f;
        float amp = 1.0f, freq = 0.0f, pan = pos, ramp = 0.0f, phase = start, u = 0.0f, tilt = 0.0f, left = 0.0f, right = 0.0f;
        const PartialRun run{&amp, &amp, &freq, &freq, &pan, &pan, &ramp, &phase, 1, &u, &tilt, 1, 1.0f, 48000.0f, 24000.0f, &left, &right};
        sum_partials_plain(run);
        const double theta = (static_cast<double>(pos) + 1.0) * M_PI / 4.0, s = std::sin(2.0 * M_PI * static_cast<double>(start));
        worst_sine = std::max(worst_sine, static_cast<float>(std::fabs(std::hypot(left, right) - std::fabs(s))));
        if (std::fabs(s) > 0.5)
            worst_pan = std::max({worst_pan, static_cast<float>(std::fabs(left / s - std::cos(theta))),
                                  static_cast<float>(std::fabs(right / s - std::sin(theta)))});
    }
    EXPECT_LT(worst_sine, 3e-7f);
    EXPECT_LT(worst_pan, 3e-7f);
}

}  // namespace
}  // namespace plix::synths::iris
