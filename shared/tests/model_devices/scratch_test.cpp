/*
 * Checks the starting values of a new scratch curve spec and the JSON reading and writing of its
 * points and interpolation modes. The first test builds two defaults and samples their curves
 * through a small local interpolator, then compares the pair as whole values once their ids match.
 * The second passes text through the shared JSON helpers, covering the accepted spellings, the
 * written form and the exact error messages.
 */
#include "model/scratch.hpp"

#include "test_support.hpp"

namespace plix::model {
namespace {

using namespace testing;

// Linear interpolation over a sorted curve, as the scratch deck's "Linear" mode joins points.
float linear_at(const std::vector<CurvePoint>& curve, float u) {
    // Uses the first segment whose right end reaches u. A u before the first point extends that
    // first segment backwards, while a u past the end gets the last q. The curve must not be
    // empty, because back() needs an element.
    for (std::size_t i = 1; i < curve.size(); ++i) {
        if (u <= curve[i].u) {
            float t = (u - curve[i - 1].u) / (curve[i].u - curve[i - 1].u);
            return curve[i - 1].q + (curve[i].q - curve[i - 1].q) * t;
        }
    }
    return curve.back().q;
}

TEST(ScratchGesture, DefaultGesture) {
    const auto a = ScratchCurveSpec::make_default();
    const auto b = ScratchCurveSpec::make_default();
    EXPECT_EQ(a.name, "Untitled");
    EXPECT_TRUE(a.category.empty());
    EXPECT_EQ(a.position, (std::vector<CurvePoint>{{0.0f, -1.0f}, {1.0f, 1.0f}}));
    EXPECT_EQ(a.gain, (std::vector<CurvePoint>{{0.0f, 1.0f}, {1.0f, 1.0f}}));
    EXPECT_EQ(a.interp, CurveInterp::Linear);
    EXPECT_FLOAT_EQ(a.length_beats_ref, 1.0f);
    // Position runs from -1 to 1, so at t = 0.5 it gives -1 + 2 * 0.5 = 0; the flat gain stays at
    // 1.
    EXPECT_FLOAT_EQ(linear_at(a.position, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(linear_at(a.gain, 0.5f), 1.0f);
    // Two defaults differ only in their fresh version-4 ids.
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.is_nil());
    // In the 8-4-4-4-12 text form the version digit follows 8 + 1 + 4 + 1 = 14 characters, hence
    // index 14.
    EXPECT_EQ(a.id.to_string()[14], '4');
    auto b_same_id = b;
    b_same_id.id = a.id;
    EXPECT_EQ(a, b_same_id);
}

TEST(ScratchGesture, CurvePointsAndInterpolation) {
    EXPECT_EQ(read_ok<CurvePoint>("[0.5, -0.25]"), (CurvePoint{0.5f, -0.25f}));
    EXPECT_EQ(json::write(CurvePoint{0.5f, -0.25f}, json::Layout::compact), R"({"u":0.5,"q":-0.25})");
    // Keys may come in any order, whole numbers are read as floats, and the unknown key is skipped
    // with its value.
    EXPECT_EQ(read_ok<CurvePoint>(R"({"q": 2, "u": 1, "x": [0]})"), (CurvePoint{1.0f, 2.0f}));
    // Out-of-order and out-of-range points are kept as they are.
    const std::vector<CurvePoint> odd{{0.9f, 1.0f}, {-0.5f, 3.0f}, {1.5f, 0.0f}};
    expect_round_trip(odd);
    EXPECT_EQ(json::write(std::vector<CurvePoint>{}, json::Layout::compact), "[]");
    // The array form tells its two length mistakes apart: too few elements reports the count, too
    // many reports trailing characters.
    expect_errors<CurvePoint>({
        {R"({"q": 1})", "missing field `u`"},
        {R"({"u": 1})", "missing field `q`"},
        {R"({"u": 1, "u": 2, "q": 0})", "duplicate field `u`"},
        {"[0.5]", "invalid length 1, expected struct CurvePoint with 2 elements"},
        {"[0.5, 1, 2]", "trailing characters"},
    });
    expect_errors<std::vector<CurvePoint>>({{R"({"u": 1, "q": 1})", "invalid type: map"}});
    // A mode is also read as a one-key object holding null, but is written only as the plain
    // string.
    EXPECT_EQ(read_ok<CurveInterp>(R"({"Step": null})"), CurveInterp::Step);
    EXPECT_EQ(json::write(CurveInterp::Step), R"("Step")");
    EXPECT_EQ(read_ok<CurveInterp>(R"("Hermite")"), CurveInterp::Hermite);
    expect_errors<CurveInterp>({{R"("Cubic")", "unknown variant `Cubic`, expected one of `Linear`, `Hermite`, `Step`"}});
}

}  // namespace
}  // namespace plix::model
