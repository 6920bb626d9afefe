// The module panel inside the step view, drawn headless: its buttons and small controls, the
// Set Selected knob, the selection and clipboard rows, the banks and chain, auto-randomize and
// the generators with and without LIVE.

#include "step_view_fixture.hpp"

#include "piano_roll/lane_generators.hpp"
#include "piano_roll/module_controls.hpp"
#include "model/euclidean_rhythm.hpp"
#include "ui/editor_helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace plix::piano_roll::step_seq_view::test {
namespace {

namespace li = model::lane_index;

// The suites below are aliases of this one class: each alias gives its tests a suite name of their
// own in the report while they share the helpers.
class ModulePanel : public StepViewFixture {
protected:
    // Presses on the widget and drags it `dx` points to the right, one point a frame.
    void drag(const std::string& label, int dx) {
        // The centre is copied out before the pointer moves, so the loop works from a fixed start
        // and does not read the widget again while frames are drawn.
        const auto* w = widget(label);
        // A failed ASSERT returns from this helper alone; the calling test runs on and may then
        // report follow-up failures.
        ASSERT_NE(w, nullptr) << label;
        const ImVec2 at = w->center();
        press_at(at);
        // The sign of `dx` picks the direction: -7 gives seven frames that end at x - 7, and 0
        // would be a plain press and release.
        for (int i = 1; i <= std::abs(dx); ++i) move(ImVec2(at.x + static_cast<float>(dx > 0 ? i : -i), at.y));
        release();
    }
    // Tests set a field such as `lane` and ask straight away without drawing a frame themselves,
    // so they rely on `widget` answering for a panel drawn after the change.
    bool shown(const std::string& label) { return widget(label) != nullptr; }
    // Opens a drop-down by the entry it shows and picks another entry of it.
    void pick(const std::string& showing, const std::string& entry) {
        // The order matters: the entry has no widget to click until the first click has opened the
        // list.
        ASSERT_TRUE(click(showing)) << showing;
        ASSERT_TRUE(click(entry)) << entry;
    }
};

using StepModuleControls = ModulePanel;

TEST_F(StepModuleControls, FiveBoxesAndTheClipboardRowsWithoutASelection) {
    for (const char* title : {"PATTERN & RES", "EDITING & LANE", "SETTINGS", "AUTO RANDOMIZE", "GENERATORS"})
        EXPECT_TRUE(shown(title)) << title;
    for (const char* l : {"Clipboard (Global)", "Copy All", "Paste All", "Reset All", "Rnd All", "+ ENABLE BANKS", "1/16"})
        EXPECT_TRUE(shown(l)) << l;
    // Both widgets act on selected steps, so they stay hidden while the selection is empty.
    EXPECT_FALSE(shown("Set Selected"));
    EXPECT_FALSE(shown("Rnd Sel"));
    EXPECT_TRUE(shown("Mute %")) << "the velocity lane shows mute density";
    lane = li::pitch;
    EXPECT_FALSE(shown("Mute %"));
    EXPECT_TRUE(shown("Root Key"));
    EXPECT_TRUE(shown("C3")) << "the root key's name";
    EXPECT_EQ(ui.labels_with_missing_glyphs(), std::vector<std::string>{});
}

// The boxes are headed by their titles in strong text at 9 points.
TEST_F(StepModuleControls, EachBoxIsHeadedByItsTitleInStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    // A machine without this font skips the test instead of failing it, since there would be no
    // second face to compare widths with.
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    // The path is set before the frames are drawn, so that the titles measured below can come from
    // the bold face.
    ui.shared().fonts.set_bold_path(bold);
    frames(2);
    const ImFont* strong = ui.shared().fonts.font(9, ui::FontFamily::Bold);
    const ImFont* regular = ui.shared().fonts.font(9);
    // The huge maximum width and the wrap width of 0 keep the text from being cut or wrapped, so
    // the result is the full width of one line.
    const auto width = [](const ImFont* f, const char* t) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, t).x; };
    for (const char* title : {"PATTERN & RES", "EDITING & LANE", "SETTINGS", "AUTO RANDOMIZE", "GENERATORS"}) {
        SCOPED_TRACE(title);
        // A guard for the comparison below: if both faces measured nearly the same, being nearer
        // to one of them would prove nothing.
        ASSERT_GT(width(strong, title), width(regular, title) + 1);
        const auto* w = widget(title);
        ASSERT_NE(w, nullptr);
        const float drawn = w->max.x - w->min.x;
        // The nearer width wins, so a small margin in the widget's box does no harm. With 80 for
        // strong and 70 for regular, a box of 82 passes (2 against 12) and one of 74 fails (6
        // against 4).
        EXPECT_LT(std::fabs(drawn - width(strong, title)), std::fabs(drawn - width(regular, title)));
    }
}

