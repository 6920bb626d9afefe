// The drum synthesizer's Main-page sections drawn headless against a recording command channel:
// every control's label and parameter, the model selector's choices and picks, and the classic
// wave preview's curve.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"

#include "commands/areas/track_level.hpp"
#include "synth_panels/drum_sections.hpp"
#include "ui/painting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace plix::synth_panels::test {
namespace {

namespace cmd = commands::cmd;
using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;

// Draws one section at a time into a headless window and reads back two things: the log of drawn
// widgets and the commands on the recording channel. Tests set `section`, `channel` and
// `overrides` directly, then run frames. The map is both the input a section draws from and the
// place its edits land, so a leftover entry changes what the next frame shows; most loops clear it
// for that reason.
class DrumSections : public ::testing::Test {
protected:
    // The lambda captures `this` and reads the fixture's fields when a frame runs, not when body()
    // is called. A test can therefore change the channel or the map between two frames and the
    // next frame follows.
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    // Drags are given in pixels and knobs are recognised by their size in pixels,
                    // so the zoom is fixed at one in each frame.
                    ui::set_panel_zoom(1.0f);
                    // The context is rebuilt for each frame around the fixture's own map and
                    // sender, so nothing kept in it carries over; values that last from frame to
                    // frame do so through `overrides`.
                    devices::InstrumentParamContext owner{overrides, descriptors, ch.tx, track, {}};
                    synth_panels::zirka_ui::ZirkaPanelCtx ctx{owner, channel};
                    if (section == 0) synth_panels::zirka_ui::osc_section(ctx, 565, 200, IM_COL32(0x50, 0xC8, 0x78, 255));
                    else if (section == 1) synth_panels::zirka_ui::noise_section(ctx, 565, 200);
                    else if (section == 2) synth_panels::zirka_ui::click_dyn_section(ctx, 260, 400, 400, 200);
                    else if (section == 3) synth_panels::zirka_ui::filter_section(ctx, 900, 200);
                    else synth_panels::zirka_ui::lfo_section(ctx, 560, 300);
                },
                ImVec2(1500, 600));
        };
    }
    // Two frames: the log's last finished frame is then the one drawn after the change.
    bool drawn(const std::string& label) {
        ui.frame(body());
        ui.frame(body());
        return ui.window().widgets.find(label) != nullptr;
    }
    bool click(const std::string& label) {
        ui.frame(body());
        return ui.click(label, body());
    }
    // Clicks the `nth` widget with this label, in drawing order.
    bool click_nth(const std::string& label, int nth) {
        // Two frames again, so that the order being counted is that of the current state and not
        // of the frame before a change.
        ui.frame(body());
        ui.frame(body());
        const ui::WidgetRecord* found = nullptr;
        // The countdown sits behind the label test, so it moves on matches alone. With nth = 2 the
        // matches see 2, 1 and 0, and the third is taken; after that the counter is negative and
        // no later match replaces it.
        for (const auto& w : ui.window().widgets.last_frame())
            if (w.label == label && nth-- == 0) found = &w;
        // A missing widget is reported to the caller and not asserted here, so the test can name
        // the label and the case it was working on.
        if (!found) return false;
        // The record belongs to the widget log, so its centre is copied out before the frames
        // below draw the window again.
        const ImVec2 at = found->center();
        ui.move_pointer(at);
        // Moving, pressing and releasing each get their own frame, because an immediate-mode
        // widget sees hover, press and release as changes from one frame to the next.
        ui.frame(body());
        ui.press(true);
        ui.frame(body());
        ui.press(false);
        ui.frame(body());
        return true;
    }
    // The `nth` knob (a square widget) with this label, in drawing order.
    const ui::WidgetRecord* knob(const std::string& label, int nth) {
        ui.frame(body());
        ui.frame(body());
        // A knob and its caption share a label. The knob is the one whose width and height agree
        // to within half a pixel, and the countdown comes last in the condition so captions do not
        // use up a count.
        for (const auto& w : ui.window().widgets.last_frame())
            if (w.label == label && std::fabs((w.max.x - w.min.x) - (w.max.y - w.min.y)) < 0.5f && nth-- == 0) return &w;
        return nullptr;
    }
    // Reads the ranges of the last finished frame and draws nothing itself, so a frame showing the
    // control must have run first. In check_knob the call to knob() provides it.
    const ui::ParamRangeRecord* range(std::uint32_t id) {
        for (const auto& r : ui.window().widgets.last_frame_ranges())
            if (r.id == id) return &r;
        return nullptr;
    }
    // Presses on `at`, moves by `by` in one frame and lets go.
    void drag(ImVec2 at, ImVec2 by) {
        // The pointer rests on the widget for a frame before the press, so the press lands on the
        // widget under it. The whole distance is covered in a single frame, which is why a knob
        // drag can be expected to send exactly one command.
        ui.move_pointer(at);
        ui.frame(body());
        ui.press(true);
        ui.frame(body());
        ui.move_pointer(ImVec2(at.x + by.x, at.y + by.y));
        ui.frame(body());
        ui.press(false);
        ui.frame(body());
    }
    // One row of a knob table. `index` is the parameter's number on channel 0; check_knob moves it
    // to the channel under test.
    struct KnobCase {
        const char* label;
        // Counts equal labels in drawing order, not blocks: in the oscillator table "Level" is 0
        // although it stands among the second block's knobs, since no earlier knob has that label.
        int nth;  // the first block's knob comes first when both blocks share a label
        std::int32_t index;
        float min, max;
        bool cluster = false;  // drawn only with the cluster layer mode
    };
    // The knob is drawn with its label and range for its channel's parameter, and one upward
    // drag sends that parameter once with the value the map then holds.
    void check_knob(const KnobCase& k) {
        // Channels lie 1000 parameters apart: index 101 on channel 5 is parameter 5101.
        const std::uint32_t id = k.index + 1000 * channel;
        // Starting from the minimum leaves room for the upward drag to raise the value whatever
        // the range. From the maximum there would be no change to send.
        overrides[id] = k.min;
        // This also draws the frames whose range records are read next, so it has to come before
        // range().
        const ui::WidgetRecord* w = knob(k.label, k.nth);
        ASSERT_NE(w, nullptr) << k.label << " " << k.nth;
        const auto* r = range(id);
        ASSERT_NE(r, nullptr) << id;
        EXPECT_EQ(r->label, k.label);
        EXPECT_FLOAT_EQ(r->min, k.min) << k.label;
        EXPECT_FLOAT_EQ(r->max, k.max) << k.label;
        // Copied before the drag, whose frames renew the log that `w` points into. Commands
        // recorded so far are then dropped, so that what is counted below comes from the drag
        // alone.
        const ImVec2 at = w->center();
        (void)sent();
        // Screen y grows downwards, so a negative distance is an upward drag and raises the value.
        drag(at, ImVec2(0, -20));
        const auto s = sent();
        ASSERT_EQ(s.size(), 1u) << k.label << " on channel " << channel;
        EXPECT_EQ(s[0].track, track);
        EXPECT_EQ(s[0].param_id, id) << k.label;
        EXPECT_GT(s[0].value, k.min) << k.label;
        // The engine and the editor must hold the same number. A section that sent one value and
        // stored another would draw a knob that disagrees with the sound.
        EXPECT_EQ(overrides[id], s[0].value) << k.label;
    }
    // Taking the commands also empties the record: the tests call it once to discard earlier
    // traffic and again to count what an action sent. Commands of other kinds are dropped here, so
    // the counts say nothing about them.
    std::vector<cmd::SetInstrumentParam> sent() {
        std::vector<cmd::SetInstrumentParam> out;
        for (auto& c : ch.sent())
            if (auto* p = c.get_if<cmd::SetInstrumentParam>()) out.push_back(*p);
        return out;
    }

    HeadlessUi ui{ImVec2(1500, 600)};
    RecordingChannel ch;
    // Nothing in this fixture fills it, so the ranges compared in check_knob cannot come from
    // descriptors.
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    std::map<std::uint32_t, float> overrides;
    // Not zero, so a command whose track was left at zero fails the comparison in check_knob.
    std::uint64_t track = 2;
    std::int32_t channel = 0;
    int section = 0;  // 0 OSC, 1 NOISE, 2 CLICK · DYNAMICS, 3 FILTER, 4 LFO
};

