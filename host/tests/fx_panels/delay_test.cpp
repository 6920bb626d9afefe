// The delay panel: its defaults, the echo display's bars for every type, the type buttons (the
// bucket-brigade switch darkening a bright cutoff first) and the index each control sends.

#include "fx_fixture.hpp"

#include <cmath>
#include <limits>

namespace plix::devices::fx::test {
namespace {

// Presses the n-th knob labelled `label` (0 first), moves it up and releases. A knob cell logs
// its knob and then its caption under the same label.
void drag_nth(HeadlessUi& ui, const std::function<void()>& body, const std::string& label, std::size_t nth) {
    ui.frame(body);
    ui.frame(body);
    const ui::WidgetRecord* w = [&]() -> const ui::WidgetRecord* {
        // Each cell leaves two records with its label, the knob and then the caption, so the n-th
        // knob is match number 2 * nth. For nth 2 that is the fifth match. The counter advances on
        // matching labels alone, because && skips it otherwise.
        std::size_t seen = 0;
        for (const auto& r : ui.window().widgets.last_frame())
            if (r.label == label && seen++ == 2 * nth) return &r;
        return nullptr;
    }();
    ASSERT_NE(w, nullptr) << label << " #" << nth;
    // The centre is copied out because w points into the record of the last frame, and more frames
    // are drawn below.
    const ImVec2 c = w->center();
    ui.move_pointer(c);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.move_pointer(ImVec2(c.x, c.y - 10));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
}

std::vector<float> delay_values(float type) {
    std::vector<float> v;
    // The list must be padded to its 20 values before the type is written, since index 5 does not
    // exist in an empty vector.
    pad_from_new_effect(v, "Delay", 20);
    v[5] = type;
    return v;
}

TEST(DelayPanelDisplay, BarCountsTypesAndTitles) {
    const struct {
        float feedback;
        std::size_t bars;
    } trains[] = {{0.95f, 12}, {0.5f, 10}, {0.0f, 2}, {0.001f, 2}};
    // The number of bars grows with the feedback and stands at 12 for 0.95. With no feedback there
    // are still two, the dry bar and a single echo.
    for (const auto& t : trains) {
        auto v = delay_values(0);
        v[1] = t.feedback;
        const auto bars = delay_echo_bars(v, 146, 146);
        EXPECT_EQ(bars.size(), t.bars) << t.feedback;
        if (t.feedback == 0) EXPECT_FLOAT_EQ(bars[1].height, 0) << "the one echo of no feedback";
    }
    const struct {
        float value;
        std::uint64_t type;
    } types[] = {{2.4f, 2}, {2.6f, 3}, {0.5f, 0}, {0.51f, 1}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    // The stored float is rounded to a type: 2.4 gives 2 and 2.6 gives 3. An exact 0.5 stays at 0,
    // and a value that is not a number falls back to 0 as well.
    for (const auto& t : types) EXPECT_EQ(delay_type(delay_values(t.value)), t.type) << t.value;
    EXPECT_EQ(delay_type({375, 0.3f, 0.3f}), 0u) << "a list without a type";
    // Types 2 and 3 draw a bar count of their own, four and three here, from the same default
    // feedback.
    EXPECT_EQ(delay_echo_bars(delay_values(2), 126, 146).size(), 4u);
    EXPECT_EQ(delay_echo_bars(delay_values(3), 126, 146).size(), 3u);

    auto ping = delay_values(0);
    ping[3] = 1;
    EXPECT_EQ(delay_title(ping).first, "Ping Pong");
    const auto bars = delay_echo_bars(ping, 146, 146);
    EXPECT_FALSE(bars[1].down);
    EXPECT_TRUE(bars[2].down) << "even echoes hang from the centre line";
    // Sets type 1 while the ping pong switch at index 3 stays on, to show that the type wins when
    // the title is chosen.
    ping[5] = 1;
    EXPECT_EQ(delay_title(ping).first, "BBD") << "the bucket brigade keeps its title";
}

TEST(DelayPanelBody, AnEmptyListGetsTheDefaultsAndSendsNothing) {
    HeadlessUi ui;
    PanelRig rig("Delay");
    auto body = rig.body(delay_panel);
    ui.frame(body);
    ASSERT_EQ(rig.slot.values.size(), 20u);
    EXPECT_FLOAT_EQ(rig.slot.values[0], 375);
    EXPECT_NEAR(rig.slot.values[19], 0.707f, 0.001f);
    // Filling in the defaults changes the panel's own list and tells the engine nothing, so
    // opening a panel does not count as an edit.
    EXPECT_TRUE(rig.ch.sent().empty());
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("echo_bars:6"), nullptr) << "feedback 0.3: the dry bar and five echoes";
}

TEST(DelayPanelBody, TheBucketBrigadeButtonDarkensABrightCutoffFirst) {
    HeadlessUi ui;
    // A cutoff of 8000 counts as bright and costs one extra command, while 6000 is left as it is
    // and the type goes out alone.
    for (const auto& [lp, expected] : {std::pair{8000.0f, 2u}, std::pair{6000.0f, 1u}}) {
        PanelRig rig("Delay", delay_values(0));
        rig.slot.values[4] = lp;
        auto body = rig.body(delay_panel);
        ASSERT_TRUE(click(ui, body, "BBD Analog"));
        const auto sent = rig.ch.sent();
        ASSERT_EQ(sent.size(), expected) << lp;
        if (expected == 2) {
            // The lower cutoff must come before the type, so that the new type does not start with
            // the bright setting.
            EXPECT_EQ(single_param(sent[0])->param, 4u);
            EXPECT_FLOAT_EQ(single_param(sent[0])->value, 4000);
        }
        // The type command is the last one in both cases, so back() fits a list of one as well as
        // a list of two.
        EXPECT_EQ(single_param(sent.back())->param, 5u);
        EXPECT_FLOAT_EQ(single_param(sent.back())->value, 1);
        EXPECT_FLOAT_EQ(rig.slot.values[5], 1);
        // The current type's button does nothing.
        ASSERT_TRUE(click(ui, body, "BBD Analog"));
        // Reading sent() empties the channel, so this counts commands from the second click and
        // not those checked above.
        EXPECT_EQ(rig.ch.sent().size(), 0u);
    }
    PanelRig rig("Delay", delay_values(0));
    ASSERT_TRUE(click(ui, rig.body(delay_panel), "LCR"));
    const auto sent = rig.ch.sent();
    // Choosing LCR from the default values sends the type and nothing else; there is no cutoff
    // command ahead of it as there is for a bright bucket brigade.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(single_param(sent[0])->value, 3);
}

// Several knobs share a label within one type, so a control is named by label and position. In
// type 2 the first "Time" sends index 0, the third sends 8, and the fourth "Lvl" sends 13.
TEST(DelayPanelBody, EachControlSendsOneCommandOfItsIndex) {
    const struct {
        float type;
        const char* label;
        std::size_t nth;
        std::uint64_t index;
    } controls[] = {
        {0, "Time", 0, 0},  {0, "Fdbk", 0, 1},   {0, "LP", 0, 4},     {0, "Mix", 0, 2},    {1, "Noise", 0, 6},
        {2, "Time", 2, 8},  {2, "Lvl", 2, 12},   {2, "Time", 0, 0},   {2, "Lvl", 3, 13},   {3, "Center", 0, 14},
        {3, "Right", 0, 15}, {3, "HP", 0, 16},   {3, "Ctr Lvl", 0, 19}, {3, "Left", 0, 0},
    };
    HeadlessUi ui(ImVec2(1000, 700));
    for (const auto& c : controls) {
        PanelRig rig("Delay", delay_values(c.type));
        drag_nth(ui, rig.body(delay_panel), c.label, c.nth);
        const auto sent = rig.ch.sent();
        ASSERT_EQ(sent.size(), 1u) << c.label << " type " << c.type;
        EXPECT_EQ(single_param(sent[0])->param, c.index) << c.label << " type " << c.type;
    }
    // "Noise" belongs to the bucket brigade only.
    PanelRig standard("Delay", delay_values(0));
    auto body = standard.body(delay_panel);
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(ui.window().widgets.find("Noise"), nullptr);
    // A lit "LP Off" sends 0 when clicked.
    PanelRig lcr("Delay", delay_values(3));
    // The switch has to be on before the click; otherwise a sent 0 would not show that the button
    // turns the value over.
    lcr.slot.values[17] = 1;
    ASSERT_TRUE(click(ui, lcr.body(delay_panel), "LP Off"));
    const auto sent = lcr.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(single_param(sent[0])->param, 17u);
    EXPECT_FLOAT_EQ(single_param(sent[0])->value, 0);
}

}  // namespace
}  // namespace plix::devices::fx::test
