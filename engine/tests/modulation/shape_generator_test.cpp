/*
 * Checks the shape functions from single points up to whole lanes. eval_shape gives the value at
 * one position, generate spreads positions over a new vector, and the range and pattern functions
 * write into part of an existing one. The expected numbers follow from shape 0, a plain ramp from
 * 0 to 1.
 */
#include "dsp/shape_generator.hpp"

#include <gtest/gtest.h>

namespace plix {
namespace {

using namespace shape_gen;

std::uint8_t k(ShapeKind s) { return static_cast<std::uint8_t>(s); }

TEST(ShapeGenerator, ShapesAtTheirPositions) {
    struct Row {
        ShapeKind kind;
        std::uint8_t steps;
        ShapeSettings settings;
        float x;
        float y;
    };
    // With two cycles position 0.25 is the middle of the first one, where the triangle peaks at 1.
    ShapeSettings two_cycles;
    two_cycles.cycles = 2.0f;
    ShapeSettings bipolar;
    bipolar.bipolar = true;
    // Two levels leave only 0 and 1, so the bell's low value at 0.1 falls to 0 and the S-curve's
    // at 0.8 rises to 1.
    ShapeSettings two_levels;
    two_levels.levels = 2;
    ShapeSettings slow_start;
    slow_start.curve = 0.5f;
    const Row rows[] = {
        {ShapeKind::Triangle, 0, two_cycles, 0.0f, 0.0f},   {ShapeKind::Triangle, 0, two_cycles, 0.25f, 1.0f},
        {ShapeKind::Triangle, 0, two_cycles, 0.5f, 0.0f},   {ShapeKind::Triangle, 0, two_cycles, 1.0f, 0.0f},
        {ShapeKind::Staircase, 4, {}, 0.3f, 1.0f / 3.0f},   {ShapeKind::Staircase, 4, {}, 0.6f, 2.0f / 3.0f},
        {ShapeKind::Staircase, 4, {}, 1.0f, 1.0f},          {ShapeKind::Sine, 0, bipolar, 0.0f, 0.5f},
        {ShapeKind::Sine, 0, bipolar, 0.25f, 1.0f},         {ShapeKind::Sine, 0, {}, 0.5f, 1.0f},
        {ShapeKind::Bell, 0, two_levels, 0.1f, 0.0f},       {ShapeKind::SCurve, 0, two_levels, 0.8f, 1.0f},
        {ShapeKind::RampUp, 0, slow_start, 0.5f, 0.25f},    {ShapeKind::InvTriangle, 0, {}, 0.25f, 0.5f},
        {ShapeKind::Log, 0, {}, 0.25f, 0.5f},               {static_cast<ShapeKind>(40), 0, {}, 0.3f, 0.3f},
        {ShapeKind::RandomWalk, 0, {}, 0.0f, 0.5f},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(eval_shape(k(r.kind), r.steps, r.settings, r.x), r.y, 1e-6) << int(k(r.kind)) << " at " << r.x;
    // Equal arguments must give equal values, so the random shape cannot depend on earlier calls.
    EXPECT_EQ(eval_shape(k(ShapeKind::RandomWalk), 0, {}, 0.37f), eval_shape(k(ShapeKind::RandomWalk), 0, {}, 0.37f));
}

TEST(ShapeGenerator, GenerateSpreadsPositionsAndSmooths) {
    EXPECT_TRUE(generate(0, 0, {}, 0).empty());
    EXPECT_EQ(generate(0, 0, {}, 1), std::vector<float>{0.5f}) << "one value takes the middle";
    EXPECT_EQ(generate(0, 0, {}, 3), (std::vector<float>{0.0f, 0.5f, 1.0f}));
    ShapeSettings smooth;
    smooth.smooth_passes = 1;
    const auto v = generate(k(ShapeKind::Square), 0, smooth, 4);  // 1 1 0 0 before the pass
    // Each inner value becomes the mean of itself and its neighbours: (1 + 1 + 0) / 3 = 2/3.
    EXPECT_EQ(v, (std::vector<float>{1.0f, 2.0f / 3.0f, 1.0f / 3.0f, 0.0f}));
}

TEST(ShapeGenerator, RangesKeepTheirFloorBlendAndLimits) {
    std::vector<float> steps(6, 0.2f);
    // The end index is exclusive, so entries 1 to 3 change. The ramp's 0, 0.5 and 1 are scaled
    // into the space above the floor: 0.5 + 0.5 x 0.5 = 0.75.
    apply_to_range(0, 0, steps, 1, 4, {}, 0.5f);
    EXPECT_EQ(steps, (std::vector<float>{0.2f, 0.5f, 0.75f, 1.0f, 0.2f, 0.2f}));
    ShapeSettings none;
    none.amount = 0.0f;
    std::vector<float> kept(4, 0.3f);
    apply_to_range(0, 0, kept, 0, 4, none, 0.0f);
    EXPECT_EQ(kept, std::vector<float>(4, 0.3f)) << "amount 0 leaves the values";
    // The three calls have a start past the end, an end past the four values, and a floor above 1.
    apply_to_range(0, 0, kept, 3, 2, {}, 0.0f);
    apply_to_range(0, 0, kept, 0, 9, {}, 0.0f);
    apply_to_range(0, 0, kept, 0, 4, {}, 1.5f);
    EXPECT_EQ(kept, std::vector<float>(4, 0.3f)) << "invalid ranges and floors write nothing";

    std::vector<std::int8_t> lane(5, 0);
    generate_pattern(0, 0, lane, 0, 5, -100, 100, {});
    EXPECT_EQ(lane, (std::vector<std::int8_t>{-100, -50, 0, 50, 100}));
    generate_pattern(0, 0, lane, 0, 5, 10, -10, {});
    EXPECT_EQ(lane[0], -100) << "high below low writes nothing";
    ShapeSettings bipolar;
    bipolar.bipolar = true;
    // The full range of the signed type is used, so both limits must be reached without wrapping.
    generate_pattern(k(ShapeKind::RampDown), 0, lane, 0, 3, -128, 127, bipolar);
    EXPECT_EQ(lane[0], 127);
    EXPECT_EQ(lane[2], -128);

    std::vector<std::uint8_t> velocities(3, 0);
    generate_pattern_alt(0, 0, velocities, 0, 3, 127, {});
    // Half of 127 is 63.5, which rounds up to 64.
    EXPECT_EQ(velocities, (std::vector<std::uint8_t>{0, 64, 127}));
}

}  // namespace
}  // namespace plix
