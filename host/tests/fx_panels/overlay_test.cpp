// The modulation overlay of the shared controls: rings and spans per routing, the slider's
// bars, and a repaint kept going only while a control has routings.

#include "fx_fixture.hpp"

#include "ui/context.hpp"
#include "devices/param_controls.hpp"

#include <chrono>

namespace plix::devices::fx::test {
namespace {

using devices::ModRouteView;

// The default colour is opaque; the drawing test looks for the same red, green and blue with other
// alphas, which tell the painted parts apart.
ModRouteView route(float depth, float live, std::uint8_t polarity, ImU32 colour = IM_COL32(200, 100, 0, 255)) {
    ModRouteView r;
    r.amount = depth;
    r.value = live;
    r.polarity = polarity;
    r.colour = colour;
    return r;
}

// Ring i has radius 10 + 3.5 + 3 x i for a knob of radius 10. The second route is too shallow to
// draw but still takes 16.5, so the third stays at 19.5 and rings don't jump when a depth passes
// through zero.
TEST(ModOverlayKnob, RingsFollowTheListAndSmallDepthsKeepTheirRing) {
    const auto marks = devices::solaris::knob_mod_marks({route(0.1f, 0, 0), route(0.002f, 0, 0), route(0.3f, 0, 0)}, 10, 0.5f);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_FLOAT_EQ(marks[0].radius, 13.5f);
    EXPECT_FLOAT_EQ(marks[1].radius, 16.5f);
    EXPECT_FLOAT_EQ(marks[2].radius, 19.5f);
    EXPECT_FALSE(marks[1].shown) << "below 0.005 nothing is drawn";
    EXPECT_TRUE(marks[2].shown);
}

TEST(ModOverlayKnob, SpansByPolarityAndTheLiveDot) {
    // Angles are -135 + 270 x position, with positions held to 0..1. A bipolar span (polarity 0)
    // reaches one depth to each side; an upward (1) or downward (2) span reaches two depths to its
    // own side. The dot moves by depth times live value: 0.5 - 0.1 x 1 = 0.4 gives -27 degrees.
    const struct {
        float t, depth, live;
        std::uint8_t polarity;
        bool arc;
        float from, to, dot;
    } cases[] = {
        {0.5f, 0.5f, 0.0f, 0, true, -135, 135, 0},     // bipolar half depth covers the sweep
        {1.0f, 0.2f, 0.5f, 1, false, 135, 135, 135},   // upward at the top: no arc, dot at the end
        {0.5f, 0.1f, 1.0f, 2, true, -54, 0, -27},      // downward: below the value, dot pulled down
        {0.5f, 0.1f, -1.0f, 1, true, 0, 54, 27},       // upward takes |live|
        {0.0f, 0.1f, -1.0f, 0, true, -135, -108, -135} // bipolar clamped at the start
    };
    for (const auto& c : cases) {
        const auto m = devices::solaris::knob_mod_marks({route(c.depth, c.live, c.polarity)}, 10, c.t);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].arc, c.arc) << c.t << " " << c.depth << " " << int(c.polarity);
        // A mark without an arc has no span to compare, but its dot is still checked.
        if (c.arc) {
            EXPECT_NEAR(m[0].from_deg, c.from, 1e-3);
            EXPECT_NEAR(m[0].to_deg, c.to, 1e-3);
        }
        EXPECT_NEAR(m[0].dot_deg, c.dot, 1e-3);
    }
}

