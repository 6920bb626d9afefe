// The step-sequencer modulator's section drawn alone with its commands landing in a channel the
// test reads: what a short list is completed with, which index each control sends, the whole-
// pattern edits, drawing with the mouse, the playhead, the once-per-cycle randomizer, and a
// mirrored pattern read back from the engine after the real command processor applied it.

#include "../ui/headless_ui.hpp"
#include "../../../engine/tests/commands/command_rig.hpp"

#include "commands/areas/modulation_rack.hpp"
#include "commands/engine_command.hpp"
#include "rt/channel.hpp"
#include "ui/context.hpp"
#include "devices/modulators/sections.hpp"
#include "devices/modulators/step_seq.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace plix::devices::modulators::test {
namespace {

namespace cmd = commands::cmd;
using namespace step_seq;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr ImU32 kCurrentColumn = IM_COL32(0x22, 0x26, 0x2c, 255);

// A full list: steps from `steps`, the rest 0, the settings at their starting values and `count`.
std::vector<float> pattern(std::vector<float> steps, float count) {
    // Completing an empty list yields all the parameters at their starting values, so the writes
    // below land inside it. More than 256 steps would run into the settings. The count is stored
    // unchecked, which lets a test pass 0, 300 or NaN.
    std::vector<float> p;
    complete_params(p);
    for (std::size_t i = 0; i < steps.size(); ++i) p[i] = steps[i];
    p[kCount] = count;
    return p;
}

std::vector<float> ramp(std::size_t n) {
    // Rises by 1.8 / n a step: for n = 20 from -0.9 through 0 at step 10 to 0.81. No two values
    // are equal, so a misplaced step shows up in a comparison.
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = -0.9f + 1.8f * static_cast<float>(i) / static_cast<float>(n);
    return v;
}

// Holds one modulator and draws its section in a panel that fills the window. A test changes the
// modulator, the transport or the pointer, calls frame() or click(), and reads the commands from
// the channel. The body captures this, so a rig must not be copied or moved once built.
class StepRig {
public:
    explicit StepRig(std::vector<float> params, commands::RackLocation at = {0, 2}, Uuid id = Uuid::new_v4(),
                     float width = 1100)
        : ui(ImVec2(width, 500)), owner(at) {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
        modulator.id = id;
        modulator.source_kind = model::ModSourceKind::StepSeq;
        modulator.params = std::move(params);
        // Runs in each frame and builds the arguments anew, so a change to transport or owner made
        // between frames reaches the next one. The zoom of 1 is what step_point's sizes in points
        // rely on.
        body = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::set_panel_zoom(1.0f);
            step_seq_section(SectionArgs{modulator, owner, 0, tx, {}, std::nullopt, transport});
            ImGui::End();
        };
    }

    void frame() { ui.frame(body); }
    bool click(const std::string& label) { return ui.click(label, body); }
    // Clicks the nth widget logged as `label` in a frame drawn for it, over three frames.
    bool click(const std::string& label, std::size_t nth) {
        // The count goes down on matching labels only, since && skips nth-- for the others. The
        // record is used before the next frame() begins a new log.
        frame();
        const ui::WidgetRecord* w = nullptr;
        for (const auto& r : ui.window().widgets.this_frame())
            if (r.label == label && nth-- == 0) w = &r;
        if (!w) return false;
        ui.move_pointer(w->center());
        frame();
        ui.press(true);
        frame();
        ui.press(false);
        frame();
        return true;
    }
    const ui::WidgetRecord* widget(const std::string& label) { return ui.window().widgets.find(label); }
    void play(double beat, bool playing = true) { transport = {beat, 120.0f, playing}; }
    // load_ui_state is given the modulator's id and no window, so this rig's window has to be made
    // the current one first; a test with several rigs could otherwise read another's memory.
    StepSeqUiState state() {
        ui::make_current(ui.window());
        return load_ui_state(modulator.id);
    }
    void set_state(const StepSeqUiState& s) {
        ui::make_current(ui.window());
        store_ui_state(modulator.id, s);
    }

