// One Alchemy voice rendered alone: its envelopes, filter hold, fade and blend modes.
#include "synths/alchemy/voice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace plix::synths::alchemy {
namespace {

// A plain recipe: one sine oscillator, no fold, no distortion.
Recipe sine_recipe() {
    Recipe r;
    // 0.01 s is 480 samples at 48000 Hz, so a 4800-sample render that keeps this setting ends well
    // past the attack.
    r.osc[0].attack_s = 0.01f;
    return r;
}

std::vector<float> render(AlchemyVoice& v, int n) {
    std::vector<float> out(n);
    for (int i = 0; i < n; ++i) out[i] = v.render();
    return out;
}

TEST(AlchemyVoice, SampleAndHoldFilterHoldsFortyEightSamplesAtOneKilohertz) {
    Recipe r = sine_recipe();
    r.osc[0].ratio = 1.37f;  // a pitch that does not line up with the hold period
    r.filter_model = 10;
    // The hold length is the sample rate over the cutoff: 48000 / 1000 = 48 samples.
    r.cutoff_hz = 1000.0f;
    AlchemyVoice v;
    v.start(r, 69, 1.0f, 48000.0f, 1);
    v.cutoff.target = 1000.0f;
    const auto out = render(v, 48000);
    std::vector<int> runs;
    int run = 1;
    for (std::size_t i = 1; i < out.size(); ++i) {
        if (out[i] == out[i - 1]) {
            ++run;
        } else {
            // A run is stored only when the value changes, so the one still open when the render
            // ends is left out.
            runs.push_back(run);
            run = 1;
        }
    }
    // One second of 48-sample holds makes about 1000 runs; this floor keeps the loop below from
    // passing on an almost empty list.
    ASSERT_GT(runs.size(), 900u);
    for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_NEAR(runs[i], 48, 1) << i;
}

TEST(AlchemyVoice, ReleaseDuringAttackFallsFromTheCurrentLevel) {
    Recipe r = sine_recipe();
    r.osc[0].attack_s = 1.0f;
    r.osc[0].release_s = 0.05f;
    AlchemyVoice v;
    v.start(r, 60, 1.0f, 48000.0f, 1);
    render(v, 4800);  // a tenth of the attack
    const float level = v.osc[0].env;
    // 4800 of the attack's 48000 samples give 0.1, which holds only if the attack rises linearly
    // from zero.
    EXPECT_NEAR(level, 0.1f, 1e-3f);
    v.release();
    EXPECT_EQ(v.osc[0].stage, 4);
    v.render();
    EXPECT_LT(v.osc[0].env, level);
    // The pair of bounds catches both wrong starts: a release from full level would land above
    // `level`, and a drop straight to zero would land below 99% of it.
    EXPECT_GT(v.osc[0].env, 0.99f * level);
    render(v, 3 * 48000);  // the empty oscillator slots release over their default time
    EXPECT_FALSE(v.active);
}

TEST(AlchemyVoice, SilentLevelsStayActiveUntilTheEnvelopesEnd) {
    Recipe r = sine_recipe();
    r.osc[0].level = 0.0f;
    r.osc[0].release_s = 0.01f;
    AlchemyVoice v;
    v.start(r, 60, 1.0f, 48000.0f, 1);
    // The comparison is exact, yet the voice must stay active: its life follows the envelopes, not
    // the loudness of its output.
    for (float s : render(v, 4800)) ASSERT_EQ(s, 0.0f);
    EXPECT_TRUE(v.active);
    v.release();
    render(v, 3 * 48000);
    EXPECT_FALSE(v.active);
}

TEST(AlchemyVoice, FadeReachesSilenceAtItsLastSampleAndFreesTheVoice) {
    AlchemyVoice v;
    v.start(sine_recipe(), 69, 1.0f, 48000.0f, 1);
    render(v, 4800);
    v.begin_fade();
    EXPECT_EQ(v.fade, 512u);
    // Exactly the fade's length is rendered, so out[511] is its last sample.
    const auto out = render(v, 512);
    EXPECT_FALSE(v.active);
    EXPECT_LT(std::fabs(out[511]), 1e-4f);
    float early = 0.0f, late = 0.0f;
    // Peaks of the first and last 64 samples are compared because a single sample of a sine can be
    // near zero at any loudness.
    for (int i = 0; i < 64; ++i) early = std::max(early, std::fabs(out[i])), late = std::max(late, std::fabs(out[448 + i]));
    EXPECT_GT(early, 10.0f * late);
}

// A second oscillator that is never mixed (level 0) still moves the first one's phase through its
// send when the matrix routes it there, and only then.
TEST(AlchemyVoice, UnmixedOscillatorModulatesOnlyThroughItsRoute) {
    // Each call starts a fresh voice with the same arguments, so two renders differ only through
    // the routing and the second oscillator's send.
    auto rendered = [](std::uint16_t routing, float send) {
        Recipe r = sine_recipe();
        r.osc[1].ratio = 2.0f;
        r.osc[1].attack_s = 0.01f;
        r.osc[1].level = 0.0f;
        r.osc[1].send = send;
        r.routing = routing;
        AlchemyVoice v;
        v.start(r, 57, 1.0f, 48000.0f, 1);
        return render(v, 4800);
    };
    const auto plain = rendered(0, 0.0f);
    struct Case {
        const char* what;
        std::uint16_t routing;
        float send;
        bool modulated;
    };
    const Case cases[] = {
        {"no route", 0, 1.0f, false},
        {"second into first", 1u << 1, 1.0f, true},
        {"first into second, which is not heard", 1u << 4, 1.0f, false},
        {"routed with no send", 1u << 1, 0.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = rendered(c.routing, c.send);
        float largest = 0.0f;
        for (std::size_t i = 0; i < out.size(); ++i) largest = std::max(largest, std::fabs(out[i] - plain[i]));
        // Without modulation the render must equal the plain one sample for sample, hence the
        // exact zero.
        if (c.modulated)
            EXPECT_GT(largest, 0.05f);
        else
            EXPECT_EQ(largest, 0.0f);
    }
}

TEST(AlchemyVoice, BlendModes) {
    struct Case {
        uint8_t mode;
        float p, c, expected;
    };
    // Modes 14 and 15 choose by magnitude: from 0.2 and -0.5, 14 gives 0.2 and 15 gives -0.5. On a
    // tie, as with 0.5 and -0.5, both give c.
    const Case cases[] = {
        {0, 0.5f, 0.5f, 0.7f},   {1, 0.5f, 0.5f, 0.35f},  {1, 1.0f, 1.0f, 1.0f},  {2, 0.0f, 0.0f, 0.5f},
        {4, 1.0f, -1.0f, 1.0f},  {6, -1.0f, -1.0f, -1.0f}, {7, 0.8f, 0.8f, 1.0f},  {14, 0.2f, -0.5f, 0.2f},
        {14, 0.5f, -0.5f, -0.5f}, {15, 0.2f, -0.5f, -0.5f}, {15, 0.5f, -0.5f, -0.5f}, {12, 0.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        // The cast makes the trace print a number; a uint8_t would print as a character.
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_NEAR(blend(c.mode, c.p, c.c), c.expected, 1e-6f);
    }
}

TEST(AlchemyVoice, DistortionCurvesStayBounded) {
    for (uint32_t type = 1; type <= 9; ++type)
        for (float h = -20.0f; h <= 20.0f; h += 0.25f) {
            // Steps of 0.25 are exact in a float, so the sweep includes both -20 and 20.
            const float y = distortion_curve(type, h, 1.0f);
            ASSERT_TRUE(std::isfinite(y));
            ASSERT_LE(std::fabs(y), 1.5f) << type << " " << h;
        }
}

}  // namespace
}  // namespace plix::synths::alchemy
