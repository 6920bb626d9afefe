// The modulator card: its size by kind, routing count and collapse; the flash that reveals it;
// the header's power, collapse, removal and renaming; the copy menu; the cable its grip drags.

#include "card_fixture.hpp"

#include "devices/mod_cable.hpp"
#include "devices/modulators/clipboard.hpp"
#include "frame_io/drawn_cursor.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace plix::devices::modulators::test {
namespace {

using Kind = model::ModSourceKind;

// The tests that use these lists look only at how many routings there are, so n equal copies are
// enough.
std::vector<model::LiveModRouting> routings(std::size_t n) {
    return std::vector<model::LiveModRouting>(n, routing_to(model::LiveModTarget::Kind::TrackVolume));
}

// Six routings fit in one column and each further column adds 196: an LFO is 566 wide with 0 or 6
// routings, 762 with 7 and 958 with 13. An empty list still takes the first column. The collapsed
// rows are 130 wide with routings present, and zoom scales both sides: 130 x 1.5 = 195 and 264 x
// 1.5 = 396.
TEST(ModulatorCardSize, WidthFollowsKindAndRoutingColumnsCollapsedIsNarrow) {
    const struct {
        Kind kind;
        std::size_t routings;
        bool collapsed;
        float z;
        ImVec2 size;
    } rows[] = {
        {Kind::Lfo, 0, false, 1, {566, 264}},       {Kind::Lfo, 6, false, 1, {566, 264}},
        {Kind::Lfo, 7, false, 1, {762, 264}},       {Kind::Lfo, 13, false, 1, {958, 264}},
        {Kind::Lfo, 7, true, 1, {130, 264}},        {Kind::StepSeq, 1, false, 1, {706, 264}},
        {Kind::Sidechain, 0, false, 1, {506, 264}}, {Kind::Script, 0, false, 1, {466, 264}},
        {static_cast<Kind>(200), 0, false, 1, {466, 264}}, {Kind::Lfo, 0, false, 2, {1132, 528}},
        {Kind::Macro, 3, true, 1.5f, {195, 396}},
    };
    for (const auto& r : rows) {
        const ImVec2 s = card_size(r.kind, r.routings, r.collapsed, r.z);
        EXPECT_FLOAT_EQ(s.x, r.size.x) << static_cast<int>(r.kind) << " with " << r.routings;
        EXPECT_FLOAT_EQ(s.y, r.size.y) << static_cast<int>(r.kind) << " with " << r.routings;
    }
    // The literal pins the colour itself; the next check compares two calls and would hold for
    // whatever colour they shared.
    EXPECT_EQ(kind_colour(Kind::Script), IM_COL32(0xff, 0xc8, 0x3c, 255));
    EXPECT_EQ(kind_colour(static_cast<Kind>(99)), kind_colour(Kind::Script)) << "past the table: the script colour";
}

// Measures the card as drawn, where the test above checks the computed size, so a section or
// routing column that changes the real extent shows here.
TEST(ModulatorCardSize, TheCardTakesExactlyItsRectangle) {
    CardRig rig(named_modulator(Kind::Lfo, "LFO 1"));
    // Going from 6 to 7 crosses the column boundary within one rig, so the same card has to widen.
    // The second frame is drawn with the list unchanged, and the extent is read after it.
    for (std::size_t n : {0u, 6u, 7u}) {
        rig.modulator.routings = routings(n);
        rig.frame();
        rig.frame();
        const ImVec2 e = rig.card_extent();
        EXPECT_FLOAT_EQ(e.x, n > 6 ? 762 : 566) << n;
        EXPECT_FLOAT_EQ(e.y, 264);
    }
    // The seven routings of the loop's last pass are still in place, so the expected width is 762
    // x 1.5 = 1143.
    rig.zoom = 1.5f;
    rig.frame();
    rig.frame();
    EXPECT_FLOAT_EQ(rig.card_extent().x, 762 * 1.5f);
}

TEST(ModulatorCardFlash, BlendsTowardsWhiteAndFadesOutByOnePointTwoSeconds) {
    const ImU32 lfo = kind_colour(Kind::Lfo);
    // At 0.6 s the blend weight is 0.5 x (0.5 + 0.5 sin 6) x 0.8, about 0.144.
    const double a = 0.5 * (0.5 + 0.5 * std::sin(6.0)) * 0.8;
    EXPECT_NEAR(a, 0.144, 0.001);
    const ImU32 at = flash_colour(lfo, 0.6);
    const auto channel = [](ImU32 c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    for (int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT}) {
        // A weighted mean for each channel: with a near 0.144, a channel at 0 rises to about 36.7
        // and one at 255 stays there. The tolerance of 0.51 leaves room for rounding to a whole
        // number plus a little floating-point error.
        const double expected = 255 * a + channel(lfo, shift) * (1 - a);
        EXPECT_NEAR(channel(at, shift), expected, 0.51) << shift;
    }
    EXPECT_EQ(channel(at, IM_COL32_A_SHIFT), 255) << "an opaque colour stays opaque";
    EXPECT_NE(at, lfo);
    // The end itself counts as over, so 1.2 s already gives the plain colour. NaN is tried because
    // every ordered comparison with it is false, so a bare test for elapsed >= 1.2 would let it
    // through to the blend.
    EXPECT_EQ(flash_colour(lfo, 1.2), lfo);
    EXPECT_EQ(flash_colour(lfo, 5.0), lfo);
    EXPECT_EQ(flash_colour(lfo, std::nan("")), lfo);
}

TEST(ModulatorCardFlash, AsksForFramesOnlyWhileTheFlashLasts) {
    // A kind whose section draws no animated picture: any frame asked for is the flash's.
    CardRig rig(named_modulator(Kind::Macro, "Macro 1"));
    auto& repaint = rig.ui.shared().repaint;
    // Takes out the requests due within the next hour, so that next_due() afterwards reports what
    // the following frame asked for and not what earlier frames left behind.
    const auto clear = [&] { (void)repaint.take_due(ui::RepaintScheduler::Clock::now() + std::chrono::hours(1)); };
    double ago = 0.6;
    // The flash is started again before each drawing of the card, dated back by ago, so its age
    // stays at 0.6 s however long the frames take. The lambda holds ago by reference, which lets
    // the later assignment of 1.2 move the age.
    rig.before_card = [&] { flash_card(rig.modulator.id, ImGui::GetTime() - ago); };
    for (int i = 0; i < 3; ++i) rig.frame();
    clear();
    rig.frame();
    EXPECT_TRUE(repaint.next_due().has_value()) << "the pulse is animated";
    // The outline takes the blended colour at the card's opacity.
    const ImU32 blended = flash_colour(kind_colour(Kind::Macro), 0.6);
    // The blended colour is opaque, so its alpha has to be masked out first: OR-ing 170 into 255
    // would leave 255.
    EXPECT_TRUE(rig.ui.has_colour((blended & ~IM_COL32_A_MASK) | (170u << IM_COL32_A_SHIFT)));

    ago = 1.2;
    // This frame comes before the clear so that the last request of the running flash is gone when
    // the measured frame is drawn.
    rig.frame();
    clear();
    rig.frame();
    EXPECT_FALSE(repaint.next_due().has_value()) << "no frame asked for after the flash";
    EXPECT_TRUE(rig.ui.has_colour((kind_colour(Kind::Macro) & ~IM_COL32_A_MASK) | (170u << IM_COL32_A_SHIFT)));
}

// A power click asks the drawer, once, to switch the modulator: the drawer hands the rack after
// the edit to the document, which writes it, tells the engine and records the step (the
// drawer's and the history's tests follow it there); the card itself sends nothing.
TEST(ModulatorCardHeader, OnePowerClickAsksTheDrawerToSwitchTheModulatorOnce) {
    CardRig rig(named_modulator(Kind::Random, "Rnd"), {1, 2});
    rig.frame();
    // sent() empties the channel, so the check after the click covers only what the click and its
    // frames send.
    rig.sent();
    ASSERT_TRUE(rig.click("Power Rnd"));
    ASSERT_TRUE(rig.switched.has_value());
    EXPECT_EQ(*rig.switched, rig.modulator.id);
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_TRUE(rig.modulator.enabled) << "the record changes with the rack the document writes";
    // The slot keeps its value until it is reset; without this the next check would see the first
    // request again.
    rig.switched.reset();
    rig.frame();
    EXPECT_FALSE(rig.switched.has_value()) << "one click, one request";
    // Switched off, as the drawer's edit leaves it, the card shows it.
    rig.modulator.enabled = false;
    rig.frame();
    EXPECT_TRUE(rig.ui.has_colour(IM_COL32(0x9b, 0xa0, 0xaa, 255))) << "the name turns muted";
    EXPECT_TRUE(rig.ui.has_colour(IM_COL32(0x37, 0x3a, 0x41, 255))) << "the outline of a bypassed card";
}

TEST(ModulatorCardHeader, CollapseShowsTheHeaderOnlyAndKeepsTheRoutings) {
    CardRig rig(named_modulator(Kind::Lfo, "LFO 1"));
    // Seven routings need a second column, so the width after expanding again also tells whether
    // the card still counts them.
    rig.modulator.routings = routings(7);
    rig.frame();
    EXPECT_GT(rig.headers, 0) << "an expanded card draws its routing section";
    ASSERT_TRUE(rig.click("Collapse LFO 1"));
    rig.frame();
    EXPECT_TRUE(card_collapsed(rig.modulator.id));
    const ImVec2 e = rig.card_extent();
    EXPECT_FLOAT_EQ(e.x, 130);
    EXPECT_FLOAT_EQ(e.y, 264);
    // The counter runs on over all frames, so an unchanged value across one more frame means that
    // the routing section was not drawn.
    const int drawn = rig.headers;
    rig.frame();
    EXPECT_EQ(rig.headers, drawn) << "no body while collapsed";
    EXPECT_EQ(rig.modulator.routings.size(), 7u);
    EXPECT_TRUE(rig.sent().empty()) << "collapsing is the interface's alone";

    // The button's label changes with the state, so finding it under this name is itself part of
    // the check.
    ASSERT_TRUE(rig.click("Expand LFO 1"));
    rig.frame();
    EXPECT_FALSE(card_collapsed(rig.modulator.id));
    EXPECT_FLOAT_EQ(rig.card_extent().x, 762);
}

TEST(ModulatorCardHeader, RemoveNamesTheModulatorInTheOutSlotAndSendsNothing) {
    CardRig rig(named_modulator(Kind::Macro, "Macro 1"));
    rig.frame();
    rig.sent();
    ASSERT_TRUE(rig.click("Remove Macro 1"));
    ASSERT_TRUE(rig.removal.has_value());
    EXPECT_EQ(*rig.removal, rig.modulator.id);
    EXPECT_TRUE(rig.sent().empty()) << "the drawer removes it and tells the engine";
}

TEST(ModulatorCardHeader, RenamingStartsOnADoubleClickAndEndsOnEscapeKeepingTheText) {
    CardRig rig(named_modulator(Kind::Adsr, "Env"));
    rig.frame();
    rig.sent();
    // Two clicks in a row on the same spot are what ImGui takes for a double click.
    ASSERT_TRUE(rig.click("Env"));
    ASSERT_TRUE(rig.click("Env"));
    rig.frame();
    ASSERT_TRUE(renaming(rig.modulator.id));
    const std::string field = "mod_rename_" + rig.uid();
    ASSERT_NE(rig.widget(field), nullptr);
    rig.frame();
    // Clicking elsewhere takes the focus away, and the card asks for it again.
    rig.ui.move_pointer(ImVec2(1300, 580));
    rig.ui.press(true);
    rig.frame();
    rig.ui.press(false);
    rig.frame();
    rig.frame();
    EXPECT_TRUE(renaming(rig.modulator.id)) << "clicking elsewhere does not end renaming";
    // Characters reach a text field only while it is active, so their arrival in the name shows
    // that the focus came back. The check searches for them anywhere in the name, since the place
    // of the caret is not fixed here.
    ImGui::GetIO().AddInputCharactersUTF8("xy");
    rig.frame();
    rig.frame();
    EXPECT_NE(rig.modulator.name.find("xy"), std::string::npos) << rig.modulator.name;
    const std::string typed = rig.modulator.name;
    // By default an ImGui text field puts back the text it had when it was activated once Escape
    // is pressed, so keeping the typed name is the card's own doing.
    rig.ui.key(SDLK_ESCAPE);
    rig.frame();
    EXPECT_FALSE(renaming(rig.modulator.id));
    EXPECT_EQ(rig.modulator.name, typed) << "Escape keeps the edited name";
    rig.frame();
    EXPECT_EQ(rig.widget(field), nullptr);
    EXPECT_GT(rig.changes, 0) << "a new name is a change of the project";
    EXPECT_TRUE(rig.sent().empty()) << "the engine does not hear of names";

    // Enter ends it too.
    ASSERT_TRUE(rig.click(typed));
    ASSERT_TRUE(rig.click(typed));
    ASSERT_TRUE(renaming(rig.modulator.id));
    rig.ui.key(SDLK_RETURN);
    rig.frame();
    EXPECT_FALSE(renaming(rig.modulator.id));
}

TEST(ModulatorCardHeader, TheContextMenuCopiesTheModulatorWithItsTable) {
    auto lfo = named_modulator(Kind::Lfo, "Wobble");
    // Fewer values than the section works with: drawing the card fills in the rest, which is why
    // the copy is compared with the rig's record and then, for these four alone, with the
    // original.
    lfo.params = {6, 2.5f, 0, 8};
    lfo.handmade_table = std::vector<float>{0.0f, 1.0f, -1.0f};
    CardRig rig(lfo);
    rig.frame();
    const auto* card = rig.widget("mod_card_" + rig.uid());
    ASSERT_NE(card, nullptr);
    // An empty spot low in the card, away from its controls.
    rig.secondary_click(ImVec2(card->max.x - 12, card->max.y - 12));
    const std::string item = ui::icons::text(0xE1CA) + " Copy modulator";
    ASSERT_TRUE(rig.click(item));
    std::optional<ModulatorClipboard> copy;
    // This frame draws no card and just reads the clipboard, so the copy has to outlast the frame
    // that made it.
    rig.ui.frame([&] { copy = modulator_clipboard(); });
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->name, "Wobble");
    EXPECT_EQ(copy->source_kind, 0);
    EXPECT_EQ(copy->params, rig.modulator.params) << "the values as the card holds them, completed by its section";
    EXPECT_TRUE(std::equal(lfo.params.begin(), lfo.params.end(), copy->params.begin()));
    EXPECT_EQ(copy->handmade_table, lfo.handmade_table);
    EXPECT_FALSE(copy->script_path.has_value());
    // The card is drawn again first; the frame before had no card in it, so the item would have
    // been missing from it in any case.
    rig.frame();
    EXPECT_EQ(rig.widget(item), nullptr) << "the menu closed";
}

