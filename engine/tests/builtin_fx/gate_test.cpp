// The noise gate driven by scripted key levels: closed, opening, open, holding in the hysteresis
// band, closing, reopening; its look-ahead reported as latency with both mix shares delayed; and
// its state rules.
#include "builtin_fx/gate.hpp"

#include "fx_rig.hpp"

#include <gtest/gtest.h>

namespace plix::builtin_fx {
namespace {

using namespace testing;
using Phase = GateEffect::Phase;

nodes::EffectState gate_state(std::vector<float> v) { return {FxKind{model::FxKind::Gate}, std::move(v), false}; }

// Renders `ms` of a constant level (dB) and returns the last output / input ratio.
float hold_level(GateEffect& g, float level_db, float ms, float rate = 48000.0f) {
    const float x = std::pow(10.0f, level_db / 20.0f);
    std::vector<float> buf(2 * static_cast<std::size_t>(ms * rate / 1000.0f), x);
    render(g, buf, rate, 64);
    return buf.back() / x;
}

TEST(Gate, ScriptedLevelsWalkThroughItsPhases) {
    GateEffect gate(48000.0f);
    // Threshold -40, hysteresis 6 (closes at -46), attack 1 ms, hold 10 ms, release 20 ms.
    gate.load_state(gate_state({-40, 6, 1, 10, 20, -60, 100, 0, 0, 1, 100, 20000, 0, 0, 0, 1}));

    EXPECT_NEAR(hold_level(gate, -80, 100), 0.00101f, 2e-5f);  // the expander floor of -60 dB
    EXPECT_EQ(gate.phase(0), Phase::Closed);

    EXPECT_EQ(hold_level(gate, -30, 50), 1.0f);
    EXPECT_EQ(gate.phase(0), Phase::Open);

    // Into the hysteresis band: held open for 10 ms, then released.
    EXPECT_EQ(hold_level(gate, -43, 9), 1.0f);
    EXPECT_EQ(gate.phase(0), Phase::Holding);
    const float released = hold_level(gate, -43, 6);
    EXPECT_EQ(gate.phase(0), Phase::Closing);
    EXPECT_LT(released, 0.9f);
    EXPECT_GT(released, 0.5f);  // about 5 ms of a 20 ms release
    EXPECT_NEAR(hold_level(gate, -43, 400), 0.00101f, 2e-5f);  // and stays at the floor

    // Rising above the threshold while closing reopens without passing through Closed.
    hold_level(gate, -30, 0.1f);
    EXPECT_EQ(gate.phase(0), Phase::Opening);
    EXPECT_EQ(hold_level(gate, -30, 30), 1.0f);

    // Falling below the close threshold ends the hold at once.
    hold_level(gate, -80, 0.05f);
    EXPECT_EQ(gate.phase(0), Phase::Closing);
    EXPECT_EQ(gate.phase(1), Phase::Closing);
}

TEST(Gate, LookaheadIsReportedAtOnceAndDelaysBothMixShares) {
    GateEffect gate(48000.0f);
    gate.load_state(gate_state({-40, 6, 2, 50, 200, -60, 100, 0, 0, 1, 100, 20000, 0, 0, 10, 0.5f}));
    EXPECT_EQ(gate.latency_samples(), 480u);
    const auto ir = impulse_response(gate, 1024, 48000.0f);
    for (std::size_t i = 0; i < 1024; ++i) {
        if (i != 480) {
            ASSERT_EQ(ir.left[i], 0.0f) << i;
        }
    }
    EXPECT_GT(ir.left[480], 0.5f);  // dry half plus the opening wet half
    gate.set_param(14, 5.0f);
    EXPECT_EQ(gate.latency_samples(), 240u);

    GateEffect fast(192000.0f);
    fast.load_state(gate_state({-40, 6, 2, 50, 200, -60, 100, 0, 0, 1, 100, 20000, 0, 0, 10, 1}));
    EXPECT_EQ(fast.latency_samples(), 1919u);
}

TEST(Gate, FloorOfZeroPassesEverythingAndBypassTouchesNothing) {
    GateEffect gate(48000.0f);
    gate.set_param(5, 0.0f);
    std::vector<float> buf(2 * 256);
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = 0.001f * static_cast<float>(i % 7);
    auto copy = buf;
    render(gate, buf, 48000.0f);
    EXPECT_EQ(buf, copy);

    gate.set_param(5, -60.0f);
    gate.set_bypassed(true);
    std::vector<float> loud(2 * 256, 1.0f);
    render(gate, loud, 48000.0f);
    EXPECT_EQ(loud, std::vector<float>(2 * 256, 1.0f));
    EXPECT_EQ(gate.phase(0), Phase::Closed);
}

TEST(Gate, ShortSidechainKeysTheRestFromTheInput) {
    GateEffect gate(48000.0f);
    gate.load_state(gate_state({-40, 6, 0.1f, 0, 2, -60, 100, 0, 0, 1, 100, 20000, 0, 0, 0, 1}));
    std::vector<float> buf(2 * 512, 0.5f);
    const std::vector<float> silent_key(2 * 256, 0.0f);
    gate.process_with_sidechain(buf, silent_key, 512, 48000.0f);
    EXPECT_LT(buf[2 * 255], 0.01f);  // keyed by silence: closed
    EXPECT_GT(buf[2 * 511], 0.49f);  // keyed by its own input: open
}

// A play that ends with a key filter's corner at one value and a play that starts it a hair
// away: after the reset where play starts, the gate keys as a new gate set to the new value does,
// however close the two values are.
TEST(Gate, AKeyFilterCornerSoundsAlikeWhicheverValueTheLastPlayLeft) {
    struct Case {
        std::size_t index;  // 10: the key high-pass corner
        float last, value;
    };
    const Case cases[] = {{10, 100.3f, 100.0f}, {10, 99.8f, 100.0f}, {10, 100.0f, 100.0f}};
    std::vector<float> input(2 * 4800);
    for (std::size_t i = 0; i < input.size() / 2; ++i)  // a low hum under a tone, near the threshold
        input[2 * i] = input[2 * i + 1] =
            static_cast<float>(0.02 * std::sin(2.0 * kPi * 90.0 * i / 48000.0) + 0.006 * std::sin(2.0 * kPi * 1000.0 * i / 48000.0));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "value " << c.index << ": " << c.last << " then " << c.value);
        auto made = [&] {
            auto g = std::make_unique<GateEffect>(48000.0f);
            g->load_state(gate_state({-36, 6, 0.1f, 0, 2, -60, 100, 0, 0, 1, 100, 20000, 1, 1, 0, 1}));
            return g;
        };
        auto played = made();
        played->set_param(c.index, c.last);
        auto first = input;
        render(*played, first, 48000.0f, 64);
        played->reset();
        played->set_param(c.index, c.value);
        auto fresh = made();
        fresh->set_param(c.index, c.value);
        auto a = input, b = input;
        render(*played, a, 48000.0f, 64);
        render(*fresh, b, 48000.0f, 64);
        float diff = 0.0f;
        for (std::size_t i = 0; i < a.size(); ++i) diff = std::max(diff, std::fabs(a[i] - b[i]));
        EXPECT_EQ(diff, 0.0f) << "the renders part by " << 20.0 * std::log10(diff / 0.026) << " dB";
    }
}

TEST(Gate, StateRules) {
    GateEffect gate(48000.0f);
    EXPECT_EQ(gate.get_state().values,
              (std::vector<float>{-40, 6, 2, 50, 200, -60, 100, 0, 0, 1, 100, 20000, 0, 0, 0, 1}));
    gate.load_state(gate_state({-90, 30, 500}));
    EXPECT_EQ(gate.get_state().values,
              (std::vector<float>{-80, 20, 200, 50, 200, -60, 100, 0, 0, 1, 100, 20000, 0, 0, 0, 1}));
    gate.set_param(12, 0.7f);
    EXPECT_EQ(gate.get_param(12), 1.0f);
    gate.set_param(16, 1.0f);
    EXPECT_EQ(gate.get_param(16), 0.0f);
    EXPECT_EQ(GateEffect::table().size(), 16u);
    EXPECT_EQ(GateEffect::table()[8].name, "Detection");
}

}  // namespace
}  // namespace plix::builtin_fx
