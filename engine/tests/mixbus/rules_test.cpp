// Group ordering, modulated effect values, automation shapes, sequenced steps, the loop wrap and
// the silence scans.
#include "mixbus/groups.hpp"
#include "mixbus/level_scan.hpp"
#include "mixbus/mix_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace plix::mixbus {
namespace {

// Feeds small hand-made inputs to the mixing rules and compares the results with numbers worked
// out by hand or from closed formulas, without an engine or rendered audio. The graph and curve
// functions read their data through an index accessor, so build and value_at wrap the fixtures in
// lambdas for them. The cases lean towards the edges: cycles, empty lists, inverted ranges, zero
// lengths, exact loop ends and values that are not finite.
struct Topology {
    std::vector<bool> group;
    std::vector<std::optional<std::size_t>> parent;
};

// The accessors capture t by reference and are valid only while the topology lives. In the
// self-parent test that is a temporary, gone before the graph's results are read.
GroupGraph build(const Topology& t) {
    GroupGraph g;
    g.build(
        t.group.size(), [&](std::size_t i) { return t.group[i]; }, [&](std::size_t i) { return t.parent[i]; });
    return g;
}

TEST(Groups, ChildrenBeforeParentsAndCyclesNeverEmitted) {
    // 0 -> 2 (group) -> 3 (group); 1 -> 3; 4 and 5 are groups naming each other; 6 names a non-group.
    const Topology t{{false, false, true, true, true, true, false},
                     {2, 3, 3, std::nullopt, 5, 4, 1}};
    const auto g = build(t);
    // Groups alone appear in the order, so tracks 0, 1 and 6 are absent. Group 2 feeds 3 and must
    // be finished first; 4 and 5 wait for each other and never become ready, though both still
    // count as routed.
    EXPECT_EQ(g.order, (std::vector<std::size_t>{2, 3}));
    EXPECT_TRUE(g.is_routed(0));
    EXPECT_TRUE(g.is_routed(2));
    EXPECT_TRUE(g.is_routed(4));
    EXPECT_TRUE(g.is_routed(5));
    EXPECT_FALSE(g.is_routed(6));  // parent is not a group
    EXPECT_FALSE(g.is_routed(3));
    // One link for each routed node: 0, 1, 2, 4 and 5.
    EXPECT_EQ(g.links.size(), 5u);
}

TEST(Groups, SelfParentIsIgnored) {
    const auto g = build(Topology{{true}, {0}});
    EXPECT_FALSE(g.is_routed(0));
    EXPECT_EQ(g.order, (std::vector<std::size_t>{0}));
}

TEST(ModulatedValue, LogarithmicLinearAndUnranged) {
    // On a wide range the offset works on the logarithmic position: 1000 is about 5% of the span,
    // and 5% of three decades multiplies by 10^0.15, or 1.413. The narrow 0..1 range adds linearly
    // and clamps, so 0.9 + 0.2 gives 1.
    EXPECT_NEAR(modulated_value(1000.0f, 1000.0f, ParamRange{20.0f, 20000.0f}), 1413.0f, 1.0f);
    EXPECT_FLOAT_EQ(modulated_value(0.9f, 0.2f, ParamRange{0.0f, 1.0f}), 1.0f);
    EXPECT_FLOAT_EQ(modulated_value(0.5f, -0.2f, ParamRange{0.0f, 1.0f}), 0.3f);
    EXPECT_FLOAT_EQ(modulated_value(5.0f, 100.0f, std::nullopt), 105.0f);
    // Minimum above maximum: treated as unranged rather than clamped into nonsense.
    EXPECT_FLOAT_EQ(modulated_value(5.0f, 1.0f, ParamRange{10.0f, 1.0f}), 6.0f);
    // A range of one value holds it.
    EXPECT_FLOAT_EQ(modulated_value(3.0f, 1.0f, ParamRange{3.0f, 3.0f}), 3.0f);
    // Log range raises the current value to the minimum first.
    EXPECT_GE(modulated_value(0.0f, 0.0f, ParamRange{20.0f, 20000.0f}), 20.0f);
}

// The brace lists in the curve tests depend on this member order; swapping value and tension would
// still compile, as both are floats.
struct P {
    double time;
    float value;
    float tension;
    std::uint8_t curve;
};

float value_at(const std::vector<P>& pts, double t) {
    return automation_value(pts.size(), [&](std::size_t i) { return pts[i]; }, t);
}

TEST(AutomationCurve, ShapesTable) {
    EXPECT_EQ(value_at({}, 3.0), 1.0f);
    EXPECT_EQ(value_at({{2.0, 0.25f, 0, kCurveLinear}}, 100.0), 0.25f);  // single point everywhere
    const std::vector<P> linear{{0.0, 0.0f, 0, kCurveLinear}, {4.0, 1.0f, 0, kCurveLinear}};
    EXPECT_FLOAT_EQ(value_at(linear, -1.0), 0.0f);
    EXPECT_FLOAT_EQ(value_at(linear, 1.0), 0.25f);
    EXPECT_FLOAT_EQ(value_at(linear, 5.0), 1.0f);
    // A segment takes its shape from its left point, so the value holds at 0.2 up to beat 4 and
    // jumps there.
    const std::vector<P> hold{{0.0, 0.2f, 0, kCurveHold}, {4.0, 1.0f, 0, kCurveLinear}};
    EXPECT_FLOAT_EQ(value_at(hold, 3.99), 0.2f);
    EXPECT_FLOAT_EQ(value_at(hold, 4.0), 1.0f);
    const std::vector<P> s{{0.0, 0.0f, 0, kCurveSCurve}, {2.0, 1.0f, 0, kCurveLinear}};
    EXPECT_NEAR(value_at(s, 0.5), 0.5 - 0.5 * std::cos(std::numbers::pi * 0.25), 1e-6);
    // Tension 0.5 bends the segment with an exponent of 4, giving 0.0625 halfway; tension -0.5
    // mirrors it to 0.9375.
    const std::vector<P> bent{{0.0, 0.0f, 0.5f, 1}, {1.0, 1.0f, 0, kCurveLinear}};
    EXPECT_NEAR(value_at(bent, 0.5), std::pow(0.5, 4.0), 1e-6);
    const std::vector<P> bent_down{{0.0, 0.0f, -0.5f, 1}, {1.0, 1.0f, 0, kCurveLinear}};
    EXPECT_NEAR(value_at(bent_down, 0.5), 1.0 - std::pow(0.5, 4.0), 1e-6);
    // A tension this close to zero must come out as a straight line.
    const std::vector<P> flat{{0.0, 0.0f, 0.00001f, 1}, {1.0, 1.0f, 0, kCurveLinear}};
    EXPECT_NEAR(value_at(flat, 0.5), 0.5, 1e-6);
}

TEST(SequencedStep, WrapsAndHandlesDegenerateLengths) {
    // Four steps of 0.25 make a pattern of 1.0. Time 0.6 falls in step 2, 1.1 wraps to 0.1, and
    // -0.1 wraps to 0.9 in step 3. A zero step length or step count gives step 0 instead of a
    // division by zero.
    EXPECT_EQ(sequenced_step(4, 0.25, 0.0), 0u);
    EXPECT_EQ(sequenced_step(4, 0.25, 0.6), 2u);
    EXPECT_EQ(sequenced_step(4, 0.25, 1.1), 0u);
    EXPECT_EQ(sequenced_step(4, 0.25, -0.1), 3u);
    EXPECT_EQ(sequenced_step(4, 0.0, 3.3), 0u);
    EXPECT_EQ(sequenced_step(0, 0.25, 3.3), 0u);
}

TEST(LoopWrap, ExactFrame) {
    // Loop 4..8 beats at 120 bpm and 48 kHz: samples 96000..192000.
    const auto loop = std::make_optional(std::pair<std::uint64_t, std::uint64_t>{96000, 192000});
    EXPECT_EQ(advance_with_loop(191000, 512, loop), 191512u);
    // 191600 + 512 = 192112 runs 112 past the end, and those 112 frames carry over behind the loop
    // start.
    EXPECT_EQ(advance_with_loop(191600, 512, loop), 96112u);
    EXPECT_EQ(advance_with_loop(191488, 512, loop), 96000u);  // lands exactly on the end
    EXPECT_EQ(advance_with_loop(191600, 512, std::nullopt), 192112u);
    EXPECT_EQ(seconds_to_samples(-1.0, 48000), 0u);
    // The product is far beyond 64 bits, where a plain conversion would be undefined, so the
    // result saturates; negative times become 0.
    EXPECT_EQ(seconds_to_samples(1e300, 48000), UINT64_MAX);
    EXPECT_EQ(seconds_to_samples(2.0, 48000), 96000u);
}


// The scans run eight lanes at a time and the rest one by one: a sample that breaks the rule is
// found wherever it lies, for every block length.
TEST(LevelScan, OneSampleAnywhereDecidesBothScans) {
    constexpr float level = 1e-8f;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        bool zero, below;
    };
    // 1e-40 is subnormal: not zero, yet below the level. The level itself does not count as below.
    // NaN must fail both scans, so a test for values above the limit would not do, since every
    // ordered comparison with NaN is false.
    const Case cases[] = {{0.0f, true, true},    {-0.0f, true, true},    {1e-40f, false, true},  {-9.9e-9f, false, true},
                          {level, false, false}, {-level, false, false}, {0.5f, false, false},   {nan, false, false},
                          {-nan, false, false},  {inf, false, false},    {-inf, false, false}};
    // Lengths 1 and 7 exercise the single-value tail alone, 8 and 1024 the eight lanes alone, and
    // 13 both.
    for (std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{13}, std::size_t{1024}}) {
        for (const Case& c : cases) {
            for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
                std::vector<float> block(n, 0.0f);
                block[at] = c.value;
                EXPECT_EQ(all_zero(block.data(), n), c.zero) << c.value << " at " << at << " of " << n;
                EXPECT_EQ(all_below(block.data(), n, level), c.below) << c.value << " at " << at << " of " << n;
            }
        }
    }
    EXPECT_TRUE(all_zero(nullptr, 0));
    EXPECT_TRUE(all_below(nullptr, 0, level));
}

}  // namespace
}  // namespace plix::mixbus
