// The oscillator previews' points and readout.

#include "device_chain/previews.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::widgets {
namespace {

// The value a point stands for: +1 at the top of the amplitude, -1 at the bottom.
float value(const ImVec2& p) { return (100.0f - p.y) / 10.0f; }

TEST(DeviceChainPreviews, BasicModelsAndTheirClosingPoints) {
    const auto tri = osc_preview_points(3, 0, 62, 0.5f, 0, 0, 10, 100, 1);
    ASSERT_EQ(tri.size(), 57u);
    EXPECT_FLOAT_EQ(value(tri[0]), -1.0f);
    EXPECT_NEAR(value(tri[28]), 1.0f, 1e-5f) << "the peak in the middle";
    EXPECT_FLOAT_EQ(value(tri[56]), -1.0f);
    EXPECT_FLOAT_EQ(tri[0].x, 3.0f);
    EXPECT_FLOAT_EQ(tri[56].x, 59.0f);
    // pw 0 is drawn as 0.05: the rise ends within the first three columns.
    const auto steep = osc_preview_points(3, 0, 62, 0.0f, 0, 0, 10, 100, 1);
    EXPECT_LT(value(steep[3]), 1.0f);
    EXPECT_GT(value(steep[3]), 0.5f);
    const auto square = osc_preview_points(2, 0, 62, 0.5f, 0, 0, 10, 100, 1);
    EXPECT_FLOAT_EQ(value(square[0]), 1.0f);
    EXPECT_FLOAT_EQ(value(square[55]), -1.0f);
    EXPECT_FLOAT_EQ(value(osc_preview_points(1, 0, 62, 0, 0, 0, 10, 100, 1).back()), 1.0f);
    EXPECT_FLOAT_EQ(value(osc_preview_points(4, 0, 62, 0, 0, 0, 10, 100, 1).back()), -1.0f);
    // The basic models keep a 3-point inset at any zoom; the macro models scale theirs.
    EXPECT_FLOAT_EQ(osc_preview_points(0, 0, 62, 0, 0, 0, 10, 100, 2)[0].x, 3.0f);
    const auto macro = osc_preview_points(8, 0, 62, 0, 0.5f, 0.5f, 10, 100, 2);
    ASSERT_EQ(macro.size(), 96u);
    EXPECT_FLOAT_EQ(macro[0].x, 6.0f);
    for (const auto& p : macro) EXPECT_LE(std::fabs(value(p)), 1.0f + 1e-5f);

    char t[16];
    format_timbre(0.75f, t, sizeof t);
    EXPECT_STREQ(t, "T+0.50");
    format_timbre(0, t, sizeof t);
    EXPECT_STREQ(t, "T-1.00");
    format_timbre(0.5f, t, sizeof t);
    EXPECT_STREQ(t, "T+0.00");
}

}  // namespace
}  // namespace plix::widgets
