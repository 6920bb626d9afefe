// The console's top bar from scripted readings: the floor without an engine, the clip latches,
// the target chip and its cycling, the headroom and correlation colours, the K-meter scale and
// the collapse button.

#include "master_fixture.hpp"

#include "master_panel/loudness_target.hpp"
#include "master_panel/master_header.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"

#include <cmath>
#include <filesystem>
#include <limits>

namespace plix::master_panel::test {
namespace {

// Checks the console's top bar through hand-filled loudness readings. Some tests call the pure
// helpers for the target chip and the colours, and the others draw the bar headlessly and look at
// the recorded widgets, triangles and stored state. The drawing closure reads the fixture's
// reading, console and document when a frame runs, so a test fills those fields first and then
// draws or clicks. Clicks write back into the same fields, which is where the tests look for their
// effect.
constexpr ImU32 green = IM_COL32(76, 217, 100, 255);
constexpr ImU32 red = IM_COL32(255, 59, 48, 255);
constexpr ImU32 amber = IM_COL32(240, 200, 60, 255);
constexpr ImU32 yellow = IM_COL32(255, 220, 40, 255);
constexpr ImU32 orange = IM_COL32(255, 140, 0, 255);

class ConsoleTopBar : public MasterFixture {
protected:
    // Captures the fixture, not a copy of its values, so one closure can serve several frames and
    // shows whatever the fields hold at each. The flags are built anew in every frame; the
    // collapse test relies on changes made through them reaching the document, the panels and the
    // saved layout.
    std::function<void()> bar() {
        return in_window(
            [this] {
                app::ConsoleLayoutFlags flags{document.state.master_console.expanded, layout_before, panels.show_return_panel, panels.show_browser};
                console_top_bar(reading, console, document.state.master_console, flags);
            },
            ImVec2(1400, 60));
    }
    // Matches whole labels in the latest frame's records, so a bare infinity sign is not counted
    // among the "-∞" read-outs. Draw a frame before calling it.
    int count(const std::string& label) {
        int n = 0;
        for (const auto& w : ui.window().widgets.this_frame()) n += w.label == label;
        return n;
    }
    // The reading taken without an engine is the starting point, and each test overrides just the
    // fields it needs.
    app::LoudnessReading reading = app::take_reading(nullptr);
};

TEST_F(ConsoleTopBar, WithoutAnEngineEveryLoudnessReadsMinusInfinityAndHeadroomInfinity) {
    ui.frame(bar());
    EXPECT_EQ(count("-\u221e"), 5) << "three loudness and two true-peak read-outs";
    EXPECT_TRUE(drawn("\u2014")) << "no loudness range";
    EXPECT_TRUE(drawn("\u221e"));
    EXPECT_TRUE(drawn("+1.00"));
    // With no integrated loudness to compare, the chip names the target and its level and leaves
    // out the difference and the verdict.
    EXPECT_EQ(target_chip(document.state.master_console, reading).text, "Music streaming \u00b7 -14 LUFS");
}

TEST_F(ConsoleTopBar, ClipLatchesHoldUntilClicked) {
    app::MasterConsoleState state;
    app::LoudnessReading r;
    // The two channels sit on either side of the limit: exactly 1.0 must not latch, while 1.0001
    // must. A comparison that included full scale would latch the left channel too.
    r.peak_left = 1.0f;
    r.peak_right = 1.0001f;
    app::update_console_state(state, r);
    EXPECT_FALSE(state.clip_latch_l) << "full scale is no clip";
    EXPECT_TRUE(state.clip_latch_r);
    console = state;
    // A later quiet reading goes through the same update, which may set a latch but must not clear
    // it. Only the click below does that.
    r.peak_right = 0.1f;
    app::update_console_state(console, r);
    ui.frame(bar());
    EXPECT_TRUE(console.clip_latch_r) << "held after the peak went";
    ASSERT_TRUE(ui.click("clip R", bar()));
    EXPECT_FALSE(console.clip_latch_r);
}

TEST_F(ConsoleTopBar, TheTargetChipComparesWithTheTarget) {
    struct Case {
        float integrated, tp_l, tp_r;
        const char* text;
        ImU32 colour;
    };
    // The default target is -14, so -14.3 gives a difference of -0.3. In the second row only the
    // right peak is too high, so one channel is enough for "TP!" and for red. A difference of +0.5
    // is still green, +0.6 is red and -0.6 is yellow: too loud and too quiet are coloured
    // differently.
    const Case cases[] = {
        {-14.3f, -2.0f, -1.5f, "Music streaming \u00b7 -14 \u00b7 \u0394I -0.3 \u00b7 OK", green},
        {-14.3f, -2.0f, -0.8f, "Music streaming \u00b7 -14 \u00b7 \u0394I -0.3 \u00b7 TP!", red},
        {-13.4f, -3.0f, -3.0f, "Music streaming \u00b7 -14 \u00b7 \u0394I +0.6 \u00b7 OK", red},
        {-14.6f, -3.0f, -3.0f, "Music streaming \u00b7 -14 \u00b7 \u0394I -0.6 \u00b7 OK", yellow},
        {-13.5f, -3.0f, -3.0f, "Music streaming \u00b7 -14 \u00b7 \u0394I +0.5 \u00b7 OK", green},
    };
    for (const auto& c : cases) {
        reading.integrated = c.integrated;
        reading.true_peak_left = c.tp_l;
        reading.true_peak_right = c.tp_r;
        const auto chip = target_chip(document.state.master_console, reading);
        EXPECT_EQ(chip.text, c.text);
        EXPECT_EQ(chip.colour, c.colour) << c.text;
    }
    // Index 8 stands one past the last preset and takes its level from the custom field. The
    // reading of -200 counts as no measurement, so the chip falls back to its short text.
    document.state.master_console.loudness_target_index = 8;
    document.state.master_console.custom_target_lufs = -9.5f;
    reading.integrated = -200.0f;
    EXPECT_EQ(target_chip(document.state.master_console, reading).text, "Custom \u00b7 -9.5 LUFS");
}

TEST_F(ConsoleTopBar, AClickCyclesThePresetsAndCustom) {
    auto& index = document.state.master_console.loudness_target_index;
    // Presets 0 to 7 and the custom entry make nine positions, so 8 wraps to 0. A stored index
    // outside them must still land inside: 42 goes to 7, which is 43 modulo 9.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 1}, {7, 8}, {8, 0}, {42, 7}};
    for (auto [from, to] : cases) {
        index = from;
        ASSERT_TRUE(ui.click("target chip", bar()));
        EXPECT_EQ(index, to) << from;
    }
    index = 7;
    const auto cd = current_loudness_target(document.state.master_console);
    EXPECT_EQ(cd.name, "CD Master");
    EXPECT_FLOAT_EQ(cd.ceiling_dbtp, -0.3f);
}

TEST_F(ConsoleTopBar, HeadroomAndCorrelationColours) {
    // The values sit at the edges of the bands. Headroom of exactly 6.0 is already green, whereas
    // a correlation of exactly 0.5 is still yellow and needs 0.51 to turn green.
    EXPECT_EQ(headroom_colour(-0.1f), red);
    EXPECT_EQ(headroom_colour(5.9f), amber);
    EXPECT_EQ(headroom_colour(6.0f), green);
    EXPECT_EQ(correlation_colour(0.5f), yellow);
    EXPECT_EQ(correlation_colour(0.51f), green);
    EXPECT_EQ(correlation_colour(0.0f), orange);
    EXPECT_EQ(correlation_colour(-0.5f), red);
}

TEST_F(ConsoleTopBar, TheKScaleStoresItsIndex) {
    ASSERT_TRUE(ui.click("k scale", bar()));
    ui.frame(bar());  // a combo's list takes its place in the frame after it opened
    ASSERT_TRUE(ui.click("k scale K-14", bar()));
    EXPECT_EQ(document.state.master_console.k_system, 2u);
    ui.frame(bar());
    EXPECT_TRUE(drawn("k scale"));
}

TEST_F(ConsoleTopBar, CollapsingBringsBackThePanelsShownBefore) {
    document.state.master_console.expanded = true;
    // The saved layout differs from the current panels only in the browser, so its return proves
    // that the saved values were applied. The collapse also uses the saved layout up, leaving it
    // empty.
    layout_before = app::PanelLayout{false, true};
    panels.show_return_panel = false;
    panels.show_browser = false;
    ASSERT_TRUE(ui.click("Collapse Master", bar()));
    EXPECT_FALSE(document.state.master_console.expanded);
    EXPECT_FALSE(panels.show_return_panel);
    EXPECT_TRUE(panels.show_browser);
    EXPECT_FALSE(layout_before);
}

// The title, the read-out values, the target chip and the monitor read-out are strong text: the
// labels span the strong face's width of their text, the chip's ink its strong width.
TEST_F(ConsoleTopBar, TheTitleValuesChipAndMonitorReadOutAreStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    ui.shared().fonts.set_bold_path(bold);
    reading.momentary = -10.2f;
    reading.short_term = -11.7f;
    reading.integrated = -14.3f;
    reading.loudness_range = 7.3f;
    reading.true_peak_left = -2.0f;
    reading.true_peak_right = -4.6f;
    ui.frame(bar());
    ui.frame(bar());
    // The huge maximum width and the zero wrap width let the text be measured as one unbroken
    // line.
    const auto width = [](const ImFont* f, const std::string& t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t.c_str()).x; };
    const struct {
        std::string text;
        float size;
    } labels[] = {{"MASTER", 12}, {"-10.2", 18}, {"-11.7", 18}, {"7.3", 14}, {"-2.0", 14}, {"-4.6", 14}, {"+1.0", 14},
                  {"Stereo", 11}};
    for (const auto& c : labels) {
        SCOPED_TRACE(c.text);
        const ImFont* strong = ui.shared().fonts.font(c.size, ui::FontFamily::Bold);
        const ImFont* regular = ui.shared().fonts.font(c.size);
        const ui::WidgetRecord* w = nullptr;
        // Accepts a label that is the text itself or ends with it after a space. The space
        // matters: "-17.3" ends with "7.3" but must not stand for it. With several matches the
        // last one is taken.
        for (const auto& r : ui.window().widgets.this_frame())
            if (r.label == c.text || (r.label.size() > c.text.size() &&
                                      r.label.compare(r.label.size() - c.text.size(), c.text.size(), c.text) == 0 &&
                                      r.label[r.label.size() - c.text.size() - 1] == ' '))
                w = &r;
        ASSERT_NE(w, nullptr);
        const float drawn_width = w->max.x - w->min.x;
        // Asks which face's width is nearer instead of for an exact size, so rounding in the
        // layout does not matter. The whole label is measured, including anything before the
        // value.
        EXPECT_LT(std::fabs(drawn_width - width(strong, w->label)), std::fabs(drawn_width - width(regular, w->label)));
    }
    const auto* chip = ui.window().widgets.find("target chip");
    ASSERT_NE(chip, nullptr);
    // The bounds start inverted, so if no triangle qualifies, the check that lo is below hi fails.
    float lo = 1e9f, hi = -1e9f;
    for (const auto& t : ui.triangles()) {
        // The reading set above is within the target, so the chip's text is green. Taking centres
        // at least two pixels inside the chip keeps an edge in the same colour out of the measured
        // ink.
        if (t.colour != green || !t.uniform) continue;
        const ImVec2 centre((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
        if (centre.x < chip->min.x + 2 || centre.x > chip->max.x - 2 || centre.y < chip->min.y + 2 || centre.y > chip->max.y - 2)
            continue;
        for (const ImVec2 v : {t.a, t.b, t.c}) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
    }
    const std::string text = target_chip(document.state.master_console, reading).text;
    ASSERT_LT(lo, hi) << "the chip's text is drawn";
    const float strong = width(ui.shared().fonts.font(11, ui::FontFamily::Bold), text);
    const float regular = width(ui.shared().fonts.font(11), text);
    EXPECT_LT(std::fabs((hi - lo) - strong), std::fabs((hi - lo) - regular)) << "ink " << hi - lo;
}

}  // namespace
}  // namespace plix::master_panel::test
