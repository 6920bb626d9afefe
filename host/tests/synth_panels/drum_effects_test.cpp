// The drum synthesizer's effect rack drawn headless against a recording command channel: every
// control's label and parameter for the selected channel, what the displays compute, and where
// the drawn pictures put their marks.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"

#include "commands/areas/track_level.hpp"
#include "synth_panels/drum_effects.hpp"
#include "ui/color.hpp"
#include "ui/painting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace plix::synth_panels::test {
namespace {

namespace cmd = commands::cmd;
using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;

// The fixture draws one effect panel into a headless interface, and tests work it through
// simulated frames: set the channel, tab and values, draw, act with the pointer, then read the log
// of widgets, the triangles or the commands sent. The map of values is both input and output,
// since the panel reads its settings from it and stores changes there. Whatever is read belongs to
// a frame already drawn, so a change needs new frames before a check. Other tests call the display
// calculations directly with tables of expected numbers. This constant is the size of the region
// holding the panel.
const ImVec2 area{1200, 220};

class DrumEffects : public ::testing::Test {
protected:
    // The closure captures the fixture and reads tab, channel and values at the time of drawing,
    // so a test can change them between frames without building a new one.
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    ui::set_panel_zoom(1.0f);
                    devices::InstrumentParamContext owner{overrides, descriptors, ch.tx, track, {}};
                    synth_panels::zirka_ui::ZirkaPanelCtx ctx{owner, channel};
                    ImGui::BeginChild("##rack", area, false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
                    synth_panels::zirka_ui::effect_panel(ctx, tab);
                    ImGui::EndChild();
                },
                ImVec2(1500, 600));
        };
    }
    // Two frames: the log's last finished frame is then the one drawn after the change.
    void settle() {
        ui.frame(body());
        ui.frame(body());
    }
    // A frame is drawn first so that the log knows about widgets the previous click brought up,
    // such as the entries of an opened selector.
    bool click(const std::string& label) {
        ui.frame(body());
        return ui.click(label, body());
    }
    // The knob (a square widget) with this label.
    const ui::WidgetRecord* knob(const std::string& label) {
        settle();
        for (const auto& w : ui.window().widgets.last_frame())
            if (w.label == label && std::fabs((w.max.x - w.min.x) - (w.max.y - w.min.y)) < 0.5f) return &w;
        return nullptr;
    }
    // Does not draw: it reads what the last frame logged, so settle() or knob() has to come first.
    const ui::ParamRangeRecord* range(std::uint32_t id) {
        for (const auto& r : ui.window().widgets.last_frame_ranges())
            if (r.id == id) return &r;
        return nullptr;
    }
    // Moves in a single jump between press and release, so that a knob sends one command; a drag
    // in small steps could send several and break the tests that expect exactly one. A negative y
    // moves up.
    void drag(ImVec2 at, ImVec2 by) {
        ui.move_pointer(at);
        ui.frame(body());
        ui.press(true);
        ui.frame(body());
        ui.move_pointer(ImVec2(at.x + by.x, at.y + by.y));
        ui.frame(body());
        ui.press(false);
        ui.frame(body());
    }
    // Keeps only the parameter commands from the recorded ones. Tests call it once and ignore the
    // result just before an action, so that the next call returns what that action caused.
    std::vector<cmd::SetInstrumentParam> sent() {
        std::vector<cmd::SetInstrumentParam> out;
        for (auto& c : ch.sent())
            if (auto* p = c.get_if<cmd::SetInstrumentParam>()) out.push_back(*p);
        return out;
    }
    // The display's rectangle as the last frame drew it.
    std::pair<ImVec2, ImVec2> display() {
        settle();
        const auto* d = ui.window().widgets.find("fx_display");
        // Without a logged display both corners are (0, 0), which the callers' check for a height
        // above zero turns into a failure.
        if (!d) return {};
        return {d->min, d->max};
    }
    // The vertical extent of what was drawn in exactly this colour inside the display.
    std::pair<float, float> extent(ImU32 colour) {
        const auto [mn, mx] = display();
        // The limits start crossed, so when nothing of this colour is found the lower one stays
        // above the upper one; a test below relies on that to show that a line is absent.
        float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
        for (const auto& t : ui.triangles())
            if (t.colour == colour)
                for (ImVec2 p : {t.a, t.b, t.c})
                    if (p.x >= mn.x && p.x <= mx.x && p.y >= mn.y - 1 && p.y <= mx.y + 1) {
                        lo = std::min(lo, p.y);
                        hi = std::max(hi, p.y);
                    }
        return {lo, hi};
    }
    // Ignores the alpha byte, for shapes drawn in one hue at varying strength.
    bool drawn_rgb(ImU32 colour) {
        for (const auto& t : ui.triangles())
            if ((t.colour & 0x00FFFFFF) == (colour & 0x00FFFFFF)) return true;
        return false;
    }

    HeadlessUi ui{ImVec2(1500, 600)};
    RecordingChannel ch;
    // Left empty, so the ranges checked below are those the panel itself supplies and not ones
    // copied from the synthesizer.
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides;
    // Any number but 0 will do: a command that left its track at zero would then be noticed.
    std::uint64_t track = 3;
    std::int32_t channel = 0;
    std::uint64_t tab = 0;
};