TEST_F(DrumSections, EveryOscControlSendsItsChannelsParameterAndStoresTheValue) {
    const KnobCase knobs[] = {
        {"Pitch", 0, 0, 20, 2000},    {"Decay", 0, 1, 1, 2000},   {"Attack", 0, 4, 0, 2000},
        {"Timbre", 0, 34, 0, 1},      {"Color", 0, 35, 0, 1},     {"PWM", 0, 5, 0.1f, 0.9f},
        {"Sync", 0, 6, 1, 16},        {"Sub", 0, 7, 0, 1},        {"FM Amt", 0, 8, 0, 1},
        {"FM Rat", 0, 9, 0, 8},       {"P.Amt", 0, 10, 0, 100},   {"P.Rate", 0, 11, 0, 100},
        {"PCurve", 0, 14, 0, 1},      {"Hold", 0, 15, 0, 200},    {"Count", 0, 18, 1, 6, true},
        {"Spread", 0, 19, 0, 1, true}, {"Pitch", 1, 20, 20, 2000}, {"Decay", 1, 21, 1, 2000},
        {"Attack", 1, 24, 0, 2000},   {"Timbre", 1, 37, 0, 1},    {"Color", 1, 38, 0, 1},
        {"Level", 0, 22, 0, 1},       {"PWM", 1, 25, 0.1f, 0.9f}, {"Sync", 1, 26, 1, 16},
        {"FM Amt", 1, 28, 0, 1},      {"FM Rat", 1, 29, 0, 8},    {"P.Amt", 1, 27, 0, 100},
        {"P.Rate", 1, 31, 0, 100},    {"Osc Mix", 0, 40, 0, 1},
    };
    // Channel 0 alone would not show a control that forgets the channel offset, because there the
    // index and the parameter number are equal. Channel 5 tells them apart.
    for (std::int32_t c : {0, 5}) {
        channel = c;
        for (const auto& k : knobs) {
            overrides.clear();
            // Parameter 12 is the layer mode. "Count" and "Spread" need it at 3, while "Hold" is
            // drawn only outside that mode, so the mode is set afresh for each knob after the map
            // is cleared.
            overrides[12 + 1000 * c] = k.cluster ? 3.0f : 0.0f;
            check_knob(k);
        }
        // Toggles and drop-downs: the clicks, what they send and what the map keeps.
        const struct {
            // A drop-down is found by the text of its current choice, so the first label depends
            // on the map: "Wave" is shown at layer mode 0, and "Classic" appears once the mode is
            // 3.
            std::vector<const char*> clicks;
            std::int32_t index;
            float value;
        } cells[] = {{{"Sub BP"}, 17, 1}, {{"Enable"}, 30, 1}, {{"Wave", "Ring"}, 12, 2}, {{"Classic", "Gamelan"}, 32, 2}};
        for (const auto& cell : cells) {
            overrides.clear();
            overrides[12 + 1000 * c] = cell.index == 32 ? 3.0f : 0.0f;
            ui.frame(body());
            (void)sent();
            for (const char* label : cell.clicks) ASSERT_TRUE(click(label)) << label;
            const auto s = sent();
            // Two clicks but one command: opening a list must send nothing, and the pick sends
            // once.
            ASSERT_EQ(s.size(), 1u) << cell.index;
            EXPECT_EQ(s[0].param_id, static_cast<std::uint32_t>(cell.index + 1000 * c));
            EXPECT_EQ(s[0].value, cell.value);
            EXPECT_EQ(overrides[cell.index + 1000 * c], cell.value);
        }
    }
}

