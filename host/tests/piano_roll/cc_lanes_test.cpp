// The CC lanes under the piano roll: tabs, the add menu, drawing and erasing points, the header's
// switches and the height drag, each edit checked against the engine's own copy of the clip.

#include "drawn_geometry.hpp"
#include "piano_roll_fixture.hpp"

#include "piano_roll/cc_lanes_view.hpp"
#include "ui/color.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"

#include <fmt/core.h>

#include <cmath>
#include <filesystem>

namespace plix::piano_roll::test {
namespace {

model::MidiCCLane lane(std::uint8_t cc, std::string name) {
    model::MidiCCLane l = model::MidiCCLane::make_default();
    l.cc_number = cc;
    l.name = std::move(name);
    return l;
}

class CcLanes : public PianoRollFixture {
protected:
    CcLanes() {
        state.cc_lanes_visible = true;
        state.scroll.first = 0;
        set_lanes({lane(11, "Expression")});
    }
    void set_lanes(std::vector<model::MidiCCLane> lanes) {
        pump();
        clip.cc_lanes = lanes;
        processor.clip().cc_lanes = std::move(lanes);
        frame();
        frame();
    }
    const ui::WidgetRecord& content() {
        frame();
        const auto* w = ui.window().widgets.find("cc_content");
        EXPECT_NE(w, nullptr);
        static ui::WidgetRecord none{};
        return w ? *w : none;
    }
    // The content point of `beat` and `value`.
    ImVec2 at_value(double beat, double value) {
        const auto& w = content();
        return ImVec2(w.min.x + static_cast<float>(beat) * state.pixels_per_beat - state.scroll.first,
                      w.max.y - static_cast<float>(value / 127.0) * (w.max.y - w.min.y));
    }
    // The engine's lanes agree with the editor's on everything but the names.
    bool lanes_in_step() {
        pump();
        const auto& a = clip.cc_lanes;
        const auto& b = processor.clip().cc_lanes;
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].cc_number != b[i].cc_number || a[i].points != b[i].points || a[i].enabled != b[i].enabled ||
                a[i].interpolation != b[i].interpolation)
                return false;
        return true;
    }
    void right_drag(ImVec2 from, ImVec2 to) {
        move(from);
        right_down = true;
        frame();
        for (int i = 1; i <= 4; ++i) move(ImVec2(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4));
        right_down = false;
        frame();
    }
};

TEST(CcLanesView, TabLabelsSnapStepAndEraseTolerance) {
    EXPECT_EQ(piano_roll::cc_lanes_view::tab_label(lane(11, "Expression")), "CC11: Expression") << "10 bytes";
    EXPECT_EQ(piano_roll::cc_lanes_view::tab_label(lane(91, "Reverb Send")), "CC91") << "11 bytes";
    EXPECT_EQ(piano_roll::cc_lanes_view::tab_label(lane(5, "Głośno")), "CC5: Głośno") << "8 bytes in 6 letters";
    EXPECT_EQ(piano_roll::cc_lanes_view::tab_label(lane(5, "Ćwierćnuty")), "CC5") << "12 bytes in 10 letters";
    struct Case {
        float ppb;
        double snap, tolerance;
    };
    for (const Case c : {Case{50, 0.08, 0.16}, Case{256, 1.0 / 64, 1.0 / 32}, Case{400, 1.0 / 64, 0.02}, Case{2000, 1.0 / 64, 1.0 / 128}}) {
        SCOPED_TRACE(c.ppb);
        EXPECT_DOUBLE_EQ(piano_roll::cc_lanes_view::snap_step(c.ppb), c.snap);
        EXPECT_DOUBLE_EQ(piano_roll::cc_lanes_view::erase_tolerance(c.ppb), c.tolerance);
    }
    EXPECT_EQ(piano_roll::cc_lanes_view::add_row_name(1), "Mod Wheel");
    EXPECT_EQ(piano_roll::cc_lanes_view::add_row_name(0), "Bank Select");
    EXPECT_EQ(piano_roll::cc_lanes_view::add_row_name(3), "CC 3");
}

