// The lane editors of the step sequencer drawn headless: the playing step of every order, the
// header operations, painting, lines, selections and mutes on the cells, the keyboard, and the
// condition, ratchet and accent lanes.

#include "step_view_fixture.hpp"

#include "model/lane_order.hpp"
#include "piano_roll/step_lanes.hpp"
#include "ui/editor_helpers.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace plix::piano_roll::step_seq_view::test {
namespace {

using model::LaneDirection;
namespace li = model::lane_index;

// Samples the playing step at evenly spaced playhead positions. The result is dereferenced without
// a check, so it serves only for a playhead that is running.
std::vector<std::uint64_t> order(LaneDirection d, std::uint32_t start, std::uint32_t end, std::size_t steps, int count,
                                 double step_beats = 0.25, double from = 0) {
    std::vector<std::uint64_t> out;
    for (int n = 0; n < count; ++n) out.push_back(*playing_step(d, start, end, steps, from + n * step_beats, step_beats));
    return out;
}

using StepLanesView = StepViewFixture;

TEST(StepLanesPlayingStep, FollowsEachOrderInsideTheLoop) {
    struct Case {
        LaneDirection d;
        std::uint32_t start, end;
        std::vector<std::uint64_t> want;
    };
    // The loop end is exclusive: 2 to 5 plays 2, 3, 4 and then 2 again. Pingpong does not repeat
    // its ends, so four steps make a period of six. Each3rd over four steps is n * 3 mod 4: 0, 3,
    // 2, 1. Each2nd over eight steps would stay on the even ones with plain doubling, so its
    // second pass takes the odd ones.
    const Case cases[] = {
        {LaneDirection::Forward, 0, 4, {0, 1, 2, 3, 0}},
        {LaneDirection::Backward, 0, 4, {3, 2, 1, 0, 3}},
        {LaneDirection::Pingpong, 0, 4, {0, 1, 2, 3, 2, 1, 0}},
        {LaneDirection::Each2nd, 0, 8, {0, 2, 4, 6, 1, 3, 5, 7}},
        {LaneDirection::Each3rd, 0, 4, {0, 3, 2, 1}},
        {LaneDirection::Forward, 2, 5, {2, 3, 4, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(order(c.d, c.start, c.end, 16, static_cast<int>(c.want.size())), c.want) << static_cast<int>(c.d);
    EXPECT_FALSE(playing_step(LaneDirection::Forward, 0, 16, 16, std::nullopt, 0.25)) << "not playing: no step";
    EXPECT_EQ(order(LaneDirection::Forward, 0, 16, 16, 3, 0.0, 5.0), (std::vector<std::uint64_t>{0, 0, 0}))
        << "a step length of 0 holds the lane";
    // A playhead before the start holds the first step and does not count backwards.
    EXPECT_EQ(*playing_step(LaneDirection::Forward, 0, 16, 16, -3.0, 0.25), 0u);
    // The loop starts at 20, beyond the 16 steps, and ends before it starts. The result is held to
    // the last step, 15, so it can still index the lane.
    EXPECT_EQ(*playing_step(LaneDirection::Forward, 20, 8, 16, 2.0, 0.25), 15u) << "an empty loop plays inside the lane";
}

// A saturated counter (a playhead far beyond any song) still steps inside the loop, for every
// loop length the header offers.
TEST(StepLanesPlayingStep, SaturatedCountersStayInsideEveryLoopLength) {
    // The loop starts at 3, not 0, so both bounds are tested: the start must still be added after
    // the order has been worked out from the saturated counter.
    for (std::uint32_t len = 1; len <= kMaxLaneSteps; ++len)
        for (const auto d : {LaneDirection::Each2nd, LaneDirection::Each3rd, LaneDirection::Each4th, LaneDirection::Random,
                             LaneDirection::Pingpong}) {
            const auto s = *playing_step(d, 3, 3 + len, 300, 1e300, 0.25);
            ASSERT_GE(s, 3u);
            ASSERT_LT(s, 3u + len);
        }
    // The engine's lanes hold an empty loop inside the lane too.
    auto lane = model::SequencerLane<std::uint8_t>::filled(16, 1);
    lane.loop_start = 20;
    lane.loop_end = 8;
    EXPECT_EQ(sequencer::lane_position(lane, 5), 15u);
    lane.loop_start = 4;
    // An empty loop whose start lies inside the lane stays on that start, whatever the count is.
    lane.loop_end = 4;
    EXPECT_EQ(sequencer::lane_position(lane, 5), 4u);
    // Each2nd on 8 steps at the largest count continues its own order.
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    // The largest count leaves 1 when divided by 7, so the expected step is 2. Doubling before
    // reducing would overflow 64 bits and give 0 instead.
    EXPECT_EQ(sequencer::step_timing(top, LaneDirection::Each2nd, 0, 7), (top % 7) * 2 % 7);
}

TEST_F(StepLanesView, HeaderShiftsRotatesResetsAndCopies) {
    lane = li::velocity;
    pattern.velocity.steps = {0, 1, 2, 3, 4, 5, 6};
    pattern.velocity.loop_start = 2;
    pattern.velocity.loop_end = 6;
    pattern.muted = {false, false, true, false, false, false, false};
    // The loop covers steps 2 to 5, so only the values 2, 3, 4, 5 turn, into 3, 4, 5, 2. Steps 0,
    // 1 and 6 lie outside it and stay. The mute that sat on the loop's first step goes round to
    // its last, step 5, together with its value.
    ASSERT_TRUE(click(icon(ui::glyph::caret_left)));
    EXPECT_EQ(pattern.velocity.steps, (std::vector<std::uint8_t>{0, 1, 3, 4, 5, 2, 6}));
    EXPECT_EQ(pattern.muted, (std::vector<bool>{false, false, false, false, false, true, false})) << "the mutes rotate along";

    // With steps selected, the values of those steps rotate among themselves.
    pattern.velocity = model::SequencerLane<std::uint8_t>::filled(8, 0);
    pattern.velocity.loop_end = 8;
    pattern.velocity.steps[1] = 10, pattern.velocity.steps[4] = 40, pattern.velocity.steps[6] = 60;
    // The three chosen steps act as a ring of their own: 10, 40, 60 becomes 40, 60, 10 on steps 1,
    // 4 and 6, and the steps between them are not involved.
    state.selected_steps = {1, 4, 6};
    ASSERT_TRUE(click(icon(ui::glyph::caret_left)));
    EXPECT_EQ(pattern.velocity.steps[1], 40);
    EXPECT_EQ(pattern.velocity.steps[4], 60);
    EXPECT_EQ(pattern.velocity.steps[6], 10);
    EXPECT_NE(ui.window().widgets.find("[3 sel]"), nullptr);

    // Shift values up on Bend keeps 19; Reset on Velocity writes 0 and the loop spans the lane.
    state.selected_steps.clear();
    lane = li::performance_bend;
    // The lane is filled with its highest value, 19. The first shift therefore changes nothing,
    // and the one after it goes down to 18 from there.
    pattern.performance_bend = model::SequencerLane<std::uint8_t>::filled(16, 19);
    ASSERT_TRUE(click(icon(ui::glyph::caret_up, "\u25b2")));
    EXPECT_EQ(pattern.performance_bend.steps[0], 19);
    ASSERT_TRUE(click(icon(ui::glyph::caret_down, "\u25bc")));
    EXPECT_EQ(pattern.performance_bend.steps[0], 18);

    // Copy on Bend, paste on Velocity: steps, loop and order come along; a 32-step lane grows it.
    pattern.performance_bend = model::SequencerLane<std::uint8_t>::filled(32, 7);
    pattern.performance_bend.loop_end = 32;
    pattern.performance_bend.direction = LaneDirection::Backward;
    ASSERT_TRUE(click(icon(ui::glyph::copy)));
    lane = li::velocity;
    ASSERT_TRUE(click(icon(ui::glyph::clipboard)));
    // Both are byte lanes, so the lanes can be compared whole, with loop and order included.
    EXPECT_EQ(pattern.velocity, pattern.performance_bend);
    EXPECT_EQ(pattern.velocity.steps.size(), 32u);
    // A byte lane on the clipboard leaves the i8 and float lanes' paste disabled.
    lane = li::gate;
    const auto gate_before = pattern.gate;
    // The button is still drawn, so the click finds it and succeeds; it is the unchanged lane that
    // shows the paste did not happen.
    ASSERT_TRUE(click(icon(ui::glyph::clipboard)));
    EXPECT_EQ(pattern.gate, gate_before);

    lane = li::velocity;
    // Reset keeps the length of 32 that the paste brought, but not its backward order.
    ASSERT_TRUE(click(icon(ui::glyph::arrow_counter_clockwise)));
    EXPECT_EQ(pattern.velocity.steps, std::vector<std::uint8_t>(32, 0));
    EXPECT_EQ(pattern.velocity.loop_end, 32u);
    EXPECT_EQ(pattern.velocity.direction, LaneDirection::Forward);
}

TEST_F(StepLanesView, PaintingVelocityMutesAtZeroAndTheLockProtectsMutedSteps) {
    lane = li::velocity;
    pattern.muted.assign(16, false);
    // Steps are named from 1 in the labels and from 0 in the pattern, so cell 3 is steps[2]. The
    // last argument is the height in the cell, from 0 at the bottom to 1 at the top.
    click_at(in_cell("Velocity", 3, 0.0f));
    EXPECT_EQ(pattern.velocity.steps[2], 0);
    EXPECT_TRUE(pattern.muted[2]) << "a velocity of 0 mutes the step";
    click_at(in_cell("Velocity", 3, 1.0f));
    EXPECT_EQ(pattern.velocity.steps[2], 127);
    EXPECT_FALSE(pattern.muted[2]);
    // Up to 20 points above the cell still writes the top.
    const auto* w = widget("Velocity step 4");
    ASSERT_NE(w, nullptr);
    click_at(ImVec2(w->center().x, w->min.y - 15));
    EXPECT_EQ(pattern.velocity.steps[3], 127);

    // Mute lock: a muted step takes no paint and no right click.
    pattern.muted[5] = true;
    pattern.velocity.steps[5] = 50;
    state.mute_lock = true;
    click_at(in_cell("Velocity", 6, 1.0f));
    EXPECT_EQ(pattern.velocity.steps[5], 50);
    // A right click takes two frames, one with the button down and one with it up. The pointer is
    // still on cell 6 from the click before.
    right_down = true;
    frame();
    right_down = false;
    frame();
    EXPECT_TRUE(pattern.muted[5]);
    state.mute_lock = false;
    // A right click flips the mute on Velocity, and nowhere else.
    ui.move_pointer(in_cell("Velocity", 6, 0.5f));
    right_down = true;
    frame();
    right_down = false;
    frame();
    EXPECT_FALSE(pattern.muted[5]);
    // The mute was cleared on Velocity just above. It stays cleared here, so the right click on
    // Bend did not flip it back.
    lane = li::performance_bend;
    ui.move_pointer(in_cell("Bend", 6, 0.5f));
    right_down = true;
    frame();
    right_down = false;
    frame();
    EXPECT_FALSE(pattern.muted[5]);
}

TEST_F(StepLanesView, AFastStrokePaintsEveryCellItCrossesAndOneBegunOffTheCellsNone) {
    lane = li::velocity;
    pattern.muted.assign(16, false);
    pattern.velocity.steps.assign(16, 64);
    // Both points are taken before the press, because looking up a widget draws frames of its own,
    // and during the stroke these would come between the two positions.
    const ImVec2 from = in_cell("Velocity", 2, 1.0f), to = in_cell("Velocity", 9, 1.0f);
    const auto* last = widget("Velocity step 16");
    ASSERT_NE(last, nullptr);
    const ImVec2 last_at = last->center();
    // One frame carries the pointer from the second step to the ninth.
    press_at(from);
    move(to);
    release();
    // Cells 2 to 9 are steps 1 to 8. The pointer was only ever seen on the first and the last of
    // them, so the six between must be filled in from the path.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pattern.velocity.steps[i], i >= 1 && i <= 8 ? 127 : 64) << "step " << i + 1;

    // Pressed beside the lane's last cell, on nothing, then dragged across the cells.
    pattern.velocity.steps.assign(16, 64);
    // The press lands 60 points to the right of the last cell. Where the press began decides
    // whether a drag paints, so entering the cells later with the button down changes nothing.
    press_at(ImVec2(last->max.x + 60, last_at.y));
    move(last_at);
    move(in_cell("Velocity", 12, 1.0f));
    release();
    EXPECT_EQ(pattern.velocity.steps, std::vector<std::uint8_t>(16, 64)) << "a press begun off the cells paints nothing";
}

TEST_F(StepLanesView, LineModeDrawsBetweenTwoPresses) {
    lane = li::velocity;
    pattern.velocity.steps.assign(16, 100);
    state.draw_mode = 1;
    click_at(in_cell("Velocity", 3, 0.0f));
    // The anchor holds the step of the first press, counted from 0. The second press draws the
    // line and clears the anchor, so a third press would begin a new line.
    ASSERT_TRUE(state.line_anchor);
    EXPECT_EQ(state.line_anchor->first, 2u);
    EXPECT_EQ(pattern.velocity.steps[2], 100) << "the first press only sets the anchor";
    click_at(in_cell("Velocity", 7, 1.0f));
    // From 0 at step 2 to 127 at step 6 the line climbs 31.75 a step: 31.75, 63.5 and 95.25 are
    // written as 32, 64 and 95.
    EXPECT_FALSE(state.line_anchor);
    EXPECT_EQ(std::vector<std::uint8_t>(pattern.velocity.steps.begin() + 2, pattern.velocity.steps.begin() + 7),
              (std::vector<std::uint8_t>{0, 32, 64, 95, 127}));

    // Nudge, a signed lane: -50 at the bottom to 50 at the top in five steps.
    lane = li::nudge;
    click_at(in_cell("Nudge", 3, 0.0f));
    click_at(in_cell("Nudge", 7, 1.0f));
    EXPECT_EQ(std::vector<std::int8_t>(pattern.nudge.steps.begin() + 2, pattern.nudge.steps.begin() + 7),
              (std::vector<std::int8_t>{-50, -25, 0, 25, 50}));
}

TEST_F(StepLanesView, StripsSelectAndADragSelectsARange) {
    lane = li::velocity;
    click("Velocity strip 3");
    EXPECT_EQ(state.selected_steps, (std::set<std::uint64_t>{2}));
    // Holding Ctrl adds to the selection. The plain click further down, on a step already
    // selected, takes just that step out and leaves step 2 selected.
    mods.ctrl = true;
    ASSERT_TRUE(click("Velocity strip 5"));
    mods.ctrl = false;
    EXPECT_EQ(state.selected_steps, (std::set<std::uint64_t>{2, 4}));
    click("Velocity strip 5");
    EXPECT_EQ(state.selected_steps, (std::set<std::uint64_t>{2})) << "a selected step leaves the selection";

    const auto* from = widget("Velocity strip 2");
    const auto* to = widget("Velocity strip 9");
    ASSERT_TRUE(from && to);
    const ImVec2 a = from->center(), b = to->center();
    const auto before = pattern.velocity.steps;
    press_at(a);
    // The strips are seven step widths apart and the drag covers them in four moves of 1.75
    // widths, so the pointer skips some strips. The selection must be the full range between the
    // ends, not only the strips that were touched.
    for (int i = 1; i <= 4; ++i) move(ImVec2(a.x + (b.x - a.x) * static_cast<float>(i) / 4, a.y));
    release();
    EXPECT_EQ(state.selected_steps, (std::set<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(pattern.velocity.steps, before) << "a drag on the strips paints nothing";
}

TEST_F(StepLanesView, KeysStayInsideEachLanesRange) {
    struct Case {
        std::uint64_t lane;
        std::uint8_t value;
        SDL_Keycode key;
        std::uint8_t want;
    };
    // The first entries sit at the end of their lane's range and must not move past it.
    // Probability 150 lies above its top of 100, and a step down brings it to 100, not 149. Pitch
    // 64 shows that an ordinary value moves by 1 with Shift held.
    const Case cases[] = {
        {li::probability, 100, SDLK_UP, 100}, {li::performance_chord, 11, SDLK_UP, 11}, {li::performance_bend, 19, SDLK_UP, 19},
        {li::velocity, 127, SDLK_UP, 127},    {li::velocity, 0, SDLK_DOWN, 0},          {li::probability, 150, SDLK_DOWN, 100},
        {li::pitch, 64, SDLK_UP, 65},
    };
    for (const auto& c : cases) {
        lane = c.lane;
        auto* l = byte_lane(pattern, c.lane);
        ASSERT_NE(l, nullptr);
        l->steps.assign(16, c.value);
        // Only steps 0 and 1 are selected, so step 2 serves as the control that the key leaves
        // alone.
        state.selected_steps = {0, 1};
        key(c.key, {.shift = true});
        EXPECT_EQ(l->steps[0], c.want) << "lane " << c.lane;
        EXPECT_EQ(l->steps[2], c.value) << "an unselected step stays";
    }
    // Random values keep to the lane too; invert stays inside it.
    lane = li::performance_roll;
    state.selected_steps = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The values are random, so one round could stay below 17 by luck. Eight rounds over sixteen
    // steps give 128 draws, although only the last sixteen are looked at.
    for (int i = 0; i < 8; ++i) key(SDLK_r, {.shift = true});
    for (auto v : pattern.performance_roll.steps) EXPECT_LE(v, 17);
    lane = li::pitch;
    // A stored 200 is beyond the pitch range. Inverting it directly would give 127 - 200 = -73,
    // which wraps to 183 in a byte; held to 127 first, it gives 0.
    pattern.pitch.steps.assign(16, 200);
    key(SDLK_i, {.ctrl = true});
    EXPECT_EQ(pattern.pitch.steps[0], 0) << "a pitch above the top inverts as the top";
    pattern.velocity.steps.assign(16, 10);
    // Invert works on the loop, here steps 4 to 7: 127 - 10 = 117. Steps 3 and 8 lie just outside
    // on either side and show that neither end is off by one.
    pattern.velocity.loop_start = 4;
    pattern.velocity.loop_end = 8;
    lane = li::velocity;
    key(SDLK_i, {.ctrl = true});
    EXPECT_EQ(pattern.velocity.steps[3], 10);
    EXPECT_EQ(pattern.velocity.steps[4], 117);
    EXPECT_EQ(pattern.velocity.steps[8], 10);
}

TEST_F(StepLanesView, KeysWalkLanesSelectAndZoom) {
    // Lane 15 is the last one, so Tab wraps round to 0 and Shift with Tab goes back to 15.
    lane = 15;
    key(SDLK_TAB);
    EXPECT_EQ(lane, 0u);
    key(SDLK_TAB, {.shift = true});
    EXPECT_EQ(lane, 15u);
    lane = li::velocity;
    // The loop is empty, so selecting everything selects nothing, although the lane still has its
    // steps.
    pattern.velocity.loop_end = 0;
    key(SDLK_a, {.ctrl = true});
    EXPECT_TRUE(state.selected_steps.empty());
    // Twenty presses are more than the zoom needs to reach its limits, so the values read are the
    // limits themselves: 80 and 200 at the top, 15 and 40 at the bottom.
    for (int i = 0; i < 20; ++i) key(SDLK_EQUALS, {.ctrl = true});
    EXPECT_EQ(state.step_width, 80);
    EXPECT_EQ(state.lane_height, 200);
    for (int i = 0; i < 20; ++i) key(SDLK_MINUS, {.ctrl = true});
    EXPECT_EQ(state.step_width, 15);
    EXPECT_EQ(state.lane_height, 40);
    EXPECT_EQ(changed_frames, 0) << "walking, selecting and zooming change no pattern";
}

TEST_F(StepLanesView, ConditionsStepThroughEveryKindAndBack) {
    lane = li::conditions;
    // The texts in the order in which clicks bring them, starting from a step that always plays.
    // The ninth click returns to that state, shown as dashes.
    const std::vector<std::string> texts = {"PRE", "!PRE", "FILL", "!FILL", "50%", "1ST", "!1ST", "1:2", "---"};
    for (const auto& t : texts) {
        ASSERT_TRUE(click("Conditions step 1"));
        EXPECT_EQ(condition_text(pattern.conditions.steps[0]), t);
    }
    EXPECT_EQ(pattern.conditions.steps[0].kind, model::StepCondition::Kind::Always);
    // An iteration of 3:4 is not on the round of clicks, which offers only 1:2. A click on such a
    // step goes straight back to always playing.
    pattern.conditions.steps[1] = model::StepCondition::iteration(3, 4);
    EXPECT_EQ(condition_text(pattern.conditions.steps[1]), "3:4");
    ASSERT_TRUE(click("Conditions step 2"));
    EXPECT_EQ(pattern.conditions.steps[1].kind, model::StepCondition::Kind::Always);
}

TEST_F(StepLanesView, RatchetCountsByPositionAndTheCurveCycles) {
    lane = li::ratchet;
    // The lane is cut to four steps while its loop still ends at 16. The next frame must lengthen
    // it again before the cells are drawn, without reporting an edit that would mark the pattern
    // as changed.
    pattern.ratchet.steps.resize(4);
    frame();
    EXPECT_EQ(pattern.ratchet.steps.size(), 16u) << "the lane grows to its loop end";
    EXPECT_EQ(changed_frames, 0) << "growing is no edit";
    const auto* cell = widget("Ratchet step 1");
    ASSERT_NE(cell, nullptr);
    const float w = cell->max.x - cell->min.x;
    // The cell's width is divided into eight counts, and 3.5 / 8 is the middle of the fourth part,
    // so the count becomes 4 without depending on rounding at an edge.
    click_at(ImVec2(cell->min.x + w * (3.5f / 8), cell->center().y));
    EXPECT_EQ(pattern.ratchet.steps[0].count, 4);
    EXPECT_TRUE(ui.has_colour(IM_COL32(255, 140, 60, 255))) << "four orange bars";
    // The curve starts at 0 and there are four of them, so the fourth click returns to 0.
    for (const std::uint8_t want : {1, 2, 3, 0}) {
        ASSERT_TRUE(click("Ratchet curve 1"));
        EXPECT_EQ(pattern.ratchet.steps[0].velocity_curve, want);
    }
    lane = li::accent;
    ASSERT_TRUE(click("Accent step 1"));
    EXPECT_TRUE(pattern.accent.steps[0]);
}

TEST_F(StepLanesView, ThePlayingStepIsDrawnWhite) {
    lane = li::velocity;
    pattern.velocity.steps.assign(16, 127);
    // The position 1.35 divided by a step of 0.25 is 5.4, so step 5 plays, labelled 6. The extra
    // 0.1 keeps the playhead clear of the step's edge.
    playhead = 0.25 * 5 + 0.1;  // step 6
    const auto* w = widget("Velocity step 6");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(ui.has_fill(IM_COL32(0xFF, 0xFF, 0xFF, 0xFF), w->min, w->max));
    const auto* other = widget("Velocity step 5");
    EXPECT_FALSE(ui.has_fill(IM_COL32(0xFF, 0xFF, 0xFF, 0xFF), other->min, other->max));
}

TEST_F(StepLanesView, ModulationWithoutATargetShowsTheHint) {
    lane = li::modulation;
    EXPECT_NE(widget("No modulation targets. Use Settings panel to learn a plugin parameter."), nullptr);
    model::ModulationTarget t;
    t.name = "Cutoff";
    // The two targets start out equal and then get different names, so the label shows which one
    // the active index picks.
    pattern.modulation_targets = {t, t};
    pattern.modulation_targets[1].name = "Res";
    pattern.active_modulation_target_index = 1;
    EXPECT_NE(widget("Mod: Res"), nullptr);
    EXPECT_NE(widget("Mod: Res step 1"), nullptr) << "the target's lane grows to its loop end and is edited";
}

TEST_F(StepLanesView, TheBankChainSwitchesAtEachCompletedCycleAndSavesTheEditedPattern) {
    model::PatternBankData b;
    for (std::size_t i = 0; i < 4; ++i) {
        b.patterns[i] = model::StepSequencerData::make_default();
        // The root key marks the bank: A has 40, B 41, C 42 and D 43. Reading it from the working
        // pattern tells which bank was loaded.
        b.patterns[i].root_key = static_cast<std::uint8_t>(40 + i);
    }
    b.chain = {model::PatternBank::A, model::PatternBank::C};
    b.chain_active = true;
    banks = b;
    pattern = b.patterns[0];
    // Sixteen steps of a quarter beat make a cycle of 4 beats. With two banks in the chain, cycle
    // 0 plays A, cycle 1 plays C and cycle 2 is A again.
    const double cycle = 16 * 0.25;
    playhead = 0.1;
    frame();
    EXPECT_EQ(banks->active_bank, model::PatternBank::A);
    // The edit exists only in the working pattern. The switch to C overwrites that pattern, so it
    // must first be stored in bank A, or the 99 would be lost and the return to A would show 40.
    pattern.root_key = 99;  // an edit of bank A's pattern
    playhead = cycle + 0.1;
    frame();
    EXPECT_EQ(banks->active_bank, model::PatternBank::C);
    EXPECT_EQ(pattern.root_key, 42);
    EXPECT_EQ(banks->patterns[0].root_key, 99) << "the edited pattern went back into its bank first";
    playhead = 2 * cycle + 0.1;
    frame();
    EXPECT_EQ(banks->active_bank, model::PatternBank::A);
    EXPECT_EQ(pattern.root_key, 99);
}

// The engine plays the chain's bank for each cycle of the clip's position, drawn or not; the
// view shows that bank, also when it first looks in the middle of a run or the clip restarts.
TEST_F(StepLanesView, TheBankChainShowsTheBankTheClipsCyclePlays) {
    model::PatternBankData b;
    for (std::size_t i = 0; i < 4; ++i) {
        b.patterns[i] = model::StepSequencerData::make_default();
        b.patterns[i].root_key = static_cast<std::uint8_t>(40 + i);
    }
    // Bank A appears twice in a row, so the bank alone cannot tell the first two cycles apart. The
    // tests therefore check the chain position too.
    b.chain = {model::PatternBank::A, model::PatternBank::A, model::PatternBank::B};
    b.chain_active = true;
    banks = b;
    pattern = b.patterns[0];
    const double cycle = 16 * 0.25;
    // The position follows from the playhead, not from counting the switches seen: cycle 2 is
    // already at position 2, bank B, in the first frame drawn.
    playhead = 2 * cycle + 0.1;  // first drawn in the third cycle
    frame();
    EXPECT_EQ(banks->active_bank, model::PatternBank::B);
    EXPECT_EQ(banks->chain_position, 2u);
    EXPECT_EQ(pattern.root_key, 41);
    playhead = 3 * cycle + 0.1;
    frame();
    EXPECT_EQ(banks->active_bank, model::PatternBank::A);
    EXPECT_EQ(banks->chain_position, 0u);
    playhead = 4 * cycle + 0.1;
    frame();
    EXPECT_EQ(banks->chain_position, 1u);
    playhead = 0.1;  // the clip starts again: its chain does too
    frame();
    EXPECT_EQ(banks->chain_position, 0u);
    EXPECT_EQ(banks->active_bank, model::PatternBank::A);
    // Cycle 7 in a chain of three is position 7 mod 3 = 1. A view that moved on by one for each
    // change it noticed would give the same number here, but not in the first frame above.
    playhead = 7 * cycle + 0.1;  // frames missed over several cycles
    frame();
    EXPECT_EQ(banks->chain_position, 1u);
    EXPECT_EQ(banks->active_bank, model::PatternBank::A);
}

TEST_F(StepLanesView, EachClipAndPadKeepsItsOwnViewState) {
    // A newly made state fixes the defaults, and is also what a read must return for a key that
    // was never written.
    const SeqUiState fresh;
    EXPECT_EQ(fresh.step_width, 30);
    EXPECT_EQ(fresh.lane_height, 100);
    EXPECT_TRUE(fresh.controls_visible);
    EXPECT_EQ(fresh.mute_chance, 25);
    EXPECT_EQ(fresh.euclid_steps, 16u);
    SeqUiState a;
    a.selected_steps = {3};
    a.step_width = 50;
    const Uuid track = Uuid::new_v4();
    // The key is made of the prefix, the track, the clip and, for a drum pad, the pad. The reads
    // below change one part at a time, and each change must lead to the defaults and not to a
    // neighbour's state.
    write_seq_ui_state(a, "seq_ui_state", track, 1);
    SeqUiState pad;
    pad.lane_height = 60;
    write_seq_ui_state(pad, "drum_pad_seq", track, 1, 2);
    EXPECT_EQ(read_seq_ui_state("seq_ui_state", track, 1), a);
    EXPECT_EQ(read_seq_ui_state("seq_ui_state", track, 2), fresh);
    EXPECT_EQ(read_seq_ui_state("seq_ui_state", Uuid::new_v4(), 1), fresh) << "another track keeps its own";
    EXPECT_EQ(read_seq_ui_state("drum_pad_seq", track, 1, 2), pad);
    EXPECT_EQ(read_seq_ui_state("drum_pad_seq", track, 1, 3), fresh);
}

}  // namespace
}  // namespace plix::piano_roll::step_seq_view::test