TEST_F(DrumSections, ClusterRowsFollowTheWholeLayerMode) {
    const struct {
        float mode;
        bool cluster;
    } cases[] = {{3.0f, true}, {3.6f, true}, {2.9f, false}, {0.0f, false}};
    // The ratio list shows its first set; the layer mode's own list is closed.
    for (const auto& c : cases) {
        overrides[12] = c.mode;
        EXPECT_EQ(drawn("Classic"), c.cluster) << c.mode;
        EXPECT_EQ(knob("Count", 0) != nullptr, c.cluster) << c.mode;
        EXPECT_EQ(knob("Hold", 0) == nullptr, c.cluster) << c.mode;
    }
}

// In these cases a shape below 6 leaves the choice to the wave: wave 3 with shape 5.9 is "Saw",
// and wave 7 ends at "Noise" as the last of the waves. Shapes 6, 12 and 30 win over the wave and
// sit at position shape minus one, so 12 gives 11. Shapes 31 and 400 give "?" and position -1.
TEST_F(DrumSections, ModelSelectorNamesAndHighlightsWhatWaveAndShapeSelect) {
    const struct {
        float wave, shape;
        const char* label;
        int position;
    } cases[] = {{2, 0, "Square", 2},   {3, 5.9f, "Saw", 3},    {7, 1, "Noise", 4},    {0, 6, "CSaw", 5},
                 {4, 12, "Harmo", 11}, {0, 30, "ResBP", 29},  {0, 31, "?", -1},      {1, 400, "?", -1}};
    for (const auto& c : cases) {
        const auto choice = synth_panels::zirka_ui::osc_choice(c.wave, c.shape);
        EXPECT_EQ(choice.label, c.label) << c.wave << " " << c.shape;
        EXPECT_EQ(choice.list_position, c.position) << c.wave << " " << c.shape;
    }
    // Drawn: the button's text, and the one highlighted entry of the open list.
    overrides[3] = 4;
    // Wave 4 on its own would be "Noise", so the two highlight checks below show that shape 12
    // takes precedence and that the wave's entry is not highlighted as well.
    overrides[33] = 12;
    ASSERT_TRUE(click("osc_model_33"));
    EXPECT_TRUE(drawn("selected_model_Harmo"));
    EXPECT_FALSE(drawn("selected_model_Noise"));
    // A shape outside the list must take the highlight away. The check on "Noise" afterwards
    // proves that the list is still drawn, since a closed list would also have no highlight.
    overrides[33] = 40;
    EXPECT_FALSE(drawn("selected_model_Harmo"));
    EXPECT_TRUE(drawn("Noise")) << "the list stays open";
}