TEST(ModulatorCardHeader, TheGripShowsTheOpenHand) {
    CardRig rig(named_modulator(Kind::Marbles, "Marbles 1"), {0, 4}, 3);
    rig.frame();
    const auto* grip = rig.widget("mod_src_drag_" + rig.uid());
    ASSERT_NE(grip, nullptr);
    const ImVec2 centre = grip->center();
    rig.ui.move_pointer(centre);
    rig.frame();
    EXPECT_EQ(frame_io::drawn_cursor_asked(), frame_io::DrawnCursor::Grab);
    // The cursor request must not carry over from the frame before once the pointer is 60 pixels
    // to the right.
    rig.ui.move_pointer(ImVec2(centre.x + 60, centre.y));
    rig.frame();
    EXPECT_EQ(frame_io::drawn_cursor_asked(), frame_io::DrawnCursor::None) << "off the grip";
}

TEST(ModulatorCardHeader, DraggingTheGripCarriesTheCableRecord) {
    CardRig rig(named_modulator(Kind::Marbles, "Marbles 1"), {0, 4}, 3);
    // What the last frame left for the cable, read before the card draws again.
    std::optional<devices::ModCableDrag> drag;
    // Since the record is read before the card draws, drag lags one frame behind: a change made by
    // the card in one frame shows here after the next. That is why an extra frame follows both the
    // press and the last move.
    rig.before_card = [&] { drag = devices::ModCableDrag::peek(); };
    rig.frame();
    const auto* grip = rig.widget("mod_src_drag_" + rig.uid());
    ASSERT_NE(grip, nullptr);
    const ImVec2 centre = grip->center();
    rig.ui.move_pointer(centre);
    rig.frame();
    rig.ui.press(true);
    rig.frame();
    rig.frame();
    EXPECT_FALSE(drag.has_value()) << "a press alone is no drag";
    // The first step is already about 45 pixels from the press, the root of 20 x 20 + 40 x 40,
    // well past ImGui's default drag threshold of 6.
    for (float dx : {20.0f, 60.0f, 120.0f}) {
        rig.ui.move_pointer(ImVec2(centre.x + dx, centre.y + 40));
        rig.frame();
    }
    rig.frame();
    ASSERT_TRUE(drag.has_value());
    EXPECT_EQ(drag->modulator, rig.modulator.id);
    EXPECT_EQ(drag->rack.kind, 0u);
    EXPECT_EQ(drag->rack.index, 4u);
    EXPECT_EQ(drag->label, "Marbles 1");
    EXPECT_EQ(drag->colour, kind_colour(Kind::Marbles));
    // The cable starts where the grip is, although the pointer is by now 120 pixels to the right
    // and 40 below.
    EXPECT_FLOAT_EQ(drag->start.x, centre.x);
    EXPECT_FLOAT_EQ(drag->start.y, centre.y);
    rig.ui.press(false);
    rig.frame();
}

}  // namespace
}  // namespace plix::devices::modulators::test