    // Empties the channel, so a command is returned by one call only. Ignoring the result discards
    // what earlier steps of a test sent.
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
    // Drains like sent() and checks the address of the commands on the way. Another kind of
    // command is reported and left out, not dereferenced.
    std::vector<cmd::SetModulatorParam> sends() {
        std::vector<cmd::SetModulatorParam> out;
        for (auto& c : sent()) {
            const auto* p = c.get_if<cmd::SetModulatorParam>();
            EXPECT_NE(p, nullptr) << "only parameter changes are sent";
            if (!p) continue;
            EXPECT_EQ(p->rack.kind, owner.kind);
            EXPECT_EQ(p->rack.index, owner.index);
            EXPECT_EQ(p->modulator, modulator.id);
            out.push_back(*p);
        }
        return out;
    }

    // Presses on the step area at (step, value), optionally moves to a second point in the next
    // frame, and releases.
    ImVec2 step_point(std::uint32_t step, float value) {
        // Needs a drawn frame, for the area's position. A step is 16 points wide and aimed at its
        // middle, and 1 lies 0.45 * 60 = 27 points above the centre line: step 2 at 0.5 is 40
        // points in and 13.5 up. Pressing and releasing are left to the caller.
        const auto* area = widget("step_seq_steps");
        EXPECT_NE(area, nullptr);
        const float centre = (area->min.y + area->max.y) * 0.5f;
        return ImVec2(area->min.x + 16.0f * static_cast<float>(step) + 8.0f, centre - value * 0.45f * 60.0f);
    }

    ui::test::HeadlessUi ui;
    model::LiveModulator modulator;
    commands::RackLocation owner;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    ui::TransportSnapshot transport;  // as the frame hands it to the card
    std::function<void()> body;
};