TEST_F(StepModuleControls, BevelToggleFlipsPerClickAndTheZoomRowIsAViewChange) {
    const int before = changed_frames;
    ASSERT_TRUE(click("Fill Mode"));
    EXPECT_TRUE(pattern.fill_active);
    ASSERT_TRUE(click("Fill Mode"));
    EXPECT_FALSE(pattern.fill_active) << "two clicks leave the flag as it was";
    // Exactly two reports for two clicks: a press held over several frames must count as one
    // change.
    EXPECT_EQ(changed_frames - before, 2);
    ASSERT_TRUE(click("Smooth"));
    EXPECT_TRUE(pattern.mod_interpolation);

    const int after_flags = changed_frames;
    // 18 and 78 start close to the limits, so a single click already lands on 15 or 80; the second
    // "Zoom -" shows that 15 is a floor.
    state.step_width = 18;
    ASSERT_TRUE(click("Zoom -"));
    EXPECT_EQ(state.step_width, 15);
    ASSERT_TRUE(click("Zoom -"));
    EXPECT_EQ(state.step_width, 15);
    state.step_width = 78;
    ASSERT_TRUE(click("Zoom +"));
    EXPECT_EQ(state.step_width, 80);
    // Fit does not depend on the zoom before it: from 80 it goes straight to a width of 30 and a
    // height of 100.
    ASSERT_TRUE(click("Fit"));
    EXPECT_EQ(state.step_width, 30);
    EXPECT_EQ(state.lane_height, 100);
    EXPECT_EQ(changed_frames, after_flags) << "zoom changes no pattern";
}

// The small knob on its own: whole steps add up over a slow drag, and a value set elsewhere wins.
TEST(StepModuleSmallKnob, IntegerStepsBuildUpAndOutsideChangesAreTakenOver) {
    ui::test::HeadlessUi ui(ImVec2(400, 300));
    float value = 2;
    // Holds the value after each frame, so that a fraction showing up briefly in the middle of a
    // drag is caught as well as a wrong end value.
    std::vector<float> seen;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("##knob", nullptr, ImGuiWindowFlags_NoDecoration);
        small_knob(0, 4, 30, "Smt", value, true);
        seen.push_back(value);
        ImGui::End();
    };
    ui.frame(body);
    ui.frame(body);
    const auto* w = ui.window().widgets.find("Smt");
    ASSERT_NE(w, nullptr);
    const ImVec2 at = w->center();
    // The pointer rests on the knob for a frame before the button goes down, so the press meets an
    // item that is already hovered.
    ui.move_pointer(at);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    // 0.024 of a step per point: 2.5 is passed after about 21 points.
    for (int i = 1; i <= 15; ++i) {
        ui.move_pointer(ImVec2(at.x + static_cast<float>(i), at.y));
        ui.frame(body);
    }
    EXPECT_EQ(value, 2) << "a short slow drag keeps the step";
    // This continues the same drag. 15 points make 2 + 0.36, which rounds to 2, and 30 make 2 +
    // 0.72, which rounds to 3. A knob that rounded its running total each frame would lose the
    // 0.024 and stay at 2 for good.
    for (int i = 16; i <= 30; ++i) {
        ui.move_pointer(ImVec2(at.x + static_cast<float>(i), at.y));
        ui.frame(body);
    }
    ui.press(false);
    ui.frame(body);
    EXPECT_EQ(value, 3);
    for (const float v : seen) EXPECT_EQ(v, std::round(v)) << "never a fraction";

    // The old drag ended near 2.72. Five more points add 0.12, so a knob that kept its running
    // total would show 3, while one that starts again from 1 reaches 1.12 and shows 1.
    value = 1;  // an undo, say
    ui.frame(body);
    ui.move_pointer(at);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    for (int i = 1; i <= 5; ++i) {
        ui.move_pointer(ImVec2(at.x + static_cast<float>(i), at.y));
        ui.frame(body);
    }
    ui.press(false);
    ui.frame(body);
    EXPECT_EQ(value, 1) << "the drag starts from the value set elsewhere, not the old drag";
}

