// The plug-in parameter panel: which parameters it shows and in what order, the order held while
// a pointer button is down, knob ranges and scales from what a plug-in reports, on/off buttons,
// labels, the loading line and "Show GUI".

#include "../param_controls/fixture.hpp"
#include "synth_test_support.hpp"

#include "synth_panels/instrument_dispatch.hpp"
#include "synth_panels/plugin_panel.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace plix::synth_panels::test {
namespace {

using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;
namespace cmd = commands::cmd;

// Parameter "P1" has id 1 and sits at index 0, so ds[9] in a test is id 10. The names match none
// of the keyword groups until a test renames them, and none is a switch.
std::vector<PluginParamDescriptor> numbered(int count) {
    std::vector<PluginParamDescriptor> out;
    for (int i = 1; i <= count; ++i) out.push_back({"P" + std::to_string(i), 0, 1, 0.5, i, false});
    return out;
}

std::vector<std::int32_t> ids_of(std::vector<PluginParamDescriptor> ds, std::vector<std::int32_t> preferred = {}) {
    return plugin_param_order(ds, preferred);
}

TEST(PluginPanel, OrderIsPreferredThenTheThreeKeywordGroupsThenTheRestAtMostSixteen) {
    auto ds = numbered(20);
    ds[9].name = "Release";         // id 10, group 2
    ds[14].name = "Filter Cutoff";  // id 15, group 1
    ds[4].name = "Volume";          // id 5, group 3
    ds[1].name = "Q Factor";        // id 2, group 1 through "q "
    ds[11].name = "Q";              // id 12, no group
    const auto order = ids_of(ds, {7, 3, 99, 7});
    // The preferred list {7, 3, 99, 7} yields 7 and 3: the unknown 99 and the repeated 7 are
    // dropped. Then come group 1 (2, 15), group 2 (10) and group 3 (5), each in list order. That
    // makes six, so ten of the rest follow, from 1 to 16, and ids 17 to 20 fall off. Id 12 is
    // among the rest because a bare "Q" lacks the space that "q " asks for.
    const std::vector<std::int32_t> expected = {7, 3, 2, 15, 10, 5, 1, 4, 6, 8, 9, 11, 12, 13, 14, 16};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(params_matching_keywords(ds, 1), (std::vector<std::int32_t>{2, 15}));
    EXPECT_EQ(params_matching_keywords(ds, 2), (std::vector<std::int32_t>{10}));
    EXPECT_EQ(params_matching_keywords(ds, 3), (std::vector<std::int32_t>{5}));
    EXPECT_TRUE(params_matching_keywords(numbered(3), 1).empty());
    EXPECT_EQ(ids_of(numbered(3)), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(PluginPanel, KnobRangesAreRepairedAndFrequenciesOverADecadeAreLogarithmic) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // An end that is infinite or not a number replaces the whole range with 0 to 1, even if the
    // other end is usable: NaN to 5 does not keep the 5. An empty or reversed range starts at the
    // smaller end and is one wide, so 5 to 2 becomes 2 to 3. Negative ends are kept.
    const struct {
        double lo, hi;
        float want_lo, want_hi;
    } ranges[] = {{-inf, 1, 0, 1}, {nan, 5, 0, 1}, {5, 5, 5, 6}, {5, 2, 2, 3},
                  {0, inf, 0, 1},  {0, nan, 0, 1}, {-2, 3, -2, 3}, {20, 20000, 20, 20000}};
    for (const auto& r : ranges) {
        const auto k = plugin_knob_range(r.lo, r.hi);
        EXPECT_EQ(k.lo, r.want_lo) << r.lo << ".." << r.hi;
        EXPECT_EQ(k.hi, r.want_hi) << r.lo << ".." << r.hi;
    }
    // A logarithmic scale takes a frequency word in the name, in either case, a low end above zero
    // and a high end more than ten times the low one. 10 to 101 passes, 10 to 100 is exactly ten
    // times and does not, and "Gain" stays linear however wide its range.
    const struct {
        const char* name;
        double lo, hi;
        bool log;
    } scales[] = {{"Filter Cutoff", 20, 20000, true}, {"Filter Cutoff", 0, 1, false}, {"LFO Hz", 0.1, 20, true},
                  {"Frequency", 1, 5, false},         {"Gain", 1, 1000, false},      {"FREQ", 10, 101, true},
                  {"Cutoff", 10, 100, false}};
    for (const auto& s : scales) EXPECT_EQ(plugin_knob_logarithmic(s.name, s.lo, s.hi), s.log) << s.name;
}

// The limit counts UTF-8 bytes, where é takes two and € three. Cutting inside a character would
// leave broken text to draw, so a character that does not fit is left out whole.
TEST(PluginPanel, LabelsAreCutAtEightBytesOnACharacterBoundary) {
    EXPECT_EQ(plugin_param_label("Resonance"), "Resonanc");
    EXPECT_EQ(plugin_param_label("Gain"), "Gain");
    EXPECT_EQ(plugin_param_label("12345678"), "12345678");
    EXPECT_EQ(plugin_param_label("1234567\u00e9x"), "1234567");    // é would end at byte 9
    EXPECT_EQ(plugin_param_label("123456\u00e9x"), "123456\u00e9");  // é ends at byte 8
    EXPECT_EQ(plugin_param_label("12345\u20acx"), "12345\u20ac");   // € ends at byte 8
    EXPECT_EQ(plugin_param_label("123456\u20acx"), "123456");      // € would end at byte 9
}

// The closure from body() holds the rig's address, so the rig must stay in place while it is used.
// It reads the descriptors anew on each frame, which lets a test change them between frames.
struct PanelRig {
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    // Track 4 rather than 0, so that a command sent with a default track number
                    // would be noticed.
                    PluginPanelArgs args{descriptors, overrides, ch.tx, 4, preferred};
                    plugin_param_panel(args);
                },
                ImVec2(1400, 500));
        };
    }
    // The parameter controls drawn, in order, each once.
    std::vector<std::string> controls() {
        std::vector<std::string> out;
        std::set<std::string> names;
        // Widgets are matched by their cut label, as drawn. Two parameters whose first eight bytes
        // agree would count as one control here.
        for (const auto& d : descriptors) names.insert(std::string(plugin_param_label(d.name)));
        for (const auto& w : ui.window().widgets.last_frame())
            if (names.contains(w.label) && std::find(out.begin(), out.end(), w.label) == out.end())
                out.push_back(w.label);
        return out;
    }
    HeadlessUi ui{ImVec2(1400, 500)};
    std::vector<PluginParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides;
    RecordingChannel ch;
    std::vector<std::int32_t> preferred;
};

