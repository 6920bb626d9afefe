// Compiling and evaluating gesture curves, the gated gain builder and the default gestures.
#include "synths/scratch_deck/curve.hpp"

#include <gtest/gtest.h>

namespace plix::synths::scratch_deck {
namespace {

using Points = std::vector<CurvePoint>;

// Checks the path of a gesture curve from raw points to evaluated values: compile_curve brings the
// points into order and range, and curve_value then interpolates between them. The default
// gestures are compared with fixed numbers and also evaluated after compiling. The remaining tests
// cover the gain curves that curve_points builds around cut centres, and the flat gesture.
TEST(ScratchCurve, CompilingClampsSortsAndClosesTheCurve) {
    struct Case {
        Points in;
        float lo;
        Points out;
    };
    // lo is the lower limit of q and 1 the upper one. In the third row the points are sorted, then
    // the first value is repeated at u = 0 and the last at u = 1. In the fourth, {1.5, 2} is
    // clamped to {1, 1}.
    const Case cases[] = {
        {{}, -1.0f, {{0, 0}, {1, 0}}},
        {{{0.3f, 0.8f}}, -1.0f, {{0, 0.8f}, {0.3f, 0.8f}, {1, 0.8f}}},
        {{{0.7f, 1}, {0.2f, -0.5f}}, -1.0f, {{0, -0.5f}, {0.2f, -0.5f}, {0.7f, 1}, {1, 1}}},
        {{{0, 0.2f}, {1.5f, 2}}, 0.0f, {{0, 0.2f}, {1, 1}}},
        {{{-1, -3}, {1, 0.5f}}, 0.0f, {{0, 0}, {1, 0.5f}}},
        // Equal u keep their order (stable sort).
        {{{0.5f, 0.9f}, {0, 0}, {0.5f, 0.1f}, {1, 1}}, -1.0f, {{0, 0}, {0.5f, 0.9f}, {0.5f, 0.1f}, {1, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(compile_curve(c.in, c.lo), c.out);
}

TEST(ScratchCurve, EvaluationIsLinearWithVerticalStepsAtSharedPoints) {
    const Points step = {{0, 0}, {0.5f, 0.2f}, {0.5f, 0.8f}, {1, 1}};
    // Halfway from 0 to 0.2 is 0.1; at 0.75 it is halfway from 0.8 to 1.
    EXPECT_FLOAT_EQ(curve_value(step, 0.25f), 0.1f);
    EXPECT_FLOAT_EQ(curve_value(step, 0.5f), 0.8f);  // the last of the equal points
    EXPECT_FLOAT_EQ(curve_value(step, 0.75f), 0.9f);
    EXPECT_FLOAT_EQ(curve_value(step, -3.0f), 0.0f);
    EXPECT_FLOAT_EQ(curve_value(step, 7.0f), 1.0f);
    EXPECT_FLOAT_EQ(curve_value({}, 0.5f), 0.0f);
    const Points first = {{0, 0.3f}, {0, 0.6f}, {1, 0.6f}};
    // At the very start the first point wins, unlike at a shared point inside the curve, where the
    // last one does.
    EXPECT_FLOAT_EQ(curve_value(first, 0.0f), 0.3f);
}

TEST(ScratchCurve, DefaultGesturesMatchTheirTable) {
    const auto g = factory_gestures();
    ASSERT_EQ(g.size(), 12u);
    const char* names[] = {"Baby",   "Forward Stab", "Chirp", "Tear",        "Scribble", "Flare 1-click",
                           "Flare 2-click", "Flare 3-click", "Orbit", "Crab", "Transformer", "Drill"};
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(g[i].name, names[i]);
        EXPECT_EQ(g[i].interp, model::CurveInterp::Linear);
        // The last id byte is the slot index plus one, so reordering the table would change the
        // ids.
        EXPECT_EQ(g[i].id.bytes[15], i + 1);
        EXPECT_EQ(g[i].id.bytes[0], 0x5c);
        EXPECT_EQ(g[i].id.bytes[7], 0x01);
    }
    // Drawn on a 0..1 scale and mapped to 2v − 1 in floats: 0.45 lands a rounding step below −0.1.
    const Points baby = {{0, -1}, {0.15f, -0.100000024f}, {0.5f, 1}, {0.85f, -0.100000024f}, {1, -1}};
    EXPECT_EQ(g[0].position, baby);
    EXPECT_EQ(g[1].position[1].q, 0.70000005f) << "0.85 mapped";
    EXPECT_EQ(g[4].position.size(), 33u);
    EXPECT_EQ(g[11].position.size(), 49u);
    // curve_points yields two end points and four per centre, and eight centres give the same 34.
    EXPECT_EQ(g[9].gain.size(), 2u + 4u * 8u);
    EXPECT_EQ(g[10].length_beats_ref, 2.0f);
    EXPECT_EQ(g[1].category, "Stab");

    const auto stab = compile_gesture(g[1]);
    EXPECT_FLOAT_EQ(curve_value(stab.gain, 0.5f), 0.5f);
    const auto flare = compile_gesture(g[5]);
    // The cut is closed from 0.472 to 0.528 and fully open again at 0.46 and 0.54. The ramp
    // between 0.46 and 0.472 is straight, so 0.466 gives one half.
    for (float t : {0.472f, 0.5f, 0.528f}) EXPECT_NEAR(curve_value(flare.gain, t), 0.0f, 1e-5f) << t;
    for (float t : {0.46f, 0.54f, 0.2f}) EXPECT_FLOAT_EQ(curve_value(flare.gain, t), 1.0f) << t;
    EXPECT_NEAR(curve_value(flare.gain, 0.466f), 0.5f, 1e-4f);
}

TEST(ScratchCurve, GatedGainRampIsLimitedByTheHalfWidth) {
    const float centre[] = {0.5f};
    // A ramp of 0.2 on each side would cross over in a cut with a half width of 0.1. Limited to
    // 0.049, it leaves the cut closed from 0.449 to 0.551.
    const Points wide = curve_points(centre, 0.1f, 0.2f);  // ramp 0.049
    ASSERT_EQ(wide.size(), 6u);
    EXPECT_FLOAT_EQ(wide[2].u, 0.4f + 0.049f);
    const float edge[] = {0.0f};
    // The four inner points would lie at -0.05, -0.049, 0.049 and 0.05; the first two are clamped
    // to 0. The requested ramp of 0 is raised to 0.001.
    const Points clamped = curve_points(edge, 0.05f, 0.0f);  // ramp 0.001, u clamped
    EXPECT_FLOAT_EQ(clamped[1].u, 0.0f);
    EXPECT_FLOAT_EQ(clamped[3].u, 0.049f);
}

TEST(ScratchCurve, FlatStandsStillWithTheSoundOpen) {
    const auto flat = flat_gesture();
    EXPECT_EQ(flat.name, "Flat");
    for (float t : {0.0f, 0.3f, 1.0f}) {
        EXPECT_EQ(curve_value(flat.position, t), 0.0f);
        EXPECT_EQ(curve_value(flat.gain, t), 1.0f);
    }
    model::ScratchCurveSpec short_one;
    // A length of zero is raised to a sixteenth of a beat.
    short_one.length_beats_ref = 0.0f;
    EXPECT_EQ(compile_gesture(short_one).length_beats, 1.0f / 16.0f);
}

}  // namespace
}  // namespace plix::synths::scratch_deck