TEST(StepModuleFormatters, PercentAndNoteNames) {
    // A half rounds up here, and a value that is not a number reads as 0% instead of reaching the
    // label.
    EXPECT_EQ(format_percent(37.5f), "38%");
    EXPECT_EQ(format_percent(std::nanf("")), "0%");
    // The octave is the note divided by 12, less 2: 60 gives 5 - 2 = 3, and 127 gives 10 - 2 = 8
    // with remainder 7, which is G.
    EXPECT_EQ(format_note_name(60), "C3");
    EXPECT_EQ(format_note_name(0), "C-2");
    EXPECT_EQ(format_note_name(127), "G8");
}

using StepModuleSelection = ModulePanel;

TEST_F(StepModuleSelection, SetSelectedWritesTheSelectedStepsOfTheActiveLane) {
    // The lanes have 16 steps, so 40 is an index past their end. It still counts in the "2
    // Selected" label.
    state.selected_steps = {3, 40};
    EXPECT_TRUE(shown("2 Selected"));
    drag("Set Selected", 20);
    const float* remembered = ui::memory().get_persisted<float>(ui::memory_id("step_module/set_selected_value"));
    ASSERT_NE(remembered, nullptr);
    // Steps start at 100, so this makes sure the drag really wrote something before the exact
    // value is compared.
    EXPECT_NE(pattern.velocity.steps[3], 100);
    EXPECT_EQ(pattern.velocity.steps[3], static_cast<std::uint8_t>(std::round(*remembered)));
    EXPECT_EQ(pattern.velocity.steps.size(), 16u) << "step 40 is skipped, not made";

    lane = li::gate;
    state.selected_steps = {2};
    drag("Set Selected", -7);
    // The same id serves the velocity and the gate, so the knob keeps one remembered value and not
    // one per lane.
    remembered = ui::memory().get_persisted<float>(ui::memory_id("step_module/set_selected_value"));
    EXPECT_FLOAT_EQ(pattern.gate.steps[2], *remembered) << "the gate takes the value unrounded";
    // Without a fraction in the value the check above would also pass for a rounded write.
    EXPECT_NE(pattern.gate.steps[2], std::round(pattern.gate.steps[2]));

    lane = li::accent;
    const auto accents = pattern.accent;
    const int before = changed_frames;
    drag("Set Selected", 10);
    EXPECT_EQ(pattern.accent, accents);
    EXPECT_GT(changed_frames, before) << "the accent lane writes nothing but still reports";
}

// "Rnd Sel" stays inside each lane's own range, not the byte's.
TEST_F(StepModuleSelection, RndSelKeepsEachLanesRange) {
    // With the 16 steps selected, one click draws 16 values, and the 20 rounds below give 320
    // draws per lane.
    for (std::uint32_t i = 0; i < 16; ++i) state.selected_steps.insert(i);
    struct Case {
        std::uint64_t lane;
        // A pointer to member lets one loop check lanes that are separate fields of the pattern.
        model::SequencerLane<std::uint8_t> model::StepSequencerData::*field;
        std::uint8_t top;
    };
    // `top` is the highest value allowed, itself included.
    const Case cases[] = {{li::probability, &model::StepSequencerData::probability, 100},
                          {li::performance_chord, &model::StepSequencerData::performance_chord, 11},
                          {li::performance_bend, &model::StepSequencerData::performance_bend, 19}};
    for (const auto& c : cases) {
        lane = c.lane;
        std::set<std::uint8_t> values;
        for (int round = 0; round < 20; ++round) {
            ASSERT_TRUE(click("Rnd Sel"));
            for (const auto v : (pattern.*c.field).steps) {
                EXPECT_LE(v, c.top) << "lane " << c.lane;
                values.insert(v);
            }
        }
        // The integer halves are 50, 5 and 9, so more than that many different values must turn
        // up. A draw stuck in a narrow part of the range would keep the limit above and still fail
        // here.
        EXPECT_GT(values.size(), static_cast<std::size_t>(c.top / 2)) << "the draws spread over the range";
    }
}