std::vector<std::uint32_t> indices(const std::vector<cmd::SetModulatorParam>& sends) {
    std::vector<std::uint32_t> out;
    for (const auto& s : sends) out.push_back(s.param_id);
    return out;
}
// Comparing indices() with this checks the number of sends, their ascending order and the absence
// of doubles in one step.
std::vector<std::uint32_t> first(std::uint32_t n) {
    std::vector<std::uint32_t> out(n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = i;
    return out;
}

// --- Completion and the step count -----------------------------------------------------------------

TEST(StepModulatorSection, AShortListIsCompletedAndNothingIsSent) {
    // The settings are given values unlike the starting ones, so the result tells which are kept:
    // sync 1 and glide 0.5 stay, while count 20, rate 9 and division 3 go back to 8, 2 and 8.
    std::vector<float> stored_settings(261, 0.25f);
    stored_settings[kCount] = 20, stored_settings[kRate] = 9, stored_settings[kSync] = 1;
    stored_settings[kDivision] = 3, stored_settings[kGlide] = 0.5f;
    struct Case {
        const char* name;
        std::vector<float> start;
        std::vector<std::pair<std::uint32_t, float>> expected;  // beside the steps' values
    };
    const std::vector<Case> cases = {
        {"empty", {}, {{0, 0}, {255, 0}, {kCount, 8}, {kRate, 2}, {kSync, 0}, {kDivision, 8}, {kGlide, 0}, {kDepth, 1}}},
        {"two steps", {0.5f, -0.25f}, {{0, 0.5f}, {1, -0.25f}, {2, 0}, {kCount, 8}, {kDepth, 1}}},
        // The settings of a list one short are set again; only sync and glide keep theirs.
        {"261 values", stored_settings,
         {{0, 0.25f}, {255, 0.25f}, {kCount, 8}, {kRate, 2}, {kSync, 1}, {kDivision, 8}, {kGlide, 0.5f}, {kDepth, 1}}},
        {"full list", pattern({0.1f}, 12), {{0, 0.1f}, {kCount, 12}, {kRate, 2}, {kDepth, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig(c.start);
        rig.frame();
        rig.frame();
        ASSERT_EQ(rig.modulator.params.size(), kParamCount);
        for (auto [i, v] : c.expected) EXPECT_EQ(rig.modulator.params[i], v) << "index " << i;
        EXPECT_TRUE(rig.sent().empty());
    }
}

// In a card, 452 points wide, every knob and its caption stays where the pointer can reach it,
// with the rate knob or with the division box in its place.
TEST(StepModulatorSection, TheKnobsStayWithinACardsWidth) {
    constexpr float width = 452;
    for (float sync : {0.0f, 1.0f}) {
        SCOPED_TRACE(sync);
        std::vector<float> params(kParamCount, 0.0f);
        params[kCount] = 8, params[kSync] = sync, params[kGlide] = 1, params[kDepth] = 1;
        StepRig rig(params, {0, 2}, Uuid::new_v4(), width);
        rig.frame();
        rig.frame();
        // Knob and caption for Rate, Glide and Depth make six widgets; with sync on the rate knob
        // is gone and four are left. The count keeps the width check from passing on a section
        // that drew none of them. Glide is matched by prefix, so its label may carry further text.
        std::size_t seen = 0;
        for (const auto& w : rig.ui.window().widgets.last_frame())
            if (w.label == "Rate" || w.label == "Depth" || w.label.rfind("Glide", 0) == 0) {
                ++seen;
                EXPECT_LE(w.max.x, width) << w.label;
            }
        EXPECT_GE(seen, sync > 0 ? 4u : 6u) << "each knob and its caption";
    }
}

TEST(StepModulatorSection, TheStoredCountIsShownAndUsedAsOneToTwoHundredFiftySix) {
    // The fraction is dropped and the result held between 1 and 256, with NaN as 1. The limited
    // count replaces the stored one in the list, but no command goes out, so merely drawing a
    // pattern tells the engine nothing.
    const std::vector<std::pair<float, std::uint32_t>> cases = {{0, 1}, {-3, 1}, {kNaN, 1}, {300, 256}, {5.7f, 5}, {256, 256}};
    for (auto [stored, shown] : cases) {
        SCOPED_TRACE(stored);
        StepRig rig(pattern({}, stored));
        rig.frame();
        rig.frame();
        EXPECT_NE(rig.widget(std::to_string(shown)), nullptr);
        EXPECT_EQ(rig.modulator.params[kCount], static_cast<float>(shown)) << "written back";
        EXPECT_TRUE(rig.sent().empty());
    }
    // The buttons stop at the ends.
    for (auto [count, label] : {std::pair{1.0f, "\u2212"}, std::pair{256.0f, "+"}}) {
        StepRig rig(pattern({}, count));
        ASSERT_TRUE(rig.click(label));
        EXPECT_TRUE(rig.sent().empty()) << label;
        EXPECT_EQ(rig.modulator.params[kCount], count);
    }
}

// The count between "−" and "+" is strong text: drawn as wide as the same number in the bold face,
// beside which the regular face's is drawn for comparison.
TEST(StepModulatorSection, TheStepCountIsStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    StepRig rig(pattern({}, 200));
    rig.ui.shared().fonts.set_bold_path(bold);
    // A copy of the old body, because calling rig.body from its own replacement would recurse
    // without end. The window with the two comparison labels is drawn after the section, and that
    // order is what tells the three widths apart below.
    const auto section = rig.body;
    rig.body = [&] {
        section();
        ImGui::SetNextWindowPos(ImVec2(0, 400));
        ImGui::Begin("faces", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::label_sized("200", 11);
        ui::bold_label("200", 11);
        ImGui::End();
    };
    rig.frame();
    rig.frame();
    std::vector<float> widths;
    for (const auto& w : rig.ui.window().widgets.last_frame())
        if (w.label == "200") widths.push_back(w.max.x - w.min.x);
    ASSERT_EQ(widths.size(), 3u) << "the count, then the regular and the bold number";
    // If both faces gave the same width, the equality below would prove nothing.
    ASSERT_NE(widths[1], widths[2]);
    EXPECT_EQ(widths[0], widths[2]);
}

// --- Each control's index ------------------------------------------------------------------------------

struct ControlCase {
    const char* label;
    std::uint32_t index;
    float drag_up;  // 0: clicked
    float expected; // the value sent, NaN: any value that differs from the start
    std::vector<std::pair<std::uint32_t, float>> start = {};
};

TEST(StepModulatorSection, EachControlSendsOneChangeWithItsIndex) {
    const std::vector<ControlCase> cases = {
        {"\u2212", kCount, 0, 7},
        {"+", kCount, 0, 9},
        {"Sync", kSync, 0, 1},
        {"Sync", kSync, 0, 0, {{kSync, 1}}},
        {"Rate", kRate, 40, kNaN},
        {"Glide", kGlide, 40, kNaN},
        {"Depth", kDepth, -40, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<float> start = pattern({}, 8);
        for (auto [i, v] : c.start) start[i] = v;
        StepRig rig(start);
        rig.frame();
        const auto* w = rig.widget(c.label);
        ASSERT_NE(w, nullptr);
        if (c.drag_up == 0) {
            ASSERT_TRUE(rig.click(c.label));
        } else {
            // The press and the move happen in separate frames, so the knob is grabbed before the
            // pointer travels. One move gives one change, and the release must add no second
            // command.
            rig.ui.move_pointer(w->center());
            rig.frame();
            rig.ui.press(true);
            rig.frame();
            rig.ui.move_pointer(ImVec2(w->center().x, w->center().y - c.drag_up));
            rig.frame();
            rig.ui.press(false);
            rig.frame();
        }
        const auto sends = rig.sends();
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0].param_id, c.index);
        // NaN marks a drag whose exact result is not pinned down. It equals nothing, itself
        // included, so isnan has to pick the branch.
        if (std::isnan(c.expected)) EXPECT_NE(sends[0].value, start[c.index]);
        else EXPECT_EQ(sends[0].value, c.expected);
        EXPECT_EQ(rig.modulator.params[c.index], sends[0].value) << "the list holds what was sent";
    }
}

TEST(StepModulatorSection, TheDivisionBoxShowsItsEntryAndAClickSendsIt) {
    StepRig rig(pattern({}, 8));
    // The division box stands in the rate knob's place while sync is on. Division 8 reads 1/4;
    // picking 1/8 sends 9, and opening the list sends nothing.
    rig.modulator.params[kSync] = 1;
    rig.frame();
    // A list shows from its second frame on, where it has found its place.
    ASSERT_TRUE(rig.click("1/4"));
    rig.frame();
    ASSERT_TRUE(rig.click("1/8"));
    auto sends = rig.sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].param_id, kDivision);
    EXPECT_EQ(sends[0].value, 9.0f);
    // The marked entry sends again when clicked.
    rig.frame();
    ASSERT_TRUE(rig.click("1/8"));
    rig.frame();
    ASSERT_TRUE(rig.click("1/8", 1));
    sends = rig.sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].value, 9.0f);
}