TEST_F(CcLanes, ClicksDrawPointsOnTheTickGridAndASecondClickChangesTheValue) {
    ASSERT_EQ(state.selected_cc_lane, 11) << "the first lane is selected";
    click_at(at_value(1.0, 100));
    ASSERT_EQ(clip.cc_lanes[0].points.size(), 1u);
    const auto p = clip.cc_lanes[0].points[0];
    EXPECT_NEAR(p.time_beats, 1.04, 0.081) << "on the 4-pixel snap";
    EXPECT_DOUBLE_EQ(p.time_beats * 960, std::round(p.time_beats * 960)) << "a point lies on 1/960 beat";
    EXPECT_NEAR(p.value, 100, 2);
    click_at(at_value(1.0, 30));
    ASSERT_EQ(clip.cc_lanes[0].points.size(), 1u) << "the same place changes the existing point";
    EXPECT_NEAR(clip.cc_lanes[0].points[0].value, 30, 2);
    EXPECT_TRUE(lanes_in_step());
}

TEST_F(CcLanes, ADragLeavesOnePointPerSnapStepAndClampsToTheLane) {
    const auto& w = content();
    // From inside the lane up and out of it, then down across it and out at the bottom.
    const ImVec2 start(w.min.x + 2, w.min.y + 10);
    press_at(start);
    move(ImVec2(start.x, w.min.y - 40));
    for (int i = 1; i <= 40; ++i)
        move(ImVec2(start.x + 4 * state.pixels_per_beat * static_cast<float>(i) / 40, w.min.y - 40 + (w.max.y - w.min.y + 80) * static_cast<float>(i) / 40));
    release();
    const auto& pts = clip.cc_lanes[0].points;
    ASSERT_GT(pts.size(), 10u);
    EXPECT_EQ(pts.front().value, 127) << "above the lane";
    EXPECT_EQ(pts.back().value, 0) << "below the lane";
    for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_GE(pts[i].time_beats - pts[i - 1].time_beats, 2.0 / 960);
    EXPECT_TRUE(lanes_in_step());
    // Erasing: a secondary drag over the first points removes them in the editor and the engine.
    const std::size_t before = pts.size();
    right_drag(at_value(0, 64), at_value(0.5, 64));
    EXPECT_LT(clip.cc_lanes[0].points.size(), before);
    EXPECT_TRUE(lanes_in_step());
}

TEST_F(CcLanes, TheHeaderSwitchesEnableAndInterpolationAndRemovesTheLane) {
    set_lanes({lane(11, "Expression"), lane(74, "Filter Cutoff")});
    ASSERT_TRUE(click("cc_bypass"));
    EXPECT_FALSE(clip.cc_lanes[0].enabled);
    ASSERT_TRUE(click("cc_interp"));
    EXPECT_EQ(clip.cc_lanes[0].interpolation, model::CcInterpolation::Linear);
    EXPECT_TRUE(lanes_in_step());
    ASSERT_TRUE(click("cc_remove"));
    ASSERT_EQ(clip.cc_lanes.size(), 1u);
    frame();
    EXPECT_EQ(state.selected_cc_lane, 74) << "the first remaining lane";
    EXPECT_TRUE(lanes_in_step());
    ASSERT_TRUE(click("cc_remove"));
    EXPECT_TRUE(clip.cc_lanes.empty());
    frame();
    EXPECT_FALSE(state.selected_cc_lane);
    EXPECT_NE(ui.window().widgets.find("Click + to add a CC automation lane"), nullptr);
    EXPECT_TRUE(lanes_in_step());
}

