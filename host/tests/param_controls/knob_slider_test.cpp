// The rotary knob's drag law and scale, the sliders' absolute positioning, and the colour picker.

#include "fixture.hpp"

#include "ui/color_picker.hpp"
#include "ui/knobs.hpp"
#include "ui/sliders.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::devices {
namespace {

// The widget kit these controls are built of.
using namespace plix::ui;

using test::HeadlessUi;
using test::in_window;

// One row of the drag table: a starting value, one pointer movement and the value it must give.
// Screen y grows downwards, so a negative move.y is an upward drag and raises the value.
struct KnobDrag {
    float value;
    float min, max;
    bool log;
    ImVec2 move;  // pointer movement in one frame
    bool shift;
    float expected;
};

TEST(ParamControlsKnob, DragTable) {
    // The rows follow one law with d = right + up in points. A linear knob adds 0.006 * d of its
    // range: 30 right and 20 up give 0.3. A log knob multiplies by exp(0.015 * d): 100 up gives
    // exp(1.5). Shift quarters d, so 40 up adds 0.06 instead of 0.24. The result is clamped to the
    // range, even when d is 0, as in the row that starts at 5.
    const KnobDrag cases[] = {
        {100, 20, 20000, true, {0, -100}, false, 100 * std::exp(1.5f)},
        {100, 20, 20000, true, {0, -100}, true, 100 * std::exp(0.375f)},
        {1000, 20, 20000, true, {-100, 0}, false, 1000 * std::exp(-1.5f)},
        {0.5f, 0, 1, true, {0, -50}, false, 0.8f},              // a log knob from 0 is linear
        {0.5f, 0, 1, false, {30, -20}, false, 0.5f + 0.3f},     // right and up add up
        {0.5f, 0, 1, false, {0, -40}, true, 0.5f + 0.06f},
        {5, 0, 1, false, {1, 1}, false, 1},                     // the first drag frame clamps
        {100, 20, 20000, true, {0, -10000}, false, 20000},
    };
    for (const auto& c : cases) {
        // A new toolkit for each row keeps a held button or the pointer's place from leaking into
        // the next one.
        HeadlessUi ui;
        ImGui::GetIO().KeyShift = c.shift;
        float value = c.value;
        bool changed = false;
        auto body = [&] {
            in_window([&] {
                changed = rotary_knob("Cutoff", value, c.log, c.min, c.max, 40).changed;
            });
        };
        // The first frame only lays the knob out; its rectangle has to be in the widget log before
        // the pointer can be aimed at it.
        ui.frame(body);
        const auto* w = ui.window().widgets.find("Cutoff");
        ASSERT_NE(w, nullptr);
        EXPECT_FLOAT_EQ(value, c.value) << "drawing alone changes nothing";
        // The pointer rests on the knob for one frame before the press, so that the press lands on
        // a widget that is already hovered.
        ui.move_pointer(w->center());
        ui.frame(body);
        ui.press(true);
        ui.frame(body);
        EXPECT_FALSE(changed) << "a press without movement is no drag yet";
        // The whole movement happens between two frames, so the knob gets it as a single step.
        ui.move_pointer(ImVec2(w->center().x + c.move.x, w->center().y + c.move.y));
        ui.frame(body);
        EXPECT_TRUE(changed);
        // The tolerance scales with the expected value, about 2 at 20000, and the small constant
        // keeps it above zero for expected values near 0.
        EXPECT_NEAR(value, c.expected, std::abs(c.expected) * 1e-4f + 1e-5f) << c.value << " moved " << c.move.x << "," << c.move.y;
    }
}

TEST(ParamControlsKnob, AHeldKnobReportsAChangeEveryFrameUntilReleased) {
    HeadlessUi ui;
    float value = 0.5f;
    int changes = 0;
    // Changes are summed over all frames, so a missing report and an extra one both show up in the
    // count.
    auto body = [&] { in_window([&] { changes += rotary_knob("Gain", value, false, 0, 1, 40).changed ? 1 : 0; }); };
    ui.frame(body);
    const ImVec2 c = ui.window().widgets.find("Gain")->center();
    ui.move_pointer(c);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.move_pointer(ImVec2(c.x, c.y - 10));
    ui.frame(body);
    ASSERT_EQ(changes, 1);
    // The pointer stays put, so these frames have no movement; each must still report a change,
    // giving 1 + 3 = 4.
    for (int i = 0; i < 3; ++i) ui.frame(body);
    EXPECT_EQ(changes, 4) << "held still, still one change per frame";
    ui.press(false);
    // Two frames follow the release, so neither the release frame nor the one after it may add a
    // report.
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(changes, 4);
}

// Draws one knob in a toolkit of its own and counts the triangles in the exact lit colour. A tick
// is made of two triangles, hence the factor 2 in the expectations.
int lit_tick_triangles(float value) {
    HeadlessUi ui;
    ui.frame([&] { in_window([&] { rotary_knob("K", value, false, 0, 1, 40); }); });
    int n = 0;
    for (const auto& t : ui.triangles())
        if (t.colour == IM_COL32(0x4c, 0xd9, 0x64, 255)) ++n;
    return n;
}

// Eleven ticks stand at 0, 0.1 up to 1, and a tick is lit when it is at most the value plus 0.001.
// 0.2999 reaches 0.3009 and lights the tick at 0.3, the fourth; 0.29 reaches only 0.291 and lights
// three. The margin keeps a tick from going dark through float rounding.
TEST(ParamControlsKnob, TicksLightUpToTheValueWithAThousandthsMargin) {
    EXPECT_EQ(lit_tick_triangles(0.3f), 4 * 2);
    EXPECT_EQ(lit_tick_triangles(0.2999f), 4 * 2);
    EXPECT_EQ(lit_tick_triangles(0.29f), 3 * 2);
    EXPECT_EQ(lit_tick_triangles(-3), 1 * 2) << "below the range: the first tick only";
    EXPECT_EQ(lit_tick_triangles(1), 11 * 2);
}

TEST(ParamControlsKnob, PositionOnTheScale) {
    // 632.455532 is the square root of 20 * 20000, the geometric mean, which lies halfway on a log
    // scale.
    EXPECT_FLOAT_EQ(knob_position(632.455532f, true, 20, 20000), 0.5f);
    EXPECT_FLOAT_EQ(knob_position(0.25f, true, 0, 1), 0.25f) << "log from 0 draws linearly";
    // Values beyond either end are pinned to 1 or 0, also on the log scale, where 1 is below the
    // minimum of 20.
    EXPECT_FLOAT_EQ(knob_position(5, false, 0, 1), 1);
    EXPECT_FLOAT_EQ(knob_position(1, true, 20, 20000), 0);
}

TEST(ParamControlsKnob, MiniKnobCrossesItsRangeInTwoHundredPoints) {
    HeadlessUi ui;
    float value = 0;
    auto body = [&] { in_window([&] { mini_knob("Mini", value, 0, 1); }); };
    ui.frame(body);
    const auto* w = ui.window().widgets.find("Mini");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->max.x - w->min.x, 32);
    ui.move_pointer(w->center());
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    // 50 points to the right are a quarter of the 200 that cross the range, so 0 becomes 0.25.
    ui.move_pointer(ImVec2(w->center().x + 50, w->center().y));
    ui.frame(body);
    EXPECT_FLOAT_EQ(value, 0.25f);
}

