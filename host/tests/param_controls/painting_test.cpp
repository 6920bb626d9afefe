// The painting primitives and the bevel buttons, read back from what they add to the painter.

#include "fixture.hpp"

#include "app/modulation_cable.hpp"
#include "ui/buttons.hpp"
#include "ui/painting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace plix::devices {
namespace {

// The widget kit these controls are built of.
using namespace plix::ui;

using test::Added;
using test::capture;
using test::HeadlessUi;
using test::in_window;

// The two colours share no channel, red against blue, so a vertex colour shows how far down the
// gradient it was taken.
constexpr ImU32 top = IM_COL32(200, 0, 0, 255);
constexpr ImU32 bottom = IM_COL32(0, 0, 200, 255);

// The painter is reached inside a window of a running frame, so the capture is nested in both and
// its result carried out through the local variable.
Added gradient(HeadlessUi& ui, ImVec2 min, ImVec2 max, float radius) {
    Added out;
    ui.frame([&] {
        in_window([&] { out = capture([&](ImDrawList* dl) { paint_rounded_gradient(dl, min, max, top, bottom, radius); }); });
    });
    return out;
}

// The radii 0.1 and 0.11 sit on either side of the limit, which itself still counts as square. The
// square mesh is two triangles sharing the diagonal from vertex 0 to vertex 2.
TEST(PaintingRoundedGradient, AtMostATenthIsTheSquareMeshAboveItTheRoundedOne) {
    HeadlessUi ui;
    const Added square = gradient(ui, ImVec2(10, 10), ImVec2(50, 30), 0.1f);
    EXPECT_EQ(square.vertices.size(), 4u);
    EXPECT_EQ(square.indices, (std::vector<unsigned>{0, 1, 2, 0, 2, 3}));

    const Added round = gradient(ui, ImVec2(10, 10), ImVec2(50, 30), 0.11f);
    ASSERT_EQ(round.vertices.size(), 34u) << "the centre and 33 outline points";
    // The fan has one triangle per outline point, the closing one included, so 99 indices.
    ASSERT_EQ(round.indices.size(), 33u * 3);
    // The centre is the middle of the rectangle: (10 + 50) / 2 = 30 and (10 + 30) / 2 = 20.
    EXPECT_NEAR(round.vertices[0].pos.x, 30, 1e-4);
    EXPECT_NEAR(round.vertices[0].pos.y, 20, 1e-4);
    // The outline starts on the top edge at the top-right corner and turns down to the right edge.
    EXPECT_NEAR(round.vertices[1].pos.x, 50 - 0.11f, 1e-4);
    EXPECT_NEAR(round.vertices[1].pos.y, 10, 1e-4);
    // Vertices 1 to 9 span the top-right arc, so vertex 9 is where it meets the right edge, one
    // radius below the top.
    EXPECT_NEAR(round.vertices[9].pos.x, 50, 1e-4);
    EXPECT_NEAR(round.vertices[9].pos.y, 10 + 0.11f, 1e-4);
    // The closing fan triangle joins the last outline point to the first.
    EXPECT_EQ(std::vector<unsigned>(round.indices.end() - 3, round.indices.end()), (std::vector<unsigned>{0, 33, 1}));
}

// In a 20 by 10 rectangle the limit is 10 / 2 = 5. The arc then begins at x = 20 - 5 = 15 on the
// top edge and ends at y = 5 on the right one.
TEST(PaintingRoundedGradient, RadiusIsClampedToHalfTheShorterSide) {
    HeadlessUi ui;
    const Added m = gradient(ui, ImVec2(0, 0), ImVec2(20, 10), 8);
    ASSERT_EQ(m.vertices.size(), 34u);
    EXPECT_NEAR(m.vertices[9].pos.x, 20, 1e-4);
    EXPECT_NEAR(m.vertices[9].pos.y, 5, 1e-4) << "corner radius 5, not 8";
    EXPECT_NEAR(m.vertices[1].pos.x, 15, 1e-4);
}

TEST(PaintingRoundedGradient, VertexColoursFollowTheirHeightAndAFlatRectTakesTheMiddle) {
    HeadlessUi ui;
    const Added m = gradient(ui, ImVec2(0, 0), ImVec2(40, 20), 4);
    for (const auto& v : m.vertices) {
        // The share of the way down: 0 at the top, 0.5 for the centre at y = 10. The clamp absorbs
        // rounding that puts an outline point slightly outside the rectangle.
        const float t = std::clamp(v.pos.y / 20.0f, 0.0f, 1.0f);
        EXPECT_EQ(v.col, devices::modulators::blend_color(top, bottom, t));
    }
    // With no height there is nothing to divide by, so the middle colour is expected throughout.
    // Half the shorter side is 0 here, yet the mesh stays rounded: the choice follows the
    // requested radius of 4 and not the clamped one.
    const Added flat = gradient(ui, ImVec2(0, 5), ImVec2(40, 5), 4);
    ASSERT_EQ(flat.vertices.size(), 34u);
    for (const auto& v : flat.vertices) EXPECT_EQ(v.col, devices::modulators::blend_color(top, bottom, 0.5f));
}

TEST(PaintingRadius, CornerRadiiAreWholePointsWithinAByte) {
    const struct {
        float value;
        float expected;
    } cases[] = {{6.0f, 6}, {6 * 0.85f, 5}, {6 * 50.0f, 255}, {0.4f, 0}, {-3, 0}, {NAN, 0}};
    for (const auto& c : cases) EXPECT_EQ(corner_radius(c.value), c.expected) << c.value;
}

// Returns one alpha per painted layer, the outermost call's order kept, by reading the first
// vertex of each sixth of the mesh.
std::vector<unsigned> glow_alphas(HeadlessUi& ui, float intensity, ImU32 colour) {
    std::vector<unsigned> alphas;
    ui.frame([&] {
        in_window([&] {
            const Added m = capture([&](ImDrawList* dl) { paint_glow_dot(dl, colour, 100, 100, 4, intensity); });
            // Six shapes of one colour each and equal vertex counts, in the order they were painted.
            ASSERT_EQ(m.vertices.size() % 6, 0u);
            const std::size_t per = m.vertices.size() / 6;
            for (std::size_t k = 0; k < 6; ++k) alphas.push_back(test::alpha(m.vertices[k * per].col));
        });
    });
    return alphas;
}

TEST(PaintingGlowDot, LayerAlphasScaleWithIntensityAndClamp) {
    HeadlessUi ui;
    // Intensity 2 doubles the base alphas 6, 12, 24, 48, 160 and 220. The last two would be 320
    // and 440 and are held at 255.
    EXPECT_EQ(glow_alphas(ui, 2, IM_COL32(76, 217, 100, 255)), (std::vector<unsigned>{12, 24, 48, 96, 255, 255}));
    EXPECT_EQ(glow_alphas(ui, 1, IM_COL32(76, 217, 100, 0)), (std::vector<unsigned>{6, 12, 24, 48, 160, 220}))
        << "the given colour's own alpha is ignored";
}

TEST(PaintingGlowDot, ZeroIntensityStillAddsSixTransparentCircles) {
    HeadlessUi ui;
    ui.frame([&] {
        in_window([&] {
            const Added one = capture([&](ImDrawList* dl) { paint_glow_dot(dl, IM_COL32(255, 0, 0, 255), 50, 50, 3, 1); });
            const Added none = capture([&](ImDrawList* dl) { paint_glow_dot(dl, IM_COL32(255, 0, 0, 255), 50, 50, 3, 0); });
            // Zero intensity takes no shortcut: the mesh has the same size as at intensity 1 and
            // differs in alpha alone.
            EXPECT_EQ(none.vertices.size(), one.vertices.size());
            for (const auto& v : none.vertices) EXPECT_EQ(test::alpha(v.col), 0u);
        });
    });
}

TEST(PaintingBevelFrame, LightAndDarkEdgesSwapWhenSunken) {
    HeadlessUi ui;
    ui.frame([&] {
        in_window([&] {
            const Added raised = capture([&](ImDrawList* dl) { paint_bevel_frame(dl, ImVec2(10, 10), ImVec2(60, 30), false, 1); });
            const Added sunken = capture([&](ImDrawList* dl) { paint_bevel_frame(dl, ImVec2(10, 10), ImVec2(60, 30), true, 1); });
            // Each segment is a quad of 4 vertices. The first vertex therefore belongs to the
            // first edge painted and the last vertex to the last one.
            ASSERT_EQ(raised.vertices.size(), 16u) << "four segments";
            EXPECT_EQ(raised.vertices.front().col, IM_COL32(255, 255, 255, 22));
            EXPECT_EQ(raised.vertices.back().col, IM_COL32(0, 0, 0, 130));
            EXPECT_EQ(sunken.vertices.front().col, IM_COL32(0, 0, 0, 130));
            // The light edge is a little fainter when sunken, 18 against 22, so the two looks are
            // not an exact swap of colours.
            EXPECT_EQ(sunken.vertices.back().col, IM_COL32(255, 255, 255, 18));
        });
    });
}

TEST(PaintingDisplayWell, GridLinesStayOnePointInsideAtAnyScale) {
    HeadlessUi ui;
    ui.frame([&] {
        in_window([&] {
            // Drawn at scale 2, where an inset that grew with the scale would put the lines at 2
            // and 58 instead of 1 and 59.
            const Added m = capture([&](ImDrawList* dl) { paint_display_well(dl, ImVec2(0, 0), ImVec2(80, 60), 2); });
            const ImU32 grid = IM_COL32(0x26, 0x28, 0x2e, 120);
            float min_y = 1e9f, max_y = -1e9f, min_x = 1e9f;
            int grid_vertices = 0;
            for (const auto& v : m.vertices) {
                // The grid lines are picked out by their colour, which leaves the well's
                // background and frame out of the extents.
                if (v.col != grid) continue;
                ++grid_vertices;
                min_y = std::min(min_y, v.pos.y);
                max_y = std::max(max_y, v.pos.y);
                min_x = std::min(min_x, v.pos.x);
            }
            EXPECT_EQ(grid_vertices, 5 * 4) << "three vertical and two horizontal lines";
            EXPECT_FLOAT_EQ(min_y, 1);
            EXPECT_FLOAT_EQ(max_y, 59);
            EXPECT_FLOAT_EQ(min_x, 1);
        });
    });
}

TEST(PaintingBevelButton, HeightScalesWithZoomAndPressedLooksSunken) {
    for (float z : {1.0f, 2.0f}) {
        HeadlessUi ui;
        // ImGui takes the part after ## for the id and does not show it, and the widget log holds
        // the visible "Filter".
        auto body = [&] { in_window([&] { bevel_button("Filter##type", 80, z); }); };
        ui.frame(body);
        const auto* w = ui.window().widgets.find("Filter");
        ASSERT_NE(w, nullptr);
        // Only the height follows the zoom, 15 at 1 and 30 at 2. The width is used as given, so a
        // caller has to scale it.
        EXPECT_FLOAT_EQ(w->max.y - w->min.y, 15 * z);
        EXPECT_FLOAT_EQ(w->max.x - w->min.x, 80);
        EXPECT_TRUE(ui.has_colour(IM_COL32(0x30, 0x33, 0x3a, 255))) << "resting face";
        ui.move_pointer(w->center());
        ui.press(true);
        ui.frame(body);
        ui.frame(body);
        EXPECT_TRUE(ui.has_colour(IM_COL32(0x20, 0x22, 0x26, 255))) << "pressed face";
        EXPECT_TRUE(ui.has_colour(IM_COL32(0, 0, 0, 130)));
    }
}

TEST(PaintingBevelButton, ScrolledOutOfViewAllocatesButPaintsNothing) {
    HeadlessUi ui;
    ui.frame([&] {
        in_window([&] {
            // Puts the button far below the visible part of the window, where it still takes its
            // place in the layout but must add no vertices.
            ImGui::SetCursorPosY(2000);
            const Added m = capture([&](ImDrawList*) { bevel_button("Hidden", 80, 1); });
            EXPECT_TRUE(m.vertices.empty());
        });
    });
}

TEST(PaintingBevelToggle, LampIsGreenOnlyWhenOnAndAClickIsReported) {
    HeadlessUi ui;
    bool on = false;
    auto body = [&] {
        in_window([&] {
            // The button holds no state of its own: it draws the value passed in and reports the
            // click, and the caller does the switching.
            if (bevel_toggle_button("Sync", on, 60, 1).clicked) on = !on;
        });
    };
    ui.frame(body);
    EXPECT_FALSE(ui.has_colour(IM_COL32(0x4c, 0xd9, 0x64, 255)));
    ASSERT_TRUE(ui.click("Sync", body));
    EXPECT_TRUE(on);
    // Moves the pointer off the button so that the lamp is checked on a resting button, without
    // hover.
    ui.move_pointer(ImVec2(700, 500));
    ui.frame(body);
    EXPECT_TRUE(ui.has_colour(IM_COL32(0x4c, 0xd9, 0x64, 255)));
    EXPECT_TRUE(ui.has_colour(IM_COL32(0x4c, 0xd9, 0x64, 70))) << "the lamp's glow";
}

}  // namespace
}  // namespace plix::devices