TEST(PluginPanel, ShowsAtMostSixteenControlsInRowsOfEight) {
    PanelRig few;
    few.descriptors = numbered(3);
    few.ui.frame(few.body());
    few.ui.frame(few.body());
    EXPECT_EQ(few.controls(), (std::vector<std::string>{"P1", "P2", "P3"}));

    PanelRig many;
    many.descriptors = numbered(40);
    many.ui.frame(many.body());
    many.ui.frame(many.body());
    const auto shown = many.controls();
    ASSERT_EQ(shown.size(), 16u);
    const auto* first = many.ui.window().widgets.find("P1");
    const auto* ninth = many.ui.window().widgets.find("P9");
    // Checked before the pointers are used; a missing label gives null.
    const auto* eighth = many.ui.window().widgets.find("P8");
    ASSERT_TRUE(first && ninth && eighth);
    // One pixel of slack for rows that touch or overlap by rounding.
    EXPECT_GT(ninth->min.y, first->max.y - 1) << "the ninth starts the second row";
    EXPECT_NEAR(ninth->min.x, first->min.x, 1.0f);
    EXPECT_GT(eighth->min.x, first->min.x);
    // P17 is the first parameter past the limit of sixteen.
    EXPECT_EQ(many.ui.window().widgets.find("P17"), nullptr);
}

TEST(PluginPanel, SwitchesAreOnOffButtonsOnlyWithTheFlagAndARangeOfZeroToOne) {
    PanelRig r;
    // Each entry after the first breaks one condition: "Mode" has the flag but runs to 2, "Plain"
    // runs from 0 to 1 but has no flag.
    r.descriptors = {{"Bypass", 0, 1, 0, 1, true}, {"Mode", 0, 2, 0, 2, true}, {"Plain", 0, 1, 0, 3, false}};
    ASSERT_TRUE(r.ui.click("Bypass", r.body()));
    // Reading the commands also takes them off the channel, so each later check sees only what was
    // sent since the one before.
    auto sent = params_sent(r.ch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].track, 4u);
    EXPECT_EQ(sent[0].param_id, 1u);
    EXPECT_EQ(sent[0].value, 1.0f);
    // The rig keeps its overrides between clicks, so the second click finds the switch on and
    // sends 0.
    ASSERT_TRUE(r.ui.click("Bypass", r.body()));
    sent = params_sent(r.ch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, 0.0f);
    // A click on a knob sends nothing; a drag does.
    ASSERT_TRUE(r.ui.click("Mode", r.body()));
    EXPECT_TRUE(params_sent(r.ch).empty()) << "Mode is a knob";
    ASSERT_TRUE(r.ui.click("Plain", r.body()));
    EXPECT_TRUE(params_sent(r.ch).empty()) << "Plain is a knob";
}