// One row of the click table. `vertical` chooses between vertical_slider and mixer_fader, and so
// also the axis along which `at` is measured.
struct SliderClick {
    bool vertical;
    bool log;
    float min, max;
    float width, height;
    float at;  // points from the minimum end's edge (bottom or left)
    float expected;
};

TEST(ParamControlsSlider, AClickSetsTheValueUnderThePointer) {
    // Five points at each end are not usable, so the position is (at - 5) / (length - 10), clamped
    // to 0..1. With length 110 and at 55 that is 50 / 100 = 0.5: 5 on 0..10, or 20 * sqrt(1000) on
    // the log scale. For the pan, at 89 gives 84 / 80, clamped to the right end. A length of 8
    // leaves nothing to divide by, and the middle is used.
    const SliderClick cases[] = {
        {true, true, 20, 20000, 20, 110, 55, std::sqrt(20.0f * 20000.0f)},  // the middle: geometric mean
        {true, false, 0, 10, 20, 110, 55, 5},
        {true, false, 0, 10, 20, 110, 2, 0},                              // within 5 of the bottom
        {true, true, 0, 10, 20, 110, 55, 5},                              // log from 0 is linear
        {false, false, -1, 1, 90, 14, 45, 0},                             // the mixer's pan
        {false, false, -1, 1, 90, 14, 89, 1},
        {true, false, 0, 10, 20, 8, 2, 5},                                // no usable range: the middle
        {false, false, -1, 1, 8, 14, 7, 0},
    };
    for (const auto& c : cases) {
        HeadlessUi ui;
        float value = c.min;
        bool changed = false;
        auto body = [&] {
            in_window([&] {
                // The slider's corner is fixed here because the click point below is computed from
                // (100, 100).
                ImGui::SetCursorScreenPos(ImVec2(100, 100));
                changed = (c.vertical ? vertical_slider(value, c.log, "s", c.min, c.max, c.width, c.height)
                                      : mixer_fader(value, c.log, "s", c.min, c.max, c.width, c.height))
                              .changed;
            });
        };
        ui.frame(body);
        // Screen y grows downwards while `at` counts from the bottom, so it is subtracted: 55 on a
        // slider 110 high is y = 155. On the other axis the pointer is centred.
        const ImVec2 p = c.vertical ? ImVec2(100 + c.width / 2, 100 + c.height - c.at) : ImVec2(100 + c.at, 100 + c.height / 2);
        ui.move_pointer(p);
        ui.frame(body);
        ui.press(true);
        ui.frame(body);
        ui.press(false);
        ui.frame(body);
        // `changed` holds the answer of the last frame only, so the release frame itself must
        // report a change, even in the row where the value ends at the minimum it started from.
        EXPECT_TRUE(changed);
        EXPECT_NEAR(value, c.expected, 1e-3f) << c.min << ".." << c.max << " at " << c.at;
    }
}