TEST_F(DrumEffects, EveryControlSendsItsChannelsParameterAndStoresTheValue) {
    // Each row gives the tab, the label, the parameter index within a channel and the range.
    // Labels such as Mix, Send and FB occur on several tabs, so a label means something only
    // together with its tab.
    const struct Knob {
        std::uint64_t tab;
        const char* label;
        std::int32_t index;
        float min, max;
    } knobs[] = {
        {0, "Drive", 150, 0, 100},     {0, "Crush", 151, 0, 100},      {0, "Fold", 166, 0, 1},
        {1, "Shift", 161, -500, 500},  {1, "Mix", 162, 0, 1},          {2, "Freq", 163, 20, 5000},
        {2, "Mix", 164, 0, 1},         {3, "Send", 152, 0, 1},         {3, "Time", 153, 1, 2000},
        {3, "FB", 154, 0, 0.95f},      {4, "Send", 155, 0, 1},         {4, "Size", 156, 1, 100},
        {4, "Decay", 157, 0.1f, 100},  {4, "Damp", 158, 0, 100},       {4, "Pinch", 159, 0, 100},
        {4, "Squeeze", 160, 0, 100},   {5, "Rate", 171, 0.1f, 10},     {5, "Depth", 172, 0, 1},
        {5, "FB", 173, 0, 0.99f},      {5, "Mix", 174, 0, 1},          {6, "Rate", 175, 0.1f, 10},
        {6, "Depth", 176, 0, 1},       {6, "Mix", 177, 0, 1},          {7, "Low", 167, -12, 12},
        {7, "Mid", 168, -12, 12},      {7, "Mid Hz", 169, 100, 10000}, {7, "High", 170, -12, 12},
        {8, "Width", 165, 0, 1},
    };
    // Selectors and the toggle: the clicks, the parameter and the value sent and kept.
    const struct Cell {
        // The first click names what the selector shows while no value is stored and opens it, and
        // the second picks an entry. Together they must send one command, so opening sends
        // nothing. Diode is 6, the number it has in the transfer curves below.
        std::uint64_t tab;
        std::vector<const char*> clicks;
        std::int32_t index;
        float value;
    } cells[] = {{0, {"ArcTan", "Diode"}, 178, 6}, {0, {"PreFlt", "Parall"}, 308, 3}, {4, {"Freeze"}, 180, 1}};
    // A channel other than 0 shows that the offset is applied: Drive is 150 on channel 0 and 5150
    // on channel 5.
    for (std::int32_t c : {0, 5}) {
        channel = c;
        for (const auto& k : knobs) {
            SCOPED_TRACE(std::string(k.label) + " on tab " + std::to_string(k.tab) + ", channel " + std::to_string(c));
            tab = k.tab;
            overrides.clear();
            const std::uint32_t id = k.index + 1000 * c;
            // Starting from the minimum leaves room upwards, so any upward drag has to give a
            // larger value.
            overrides[id] = k.min;
            const ui::WidgetRecord* w = knob(k.label);
            ASSERT_NE(w, nullptr);
            const auto* r = range(id);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->label, k.label);
            EXPECT_FLOAT_EQ(r->min, k.min);
            EXPECT_FLOAT_EQ(r->max, k.max);
            // Copied before the drag draws further frames.
            const ImVec2 at = w->center();
            (void)sent();
            drag(at, ImVec2(0, -20));
            const auto s = sent();
            ASSERT_EQ(s.size(), 1u);
            EXPECT_EQ(s[0].track, track);
            EXPECT_EQ(s[0].param_id, id);
            EXPECT_GT(s[0].value, k.min);
            // Compared exactly: the stored value has to be the same float that was sent, not one
            // rounded on the way.
            EXPECT_EQ(overrides[id], s[0].value);
        }
        for (const auto& cell : cells) {
            SCOPED_TRACE(cell.index);
            tab = cell.tab;
            // With no stored value the selectors go back to their first entries, whose labels the
            // first clicks look for.
            overrides.clear();
            settle();
            (void)sent();
            for (const char* label : cell.clicks) ASSERT_TRUE(click(label)) << label;
            const auto s = sent();
            ASSERT_EQ(s.size(), 1u);
            EXPECT_EQ(s[0].param_id, static_cast<std::uint32_t>(cell.index + 1000 * c));
            EXPECT_EQ(s[0].value, cell.value);
            // Reading a missing key adds it with 0, and none of the expected values is 0, so a
            // value that was sent but not stored is caught here.
            EXPECT_EQ(overrides[cell.index + 1000 * c], cell.value);
        }
    }
}