TEST(PluginPanel, TheOrderHoldsWhileAButtonIsDown) {
    PanelRig r;
    r.descriptors = numbered(10);
    r.ui.frame(r.body());
    r.ui.frame(r.body());
    const auto* p3 = r.ui.window().widgets.find("P3");
    ASSERT_NE(p3, nullptr);
    // The press has to land on a control, as in a real drag, and the pointer rests there for a
    // frame before the button goes down.
    r.ui.move_pointer(p3->center());
    r.ui.frame(r.body());
    r.ui.press(true);
    r.ui.frame(r.body());
    // A parameter that matches the first group turns up during the drag.
    r.descriptors.push_back({"Cutoff", 20, 20000, 1000, 11, false});
    r.ui.frame(r.body());
    r.ui.frame(r.body());
    // "Cutoff" belongs to the first keyword group and would otherwise jump to the front, pushing
    // P3 away from under the held pointer.
    EXPECT_EQ(r.controls().front(), "P1") << "nothing moves under the pointer";
    // The newcomer is not even appended during the drag: the list already includes its label, yet
    // only the ten old controls are drawn.
    EXPECT_EQ(r.controls().size(), 10u);
    r.ui.press(false);
    r.ui.frame(r.body());
    r.ui.frame(r.body());
    // With the button up the order is worked out again, and all eleven fit under the limit of
    // sixteen.
    EXPECT_EQ(r.controls().front(), "Cutoff");
    EXPECT_EQ(r.controls().size(), 11u);
}

TEST(PluginPanel, ShowGuiAsksTheEngineAndTheLoadingLineStandsInForParameters) {
    PanelRig r;
    // The rig's descriptor list is still empty, which is what brings up the loading line.
    r.ui.frame(r.body());
    r.ui.frame(r.body());
    EXPECT_NE(r.ui.window().widgets.find(ui::icons::text(ui::icons::timer) + " Loading plugin parameters\u2026"), nullptr);
    EXPECT_NE(r.ui.window().widgets.find("CLAP / VST3 Plugin"), nullptr);
    ASSERT_TRUE(r.ui.click((ui::icons::text(ui::icons::monitor) + " Show GUI"), r.body()));
    // The whole channel is read here, not just parameter commands, so the count of one also shows
    // that nothing else was sent.
    const auto sent = r.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* open = sent[0].get_if<cmd::OpenInstrumentEditor>();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->track, 4u);
}

TEST(PluginPanel, ThePluginCaseOfTheDispatchDrawsThePanelWithThePreferredIdsFirst) {
    HeadlessUi ui(ImVec2(1400, 500));
    std::map<std::uint32_t, float> overrides;
    RecordingChannel ch;
    bool detached = false;
    float zoom = 1;
    std::vector<nodes::InstrumentParameter> params;
    for (std::uint32_t i = 1; i <= 20; ++i) params.push_back({"P" + std::to_string(i), 0, 1, 0, i, 0});
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    // These descriptors carry only index, range and default. The names reach the panel separately,
    // through named_params.
    for (const auto& p : params) descriptors.push_back({p.index, p.min, p.max, p.default_value});
    const std::vector<std::int32_t> preferred = {7, 3};
    // Starts as None, so the check for Plugin passes only if the dispatch really ran and returned
    // it.
    EditorKind kind = EditorKind::None;
    const auto body = [&] {
        in_window(
            [&] {
                InstrumentPanelArgs args{overrides, descriptors, ch.tx, 0, "/plugins/synth.clap", detached, zoom,
                                         preferred};
                args.named_params = params;
                kind = instrument_panel(args);
            },
            ImVec2(1400, 500));
    };
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(kind, EditorKind::Plugin);
    std::vector<std::string> order;
    // Keeps labels made of a P followed by a digit, which leaves out other text that starts with
    // P, and takes each label at its first appearance. The size test comes first because it guards
    // the second character.
    for (const auto& w : ui.window().widgets.last_frame())
        if (w.label.size() > 1 && w.label[0] == 'P' && std::isdigit(static_cast<unsigned char>(w.label[1])) &&
            std::find(order.begin(), order.end(), w.label) == order.end())
            order.push_back(w.label);
    ASSERT_GE(order.size(), 3u);
    // The preferred 7 and 3 lead in the order given, then the rest begins at 1, since no name here
    // matches a keyword group.
    EXPECT_EQ(order[0], "P7");
    EXPECT_EQ(order[1], "P3");
    EXPECT_EQ(order[2], "P1");
}

}  // namespace
}  // namespace plix::synth_panels::test