// The cap's grip lines are half the cap's width long and its value line 0.7 of it; the cap is
// 0.95 of the slider's width.
TEST(ParamControlsSlider, TheCapsLinesAreMeasuredOnTheCap) {
    HeadlessUi ui;
    float value = 0.5f;
    ui.frame([&] { in_window([&] { ImGui::SetCursorScreenPos(ImVec2(100, 100)); vertical_slider(value, false, "s", 0, 1, 20, 100); }); });
    // The horizontal span of everything drawn in one exact colour. If nothing has that colour the
    // result is hugely negative, so the checks below fail rather than pass by accident.
    const auto extent = [&](ImU32 colour) {
        float lo = 1e9f, hi = -1e9f;
        for (const auto& t : ui.triangles()) {
            if (t.colour != colour) continue;
            for (const ImVec2 p : {t.a, t.b, t.c}) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
        }
        return hi - lo;
    };
    const float cap = 0.95f * 20;
    EXPECT_NEAR(extent(IM_COL32(18, 19, 21, 255)), 0.5f * cap, 0.2f) << "grip";
    EXPECT_NEAR(extent(IM_COL32(76, 217, 100, 255)), 0.7f * cap, 0.2f) << "value line";
}

// Drawing must not write a clamped value back: a parameter outside the slider's range would
// otherwise change just by being shown. The null label also shows that a slider can be drawn
// without one.
TEST(ParamControlsSlider, AValueOutsideTheRangeStaysUntilTouched) {
    HeadlessUi ui;
    float value = 50;
    ui.frame([&] { in_window([&] { vertical_slider(value, false, nullptr, 0, 1, 20, 100); }); });
    ui.frame([&] { in_window([&] { vertical_slider(value, false, nullptr, 0, 1, 20, 100); }); });
    EXPECT_EQ(value, 50);
}