// Picking a classic wave takes two commands, because a shape left at 12 would go on hiding the
// wave: "Noise" on channel 0 sends 3 = 4 and then 33 = 0. Picking a shape model needs only the
// shape, so "FM" on channel 5 sends 5033 = 13 and leaves the wave alone.
TEST_F(DrumSections, ModelPicksSendWaveThenShapeOrTheShapeAlone) {
    const struct {
        std::int32_t channel;
        const char* button;
        const char* pick;
        std::vector<std::pair<std::uint32_t, float>> expected;
    } cases[] = {
        {0, "osc_model_33", "Noise", {{3, 4.0f}, {33, 0.0f}}},
        {5, "osc_model_33", "FM", {{5033, 13.0f}}},
        {5, "osc_model_36", "Tri", {{5023, 1.0f}, {5036, 0.0f}}},
    };
    for (const auto& c : cases) {
        channel = c.channel;
        overrides.clear();
        // Both oscillators start on a shape model, so the classic picks have a shape to reset.
        overrides[33 + 1000 * c.channel] = 12;
        overrides[36 + 1000 * c.channel] = 12;
        ui.frame(body());
        (void)sent();
        ASSERT_TRUE(click(c.button));
        ASSERT_TRUE(click(c.pick)) << c.pick;
        const auto s = sent();
        ASSERT_EQ(s.size(), c.expected.size()) << c.pick;
        // Compared by position, so the order of wave before shape is part of what is checked.
        for (std::size_t i = 0; i < s.size(); ++i) {
            EXPECT_EQ(s[i].param_id, c.expected[i].first) << c.pick;
            EXPECT_EQ(s[i].value, c.expected[i].second) << c.pick;
            EXPECT_EQ(overrides[c.expected[i].first], c.expected[i].second);
        }
        // "VOSIM" stands for the open list here: it is an entry that none of the cases picks, so
        // it cannot appear as the button's own text.
        EXPECT_FALSE(drawn("VOSIM")) << "the list closes after a pick";
    }
}