// A division past the table shows the last entry, marks none, and the playhead counts a beat per
// step; an unknown shape shows the first shape's name.
TEST(StepModulatorSection, OutOfRangeChoicesAreShownAsTheirPartsSay) {
    // GetColorU32 reads the style of the current ImGui context, so a rig is drawn first to provide
    // one. The colour is a plain number and outlives the probe.
    const ImU32 marked = [] {
        StepRig probe({});
        probe.frame();
        return ImGui::GetColorU32(ImGuiCol_Header);
    }();
    for (auto [division, shown, any_marked] : {std::tuple{14.0f, "1/32", false}, std::tuple{9.0f, "1/8", true},
                                              std::tuple{kNaN, "4 bars", true}}) {
        SCOPED_TRACE(shown);
        StepRig rig(pattern({}, 8));
        rig.modulator.params[kSync] = 1;
        rig.modulator.params[kDivision] = division;
        rig.frame();
        ASSERT_NE(rig.widget(shown), nullptr);
        ASSERT_TRUE(rig.click(shown));  // opens the list
        // Moves the pointer to the far corner, because an entry under it would be highlighted and
        // could be counted as marked.
        rig.ui.move_pointer(ImVec2(1090, 490));
        rig.frame();
        rig.frame();
        EXPECT_NE(rig.widget("3/8"), nullptr) << "the list is open";
        int marked_entries = 0;
        // The box and its entry share a label, and the last record with it is the entry, since the
        // list is drawn later. The sum says how many entries are lit: 0 for division 14, 1 for 9
        // and for NaN.
        for (const char* label : division_labels()) {
            const ui::WidgetRecord* entry = nullptr;  // the list's, drawn after the box
            for (const auto& w : rig.ui.window().widgets.last_frame())
                if (w.label == label) entry = &w;
            ASSERT_NE(entry, nullptr) << label;
            // The highlight reaches half the item spacing past the entry.
            marked_entries +=
                rig.ui.has_fill(marked, ImVec2(entry->min.x - 8, entry->min.y - 4), ImVec2(entry->max.x + 8, entry->max.y + 4))
                    ? 1 : 0;
        }
        EXPECT_EQ(marked_entries, any_marked ? 1 : 0);
        EXPECT_TRUE(rig.sent().empty());
    }
    StepRig rig(pattern({}, 8));
    StepSeqUiState s;
    // Opens the tool through its stored state instead of by a click, which also allows a shape
    // number without a name. 12 falls back to the first name and must not be treated as the
    // staircase, which is 6.
    s.shape.open = true;
    s.shape.shape = 12;
    rig.set_state(s);
    rig.frame();
    rig.frame();
    EXPECT_NE(rig.widget("RampUp"), nullptr);
    EXPECT_EQ(rig.widget("Levels:"), nullptr) << "shown for the staircase only";
    s.shape.shape = 6;
    rig.set_state(s);
    rig.frame();
    rig.frame();
    EXPECT_NE(rig.widget("Staircase"), nullptr);
    EXPECT_NE(rig.widget("Levels:"), nullptr);
}