TEST_F(CcLanes, TheAddMenuAddsEachControllerOnce) {
    set_lanes({});
    ASSERT_TRUE(click("cc_add"));
    const std::string volume = "CC 7 \u2014 Volume";
    ASSERT_TRUE(click(volume));
    ASSERT_EQ(clip.cc_lanes.size(), 1u);
    EXPECT_EQ(clip.cc_lanes[0].name, "Volume");
    EXPECT_EQ(clip.cc_lanes[0].height_px, 72.0f);
    EXPECT_EQ(state.selected_cc_lane, 7);
    ASSERT_TRUE(click("cc_add"));
    EXPECT_EQ(ui.window().widgets.find("CC 3 \u2014 CC"), nullptr);
    ASSERT_TRUE(click(volume)) << "the row stays, greyed";
    EXPECT_EQ(clip.cc_lanes.size(), 1u);
    ASSERT_TRUE(click("CC 3"));
    ASSERT_EQ(clip.cc_lanes.size(), 2u);
    EXPECT_EQ(clip.cc_lanes[1].name, "CC 3");
    EXPECT_TRUE(lanes_in_step());
}

TEST_F(CcLanes, TheHeightDragStopsAt48And200) {
    frame();
    const auto* strip = ui.window().widgets.find("cc_resize");
    ASSERT_NE(strip, nullptr);
    const ImVec2 s = strip->center();
    drag(s, ImVec2(s.x, s.y - 500), 6);
    EXPECT_EQ(clip.cc_lanes[0].height_px, 48.0f);
    EXPECT_FALSE(state.lane_resize_active) << "release ends the drag";
    frame();
    const ImVec2 s2 = ui.window().widgets.find("cc_resize")->center();
    drag(s2, ImVec2(s2.x, s2.y + 500), 6);
    EXPECT_EQ(clip.cc_lanes[0].height_px, 200.0f);
}

TEST_F(CcLanes, TheTabMenuClearsTheFirstLaneAndRemovesEveryLaneOfItsNumber) {
    auto a = lane(11, "Expression");
    a.points = {{0, 10}, {1, 20}};
    auto b = a;
    set_lanes({a, lane(1, "Mod Wheel"), b});
    // Requests go through the panel; a right click on the tab opens its menu.
    const ImVec2 tab = centre_of("CC11: Expression");
    move(tab);
    right_down = true;
    frame();
    right_down = false;
    frame();
    ASSERT_TRUE(click(ui::icons::text(0xE21E) + " Clear all points"));
    EXPECT_TRUE(clip.cc_lanes[0].points.empty());
    EXPECT_EQ(clip.cc_lanes[2].points.size(), 2u) << "only the first lane of the number";
    EXPECT_TRUE(lanes_in_step());
    move(centre_of("CC11: Expression"));
    right_down = true;
    frame();
    right_down = false;
    frame();
    ASSERT_TRUE(click(ui::icons::text(0xE4A6) + " Remove lane"));
    ASSERT_EQ(clip.cc_lanes.size(), 1u);
    EXPECT_EQ(clip.cc_lanes[0].cc_number, 1);
    EXPECT_EQ(state.selected_cc_lane, 1);
    EXPECT_TRUE(lanes_in_step());
}