TEST_F(StepModuleSelection, RndSelOnVelocityRollsTheMutesZeroAndEsc) {
    state.selected_steps = {2, 5};
    // Chances of 0 and 100 take the luck out of the roll: the first must clear both mutes and the
    // second must set both.
    state.mute_chance = 0;
    pattern.muted[2] = pattern.muted[5] = true;
    ASSERT_TRUE(click("Rnd Sel"));
    EXPECT_FALSE(pattern.muted[2]);
    EXPECT_FALSE(pattern.muted[5]);
    state.mute_chance = 100;
    ASSERT_TRUE(click("Rnd Sel"));
    EXPECT_TRUE(pattern.muted[2]);
    EXPECT_TRUE(pattern.muted[5]);
    // The exact count shows that steps outside the selection were not muted.
    EXPECT_EQ(std::count(pattern.muted.begin(), pattern.muted.end(), true), 2);

    lane = li::pitch;
    const auto mutes = pattern.muted;
    ASSERT_TRUE(click("Rnd Sel"));
    EXPECT_EQ(pattern.muted, mutes) << "the pitch lane never touches the mutes";
    ASSERT_TRUE(click("Zero"));
    EXPECT_EQ(pattern.pitch.steps[2], 0);
    EXPECT_EQ(pattern.pitch.steps[5], 0);
    // Step 3 is not selected, so it keeps the default note 60.
    EXPECT_EQ(pattern.pitch.steps[3], 60);
    lane = li::gate;
    const auto gates = pattern.gate;
    const int before = changed_frames;
    // On the gate lane "Zero" leaves the values alone but still reports a change, so a report does
    // not prove that the pattern differs.
    ASSERT_TRUE(click("Zero"));
    EXPECT_EQ(pattern.gate, gates);
    EXPECT_GT(changed_frames, before);
    ASSERT_TRUE(click("Esc"));
    EXPECT_TRUE(state.selected_steps.empty());
}

TEST_F(StepModuleSelection, CopyPasteResetAndRandomizeTheWholePattern) {
    // The edited step and the added target make this pattern differ from a default one, so the
    // equality after pasting can only come from the clipboard.
    pattern.velocity.steps[0] = 7;
    model::ModulationTarget t;
    t.name = "Cutoff";
    t.lane = model::SequencerLane<std::uint8_t>::filled(16, 3);
    pattern.modulation_targets.push_back(t);
    ASSERT_TRUE(click("Copy All"));
    const auto copied = pattern;
    pattern = model::StepSequencerData::make_default();
    ASSERT_TRUE(click("Paste All"));
    EXPECT_EQ(pattern, copied);

    // Copying a lane takes the place of the copied pattern, which leaves "Paste All" nothing it
    // can use. The 9 set next would be overwritten if the old pattern were still pasted.
    ui::step_seq_clipboard().copy_lane(pattern.velocity);
    pattern.velocity.steps[0] = 9;
    const int before = changed_frames;
    ASSERT_TRUE(click("Paste All"));
    EXPECT_EQ(pattern.velocity.steps[0], 9) << "a copied lane is no pattern";
    EXPECT_EQ(changed_frames, before);

    // The root key is moved off 60 so that the pitch check can tell a reset to the root key from a
    // reset to the default note.
    pattern.root_key = 48;
    pattern.velocity.loop_start = 3;
    pattern.velocity.direction = model::LaneDirection::Pingpong;
    pattern.muted[4] = true;
    ASSERT_TRUE(click("Reset All"));
    EXPECT_EQ(pattern.pitch.steps, std::vector<std::uint8_t>(16, 48));
    EXPECT_EQ(pattern.velocity.loop_start, 0u);
    EXPECT_EQ(pattern.velocity.direction, model::LaneDirection::Forward);
    EXPECT_EQ(pattern.muted, std::vector<bool>(16, false));
    EXPECT_EQ(pattern.modulation_targets[0].lane.steps[0], 3) << "target lanes are not reset";

    pattern.pitch.loop_start = 4;
    pattern.pitch.loop_end = 8;
    // This loop end lies past the 16 steps of the lane, so the roll below also has to cope with a
    // loop longer than its steps.
    pattern.slide.loop_end = 20;
    state.mute_chance = 0;
    pattern.muted[1] = true;
    ASSERT_TRUE(click("Rnd All"));
    // The roll respects the loop and its end is exclusive: with 4 and 8, steps 4 to 7 may change
    // while 0 to 3 and 8 to 15 keep the 48 from the reset.
    for (int i = 0; i < 16; ++i)
        if (i < 4 || i >= 8) {
            EXPECT_EQ(pattern.pitch.steps[i], 48) << i;
        }
    for (const auto v : pattern.performance_chord.steps) EXPECT_LE(v, 11);
    // With a mute chance of 0 the roll also clears the mute set on step 1, although nothing is
    // selected.
    EXPECT_EQ(pattern.muted, std::vector<bool>(16, false));
}