// --- Playhead ------------------------------------------------------------------------------------------

TEST(StepModulatorSection, ThePlayheadLightsTheStepUnderTheTransportOnlyWithSync) {
    struct Case {
        const char* name;
        float sync, division;
        double beat;
        bool playing;
        int lit;  // -1: none
    };
    // The step is floor(beat / beats per step) modulo the count of 8: 5.5 / 0.5 = 11 gives 3, and
    // 13.2 at a beat per step gives 13 and then 5. Beat -0.5 floors to -1 and wraps to 7; rounding
    // towards zero would light step 0 instead.
    const std::vector<Case> cases = {
        {"quarter steps", 1, 8, 5.5, true, 5},
        {"eighth steps wrap", 1, 9, 5.5, true, 3},
        {"a division past the table is a beat", 1, 14, 13.2, true, 5},
        {"before the start", 1, 8, -0.5, true, 7},
        {"stopped", 1, 8, 5.5, false, -1},
        {"free running", 0, 8, 5.5, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepRig rig(pattern({}, 8));
        rig.modulator.params[kSync] = c.sync;
        rig.modulator.params[kDivision] = c.division;
        rig.play(c.beat, c.playing);
        rig.frame();
        rig.frame();
        const auto* area = rig.widget("step_seq_steps");
        ASSERT_NE(area, nullptr);
        for (int i = 0; i < 8; ++i) {
            const float x0 = area->min.x + 16.0f * static_cast<float>(i);
            EXPECT_EQ(rig.ui.has_fill(kCurrentColumn, ImVec2(x0, area->min.y), ImVec2(x0 + 16, area->max.y)), i == c.lit)
                << "step " << i;
        }
    }
}

// --- Drawing -------------------------------------------------------------------------------------------

TEST(StepModulatorSection, ADragFromStepTwoToNineWritesAStraightLineOneCommandEach) {
    // A press writes at once, and the next frame's pointer position is joined to it by a line, so
    // a fast drag leaves no gaps. The tolerance of 0.04 allows for one point of height, 1 / 27 =
    // 0.037.
    StepRig rig(pattern({}, 16));
    rig.frame();
    rig.frame();
    rig.ui.move_pointer(rig.step_point(2, 0.5f));
    rig.frame();
    rig.ui.press(true);
    rig.frame();
    auto sends = rig.sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].param_id, 2u);
    EXPECT_NEAR(sends[0].value, 0.5f, 0.04f) << "the pointer is placed on whole points";
    const float from = sends[0].value;
    rig.ui.move_pointer(rig.step_point(9, -0.2f));
    rig.frame();
    sends = rig.sends();
    // The starting step is written again, hence eight sends for steps 2 to 9. Step 5 is k = 3: on
    // a line from 0.5 to -0.2 it gets 0.5 - 0.7 * 3 / 7 = 0.2.
    ASSERT_EQ(indices(sends), (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
    const float to = sends.back().value;
    EXPECT_NEAR(to, -0.2f, 0.04f);
    for (std::size_t k = 0; k < sends.size(); ++k) {
        EXPECT_NEAR(sends[k].value, from + (to - from) * static_cast<float>(k) / 7.0f, 1e-5f) << "step " << k + 2;
        EXPECT_EQ(rig.modulator.params[sends[k].param_id], sends[k].value);
    }
    rig.ui.press(false);
    rig.frame();
    rig.sent();
    // A new press starts without the old anchor: only the step under the pointer is written.
    rig.ui.move_pointer(rig.step_point(12, 1.08f));
    rig.frame();
    rig.ui.press(true);
    rig.frame();
    sends = rig.sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].param_id, 12u);
    // 1.08 lies about 29 points above the centre line, past the 27 that stand for 1.
    EXPECT_EQ(sends[0].value, 1.0f) << "limited to the range";
    rig.ui.press(false);
    rig.frame();
    rig.sent();

    // The secondary button sets the step under it back to 0.
    rig.ui.move_pointer(rig.step_point(12, 0.0f));
    rig.frame();
    ImGui::GetIO().MouseDown[1] = true;
    rig.frame();
    ImGui::GetIO().MouseDown[1] = false;
    rig.frame();
    sends = rig.sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].param_id, 12u);
    EXPECT_EQ(sends[0].value, 0.0f);
}