TEST_F(DrumSections, EveryNoiseControlSendsItsChannelsParameterAndStoresTheValue) {
    section = 1;
    const KnobCase knobs[] = {
        {"Level", 0, 50, 0, 1},       {"Attack", 0, 52, 0, 2000},  {"Decay", 0, 53, 1, 2000},
        {"Color", 0, 59, 0, 100},     {"Filt", 0, 54, 20, 20000},  {"Q", 0, 55, 0.1f, 10},
        {"MtlTn", 0, 56, 20, 10000},  {"MtlFB", 0, 57, 0, 100},    {"MtlDp", 0, 58, 0, 100},
        {"WrTn", 0, 60, 50, 2000},    {"WrTns", 0, 61, 0, 100},    {"WrDmp", 0, 62, 0, 100},
        {"WrMix", 0, 63, 0, 1},       {"Level", 1, 82, 0, 1},      {"Attack", 1, 72, 0, 2000},
        {"Decay", 1, 73, 1, 2000},    {"Color", 1, 83, 0, 100},    {"Filt", 1, 70, 20, 20000},
        {"Q", 1, 71, 0.1f, 10},       {"MtlTn", 1, 74, 20, 10000}, {"MtlFB", 1, 75, 0, 100},
        {"MtlDp", 1, 76, 0, 100},     {"WrTn", 1, 84, 50, 2000},   {"WrTns", 1, 85, 0, 100},
        {"WrDmp", 1, 86, 0, 100},     {"WrMix", 1, 87, 0, 1},      {"Noi Mix", 0, 41, 0, 1},
    };
    for (std::int32_t c : {0, 5}) {
        channel = c;
        for (const auto& k : knobs) {
            // No mode has to be set first, unlike in the oscillator section: the knobs of both
            // noise layers are drawn from an empty map.
            overrides.clear();
            check_knob(k);
        }
        const struct {
            std::vector<const char*> clicks;
            std::int32_t index;
            float value;
        } cells[] = {{{"Enable"}, 80, 1}, {{"White", "Metal"}, 51, 2}};
        for (const auto& cell : cells) {
            overrides.clear();
            overrides[81 + 1000 * c] = 1;  // NOISE 2 "Pink": the first "White" is NOISE 1's
            ui.frame(body());
            (void)sent();
            for (const char* label : cell.clicks) ASSERT_TRUE(click(label)) << label;
            const auto s = sent();
            ASSERT_EQ(s.size(), 1u) << cell.index;
            EXPECT_EQ(s[0].param_id, static_cast<std::uint32_t>(cell.index + 1000 * c));
            EXPECT_EQ(s[0].value, cell.value);
        }
    }
    EXPECT_TRUE(drawn("NOISE 1"));
    EXPECT_TRUE(drawn("NOISE 2"));
}

