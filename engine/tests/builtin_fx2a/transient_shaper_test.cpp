// The transient shaper on onsets and settled signals: the attack gain at an onset, only the
// output gain once settled, stereo linking, a sidechain key, mix and bypass, and its state rules.
#include "builtin_fx/transient_shaper.hpp"

#include "builtin_fx/fast_gain.hpp"
#include "../builtin_fx/fx_rig.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::builtin_fx {
namespace {

using namespace testing;

TransientShaperEffect shaper(std::vector<float> values) {
    TransientShaperEffect t;
    t.load_state({FxKind{model::FxKind::TransientShaper}, std::move(values), false});
    return t;
}

// Silence, then a constant level on the channels given, `frames` long; returns the output.
std::vector<float> onset(TransientShaperEffect& t, std::size_t silent, std::size_t frames, float left, float right) {
    std::vector<float> buf(2 * (silent + frames), 0.0f);
    for (std::size_t i = silent; i < silent + frames; ++i) {
        buf[2 * i] = left;
        buf[2 * i + 1] = right;
    }
    render(t, buf, 48000.0f, 128);
    return buf;
}

TEST(TransientShaper, NeutralSettingsLeaveTheSignalUnchanged) {
    for (float mix : {0.0f, 0.3f, 1.0f}) {
        auto t = shaper({0, 0, 5, 50, 50, 1, 0, mix});
        std::vector<float> sig(2 * 4800);
        for (std::size_t i = 0; i < sig.size(); ++i) sig[i] = (i / 700 % 2) * std::sin(0.03f * static_cast<float>(i));
        auto out = sig;
        render(t, out, 48000.0f);
        for (std::size_t i = 0; i < sig.size(); ++i) ASSERT_NEAR(out[i], sig[i], 1e-6f) << mix;
    }
}

TEST(TransientShaper, AnOnsetGetsTheAttackGainAndASettledLevelOnlyTheOutputGain) {
    // Onset and settled tables: attack/sustain/output in dB, and the gain expected at the onset
    // peak and once both envelopes agree (the bit-pattern gain of the dB value).
    struct Case {
        float attack, sustain, output, onset_gain, settled_gain;
    };
    const Case cases[] = {
        {12, 0, 0, fast_db_to_gain(12), 1.0f},
        {-12, 0, 0, fast_db_to_gain(-12), 1.0f},
        {0, -12, 6, fast_db_to_gain(6), 1.99658f},
        {12, 12, -6, fast_db_to_gain(6), fast_db_to_gain(-6)},
    };
    for (const Case& c : cases) {
        auto t = shaper({c.attack, c.sustain, 5, 50, 50, 1, c.output, 1});
        const auto out = onset(t, 4800, 96000, 0.5f, 0.5f);
        float peak = 0.0f, dip = 100.0f;
        for (std::size_t i = 4800; i < 4800 + 2400; ++i) {
            peak = std::max(peak, out[2 * i] / 0.5f);
            dip = std::min(dip, out[2 * i] / 0.5f);
        }
        const float extreme = c.onset_gain >= c.settled_gain ? peak : dip;
        EXPECT_NEAR(extreme, c.onset_gain, 0.01f * c.onset_gain) << c.attack;
        // Within 0.01 dB: the 32-bit slow envelope stops a hair short of the level.
        EXPECT_NEAR(out[out.size() - 2] / 0.5f, c.settled_gain, 1e-3f * c.settled_gain) << c.attack;
    }
}

TEST(TransientShaper, StereoLinkSharesTheLeftTransientWithTheRight) {
    // The right channel is settled at a constant level; a transient arrives on the left only.
    auto run = [](float link) {
        auto t = shaper({12, 0, 5, 50, 50, link, 0, 1});
        std::vector<float> buf(2 * 48000);
        for (std::size_t i = 0; i < 48000; ++i) {
            buf[2 * i] = i >= 24000 ? 0.5f : 0.0f;
            buf[2 * i + 1] = 0.25f;
        }
        render(t, buf, 48000.0f, 256);
        return buf;
    };
    const auto linked = run(1.0f), apart = run(0.0f);
    float right_peak = 0.0f;
    for (std::size_t i = 24000; i < 26400; ++i) {
        ASSERT_NEAR(linked[2 * i + 1] / 0.25f, linked[2 * i] / 0.5f, 1e-5f) << i;
        right_peak = std::max(right_peak, linked[2 * i + 1] / 0.25f);
        ASSERT_NEAR(apart[2 * i + 1], 0.25f, 1e-4f) << i;
    }
    EXPECT_GT(right_peak, 3.5f);
}

TEST(TransientShaper, ASidechainKickShapesAPad) {
    auto t = shaper({12, 0, 5, 50, 50, 1, 0, 1});
    const std::size_t n = 48000;
    std::vector<float> pad(2 * n, 0.3f), kick(2 * n, 0.0f);
    for (std::size_t i = 24000; i < 26000; ++i) kick[2 * i] = kick[2 * i + 1] = 0.9f;
    float peak = 0.0f;
    for (std::size_t start = 0; start < n; start += 200) {
        std::span<float> block(pad.data() + 2 * start, 400);
        t.process_with_sidechain(block, std::span<const float>(kick.data() + 2 * start, 400), 200, 48000.0f);
        for (std::size_t i = 0; i < 200; ++i) peak = std::max(peak, block[2 * i] / 0.3f);
    }
    EXPECT_GT(peak, 3.5f);
    EXPECT_NEAR(pad[2 * 23000], 0.3f, 1e-4f);  // settled before the kick
    EXPECT_TRUE(t.uses_sidechain());
    // A key shorter than the block keys the rest of the block by the input.
    auto own = shaper({12, 0, 5, 50, 50, 1, 0, 1});
    std::vector<float> a(2 * 256, 0.3f), b(2 * 256, 0.3f), none;
    own.process_with_sidechain(a, none, 256, 48000.0f);
    auto plain = shaper({12, 0, 5, 50, 50, 1, 0, 1});
    plain.process(b, 256, 48000.0f);
    EXPECT_EQ(a, b);
}

TEST(TransientShaper, MixZeroAndBypassGiveTheDrySignal) {
    std::vector<float> sig(2 * 9600);
    for (std::size_t i = 0; i < sig.size(); ++i) sig[i] = (i > 4000) * 0.7f * std::sin(0.02f * static_cast<float>(i));
    auto dry = shaper({24, -24, 0.1f, 500, 100, 0, 24, 0});
    auto out = sig;
    render(dry, out, 48000.0f);
    EXPECT_EQ(out, sig);
    auto by = shaper({24, -24, 0.1f, 500, 100, 0, 24, 1});
    by.set_bypassed(true);
    out = sig;
    render(by, out, 48000.0f);
    EXPECT_EQ(out, sig);
}

TEST(TransientShaper, StatesClampAndShortStatesKeepTheRest) {
    auto t = shaper({30, -30, 0, 1000, 200, 2, -99, 5});
    EXPECT_EQ(t.get_state().values, (std::vector<float>{24, -24, 0.1f, 500, 100, 1, -24, 1}));
    t.load_state({FxKind{model::FxKind::TransientShaper}, {3, 4, 20}, false});
    EXPECT_EQ(t.get_state().values, (std::vector<float>{3, 4, 20, 500, 100, 1, -24, 1}));
    t.set_param(4, -5);
    EXPECT_EQ(t.get_param(4), 0.0f);
    t.set_param(8, 1);
    EXPECT_EQ(t.get_param(8), 0.0f);
    EXPECT_EQ(t.parameters().size(), 8u);
}

}  // namespace
}  // namespace plix::builtin_fx