// --- Whole-pattern edits -------------------------------------------------------------------------------

TEST(StepModulatorShapeTool, MirrorAndInvertOnSixteenStepsReverseAndNegateOnlyThem) {
    // Twenty values with a count of 16, so four lie past the count and would show an edit that
    // runs over the whole list. Exact comparison is possible because mirroring copies the values
    // and inverting flips their sign, neither of which rounds.
    const std::vector<float> steps = ramp(20);
    StepRig rig(pattern(steps, 16));
    ASSERT_TRUE(rig.click("shape_generator"));
    ASSERT_TRUE(rig.click("Mirror step order"));
    auto sends = rig.sends();
    ASSERT_EQ(indices(sends), first(16));
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(sends[i].value, steps[15 - i]);
        EXPECT_EQ(rig.modulator.params[i], steps[15 - i]);
    }
    for (std::uint32_t i = 16; i < 20; ++i) EXPECT_EQ(rig.modulator.params[i], steps[i]) << "past the count";

    ASSERT_TRUE(rig.click("Invert values"));
    sends = rig.sends();
    ASSERT_EQ(indices(sends), first(16));
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(sends[i].value, -steps[15 - i]);
    // Both edits undo themselves, and they can be undone in either order, so these 32 sends bring
    // back the start.
    ASSERT_TRUE(rig.click("Invert values"));
    ASSERT_TRUE(rig.click("Mirror step order"));
    for (std::uint32_t i = 0; i < 20; ++i) EXPECT_EQ(rig.modulator.params[i], steps[i]) << "back as it was";
    EXPECT_EQ(rig.sends().size(), 32u);
    ASSERT_TRUE(rig.click("close_shape_tool"));
    rig.frame();
    rig.frame();
    EXPECT_EQ(rig.widget("Mirror step order"), nullptr);
}

TEST(StepModulatorShapeTool, ApplyWritesTheShapeOverTheStepCount) {
    // The ramp spans the count, not the list: step i gets -1 + 2 * i / (count - 1), so five steps
    // rise by 0.5 and the last one reaches 1. Step 5, the first past the count, keeps its 0.3.
    StepRig rig(pattern(std::vector<float>(8, 0.3f), 5));
    ASSERT_TRUE(rig.click("shape_generator"));
    ASSERT_TRUE(rig.click("Apply shape to steps"));  // a rising ramp from -1 to 1
    const auto sends = rig.sends();
    ASSERT_EQ(indices(sends), first(5));
    const float expected[] = {-1, -0.5f, 0, 0.5f, 1};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(sends[i].value, expected[i], 1e-6f);
    EXPECT_EQ(rig.modulator.params[5], 0.3f);
}