TEST_F(DrumSections, NoiseTwosFilterDisplayDragsSendItsCutoffAndQ) {
    section = 1;
    channel = 5;
    const struct {
        float cutoff, q;
        ImVec2 by;
        std::uint32_t id;  // the parameter the drag sends
        float expected;    // < 0: only above the start value
    } cases[] = {
        {19000, 5, ImVec2(400, 0), 5070, 20000},  // past the top of the range: kept at 20 kHz
        {1000, 5, ImVec2(60, 0), 5070, -1},
        {1000, 5, ImVec2(0, -40), 5071, -1},
    };
    for (const auto& c : cases) {
        overrides.clear();
        overrides[5070] = c.cutoff;
        overrides[5071] = c.q;
        ui.frame(body());
        ui.frame(body());
        const ui::WidgetRecord* plot = nullptr;
        // Both noise layers draw a display labelled "filter_plot"; counting down from one takes
        // the second, which is NOISE 2's.
        int nth = 1;
        for (const auto& w : ui.window().widgets.last_frame())
            if (w.label == "filter_plot" && nth-- == 0) plot = &w;
        ASSERT_NE(plot, nullptr);
        (void)sent();
        drag(plot->center(), c.by);
        const auto s = sent();
        ASSERT_FALSE(s.empty());
        // A purely horizontal drag may send the cutoff alone and a purely vertical one the Q
        // alone. The number of commands is left open, but not which parameter they carry.
        for (const auto& one : s) EXPECT_EQ(one.param_id, c.id);
        if (c.expected >= 0) EXPECT_EQ(overrides[c.id], c.expected);
        else EXPECT_GT(overrides[c.id], c.id == 5070 ? c.cutoff : c.q);
        // When a drag sends several values, the map must end on the last one sent.
        EXPECT_EQ(overrides[c.id], s.back().value);
    }
    // A Q past the knob's range shows full resonance and writes nothing.
    EXPECT_EQ(synth_panels::zirka_ui::noise_display_resonance(25), 1.0f);
    // The display's resonance runs from 0 to 1 and its ends map to the ends of the Q knob's range,
    // 0.1 and 10.
    EXPECT_EQ(synth_panels::zirka_ui::noise_q_from_resonance(1.0f), 10.0f);
    EXPECT_EQ(synth_panels::zirka_ui::noise_q_from_resonance(0.0f), 0.1f);
    // Converting the shown value back would turn 25 into 10. With no input over two frames there
    // must be no command and the map must still hold 25, so drawing alone never rewrites a stored
    // sound.
    overrides.clear();
    overrides[5071] = 25;
    ui.frame(body());
    ui.frame(body());
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(overrides[5071], 25);
}

TEST_F(DrumSections, EveryClickAndDynamicsControlSendsItsChannelsParameterAndStoresTheValue) {
    section = 2;
    const KnobCase knobs[] = {
        {"Level", 0, 304, 0, 1},       {"Tune", 0, 306, 500, 16000},  {"Dur", 0, 307, 0.1f, 20},
        {"Tr Atk", 0, 110, -100, 100}, {"Tr Sus", 0, 111, -100, 100}, {"Cmp Th", 0, 112, 0, 100},
        {"Cmp Rt", 0, 113, 1, 20},     {"Vel Osc", 0, 301, 0, 1},     {"Vel Noi", 0, 302, 0, 1},
        {"Vel Mod", 0, 303, 0, 1},
    };
    for (std::int32_t c : {0, 5}) {
        channel = c;
        for (const auto& k : knobs) {
            // The transient knobs run from -100 to 100 and so start at -100, not at their neutral
            // middle; the upward drag then passes like that of any other knob.
            overrides.clear();
            check_knob(k);
        }
        // With an empty map the click type falls back to its default, whose text "Off" is the
        // label that opens the list.
        overrides.clear();
        ui.frame(body());
        (void)sent();
        ASSERT_TRUE(click("Off"));
        ASSERT_TRUE(click("Digital"));
        const auto s = sent();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].param_id, static_cast<std::uint32_t>(305 + 1000 * c));
        EXPECT_EQ(s[0].value, 4.0f);
    }
    for (const char* title : {"CLICK / TRANSIENT", "DYNAMICS", "VELOCITY"}) EXPECT_TRUE(drawn(title)) << title;
}