TEST_F(DrumEffects, TabsBeyondTheRackShowWidthAndDisplaysSendNothing) {
    channel = 2;
    // Tab 8 is the last one and 12 is past the end; both have to give the same panel.
    for (std::uint64_t t : {8u, 12u}) {
        tab = t;
        EXPECT_NE(knob("Width"), nullptr) << t;
    }
    // Pressing and dragging across a display changes nothing.
    for (std::uint64_t t = 0; t <= 8; ++t) {
        tab = t;
        const auto [mn, mx] = display();
        ASSERT_GT(mx.y, mn.y) << t;
        (void)sent();
        drag(ImVec2((mn.x + mx.x) / 2, (mn.y + mx.y) / 2), ImVec2(80, -30));
        EXPECT_TRUE(sent().empty()) << t;
        // The map is never filled in this test, so this also shows that merely drawing the panels
        // stores no defaults.
        EXPECT_TRUE(overrides.empty()) << t;
    }
}

TEST(DrumEffectsPictures, DisplayHeightLeavesTheControlsTheirReserve) {
    // The reserve is scaled by the zoom, the available height is not: 200 - 95 * 1.5 = 57.5. When
    // 60 is available and 110 is reserved the result is 0, not negative. At 300 the subtraction
    // alone would give 220, but the expected 171 shows a further limit.
    const struct {
        float available, reserve, z, height;
    } cases[] = {{100, 80, 1, 20}, {300, 80, 1, 171}, {60, 110, 1, 0}, {200, 95, 1.5f, 57.5f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(synth_panels::zirka_ui::fx_display_height(c.available, c.reserve, c.z), c.height) << c.available;
}

// At a zoom of 1.5 the shadow is 4.5 points deep and the border 1.5 wide, so lengths left unscaled
// would show up as wrong positions.
TEST(DrumEffectsPictures, BezelShadowsAndBorderScaleWithTheZoom) {
    HeadlessUi ui(ImVec2(800, 600));
    const ImVec2 mn(100, 100), mx(300, 200);
    ui.frame([&] {
        in_window([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            synth_panels::zirka_ui::fx_display_background(dl, mn, mx, 1.5f);
            synth_panels::zirka_ui::fx_display_bezel(dl, mn, mx, 1.5f);
        });
    });
    auto has_vertex = [&](ImU32 colour, ImVec2 at) {
        for (const auto& t : ui.triangles())
            if (t.colour == colour)
                for (ImVec2 p : {t.a, t.b, t.c})
                    if (std::fabs(p.x - at.x) < 1e-3f && std::fabs(p.y - at.y) < 1e-3f) return true;
        return false;
    };
    // The shadows fade over 4.5 points: down from the top edge, right from the left edge.
    const ImU32 shadow = IM_COL32(0, 0, 0, 150);
    // These two corners are at the far ends of the strips, (300, 100) for the top one and (100,
    // 200) for the left one. The corner they share could not tell one shadow from the other.
    EXPECT_TRUE(has_vertex(shadow, ImVec2(mx.x, mn.y)));
    EXPECT_TRUE(has_vertex(shadow, ImVec2(mn.x, mx.y)));
    bool top_fades = false, left_fades = false;
    for (const auto& t : ui.triangles())
        for (ImVec2 p : {t.a, t.b, t.c}) {
            // The fades end at y = 104.5 and x = 104.5. Each is looked for at its strip's far end
            // as well, for the same reason.
            top_fades |= t.colour == shadow && std::fabs(p.x - mx.x) < 1e-3f && std::fabs(p.y - (mn.y + 4.5f)) < 1e-3f;
            left_fades |= t.colour == shadow && std::fabs(p.x - (mn.x + 4.5f)) < 1e-3f && std::fabs(p.y - mx.y) < 1e-3f;
        }
    EXPECT_TRUE(top_fades);
    EXPECT_TRUE(left_fades);
    // The border lies inside the rectangle, 1.5 wide. The overhang is a sum of float vertex
    // positions, so it is held to what no pixel shows rather than to exact zero.
    const ImU32 border = IM_COL32(0x37, 0x3A, 0x41, 255);
    EXPECT_NEAR(ui.stroke_overhang(border, mn, mx), 0.0f, 1e-3f);
    // Near the left edge: from the edge itself to 1.5 inside.
    float inner = mn.x, outer = mx.x;
    // Vertices more than 10 points from the left edge belong to the other sides and would spoil
    // the maximum. Those that remain run from 100, the outer edge, to 101.5, the inner one.
    for (const auto& t : ui.triangles())
        if (t.colour == border)
            for (ImVec2 p : {t.a, t.b, t.c})
                if (p.x < mn.x + 10) inner = std::max(inner, p.x), outer = std::min(outer, p.x);
    EXPECT_NEAR(outer, mn.x, 1e-3f);
    EXPECT_NEAR(inner, mn.x + 1.5f, 1e-3f);
}

TEST(DrumEffectsPictures, DistortionTransferCurvesPassTheirGoldenPoints) {
    // The order gives the numbers stored in the algorithm parameter, so an entry put in the middle
    // would shift those after it.
    enum { ArcTan, Tape, Tube, Fuzz, Rectify, HalfRect, Diode, Fold };
    // Some rows can be worked by hand. Fuzz divides by a threshold of 1 - 0.88 * drive / 100 and
    // stops at 1: drive 50 gives 0.56, so 0.5 becomes 0.8929 and 0.5625 becomes 1. HalfRect is 2 *
    // max(x, 0) - 0.5, stopped at 1, at either drive. Fold multiplies by 2 with fold 0 and by 8
    // with fold 1 and reflects what passes 1: 0.25 * 8 = 2 comes back to 0.
    const struct {
        std::uint32_t algorithm;
        float drive, fold, x, y;
    } cases[] = {
        {ArcTan, 0, 0, -0.875f, -0.9152f}, {ArcTan, 100, 0, 1, 1},          {Tape, 0, 0, 0.875f, 0.9243f},
        {Tape, 100, 0, -1, -1},            {Tube, 0, 0, 0.3f, 0.3f},        {Tube, 50, 0, 0.125f, 0.4615f},
        {Fuzz, 0, 0, -0.7f, -0.7f},        {Fuzz, 50, 0, 0.5f, 0.8929f},    {Fuzz, 50, 0, 0.5625f, 1},
        {Fuzz, 100, 0, 0.06f, 0.5f},       {Fuzz, 100, 0, 0.12f, 1},        {Fuzz, 100, 0, -0.9f, -1},
        {Fuzz, 1000, 0, 0.02f, 0.5f},  // the threshold never falls below 0.04
        {Rectify, 30, 0, 0, -1},           {Rectify, 30, 0, -0.5f, 0},      {HalfRect, 0, 0, -1, -0.5f},
        {HalfRect, 100, 0, 0, -0.5f},      {HalfRect, 100, 0, 0.25f, 0},    {HalfRect, 0, 0, 0.75f, 1},
        {HalfRect, 100, 0, 0.9f, 1},       {Diode, 80, 0, -0.5f, -0.25f},   {Fold, 0, 0, 0.5f, 1},
        {Fold, 0, 0, -1, 0},               {Fold, 0, 1, 0.125f, 1},         {Fold, 0, 1, 0.25f, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(synth_panels::zirka_ui::dist_transfer(c.algorithm, c.drive, c.fold, c.x), c.y, 1e-4f)
            << c.algorithm << " drive " << c.drive << " at " << c.x;
    // The stored float is cut down, not rounded, so 2.9 picks 2 and 6.99 picks 6. Values outside 0
    // to 7 go to the nearer end, and NaN picks 0.
    const struct {
        float value;
        std::uint32_t algorithm;
    } picks[] = {{2.9f, Tube}, {11, Fold}, {-3, ArcTan}, {std::nanf(""), ArcTan}, {7, Fold}, {6.99f, Diode}};
    for (const auto& p : picks) EXPECT_EQ(synth_panels::zirka_ui::dist_algorithm(p.value), p.algorithm) << p.value;
    // At a crush of 2 there is no mark, shown by -1. Just above it the level is 1 - 0.88 * crush /
    // 100, so 50 gives 0.56; it never drops below 0.05, which 200 would otherwise pass.
    const struct {
        float crush, level;
    } marks[] = {{2, -1}, {2.01f, 0.982312f}, {50, 0.56f}, {100, 0.12f}, {200, 0.05f}};
    for (const auto& m : marks) EXPECT_NEAR(synth_panels::zirka_ui::crush_mark_level(m.crush), m.level, 1e-5f) << m.crush;
}

TEST(DrumEffectsPictures, FrequencyShiftCentreStaysInItsBandAndEqSumsItsBands) {
    // The centre is 1000 plus the shift, held between 20 and 4900: -990 would give 10 and becomes
    // 20, and 4500 would give 5500 and becomes 4900. The text drops the fraction, so 0.6 reads as
    // 0 and, unlike larger shifts, carries no plus sign.
    const struct {
        float shift, centre;
        const char* text;
    } shifts[] = {{0.6f, 1000.6f, "0 Hz"},   {1.4f, 1001.4f, "+1 Hz"}, {-250, 750, "-250 Hz"},
                  {500, 1500, "+500 Hz"},    {-990, 20, "-990 Hz"},    {4500, 4900, "+4500 Hz"}};
    for (const auto& s : shifts) {
        EXPECT_FLOAT_EQ(synth_panels::zirka_ui::freq_shift_centre(s.shift), s.centre) << s.shift;
        EXPECT_EQ(synth_panels::zirka_ui::freq_shift_text(s.shift), s.text) << s.shift;
    }
    // The low band reaches half its gain at 250 Hz, 6 of 12 dB. With all three bands at 12 the
    // curve at 1000 Hz is 13.41 dB: the middle band's 12 plus the little the outer two still add
    // there.
    const struct {
        float low, mid, mid_hz, high, f, db, tolerance;
    } eq[] = {{12, 0, 1000, 0, 20, 11.92f, 0.01f}, {12, 0, 1000, 0, 250, 6, 1e-4f}, {12, 0, 1000, 0, 4500, 0, 0.05f},
              {12, 12, 1000, 12, 1000, 13.41f, 0.01f}, {0, 6, 1000, 0, 1000, 6, 1e-4f},
              {0, 6, 5, 0, 20, 6, 1e-4f}};  // a mid frequency of 20 or less counts as 20
    for (const auto& e : eq)
        EXPECT_NEAR(synth_panels::zirka_ui::eq_response_db(e.low, e.mid, e.mid_hz, e.high, e.f), e.db, e.tolerance) << e.f;
}

TEST_F(DrumEffects, DrawnMarksSitWhereTheValuesPutThem) {
    // Crush 50 on a 1200-wide display: the marks 0.56 of the half-height above and below centre.
    tab = 0;
    // The level 0.56 is what crush_mark_level gives for 50. For a display 100 points high the
    // half-height is 44 and the marks lie 24.64 from the centre; the 0.4 added below is half the
    // thickness of the line.
    overrides[151] = 50;
    {
        const auto [mn, mx] = display();
        const float cy = (mn.y + mx.y) / 2, hh = 0.44f * (mx.y - mn.y);
        const auto [lo, hi] = extent(ui::rgba(255, 130, 30, 110));
        EXPECT_NEAR(lo, cy - 0.56f * hh - 0.4f, 0.05f);
        EXPECT_NEAR(hi, cy + 0.56f * hh + 0.4f, 0.05f);
    }
    // Frozen reverb: one flat line at 0.68 x Send of the height above the bottom, and no
    // reflections in the damp colour; a Freeze of exactly 0.5 is off.
    tab = 4;
    // Assigning the map drops the crush value of the step before. With Send at 0.5 the line lies
    // at 0.34 of the height, and 0.75 is half its thickness.
    overrides = {{155, 0.5f}, {158, 100}, {180, 1}};
    {
        const auto [mn, mx] = display();
        const float y = mx.y - 0.68f * 0.5f * (mx.y - mn.y);
        const auto [lo, hi] = extent(ui::rgba(76, 217, 100, 200));
        EXPECT_NEAR(lo, y - 0.75f, 0.05f);
        EXPECT_NEAR(hi, y + 0.75f, 0.05f);
        EXPECT_FALSE(drawn_rgb(ui::rgb(120, 140, 110)));
    }
    overrides[180] = 0.5f;
    // drawn_rgb() looks at the triangles of the last frame without drawing, so the new value needs
    // frames of its own first.
    settle();
    EXPECT_TRUE(drawn_rgb(ui::rgb(120, 140, 110))) << "reflections in the damp colour";
    {
        const auto [lo, hi] = extent(ui::rgba(76, 217, 100, 200));
        // Crossed limits are how extent() reports that the colour was not drawn.
        EXPECT_GT(lo, hi) << "no freeze line";
    }
    // A low boost alone lifts the whole curve: the boost fill runs from edge to edge down to the
    // 0 dB line, and there is nothing to cut.
    tab = 7;
    overrides = {{167, 12}};
    const auto [mn, mx] = display();
    const ImU32 boost = ui::rgba(76, 217, 100, 14), cut = ui::rgba(155, 160, 170, 8);
    // The limits start at the opposite edges, so the equalities below hold only if the fill really
    // reaches both sides and the middle of the height, where 0 dB lies.
    float left = mx.x, right = mn.x, bottom = mn.y;
    for (const auto& t : ui.triangles())
        if (t.colour == boost)
            for (ImVec2 p : {t.a, t.b, t.c}) left = std::min(left, p.x), right = std::max(right, p.x), bottom = std::max(bottom, p.y);
    EXPECT_FLOAT_EQ(left, mn.x);
    EXPECT_FLOAT_EQ(right, mx.x);
    EXPECT_FLOAT_EQ(bottom, mn.y + 0.5f * (mx.y - mn.y));
    EXPECT_FALSE(ui.has_colour(cut));
    // The reverse case: a lone negative middle band must bring out the cut colour, which shows
    // that its absence above was not due to a wrong colour in the test.
    overrides = {{168, -6}};
    settle();
    EXPECT_TRUE(ui.has_colour(cut));
}

}  // namespace
}  // namespace plix::synth_panels::test