// The lane as a musician reads it, at the usual zoom (every point 25 pixels apart, the first ones
// scrolled off) and zoomed out until a few points share each pixel: a handle on every point on
// screen where they stand apart, and in every pixel column the fill up to the curve's highest
// value there and the curve's white trace over its whole height.
TEST_F(CcLanes, TheDrawnLaneShowsEachPointAndTheCurvesExtentInEveryColumn) {
    struct Case {
        const char* name;
        float ppb, scroll;
        double spacing, length;
        int count;
        model::CcInterpolation interpolation;
    };
    const Case cases[] = {
        {"sparse linear", 50, 130, 0.5, 20, 40, model::CcInterpolation::Linear},
        {"sparse step", 50, 130, 0.5, 20, 40, model::CcInterpolation::Step},
        {"dense linear", 1.2f, 0, 0.2, 1000, 5000, model::CcInterpolation::Linear},
        {"dense step", 1.2f, 0, 0.2, 1000, 5000, model::CcInterpolation::Step},
    };
    const ImU32 fill = ui::premultiplied(60, 120, 220, 200), white = IM_COL32(255, 255, 255, 255), ring = IM_COL32(120, 120, 120, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = lane(1, "Mod Wheel");
        l.interpolation = c.interpolation;
        // A slow sweep with a jump at every seventh point, so that a column holds both.
        for (int i = 0; i < c.count; ++i)
            l.points.push_back({i * c.spacing, static_cast<std::uint8_t>(i % 7 == 0 ? (i * 53) % 128 : 64 + 50 * std::sin(i * 0.05))});
        clip.length = c.length;
        state.pixels_per_beat = c.ppb;
        state.scroll.first = c.scroll;
        set_lanes({l});
        const auto& w = content();
        const float L = w.min.x, R = w.max.x, T = w.min.y, B = w.max.y;
        const auto X = [&](std::size_t i) { return L + static_cast<float>(l.points[i].time_beats) * c.ppb - c.scroll; };
        const auto Y = [&](std::size_t i) { return B - static_cast<float>(l.points[i].value) / 127.0f * (B - T); };
        const bool linear = c.interpolation == model::CcInterpolation::Linear;
        // The curve's highest and lowest y over x0..x1, between the first and the last point.
        const auto curve = [&](float x0, float x1) {
            Extent e{B, T};
            for (std::size_t i = 0; i + 1 < l.points.size(); ++i) {
                const float a = X(i), b = X(i + 1);
                if (b < x0 || a > x1) continue;
                for (float x : {std::max(a, x0), std::min(b, x1)}) {
                    const float y = linear ? Y(i) + (Y(i + 1) - Y(i)) * (x - a) / (b - a) : Y(i);
                    e.top = std::min(e.top, y);
                    e.bottom = std::max(e.bottom, y);
                }
            }
            return e;
        };
        const ColumnIndex fills(ui.triangles(), fill, L, R), whites(ui.triangles(), white, L, R);
        // Between the first and the last point on screen: the segments cut by an edge keep their
        // ends' values and so lean differently.
        float first = R, last = L;
        for (std::size_t i = 0; i < l.points.size(); ++i)
            if (X(i) >= L && X(i) <= R) {
                first = std::min(first, X(i));
                last = std::max(last, X(i));
            }
        ASSERT_GT(last - first, 100) << "a wide stretch of the lane to compare";
        for (float x = std::ceil(first); x + 1 < last; x += 1) {
            SCOPED_TRACE(x - L);
            // Read inside the column, clear of its neighbours' edges; the fill may reach as high as
            // the curve anywhere in the column, which is what the pixel shows.
            const Extent want = curve(x + 0.05f, x + 0.95f), whole = curve(x, x + 1);
            const auto drawn = column_extent(fills.at(x), x + 0.05f, x + 0.95f);
            ASSERT_TRUE(drawn);
            EXPECT_LE(drawn->top, want.top + 0.05f) << "the fill reaches the column's highest value";
            EXPECT_GE(drawn->top, whole.top - 0.05f) << "and no higher";
            EXPECT_NEAR(drawn->bottom, B, 0.05f);
            if (c.spacing * c.ppb < 1) {
                const auto trace = column_extent(whites.at(x), x + 0.05f, x + 0.95f);
                ASSERT_TRUE(trace);
                EXPECT_LE(trace->top, want.top + 0.05f) << "the trace reaches the column's highest value";
                EXPECT_GE(trace->bottom, want.bottom - 0.05f) << "and its lowest";
            }
        }
        if (c.spacing * c.ppb >= 1) {
            int shown = 0;
            for (std::size_t i = 0; i < l.points.size(); ++i) {
                const bool on_screen = X(i) >= L && X(i) <= R;
                const ImVec2 centre(X(i), Y(i));
                EXPECT_EQ(ring_vertices(ui.triangles(), white, centre, 4) > 0, on_screen) << "handle of point " << i;
                if (!on_screen) continue;
                ++shown;
                EXPECT_GT(ring_vertices(ui.triangles(), ring, centre, 4), 0) << "the outline of point " << i << " on its edge";
            }
            EXPECT_GT(shown, 20);
            EXPECT_LT(shown, c.count) << "some points scrolled off";
        }
    }
}

