// The module panel's two generators on bare patterns: shape values against hand-worked answers,
// a shape over loops of 0, 1 and 16 steps and over chosen steps, and the Euclidean fill's
// lengthening and writing.

#include "piano_roll/lane_generators.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace plix::piano_roll::step_seq_view {
namespace {

namespace li = model::lane_index;

// The tests below lean on these defaults: lanes of 16 steps looping over 0 to 16, velocity 100,
// pitch 60.
model::StepSequencerData pattern() { return model::StepSequencerData::make_default(); }

TEST(LaneGenerators, ShapeValuesMatchTheWorkedAnswers) {
    struct Row {
        std::uint8_t kind;
        std::uint8_t levels;
        shape_gen::ShapeSettings settings;
        float x;
        float expected;
    };
    // Each variant changes one setting from the defaults, so a failing row points at that setting
    // alone.
    shape_gen::ShapeSettings plain, two_cycles, skewed, quantized, bipolar, shifted;
    two_cycles.cycles = 2;
    skewed.curve = 0.5f;      // m^2
    quantized.levels = 3;     // thirds rounded to halves
    bipolar.bipolar = true;
    shifted.offset = 0.25f;   // wraps past 1
    const float pi = std::numbers::pi_v<float>;
    // Some answers worked out: the staircase at 0.5 is on the third of four levels, 2/3; SCurve at
    // 0.25 is 3 * 0.0625 - 2 * 0.015625 = 0.15625; the Gaussian is centred on 0.5 with a deviation
    // of 0.2, so 0.3 lies one deviation off; the offset ramp takes 0.9 + 0.25 = 1.15, which wraps
    // to 0.15. The plain sine is a half wave, sin(pi * x), while the bipolar one runs a full wave
    // and reaches its trough at 0.75.
    const Row rows[] = {
        {0, 0, plain, 0.25f, 0.25f},                 // RampUp
        {1, 0, plain, 0.25f, 0.75f},                 // RampDown
        {2, 0, plain, 0.25f, 0.5f},                  // Triangle rising
        {2, 0, plain, 0.75f, 0.5f},                  // Triangle falling
        {3, 0, plain, 0.5f, 1.0f},                   // Sine top
        {3, 0, plain, 0.25f, std::sin(pi / 4)},      // Sine quarter
        {3, 0, bipolar, 0.75f, 0.0f},                // bipolar Sine trough
        {4, 0, plain, 0.25f, 1.0f},                  // Square high half
        {4, 0, plain, 0.75f, 0.0f},                  // Square low half
        {5, 0, plain, 0.0f, 0.5f},                   // RandomWalk starts in the middle
        {5, 0, plain, 0.02f, 0.493f},                // two walk steps: -0.039, +0.032
        {6, 4, plain, 0.5f, 2.0f / 3.0f},            // Staircase of 4 levels
        {6, 0, plain, 0.75f, 1.0f},                  // Staircase counts at least 2 levels
        {7, 0, plain, 0.25f, 0.5f},                  // InvTri
        {8, 0, plain, 0.5f, 0.25f},                  // Exp
        {9, 0, plain, 0.25f, 0.5f},                  // Log
        {10, 0, plain, 0.25f, 0.15625f},             // SCurve
        {11, 0, plain, 0.5f, 1.0f},                  // Gaussian peak
        {11, 0, plain, 0.3f, std::exp(-0.5f)},       // Gaussian one deviation off
        {2, 0, two_cycles, 0.25f, 1.0f},             // two cycles: the first peak at a quarter
        {0, 0, skewed, 0.5f, 0.25f},                 // skew 0.5 squares the position
        {0, 0, quantized, 0.3f, 0.5f},               // three levels: 0.3 rounds to the middle
        {0, 0, shifted, 0.9f, 0.15f},                // phase wraps
    };
    for (const auto& r : rows)
        EXPECT_NEAR(shape_gen::eval_shape(r.kind, r.levels, r.settings, r.x), r.expected, 1e-5)
            << kShapeLabels[r.kind] << " at " << r.x;
}

TEST(LaneGenerators, ARampOverTheWholeLoopAndItsBlend) {
    auto p = pattern();
    // Shape 0 is the rising ramp. Step i of the 16 sits at i / 15, so the last step reaches the
    // top exactly: step 1 is 127 / 15 = 8.47, written as 8, and step 2 is 16.93, written as 17.
    apply_shape(p, li::velocity, 0, 0, {});
    EXPECT_EQ(p.velocity.steps,
              (std::vector<std::uint8_t>{0, 8, 17, 25, 34, 42, 51, 59, 68, 76, 85, 93, 102, 110, 119, 127}));
    auto half = pattern();
    shape_gen::ShapeSettings blend;
    // Amount mixes the shape with what the lane already holds. With 100 everywhere, step 0 becomes
    // (100 + 0) / 2 = 50 and step 15 becomes (100 + 127) / 2 = 113.5.
    blend.amount = 0.5f;
    apply_shape(half, li::velocity, 0, 0, blend);
    EXPECT_EQ(half.velocity.steps[0], 50);
    EXPECT_EQ(half.velocity.steps[15], 114) << "113.5 rounds away from zero";
}

TEST(LaneGenerators, LoopRangesOfZeroOneAndPastTheLaneEnd) {
    struct Case {
        const char* name;
        std::uint32_t start, end;
        std::vector<std::uint8_t> expected;
    };
    std::vector<std::uint8_t> untouched(16, 100), one = untouched;
    one[3] = 64;  // x = 0.5 of 127, rounded
    // The loop end is exclusive, so 5 to 5 holds no step and 3 to 4 holds one. A single step has
    // no span to spread the shape over and takes its middle. A loop that reaches past the 16 steps
    // writes nothing at all, not even to the steps that exist.
    const Case cases[] = {{"empty loop", 5, 5, untouched}, {"one step", 3, 4, one}, {"past the end", 0, 20, untouched}};
    for (const auto& c : cases) {
        auto p = pattern();
        p.velocity.loop_start = c.start;
        p.velocity.loop_end = c.end;
        apply_shape(p, li::velocity, 0, 0, {});
        EXPECT_EQ(p.velocity.steps, c.expected) << c.name;
    }
}

TEST(LaneGenerators, ListedStepsTakeTheirPlaceInTheWholeShape) {
    auto p = pattern();
    // A listed step gets the value it would have if the shape were laid over the whole loop, so
    // steps 0 and 15 take the two ends of the falling ramp. Step 40 lies outside the lane: it is
    // passed over and does not make the lane grow.
    const std::vector<std::uint64_t> ends{0, 15, 40};
    apply_shape_to_steps(p, li::velocity, 1, 0, {}, ends);
    EXPECT_EQ(p.velocity.steps[0], 127);
    EXPECT_EQ(p.velocity.steps[15], 0);
    for (int i = 1; i < 15; ++i) EXPECT_EQ(p.velocity.steps[i], 100) << i;
    EXPECT_EQ(p.velocity.steps.size(), 16u);

    auto middle = pattern();
    const std::vector<std::uint64_t> some{4, 5};
    // Steps 4 and 5 come out as 4 / 15 * 127 = 33.87 and 42.33, rounded to 34 and 42, the same as
    // in a ramp over the full loop. Step 6 is not listed and keeps its 60.
    apply_shape_to_steps(middle, li::pitch, 0, 0, {}, some);
    EXPECT_EQ(middle.pitch.steps[4], 34);
    EXPECT_EQ(middle.pitch.steps[5], 42);
    EXPECT_EQ(middle.pitch.steps[6], 60);

    // The modulation lane is that of the active target, and nothing without one.
    auto mod = pattern();
    // With no modulation target there is no lane to write, and the whole pattern must compare
    // equal to a fresh one.
    apply_shape(mod, li::modulation, 0, 0, {});
    EXPECT_EQ(mod, pattern());
    model::ModulationTarget t;
    t.lane = model::SequencerLane<std::uint8_t>::filled(16, 0);
    mod.modulation_targets.push_back(t);
    apply_shape_to_steps(mod, li::modulation, 0, 0, {}, some);
    EXPECT_EQ(mod.modulation_targets[0].lane.steps[5], 42);
    EXPECT_EQ(mod.modulation_targets[0].lane.steps[6], 0);
}

TEST(LaneGenerators, LanesOfOtherKindsTakeTheirRangesOrNoShape) {
    auto p = pattern();
    // The shape's 0 to 1 is stretched over each lane's own range: -2 to 2 for the octave, -50 to
    // 50 for the nudge, up to 100 for the probability. Shape 1 falls, so the nudge starts at its
    // top.
    apply_shape(p, li::performance_octave, 0, 0, {});
    EXPECT_EQ(p.performance_octave.steps.front(), -2);
    EXPECT_EQ(p.performance_octave.steps.back(), 2);
    apply_shape(p, li::nudge, 1, 0, {});
    EXPECT_EQ(p.nudge.steps.front(), 50);
    EXPECT_EQ(p.nudge.steps.back(), -50);
    apply_shape(p, li::probability, 0, 0, {});
    EXPECT_EQ(p.probability.steps.back(), 100);
    apply_shape(p, li::gate, 0, 0, {});
    EXPECT_FLOAT_EQ(p.gate.steps[5], 5.0f / 15.0f) << "the gate is not rounded";

    // These lanes take no shape from either function. Index 16 is one past the last lane and must
    // be ignored in the same way.
    for (const std::uint64_t lane : {li::performance_bend, li::performance_chord, li::performance_roll, li::performance_random,
                                     li::conditions, li::ratchet, li::accent, li::note_length, std::uint64_t{16}}) {
        auto q = pattern();
        apply_shape(q, lane, 3, 0, {});
        const std::vector<std::uint64_t> all{0, 1, 2};
        apply_shape_to_steps(q, lane, 3, 0, {}, all);
        EXPECT_EQ(q, pattern()) << "lane " << lane;
    }
}

TEST(LaneGenerators, EuclideanFillWritesTheRhythmIntoItsTarget) {
    auto p = pattern();
    // The arguments are steps, hits, rotation and target. Three hits over eight steps fall on 0, 3
    // and 6; the rests between them become 0, and steps 8 to 15 keep their 100. The loop end moves
    // to 8 on lanes that are not the target as well, as pitch and note length show.
    euclidean_fill(p, 8, 3, 0, EuclidVel);
    EXPECT_EQ(p.velocity.steps, (std::vector<std::uint8_t>{100, 0, 0, 100, 0, 0, 100, 0, 100, 100, 100, 100, 100, 100, 100, 100}));
    EXPECT_EQ(p.pitch.loop_end, 8u);
    EXPECT_EQ(p.note_length.loop_end, 8u);
    EXPECT_EQ(p.accent.steps, pattern().accent.steps) << "only the target changes";

    auto r = pattern();
    // A rotation of 1 moves the hits 0, 3 and 6 one step later, to 1, 4 and 7.
    euclidean_fill(r, 8, 3, 1, EuclidAcc);
    std::vector<bool> accents(16, false);
    accents[1] = accents[4] = accents[7] = true;
    EXPECT_EQ(r.accent.steps, accents);

    // A mute is the reverse of a hit: no hits mute all sixteen steps. The same pattern goes
    // through the three calls, so the second one has to clear the mutes the first one set.
    auto mutes = pattern();
    euclidean_fill(mutes, 16, 0, 0, EuclidMute);
    EXPECT_EQ(mutes.muted, std::vector<bool>(16, true));
    euclidean_fill(mutes, 16, 16, 0, EuclidMute);
    EXPECT_EQ(mutes.muted, std::vector<bool>(16, false));
    euclidean_fill(mutes, 4, 9, 0, EuclidMute);
    EXPECT_EQ(mutes.muted, std::vector<bool>(16, false)) << "k above n unmutes";
}

TEST(LaneGenerators, EuclideanFillLengthensEveryLaneUpToSixtyFour) {
    // A rhythm longer than the lanes makes them grow from 16 to 24 steps, and the list of mutes
    // with them. The added steps get a neutral value for their kind, such as a ratchet count of 1.
    // With the target EuclidAll, one hit shows as velocity, accent and an unmuted step together:
    // step 0 is a hit, step 1 a rest.
    auto p = pattern();
    model::ModulationTarget t;
    t.lane = model::SequencerLane<std::uint8_t>::filled(16, 9);
    p.modulation_targets.push_back(t);
    euclidean_fill(p, 24, 5, 0, EuclidAll);
    EXPECT_EQ(p.pitch.steps.size(), 24u);
    EXPECT_EQ(p.pitch.steps[20], 0) << "new steps are zero";
    EXPECT_EQ(p.ratchet.steps[20], (model::RatchetSettings{1, 0}));
    EXPECT_EQ(p.conditions.steps[20], model::StepCondition{});
    EXPECT_EQ(p.modulation_targets[0].lane.steps.size(), 24u);
    EXPECT_EQ(p.modulation_targets[0].lane.loop_end, 24u);
    EXPECT_EQ(p.muted.size(), 24u);
    EXPECT_EQ(p.velocity.steps[0], 100);
    EXPECT_FALSE(p.muted[0]);
    EXPECT_TRUE(p.accent.steps[0]);
    EXPECT_TRUE(p.muted[1]);
    EXPECT_EQ(p.velocity.steps[1], 0);

    auto big = pattern();
    // A length of 100 is cut to 64 for both the lane and its loop. Without hits, the 64 steps are
    // rests and so hold 0.
    euclidean_fill(big, 100, 0, 0, EuclidVel);
    EXPECT_EQ(big.velocity.steps.size(), 64u);
    EXPECT_EQ(big.velocity.loop_end, 64u);
    EXPECT_EQ(big.velocity.steps, std::vector<std::uint8_t>(64, 0)) << "the rhythm's first 64 steps are written";

    auto none = pattern();
    none.pitch.loop_start = 0;
    // A length of 0 still leaves a loop of one step, so no lane ends up with an empty loop.
    // Shortening a loop drops no steps: the lanes stay 16 long.
    euclidean_fill(none, 0, 3, 0, EuclidAll);
    EXPECT_EQ(none.pitch.loop_end, 1u);
    EXPECT_EQ(none.slide.loop_end, 1u);
    EXPECT_EQ(none.velocity.steps, pattern().velocity.steps) << "an empty rhythm writes nothing";
    EXPECT_EQ(none.muted, pattern().muted);
    EXPECT_EQ(none.pitch.steps.size(), 16u) << "steps beyond the loop stay";
}

}  // namespace
}  // namespace plix::piano_roll::step_seq_view