using PatternBanks = ModulePanel;

TEST_F(PatternBanks, EnableSwitchAndChain) {
    ASSERT_TRUE(click("+ ENABLE BANKS"));
    ASSERT_TRUE(banks);
    for (const auto& copy : banks->patterns) EXPECT_EQ(copy, pattern);
    EXPECT_EQ(banks->active_bank, model::PatternBank::A);
    EXPECT_EQ(banks->fill_bank, model::PatternBank::D);

    // Edits go to `pattern`, the working copy. A click on another chip stores it in the bank being
    // left and then loads the chosen bank, so 11 must survive in A and the later 22 in B.
    pattern.velocity.steps[0] = 11;
    ASSERT_TRUE(click("B"));
    EXPECT_EQ(banks->active_bank, model::PatternBank::B);
    EXPECT_EQ(pattern.velocity.steps[0], 100) << "B holds the pattern of the enabling";
    pattern.velocity.steps[1] = 22;
    ASSERT_TRUE(click("A"));
    EXPECT_EQ(pattern.velocity.steps[0], 11) << "A's edits came back";
    EXPECT_EQ(pattern.velocity.steps[1], 100);
    EXPECT_EQ(banks->patterns[1].velocity.steps[1], 22) << "B kept its own";

    const int before = changed_frames;
    const auto stored = banks->patterns;
    ASSERT_TRUE(click("A"));
    EXPECT_EQ(changed_frames, before) << "the lit chip does nothing";
    EXPECT_EQ(banks->patterns, stored);

    // A leftover cycle number is planted here so that the click can be seen to clear it; the same
    // is done before switching off.
    state.chain_last_cycle = 3;
    ASSERT_TRUE(click("Chain"));
    EXPECT_TRUE(banks->chain_active);
    EXPECT_FALSE(state.chain_last_cycle);
    EXPECT_TRUE(shown("(empty)"));
    ASSERT_TRUE(click("+A"));
    // The chain may hold the same bank twice in a row, so a second "+A" adds an entry and does not
    // toggle the first.
    ASSERT_TRUE(click("+A"));
    ASSERT_TRUE(click("+C"));
    EXPECT_EQ(banks->chain, (std::vector<model::PatternBank>{model::PatternBank::A, model::PatternBank::A, model::PatternBank::C}));
    EXPECT_TRUE(shown("A\u2192A\u2192C"));
    EXPECT_EQ(ui.labels_with_missing_glyphs(), std::vector<std::string>{});
    // Position 2 is the last entry of the three. It has to go back to 0 with "Clear", or it would
    // point past the end of an empty chain.
    banks->chain_position = 2;
    ASSERT_TRUE(click("Clear"));
    EXPECT_TRUE(banks->chain.empty());
    EXPECT_EQ(banks->chain_position, 0u);
    // "Clear" empties the list but leaves the chain switched on; "Chain" alone turns it off.
    EXPECT_TRUE(banks->chain_active);
    state.chain_last_cycle = 5;
    ASSERT_TRUE(click("Chain"));
    EXPECT_FALSE(banks->chain_active);
    EXPECT_FALSE(state.chain_last_cycle) << "switching off clears the follower too";
}

using AutoRandomizeRows = ModulePanel;