TEST(StepModulatorShapeTool, ShiftsRotateAndNudgeTheActiveStepsWithinTheRange) {
    struct Case {
        const char* button;
        std::vector<float> expected;
    };
    // The rotation wraps inside the first four values: shift_left carries 0.1 to the fourth place,
    // and 0.7 takes no part. The nudge is 0.1 and is limited, so 0.95 goes up to 1 and -0.98 down
    // to -1.
    const std::vector<float> steps = {0.1f, 0.2f, 0.95f, -0.98f, 0.7f};
    const std::vector<Case> cases = {
        {"shift_left", {0.2f, 0.95f, -0.98f, 0.1f}},
        {"shift_right", {-0.98f, 0.1f, 0.2f, 0.95f}},
        {"shift_up", {0.1f + 0.1f, 0.2f + 0.1f, 1.0f, -0.98f + 0.1f}},
        {"shift_down", {0.1f - 0.1f, 0.2f - 0.1f, 0.95f - 0.1f, -1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        StepRig rig(pattern(steps, 4));
        ASSERT_TRUE(rig.click(c.button));
        const auto sends = rig.sends();
        ASSERT_EQ(indices(sends), first(4));
        for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(sends[i].value, c.expected[i]);
        EXPECT_EQ(rig.modulator.params[4], 0.7f) << "past the count";
    }
}

TEST(StepModulatorRandom, FillsTheRangeBetweenThePercentagesInEitherOrderAndStopsAt256) {
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    std::vector<float> params = pattern({}, 16);
    // The randomizer is called without a UI. The context works on this params vector and this
    // channel, so both the list and the commands can be checked.
    devices::ModulatorParamContext ctx{{0, 1}, params, tx, Uuid::new_v4()};
    const auto drain = [&rx = rx] {
        std::vector<cmd::SetModulatorParam> out;
        while (auto c = rx.try_recv()) out.push_back(*c->get_if<cmd::SetModulatorParam>());
        return out;
    };
    // A percentage p stands for p / 50 - 1, so 25 and 75 give -0.5 and 0.5, and the swapped pair
    // must give the same range. low and high start at the opposite ends; with 320 draws per pair,
    // an even spread passes -0.3 and 0.3 all but certainly.
    for (auto [lo, hi] : {std::pair<std::uint8_t, std::uint8_t>{25, 75}, {75, 25}}) {
        float low = 1, high = -1;
        for (int round = 0; round < 20; ++round) {
            step_seq_randomize(ctx, 16, lo, hi);
            const auto sends = drain();
            ASSERT_EQ(indices(sends), first(16));
            for (const auto& s : sends) {
                EXPECT_GE(s.value, -0.5f);
                EXPECT_LE(s.value, 0.5f);
                EXPECT_EQ(params[s.param_id], s.value);
                low = std::min(low, s.value), high = std::max(high, s.value);
            }
        }
        EXPECT_LT(low, -0.3f) << "the range is used, not a point of it";
        EXPECT_GT(high, 0.3f);
    }
    // Indices from 256 on hold settings, the count among them, so writing 300 steps would damage
    // them; the count staying 16 checks that.
    step_seq_randomize(ctx, 300, 0, 100);
    EXPECT_EQ(indices(drain()), first(256)) << "steps past 255 are never written";
    EXPECT_EQ(params[kCount], 16.0f);

    // The dice over a stored count of 300 fills the 256 steps shown.
    StepRig rig(pattern({}, 300));
    ASSERT_TRUE(rig.click("randomize_steps"));
    EXPECT_EQ(indices(rig.sends()), first(256));
    EXPECT_NE(rig.widget("256"), nullptr);
}

TEST(StepModulatorAutoRandomize, TheFirstCycleOnlyRecordsThenEachNewCycleFillsTheSteps) {
    StepRig rig(pattern({}, 4));
    rig.modulator.params[kSync] = 1;  // four steps of a beat: a cycle of four beats
    // Beat 1 is in cycle 0, 4.5 in cycle 1 and 9 in cycle 2. A fill happens when the cycle differs
    // from the recorded one; with nothing recorded yet, the number is stored and no step is
    // touched.
    rig.play(1.0);
    ASSERT_TRUE(rig.click("auto_randomize"));
    EXPECT_TRUE(rig.sends().empty()) << "switching on only records the cycle";
    EXPECT_EQ(rig.state().last_cycle, std::optional<std::uint64_t>(0));
    rig.play(4.5);
    rig.frame();
    EXPECT_EQ(indices(rig.sends()), first(4));
    rig.frame();
    EXPECT_TRUE(rig.sends().empty()) << "once per cycle";
    // Beat 9 is already cycle 2, but a stopped transport neither fills nor records it: last_cycle
    // stays 1. That is why the same beat fills the steps once playing resumes.
    rig.play(9.0, false);
    rig.frame();
    EXPECT_TRUE(rig.sends().empty()) << "a stopped transport pauses it";
    EXPECT_EQ(rig.state().last_cycle, std::optional<std::uint64_t>(1));
    rig.play(9.0);
    rig.frame();
    EXPECT_EQ(indices(rig.sends()), first(4));
    ASSERT_TRUE(rig.click("auto_randomize"));
    EXPECT_FALSE(rig.state().last_cycle.has_value()) << "switching off forgets the cycle";
    EXPECT_TRUE(rig.sends().empty());

    // Free running at 2 Hz and 120 BPM a cycle of four steps lasts four beats too, times the
    // multiplier.
    StepRig free(pattern({}, 4));
    // 2 steps a second meet 2 beats a second, so a step lasts a beat, and four steps times the
    // multiplier 2 make 8 beats: 7.9 is cycle 0 and 8.1 cycle 1. The percentages 20 and 80 limit
    // the values to -0.6 to 0.6.
    StepSeqUiState s;
    s.auto_randomize = true;
    s.cycle_multiplier = 2;
    s.random_min_pct = 80;
    s.random_max_pct = 20;
    free.set_state(s);
    free.play(7.9);
    free.frame();
    EXPECT_EQ(free.state().random_min_pct, 20) << "a reversed range is put in order";
    EXPECT_EQ(free.state().random_max_pct, 80);
    free.play(8.1);
    free.frame();
    const auto sends = free.sends();
    ASSERT_EQ(indices(sends), first(4));
    for (const auto& x : sends) EXPECT_TRUE(x.value >= -0.6f && x.value <= 0.6f) << x.value;
}

// --- Through the engine --------------------------------------------------------------------------------

TEST(StepModulatorEngine, AMirroredPatternOfSixtyFourStepsIsWhatTheEngineHolds) {
    plix::test::CommandRig engine;
    engine.add_track(std::make_unique<plix::test::RecordingInstrument>());
    const Uuid id = Uuid::new_v4();
    const commands::RackLocation rack{0, 0};
    engine.run(commands::EngineCommand(
        commands::prepare_add_modulator(rack, model::OwnerInstrument{}, "Steps", id, 4)));
    std::vector<float> steps = ramp(64);
    steps[3] = kNaN;  // as a damaged project might hold it
    const std::vector<float> start = pattern(steps, 64);
    // Brings the engine to the panel's start, settings included. The same rack and id are given to
    // the rig below, so the commands it sends can be passed on unchanged.
    for (std::uint32_t i = 0; i < kParamCount; ++i)
        engine.send(commands::EngineCommand(cmd::SetModulatorParam{rack, id, i, start[i]}));
    engine.backend.pump(64);

    StepRig rig(start, rack, id);
    ASSERT_TRUE(rig.click("shape_generator"));
    ASSERT_TRUE(rig.click("Mirror step order"));
    auto sent = rig.sent();
    EXPECT_EQ(sent.size(), 64u);
    for (auto& c : sent) engine.send(std::move(c));
    engine.backend.pump(64);

    auto* editable = dynamic_cast<commands::EditableRack*>(engine.bus().track_racks[0].get());
    ASSERT_NE(editable, nullptr);
    const commands::ModulatorSlot* slot = nullptr;
    for (const auto& s : editable->slots())
        if (s.uuid == id) slot = &s;
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->source.get_param(kCount), 64.0f);
    for (std::uint32_t i = 0; i < 64; ++i) {
        // The NaN of step 3 moves to 63 - 3 = 60 and must be 0 on both sides. A NaN left there
        // would fail the comparison, as it equals nothing.
        const float expected = i == 60 ? 0.0f : steps[63 - i];
        EXPECT_EQ(slot->source.get_param(i), expected) << "step " << i;
        EXPECT_EQ(rig.modulator.params[i], expected) << "the panel shows what the engine holds";
    }
}

}  // namespace
}  // namespace plix::devices::modulators::test