// Draws the picker once, without input, and returns the labels of the entries that have a white
// outline, in the order they were logged. An empty `current` means that no colour is set.
std::vector<std::string> outlined_swatches(HeadlessUi& ui, std::optional<Rgb> current) {
    ColorPick pick;
    ui.frame([&] { in_window([&] { pick = color_picker_menu(current, Rgb{60, 60, 70}, "\u21a9 None", 14); }); });
    EXPECT_EQ(pick.kind, ColorPick::Kind::Unchanged);
    std::vector<std::string> out;
    for (const auto& w : ui.window().widgets.this_frame()) {
        // rfind with position 0 is a prefix test; it keeps the numbered swatches, and the reset
        // entry is matched by its full label.
        if (w.label.rfind("swatch", 0) != 0 && w.label != "\u21a9 None") continue;
        for (const auto& t : ui.triangles()) {
            if (t.colour != IM_COL32(255, 255, 255, 255) || !t.uniform) continue;
            auto near = [&](ImVec2 p) {
                // The outline may lie slightly outside the swatch, hence 2.5 points of slack. All
                // three corners must fall inside, so a shape that merely reaches into the area
                // does not count.
                return p.x >= w.min.x - 2.5f && p.x <= w.max.x + 2.5f && p.y >= w.min.y - 2.5f && p.y <= w.max.y + 2.5f;
            };
            if (near(t.a) && near(t.b) && near(t.c)) {
                out.push_back(w.label);
                // An outline consists of several triangles; stopping at the first lists each entry
                // once.
                break;
            }
        }
    }
    return out;
}

TEST(ParamControlsColorPicker, OnlyTheCurrentColourIsOutlined) {
    HeadlessUi ui(ImVec2(800, 600));
    // Three cases: a palette colour marks its own swatch, no colour marks the reset entry, and a
    // colour that is not in the palette marks nothing.
    EXPECT_EQ(outlined_swatches(ui, Rgb{0x3c, 0xd2, 0xc8}), (std::vector<std::string>{"swatch 1,11"}));
    EXPECT_EQ(outlined_swatches(ui, std::nullopt), (std::vector<std::string>{"\u21a9 None"}));
    EXPECT_TRUE(outlined_swatches(ui, Rgb{1, 2, 3}).empty());
    int swatches = 0, last_row = 0;
    for (const auto& w : ui.window().widgets.this_frame()) {
        if (w.label.rfind("swatch", 0) != 0) continue;
        ++swatches;
        // The comma ends the row number, so only row 4 matches. With 67 swatches in all and 11 in
        // that row, the other rows hold 56.
        if (w.label.rfind("swatch 4,", 0) == 0) ++last_row;
    }
    EXPECT_EQ(swatches, 67);
    EXPECT_EQ(last_row, 11);
}

TEST(ParamControlsColorPicker, ClicksReportPickedOrReset) {
    HeadlessUi ui;
    // Every frame's result other than Unchanged is kept, so the comparison at the end also fails
    // if one click is reported twice or the order is wrong.
    std::vector<ColorPick> picks;
    auto body = [&] {
        in_window([&] {
            const ColorPick p = color_picker_menu(Rgb{1, 2, 3}, Rgb{1, 2, 3}, "\u270e Current", 16);
            if (p.kind != ColorPick::Kind::Unchanged) picks.push_back(p);
        });
    };
    ASSERT_TRUE(ui.click("swatch 2,0", body));
    ASSERT_TRUE(ui.click("\u270e Current", body));
    EXPECT_EQ(picks, (std::vector<ColorPick>{ColorPick::picked(Rgb{0x32, 0xc8, 0xd2}), ColorPick::reset()}));
}

}  // namespace
}  // namespace plix::devices