TEST_F(AutoRandomizeRows, TheActiveLanesConfigIsMadeAndEdited) {
    state.generator_mode = 1;  // no Euclid "All" chip beside the division's "All"
    frames(2);
    // The rows show default settings without storing an entry. The map gets one with the first
    // edit, so code that reads it must expect a lane to be absent.
    EXPECT_FALSE(pattern.auto_randomize.count(li::velocity)) << "looking at a lane changes nothing";
    EXPECT_EQ(changed_frames, 0);

    ASSERT_TRUE(click("AUTO RND"));
    ASSERT_TRUE(pattern.auto_randomize.count(li::velocity));
    const auto& c = pattern.auto_randomize.at(li::velocity);
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(c.cycle_count, 1.0f) << "the shown defaults came with the first edit";
    EXPECT_EQ(c.range_max_pct, 100);
    EXPECT_EQ(c.mute_density, 25);
    EXPECT_EQ(c.step_interval, 1);

    // An offset has to stay below the interval. Going to an interval of 4 limits 6 to 3; wrapping
    // it round would have given 2.
    pattern.auto_randomize[li::velocity].step_offset = 6;
    pick("All", "\u00f74");
    EXPECT_EQ(pattern.auto_randomize.at(li::velocity).step_interval, 4);
    EXPECT_EQ(pattern.auto_randomize.at(li::velocity).step_offset, 3);

    // The maximum is lowered to 50 and the minimum then set to about 80. The pair is swapped, so
    // 50 becomes the minimum and the pressed value the maximum.
    pattern.auto_randomize[li::velocity].range_max_pct = 50;
    const auto* slider = widget("Min %");
    ASSERT_NE(slider, nullptr);
    // Screen y grows downwards, so taking 0.8 of the height off the bottom edge presses the point
    // four fifths up the slider.
    click_at(ImVec2(slider->center().x, slider->max.y - 0.8f * (slider->max.y - slider->min.y)));
    const auto& after = pattern.auto_randomize.at(li::velocity);
    EXPECT_LE(after.range_min_pct, after.range_max_pct) << "the two swap when crossed";
    EXPECT_EQ(after.range_min_pct, 50);
    EXPECT_GT(after.range_max_pct, 70) << "the value of the pressed point";

    auto& roll = pattern.auto_randomize[li::velocity];
    roll.enabled = false;
    // An interval of 0 is an edge case that must not be used as a divisor; the roll treats it like
    // the undivided setting.
    roll.step_interval = 0;
    // The full range makes it very unlikely that the roll draws the 16 old values again and fails
    // the test by chance.
    roll.range_min_pct = 0;
    roll.range_max_pct = 100;
    const auto velocities = pattern.velocity.steps;
    ASSERT_TRUE(click("Roll now"));
    EXPECT_NE(pattern.velocity.steps, velocities) << "rolled once, over every step, though off";
}

// Playback's side of the settings on the model: which cycle ends change the lane, within which
// values and on which steps.
TEST(AutoRandomizeCycles, EveryAndStepDivisionDecideWhereTheLaneChanges) {
    auto p = model::StepSequencerData::make_default();
    model::LaneAutoRandomizeConfig c;
    c.enabled = true;
    c.cycle_count = 2;
    c.range_min_pct = 40;
    c.range_max_pct = 60;
    c.step_interval = 2;
    c.step_offset = 1;
    p.auto_randomize[li::pitch] = c;
    p.ensure_state_entries();
    // A step lasts 0.25, so a cycle of 16 steps lasts 4 and cycle k begins at 4k.
    const double step = 0.25, cycle = 16 * step;
    std::vector<int> changed_at;
    auto last = p.pitch.steps;
    for (int k = 0; k <= 8; ++k) {
        // The small 0.01 puts each call just past the cycle's start, so the result does not hang
        // on how a time exactly on the border is rounded.
        p.run_auto_randomize(k * cycle + 0.01, step);
        if (p.pitch.steps != last) {
            changed_at.push_back(k);
            for (std::size_t i = 0; i < 16; ++i) {
                // Interval 2 with offset 1 picks the odd steps. 40 % of 127 is 50.8 and 60 % is
                // 76.2, hence the limits 51 and 76 below.
                if (i % 2 == 0) EXPECT_EQ(p.pitch.steps[i], 60) << "step " << i << " is off the division";
                else {
                    EXPECT_GE(p.pitch.steps[i], 51) << i;  // 40 % of 127
                    EXPECT_LE(p.pitch.steps[i], 76) << i;  // 60 % of 127
                }
            }
            last = p.pitch.steps;
        }
    }
    EXPECT_EQ(changed_at, (std::vector<int>{2, 4, 6, 8})) << "every second cycle end";

    // A fresh pattern run through the same times must end up equal, so the draws depend on the
    // settings and the cycle and not on a generator shared between patterns.
    auto q = model::StepSequencerData::make_default();
    q.auto_randomize[li::pitch] = c;
    q.ensure_state_entries();
    for (int k = 0; k <= 8; ++k) q.run_auto_randomize(k * cycle + 0.01, step);
    EXPECT_EQ(q.pitch.steps, p.pitch.steps) << "the same cycles give the same values";
}