// Both sections repeat labels, so most rows depend on drawing order. The eight "Amt" knobs run
// through the four slots of the first LFO and then those of the second, and their numbers are not
// in sequence: the fourth slots use 221 and 223.
TEST_F(DrumSections, EveryFilterAndLfoControlSendsItsChannelsParameterAndStoresTheValue) {
    const struct {
        int section;
        std::vector<KnobCase> knobs;
        // Drop-downs and toggles: the nth widget with the first label, then the pick.
        struct Cell {
            const char* button;
            int nth;
            const char* pick;  // none: a toggle
            std::int32_t index;
            float value;
        };
        std::vector<Cell> cells;
    } sections[] = {
        {3,
         {{"Cutoff", 0, 101, 20, 20000}, {"Reso", 0, 102, 0, 1}, {"Drive", 0, 103, 0, 1}},
         {{"LP", 0, "Notch", 106, 3}, {"SVF", 0, "Comb", 107, 6}}},
        {4,
         {{"Rate", 0, 201, 0.01f, 20}, {"Rate", 1, 211, 0.01f, 20}, {"Amt", 0, 205, -100, 100},
          {"Amt", 1, 207, -100, 100}, {"Amt", 2, 209, -100, 100}, {"Amt", 3, 221, -100, 100},
          {"Amt", 4, 215, -100, 100}, {"Amt", 5, 217, -100, 100}, {"Amt", 6, 219, -100, 100},
          {"Amt", 7, 223, -100, 100}},
         {{"Sine", 0, "Rnd", 200, 4},  {"Sine", 1, "Square", 210, 3}, {"Rtg", 0, nullptr, 202, 1},  // each toggle logs its label twice
          {"Rtg", 2, nullptr, 212, 1}, {"Bi", 0, "Un-", 203, 2},      {"Bi", 1, "Un+", 213, 1},
          {"None", 0, "Level", 204, 1}, {"None", 3, "Trans Attack", 220, 8}, {"None", 7, "Pan", 222, 2}}},
    };
    for (const auto& sec : sections) {
        section = sec.section;
        for (std::int32_t c : {0, 5}) {
            channel = c;
            for (const auto& k : sec.knobs) {
                overrides.clear();
                check_knob(k);
            }
            for (const auto& cell : sec.cells) {
                // An empty map makes all eight slot targets read "None". A target left over from
                // the previous case would show another text and shift the count, so that "None"
                // number 7 would no longer be found at parameter 222.
                overrides.clear();
                ui.frame(body());
                (void)sent();
                ASSERT_TRUE(click_nth(cell.button, cell.nth)) << cell.button << " " << cell.nth;
                // A toggle has done its work with the first click; a drop-down still needs the
                // pick from its list.
                if (cell.pick) ASSERT_TRUE(click(cell.pick)) << cell.pick;
                const auto s = sent();
                ASSERT_EQ(s.size(), 1u) << cell.index;
                EXPECT_EQ(s[0].param_id, static_cast<std::uint32_t>(cell.index + 1000 * c));
                EXPECT_EQ(s[0].value, cell.value) << cell.index;
                EXPECT_EQ(overrides[cell.index + 1000 * c], cell.value);
            }
        }
    }
}

// Both drags aim well past the end of the range, so the results can be compared exactly: 19000
// moved right stops at 20000, and a resonance of 0.02 moved down stops at 0 instead of turning
// negative.
TEST_F(DrumSections, FilterDisplayDragsKeepCutoffAndResonanceInRange) {
    section = 3;
    channel = 5;
    const struct {
        float cutoff, reso;
        ImVec2 by;
        std::uint32_t id;
        float expected;
    } cases[] = {{19000, 0.5f, ImVec2(600, 0), 5101, 20000}, {1000, 0.02f, ImVec2(0, 150), 5102, 0}};
    for (const auto& c : cases) {
        overrides.clear();
        overrides[5101] = c.cutoff;
        overrides[5102] = c.reso;
        ui.frame(body());
        ui.frame(body());
        const ui::WidgetRecord* plot = ui.window().widgets.find("filter_plot");
        ASSERT_NE(plot, nullptr);
        (void)sent();
        drag(plot->center(), c.by);
        const auto s = sent();
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.back().param_id, c.id);
        EXPECT_EQ(overrides[c.id], c.expected);
    }
    // The mode is cut to a whole number, so 3.7 still gives type 4. Modes 1 to 3 map one type
    // higher, 1 to 2 and 3 to 4, and a mode outside the list, such as 9 or -1, gives type 0 like
    // mode 0.
    const struct {
        float mode;
        std::uint8_t type;
    } modes[] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {3.7f, 4}, {9, 0}, {-1, 0}};
    for (const auto& m : modes) EXPECT_EQ(synth_panels::zirka_ui::filter_mode_response(m.mode), m.type) << m.mode;
}