TEST_F(CcLanes, APointListReadOutOfOrderStillShowsEveryHandle) {
    // The first point lies past the right edge.
    auto l = lane(1, "Mod Wheel");
    l.points = {{39, 100}, {1, 20}, {2, 60}, {0.5, 127}};
    clip.length = 40;
    set_lanes({l});
    const auto& w = content();
    ASSERT_GT(w.min.x + 39 * state.pixels_per_beat, w.max.x);
    for (const auto& p : l.points) {
        if (p.time_beats == 39) continue;
        const ImVec2 centre(w.min.x + static_cast<float>(p.time_beats) * state.pixels_per_beat,
                            w.max.y - static_cast<float>(p.value) / 127.0f * (w.max.y - w.min.y));
        EXPECT_GT(ring_vertices(ui.triangles(), IM_COL32(255, 255, 255, 255), centre, 4), 0) << p.time_beats;
    }
}

// Zoomed out, the lane still edits the points under the pointer: a click on a point's place sets
// that point and a secondary click removes it, in the editor and the engine alike.
TEST_F(CcLanes, ADenseLaneStillEditsThePointUnderThePointer) {
    auto l = lane(1, "Mod Wheel");
    for (int i = 0; i < 4000; ++i) l.points.push_back({i * 0.25, 64});
    clip.length = 1000;
    state.pixels_per_beat = 1.2f;
    set_lanes({l});
    // The snap is 4 pixels (10/3 beat) here: beats 10 and 20 lie on it and on a point each.
    click_at(at_value(10, 120));
    // The document writes the lanes anew with each edit: they are read again after each.
    const auto pts = [&]() -> const std::vector<model::MidiCCPoint>& { return clip.cc_lanes[0].points; };
    ASSERT_EQ(pts().size(), 4000u) << "the point there changed, none was added";
    EXPECT_NEAR(pts()[40].value, 120, 2);
    EXPECT_EQ(pts()[39].value, 64);
    EXPECT_EQ(pts()[41].value, 64);
    move(at_value(20, 64));
    right_down = true;
    frame();
    ASSERT_EQ(pts().size(), 3999u);
    EXPECT_EQ(pts()[79].time_beats, 19.75);
    EXPECT_EQ(pts()[80].time_beats, 20.25) << "the point at beat 20 went first";
    right_down = false;
    frame();
    EXPECT_TRUE(lanes_in_step());
}

TEST_F(CcLanes, APanelToggledOffLeavesLanesAndSelection) {
    state.cc_lanes_visible = false;
    state.selected_cc_lane = 99;
    frame();
    frame();
    EXPECT_EQ(state.selected_cc_lane, 99);
    EXPECT_EQ(ui.window().widgets.find("cc_content"), nullptr);
}

// The add menu heads its lists in strong text.
TEST_F(CcLanes, TheAddMenusHeadingsAreStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    set_lanes({});
    ASSERT_TRUE(click("cc_add"));
    frame();
    const auto width = [](const ImFont* f, const char* t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t).x; };
    const struct {
        const char* text;
        float size;
    } strong_cases[] = {{"Add CC Lane", ui::FontAtlas::default_size}, {"Common", 11}};
    for (const auto& c : strong_cases) {
        SCOPED_TRACE(c.text);
        const auto* w = ui.window().widgets.find(c.text);
        ASSERT_NE(w, nullptr);
        const float drawn = w->max.x - w->min.x;
        const float strong = width(ui.shared().fonts.font(c.size, ui::FontFamily::Bold), c.text);
        const float regular = width(ui.shared().fonts.font(c.size), c.text);
        EXPECT_LT(std::fabs(drawn - strong), std::fabs(drawn - regular));
    }
}

}  // namespace
}  // namespace plix::piano_roll::test