// The panel on its own, with the learn inputs the view does not hand on in the fixture.
class StepModuleLearning : public ::testing::Test {
protected:
    void frame() {
        ui.frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1400, 400));
            ImGui::Begin("##learn", nullptr, ImGuiWindowFlags_NoDecoration);
            // The flag starts as false in each frame and is read back after the panel has drawn,
            // so `changed_frames` counts frames with a change and not single edits.
            bool changed = false;
            ModulePanelInputs in{1.0f, changed, pattern, state, nullptr, lane, learn, touched, params};
            module_panel(in);
            changed_frames += changed ? 1 : 0;
            ImGui::End();
        });
    }
    // A frame is drawn first so that the label is looked up in the present state of the panel.
    // Press and release get a frame each, because a button needs to see the one before the other.
    bool click(const std::string& label) {
        frame();
        const auto* w = ui.window().widgets.find(label);
        if (!w) return false;
        ui.move_pointer(w->center());
        frame();
        ui.press(true);
        frame();
        ui.press(false);
        frame();
        return true;
    }

    ui::test::HeadlessUi ui{ImVec2(1400, 400)};
    model::StepSequencerData pattern = model::StepSequencerData::make_default();
    SeqUiState state;
    std::uint64_t lane = li::modulation;
    bool learn = false;
    std::optional<std::int32_t> touched;
    // The fields are name, lowest value, highest value and parameter id; `touched` refers to a
    // parameter by that id.
    std::vector<LearnableParam> params{{"Cutoff", 20, 20000, 7}, {"Resonance", 0, 1, 8}};
    int changed_frames = 0;
};

TEST_F(StepModuleLearning, ATouchedParameterBecomesTheActiveTargetOnce) {
    ASSERT_TRUE(click("Learn Param"));
    EXPECT_TRUE(learn);
    // The touch arrives while another lane is shown. It must neither add a target nor end the
    // learning, and it is taken up once the modulation lane is back.
    lane = li::velocity;
    touched = 7;
    frame();
    EXPECT_TRUE(pattern.modulation_targets.empty()) << "learning waits for the modulation lane";
    EXPECT_TRUE(learn);
    lane = li::modulation;
    frame();
    ASSERT_EQ(pattern.modulation_targets.size(), 1u);
    const auto& t = pattern.modulation_targets[0];
    EXPECT_EQ(t.name, "Cutoff");
    EXPECT_EQ(t.param_id, 7u);
    EXPECT_EQ(t.value_min, 20.0f);
    EXPECT_EQ(t.value_max, 20000.0f);
    EXPECT_EQ(t.lane, model::SequencerLane<std::uint8_t>::filled(16, 0));
    EXPECT_FALSE(learn) << "learning ends with the touch";

    // No entry in `params` has the id 99, so the target is named after the number and its range
    // stays at 0.
    touched = 99;
    learn = true;
    frame();
    ASSERT_EQ(pattern.modulation_targets.size(), 2u);
    EXPECT_EQ(pattern.modulation_targets[1].name, "Param 99");
    EXPECT_EQ(pattern.modulation_targets[1].value_max, 0.0f);
    EXPECT_EQ(pattern.active_modulation_target_index, 1u);
    touched = 7;
    learn = true;
    frame();
    EXPECT_EQ(pattern.modulation_targets.size(), 2u) << "a known parameter is only selected";
    EXPECT_EQ(pattern.active_modulation_target_index, 0u);

    // The target keeps its id, and its name is looked up by that id as the panel is drawn, so a
    // renamed parameter needs no new learning.
    params[0].name = "Filter Cutoff";
    frame();
    EXPECT_EQ(pattern.modulation_targets[0].name, "Filter Cutoff") << "names follow the instrument";

    // The last target is deleted while it is active, so index 1 would point past the end; it has
    // to move back to 0.
    pattern.active_modulation_target_index = 1;
    ASSERT_TRUE(click("Del"));
    ASSERT_EQ(pattern.modulation_targets.size(), 1u);
    EXPECT_EQ(pattern.modulation_targets[0].param_id, 7u);
    EXPECT_EQ(pattern.active_modulation_target_index, 0u);
}

TEST_F(StepModuleLearning, RandomTargetBitsAndLanesWithoutSettings) {
    lane = li::performance_random;
    ASSERT_TRUE(click("Chord"));
    // The mask starts with its eight bits set and "Chord" is bit 5, so one click leaves 0xFF less
    // 32, which is 0xDF. The second click sets the bit again.
    EXPECT_EQ(pattern.random_mask_global, 0xFF & ~(1u << 5));
    EXPECT_GT(changed_frames, 0);
    ASSERT_TRUE(click("Chord"));
    EXPECT_EQ(pattern.random_mask_global, 0xFF);
    lane = li::ratchet;
    frame();
    EXPECT_NE(ui.window().widgets.find("(No lane settings)"), nullptr);
}