// Durations show one decimal below 10 ms and none from there on. Ratios up to 1.2 give an empty
// text, and 35 is shown as the limit of 20.
TEST(DrumSectionsPreview, ClickAndCompressorPictureValues) {
    const struct {
        float ms;
        const char* text;
    } durations[] = {{0.1f, "0.1ms"}, {9.94f, "9.9ms"}, {10, "10ms"}, {25, "25ms"}};
    for (const auto& c : durations) EXPECT_EQ(synth_panels::zirka_ui::click_duration_text(c.ms), c.text) << c.ms;
    const struct {
        float ratio;
        const char* text;
    } ratios[] = {{1.0f, ""}, {1.2f, ""}, {1.3f, "1:1"}, {4, "4:1"}, {35, "20:1"}};
    for (const auto& c : ratios) EXPECT_EQ(synth_panels::zirka_ui::compressor_ratio_text(c.ratio), c.text) << c.ratio;
    // The threshold is in percent of full level, and only the part above it is divided by the
    // ratio: at threshold 50 and ratio 4, an input of 1.0 gives 0.5 + 0.5 / 4 = 0.625. Ratio 35 is
    // held to 20, which gives 0.5 + 0.5 / 20 = 0.525. A threshold of 150 lies above any input up
    // to 1, so 0.9 passes unchanged.
    const struct {
        float u, threshold, ratio, out;
    } curve[] = {{0.25f, 50, 4, 0.25f}, {1.0f, 50, 4, 0.625f}, {1.0f, 50, 35, 0.525f}, {0.9f, 150, 20, 0.9f},
                 {0.5f, 0, 1, 0.5f}};
    for (const auto& c : curve)
        EXPECT_NEAR(synth_panels::zirka_ui::compressor_curve(c.u, c.threshold, c.ratio), c.out, 1e-6f) << c.u << " " << c.threshold;
}

// Milliseconds are rounded to whole numbers, 849.6 to "850ms", and 1000 is the first value written
// in seconds, with one decimal.
TEST(DrumSectionsPreview, EnvelopeTimeTextSwitchesToSecondsAtOneSecond) {
    const struct {
        float ms;
        const char* text;
    } cases[] = {{0, "0ms"}, {849.6f, "850ms"}, {999, "999ms"}, {1000, "1.0s"}, {1100, "1.1s"}, {6000, "6.0s"}};
    for (const auto& c : cases) EXPECT_EQ(synth_panels::zirka_ui::envelope_time_text(c.ms), c.text) << c.ms;
}

// The points fix shape and limits together. Wave 7 gives the sine's value here, although the model
// selector names it "Noise". For the pulse, a width of 0.95 is already low at t = 0.91 and a width
// of 0 is still high at 0.05, which fits widths held to the PWM knob's 0.1 to 0.9.
TEST(DrumSectionsPreview, ClassicWavesPassTheirGoldenPoints) {
    const struct {
        std::uint32_t wave;
        float t, pwm, expected;
    } cases[] = {
        {0, 0.25f, 0.5f, 1.0f},    {0, 1.0f, 0.5f, 0.0f},  {7, 0.25f, 0.5f, 1.0f},  {1, 0.0f, 0.5f, -1.0f},
        {1, 0.5f, 0.5f, 1.0f},     {1, 1.0f, 0.5f, -1.0f}, {2, 0.85f, 0.95f, 1.0f}, {2, 0.91f, 0.95f, -1.0f},
        {2, 0.05f, 0.0f, 1.0f},    {2, 0.15f, 0.0f, -1.0f}, {3, 0.75f, 0.5f, 0.5f}, {3, 1.0f, 0.5f, 1.0f},
        {4, 1.0f, 0.5f, 0.671875f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(synth_panels::zirka_ui::classic_wave_value(c.wave, c.t, c.pwm), c.expected, 1e-5f) << c.wave << " at " << c.t;
    // Wave 4 has one exact value among the points above, so its curve must be the same on each
    // call. The sweep adds that 80 positions across the cycle stay within -1 and 1.
    for (int i = 0; i < 80; ++i) {
        const float g = synth_panels::zirka_ui::classic_wave_value(4, i / 80.0f, 0.5f);
        EXPECT_GE(g, -1.0f);
        EXPECT_LE(g, 1.0f);
    }
}

}  // namespace
}  // namespace plix::synth_panels::test