TEST(ModOverlaySlider, BarsByPolarityClampedToTheTravel) {
    // The slider follows the same rules on a 0..1 travel. Upward from 0.8 with depth 0.3 would end
    // at 1.4 and is cut to 1, while the marker sits at 0.8 + 0.3 x 0.5 = 0.95. Downward runs to
    // 0.8 - 0.6 = 0.2.
    const auto m = devices::solaris::slider_mod_marks({route(0.3f, 0.5f, 1), route(0.001f, 0, 0), route(0.3f, 1.0f, 2)}, 0.8f);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_FLOAT_EQ(m[0].lower, 0.8f);
    EXPECT_FLOAT_EQ(m[0].upper, 1.0f);
    EXPECT_NEAR(m[0].position, 0.95f, 1e-6);
    EXPECT_FALSE(m[1].shown);
    EXPECT_NEAR(m[2].lower, 0.2f, 1e-6);
    EXPECT_FLOAT_EQ(m[2].upper, 0.8f);
    EXPECT_NEAR(m[2].position, 0.5f, 1e-6);
}

TEST(ModOverlayRange, LogarithmicOnlyWithAPositiveMinimum) {
    // On a logarithmic range 100 is halfway between 10 and 1000. A minimum of 0 has no logarithm,
    // so the flag is then ignored; values past the maximum are held at 1.
    EXPECT_NEAR(devices::solaris::mod_normalized(100, 10, 1000, true), 0.5f, 1e-6);
    EXPECT_NEAR(devices::solaris::mod_normalized(500, 0, 1000, true), 0.5f, 1e-6) << "a zero minimum is linear";
    EXPECT_FLOAT_EQ(devices::solaris::mod_normalized(2000, 0, 1000, false), 1.0f);
}

TEST(ModOverlayDrawing, RoutedControlsPaintAndAskForTheNextFrameUnroutedOnesDoNot) {
    HeadlessUi ui;
    auto& repaint = ui.shared().repaint;
    const auto later = ui::RepaintScheduler::Clock::now() + std::chrono::hours(1);
    ui::Response knob;
    knob.min = ImVec2(100, 100);
    knob.max = ImVec2(140, 140);
    knob.visible = true;
    ui.frame([&] {});
    // Taking everything due within the next hour empties the scheduler of requests left by the
    // first frame, so a request found later can only come from the overlays.
    repaint.take_due(later);
    ui.frame([&] {
        in_window([&] {
            devices::solaris::knob_mod_overlay(knob, 0, 1, false, {}, 0.5f);
            devices::solaris::slider_mod_overlay(knob, 0, 1, false, {}, 0.5f);
            devices::solaris::mod_indicator(knob.min, knob.max, {});
        });
    });
    EXPECT_FALSE(repaint.next_due().has_value()) << "no routing, no repaint";
    EXPECT_FALSE(ui.has_colour(IM_COL32(200, 100, 0, 160)));

    ui.frame([&] { in_window([&] { devices::solaris::knob_mod_overlay(knob, 0, 1, false, {route(0.2f, 0.5f, 0)}, 0.5f); }); });
    ASSERT_TRUE(repaint.next_due().has_value());
    // The clock is read again after the frame, so a request made up to 16 ms ahead during drawing
    // always falls within this bound.
    EXPECT_LE(*repaint.next_due(), ui::RepaintScheduler::Clock::now() + std::chrono::milliseconds(16));
    EXPECT_TRUE(ui.has_colour(IM_COL32(200, 100, 0, 160))) << "the range arc";
    EXPECT_TRUE(ui.has_colour(IM_COL32(200, 100, 0, 200))) << "its end dots";
    EXPECT_TRUE(ui.has_colour(IM_COL32(200, 100, 0, 120))) << "the dot's body at 240 x 0.5";

    // The live value is 0 here, so the 0.2 in the marker's alpha is the route's depth: 170 + 14 =
    // 184.
    ui.frame([&] { in_window([&] { devices::solaris::slider_mod_overlay(knob, 0, 1, false, {route(0.2f, 0.0f, 0)}, 0.5f); }); });
    EXPECT_TRUE(ui.has_colour(IM_COL32(200, 100, 0, 150))) << "the range bar";
    EXPECT_TRUE(ui.has_colour(IM_COL32(200, 100, 0, 184))) << "the live marker at 170 + 70 x 0.2";
}

}  // namespace
}  // namespace plix::devices::fx::test