using StepModuleGenerators = ModulePanel;

TEST_F(StepModuleGenerators, ShapeKnobsRewriteTheLaneOnlyWhileLive) {
    state.generator_mode = 1;
    const auto before = pattern.velocity;
    drag("Cycle", 10);
    EXPECT_EQ(pattern.velocity, before) << "LIVE off";
    ASSERT_TRUE(click("\u25cb LIVE"));
    EXPECT_TRUE(state.generator_live);
    drag("Phase", 10);
    // The expected lane is built from the settings the drags left in `state`, so the test does not
    // depend on how far a knob moves per point.
    auto expected = model::StepSequencerData::make_default();
    shape_gen::ShapeSettings s;
    // The cycles come from the drag made while LIVE was off: that drag did change the setting, and
    // the lane takes it up with the first live edit.
    s.cycles = state.shape_cycles;
    s.offset = state.shape_phase;
    apply_shape(expected, li::velocity, 0, 4, s);
    EXPECT_EQ(pattern.velocity, expected.velocity);

    state.selected_steps = {4, 5};
    // The lane goes back to its default first, so that a step written outside the selection would
    // show up as something other than 100.
    pattern.velocity = before;
    ASSERT_TRUE(click("Gen(sel)"));
    for (int i = 0; i < 16; ++i)
        if (i != 4 && i != 5) {
            EXPECT_EQ(pattern.velocity.steps[i], 100) << i;
        }
    // Step 4 gets the value it has in the shape over the whole lane, so a selection masks the
    // shape and does not squeeze it into two steps.
    EXPECT_EQ(pattern.velocity.steps[4], expected.velocity.steps[4]);

    const auto shaped = pattern.velocity;
    // LIVE is still on here, so this is the case where the reset could have rewritten the lane.
    ASSERT_TRUE(click("Rst"));
    EXPECT_EQ(state.shape_phase, 0);
    EXPECT_EQ(pattern.velocity, shaped) << "reset re-applies nothing";
    EXPECT_FALSE(shown("Lvl"));
    // The level knob belongs to certain shapes only: it is absent for the default kind and appears
    // for kind 6.
    state.shape_kind = 6;
    EXPECT_TRUE(shown("Lvl"));
}

TEST_F(StepModuleGenerators, ThePreviewNamesPulsesStepsAndRotation) {
    EXPECT_TRUE(shown("4/16 r0"));
    state.euclid_rotation = 3;
    EXPECT_TRUE(shown("4/16 r3"));
    EXPECT_FALSE(shown("4/16 r0"));
}

TEST_F(StepModuleGenerators, EuclidStepsWhileLiveAndATargetChipWithout) {
    EXPECT_TRUE(shown("4/16 r0"));
    // The chip applies the rhythm at once, even without LIVE: 4 pulses over 16 steps put a hit on
    // step 0 and leave step 1 at 0.
    ASSERT_TRUE(click("Vel"));
    EXPECT_EQ(pattern.velocity.steps[0], 100);
    EXPECT_EQ(pattern.velocity.steps[1], 0);
    EXPECT_EQ(state.euclid_target, 0) << "without LIVE the target is not remembered";

    ASSERT_TRUE(click("\u25cb LIVE"));
    ASSERT_TRUE(click("Vel"));
    EXPECT_EQ(state.euclid_target, 1);
    drag("Steps", 6);
    EXPECT_GT(state.euclid_steps, 16u);
    // A longer rhythm lengthens the pitch lane too, although the velocity is the target, and the
    // velocity's loop end follows the new step count.
    EXPECT_EQ(pattern.pitch.steps.size(), state.euclid_steps);
    EXPECT_EQ(pattern.velocity.loop_end, state.euclid_steps);
    // The expected rhythm is computed from the settings after the drag, so the check holds for
    // whatever step count the knob reached.
    const auto rhythm = euclidean::pattern(state.euclid_steps, state.euclid_pulses, state.euclid_rotation);
    for (std::size_t i = 0; i < rhythm.size(); ++i) EXPECT_EQ(pattern.velocity.steps[i], rhythm[i] ? 100 : 0) << i;
}

}  // namespace
}  // namespace plix::piano_roll::step_seq_view::test
