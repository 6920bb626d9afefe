// The editor around the canvas: row folding, the clip-end marker, the paste marker, the scale
// bar's read-out, auditions from the keyboard, the edit shortcuts and the keys it marks handled.

#include "piano_roll_fixture.hpp"

#include "app/drag_label.hpp"
#include "frame_io/drawn_cursor.hpp"
#include "piano_roll/scale_bar.hpp"
#include "ui/context.hpp"

namespace plix::piano_roll::test {
namespace {

using PianoRollEditor = PianoRollFixture;

// Top down: the toolbar, the scale bar, then the melody and the progression bars, each of these
// two in its own tinted frame.
TEST_F(PianoRollEditor, TheBarsStandInOrderAndTheGeneratorBarsInTheirFrames) {
    const ImVec2 tool = centre_of("Tool:"), root = centre_of("Root:");
    const ImVec2 melody = centre_of("\xee\x8d\x80 Melody"), progression = centre_of("\xee\xa7\x88 Progression");
    // Checked before the comparisons, so that the order below is not read from positions of zero.
    ASSERT_GT(tool.y, 0);
    ASSERT_GT(root.y, 0);
    ASSERT_GT(melody.y, 0);
    ASSERT_GT(progression.y, 0);
    EXPECT_LT(tool.y, root.y);
    EXPECT_LT(root.y, melody.y);
    EXPECT_LT(melody.y, progression.y);
    EXPECT_LT(progression.y, grid_top);
    // Each search is bounded by the neighbouring bars: the green fill must lie between the scale
    // bar and the progression bar, the blue one between the melody bar and the grid. One frame's
    // tint elsewhere cannot stand in for the other's.
    EXPECT_TRUE(ui.has_fill(IM_COL32(18, 28, 18, 220), ImVec2(0, root.y), ImVec2(4000, progression.y)));
    EXPECT_TRUE(ui.has_colour(IM_COL32(80, 200, 120, 255)));
    EXPECT_TRUE(ui.has_fill(IM_COL32(14, 22, 38, 220), ImVec2(0, melody.y), ImVec2(4000, grid_top)));
    EXPECT_TRUE(ui.has_colour(IM_COL32(80, 140, 240, 255)));
}

TEST_F(PianoRollEditor, FoldUsedShowsOneRowPerUsedKey) {
    load({note(0, 60), note(1, 64), note(2, 60)});
    state.fold = view_state::FoldUsed;
    // The two notes on key 60 share one row, and the keys come in rising order.
    EXPECT_EQ(view_state::fold_keys(state, clip.notes), (std::vector<std::uint8_t>{60, 64}));
    clip.notes.clear();
    // With no notes there is no used key to fold to, so all the keys are shown instead of an empty
    // grid.
    EXPECT_EQ(view_state::fold_keys(state, clip.notes).size(), 128u);
    state.fold = view_state::FoldScale;
    EXPECT_EQ(view_state::fold_keys(state, clip.notes).size(), 128u) << "a chromatic scale folds nothing";
    state.scale = static_cast<std::uint8_t>(theory::Scale::Major);
    // Keys 0 to 119 are ten octaves with seven scale keys each, and 120 to 127 add five more: 70 +
    // 5 = 75.
    EXPECT_EQ(view_state::fold_keys(state, clip.notes).size(), 75u);
    // Two rows: key 64 on top, then 60; a press in the second row draws on key 60.
    load({note(0, 60), note(1, 64), note(2, 60)});
    state.fold = view_state::FoldUsed;
    state.scroll.second = 0;
    state.tool = view_state::ToolDraw;
    frame();
    // At 50 pixels per beat this is beat 4.1, which snaps to 4. With the scroll at 0, one and a
    // half rows down is the middle of the second row.
    click_at(ImVec2(grid_left + 4 * 50 + 5, grid_top + state.row_height * 1.5f));
    ASSERT_EQ(clip.notes.size(), 4u);
    EXPECT_EQ(clip.notes[3].key, 60);
    EXPECT_EQ(clip.notes[3].start, 4);
}

TEST_F(PianoRollEditor, TheClipEndStopsAtOneBeatAndRelaunchesOnlyAPlayingClipOnce) {
    clip.length = 4;
    const ImVec2 handle = centre_of("pr_loop_end");
    // 400 pixels at 50 per beat are 8 beats, far more than the clip's 4, so the length has to stop
    // at its lower limit.
    drag(handle, ImVec2(handle.x - 400, handle.y), 8);
    EXPECT_EQ(clip.length, 1);
    // Stopped: lengths go out, no launch.
    const ImVec2 h2 = centre_of("pr_loop_end");
    std::vector<std::size_t> kinds;
    press_at(h2);
    // The pointer is moved frame by frame here so that the commands can be collected while the
    // button is still down. Four moves of 50 pixels add 4 beats to the length of 1, which gives
    // the 5 checked below.
    for (int i = 1; i <= 4; ++i) {
        ui.move_pointer(ImVec2(h2.x + 50.0f * static_cast<float>(i), h2.y));
        ui.frame([this] { body(); });
        while (auto c = rx.try_recv()) kinds.push_back(c->index());
    }
    ui.press(false);
    ui.frame([this] { body(); });
    while (auto c = rx.try_recv()) kinds.push_back(c->index());
    const auto launch = commands::EngineCommand(commands::cmd::LaunchClip{}).index();
    const auto length = commands::EngineCommand(commands::cmd::SetClipLength{}).index();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), launch), 0);
    EXPECT_GE(std::count(kinds.begin(), kinds.end(), length), 3);
    EXPECT_EQ(clip.length, 5);
    // Playing: relaunched once, at the end.
    position = 0;
    // Cleared so that the counts below hold only this drag. The launch count is checked once
    // before the release and once after it, which ties the single launch to the release.
    kinds.clear();
    const ImVec2 h3 = centre_of("pr_loop_end");
    press_at(h3);
    for (int i = 1; i <= 4; ++i) {
        ui.move_pointer(ImVec2(h3.x + 50.0f * static_cast<float>(i), h3.y));
        ui.frame([this] { body(); });
        while (auto c = rx.try_recv()) kinds.push_back(c->index());
    }
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), launch), 0) << "never while dragging";
    ui.press(false);
    ui.frame([this] { body(); });
    while (auto c = rx.try_recv()) kinds.push_back(c->index());
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), launch), 1);
}

TEST_F(PianoRollEditor, TheRulerSetsAndClearsThePasteMarker) {
    frame();
    const auto* r = ui.window().widgets.find("pr_ruler");
    ASSERT_NE(r, nullptr);
    // Beat 2.1 snaps to 2. Clicking the same spot again finds the marker already there and removes
    // it.
    const ImVec2 p(grid_left + 2.1f * 50, r->center().y);
    click_at(p);
    ASSERT_TRUE(state.paste_marker);
    EXPECT_EQ(*state.paste_marker, 2);
    click_at(p);
    EXPECT_FALSE(state.paste_marker);
}

TEST_F(PianoRollEditor, TheScaleBarReadsTheSelectionRange) {
    // The same numbering as the keyboard, the note labels and the chord menu: key 60 is C3.
    load({note(0, 61, 1, true)});
    frame();
    EXPECT_NE(ui.window().widgets.find("1 note | C#3-C#3"), nullptr);
    // The range runs from the lowest to the highest selected key, 48 to 72. The unselected note of
    // key 50 is not counted.
    load({note(0, 48, 1, true), note(0, 72, 1, true), note(0, 50)});
    frame();
    EXPECT_NE(ui.window().widgets.find("2 notes | C2-C4"), nullptr);
    for (auto& n : clip.notes) n.selected = false;
    frame();
    EXPECT_NE(ui.window().widgets.find("3 notes total"), nullptr);
    load({note(0, 60, 1)});
    frame();
    EXPECT_NE(ui.window().widgets.find("1 note total"), nullptr);
    // Any scroll other than 0 would do: clicking the chip that is already chosen must leave it,
    // while changing the fold changes the rows and goes back to the top.
    state.scroll.second = 500;
    state.fold = view_state::FoldScale;
    ASSERT_TRUE(ui.click("Scale", [this] { body(); }));
    EXPECT_EQ(state.scroll.second, 500) << "the chosen chip keeps the scroll";
    ASSERT_TRUE(ui.click("Used", [this] { body(); }));
    EXPECT_EQ(state.fold, view_state::FoldUsed);
    EXPECT_EQ(state.scroll.second, 0);
}

TEST_F(PianoRollEditor, KeysTheEditorTakesAreMarkedHandled) {
    load({note(0, 60, 1, true)});
    std::vector<bool> handled;
    // Runs after the editor within the same frame, while the key presses and their handled marks
    // can still be read. The list is cleared on each call, so it holds the latest frame only.
    after_editor = [&] {
        handled.clear();
        for (std::size_t i = 0; i < ui::input().key_presses.size(); ++i) handled.push_back(ui::input().key_handled(i));
    };
    ui.key(SDLK_z, {true, false, false, false});
    ui.key(SDLK_SPACE);
    ui.key(SDLK_UP);
    frame();
    // Ctrl+Z is marked although nothing has been edited yet, so it does not pass on to other key
    // handling. Space is left unmarked for others to use.
    EXPECT_EQ(handled, (std::vector<bool>{true, false, true}));
    // The same question can be asked of a key without running the editor. The modifiers count: Up
    // is taken plain but not with Ctrl, and C is not taken without Ctrl.
    EXPECT_TRUE(editor_takes_key({SDLK_z, {true, true, false, false}, false}));
    EXPECT_FALSE(editor_takes_key({SDLK_UP, {true, false, false, false}, false}));
    EXPECT_FALSE(editor_takes_key({SDLK_c, {false, false, false, false}, false}));
}

TEST_F(PianoRollEditor, TheWheelZoomsWithCtrlAndScrollsWithout) {
    // The pointer is put over the grid first, so that the wheel acts there.
    move(at(2, 60));
    const auto wheel = [this](float dy) {
        ImGui::GetIO().MouseWheel = dy;
        frame();
    };
    mods.ctrl = true;
    for (int i = 0; i < 50; ++i) wheel(1);
    EXPECT_EQ(state.pixels_per_beat, 200) << "zoom stops at 200 pixels per beat";
    // Ctrl is still down, so the wheel now changes the row height instead of the beat width. More
    // notches are sent than the range needs, which shows that the value stops at its limit.
    mods.shift = true;
    for (int i = 0; i < 40; ++i) wheel(-1);
    EXPECT_EQ(state.row_height, 5) << "rows stop at 5 pixels";
    mods = {};
    const float y = state.scroll.second;
    // With no modifier held, turning the wheel up lowers the scroll offset and so shows higher
    // keys.
    wheel(1);
    EXPECT_LT(state.scroll.second, y);
}

TEST_F(PianoRollEditor, ClickingTheKeyboardAuditionsTheKey) {
    frame();
    const auto* k = ui.window().widgets.find("pr_keyboard");
    ASSERT_NE(k, nullptr);
    click_at(ImVec2(k->min.x + 10, grid_top + 5));
    ASSERT_EQ(engine.preview_list.size(), 1u);
    EXPECT_EQ(engine.preview_list[0].pitch, 67);
    EXPECT_EQ(engine.preview_list[0].velocity, 100);
    EXPECT_EQ(engine.preview_list[0].duration_frames, 17640u);
    // With auditions off the same click must add nothing, so the list still holds only the first
    // preview.
    state.audition = false;
    click_at(ImVec2(k->min.x + 10, grid_top + 5));
    EXPECT_EQ(engine.preview_list.size(), 1u);
}

TEST_F(PianoRollEditor, QuantizeWithSnapOffAddsNoStepAndLegatoFills) {
    load({note(0.1, 60, 0.5, true), note(1, 62, 0.5, true), note(4, 64, 0.5, true)});
    state.snap = 0;
    key(SDLK_q, {true, true, false, false});
    EXPECT_EQ(rig.history.undo_count(), 0u);
    key(SDLK_l, {true, false, false, false});
    // The first note starts at 0.1 and is stretched to the next start at 1, which gives 0.9.
    // Quantize has left that start alone, or the length would be 1.
    EXPECT_DOUBLE_EQ(clip.notes[0].duration, 0.9);
    EXPECT_DOUBLE_EQ(clip.notes[1].duration, 3);
    EXPECT_TRUE(engine_in_step());
}

TEST_F(PianoRollEditor, AClipDroppedOnTheGridLandsOnTheSnappedBeat) {
    state.snap = 1;
    app::drag::Chords two_bars;
    two_bars.name = "Riff";
    two_bars.length_beats = 8;
    two_bars.notes = {note(0, 60, 1), note(4, 62, 2)};
    app::set_drag_payload(two_bars);
    // The button goes down before the pointer reaches the grid, as it would be during a drag begun
    // elsewhere.
    ui.press(true);
    move(at(3.4, 60));
    ASSERT_TRUE(app::get_drag_payload()) << "hovering previews, it does not take";
    release();
    ASSERT_EQ(clip.notes.size(), 2u);
    // The drop at 3.4 snaps to 3, and that is added to every note's own start: 0 becomes 3 and 4
    // becomes 7.
    EXPECT_EQ(clip.notes[0].start, 3);
    EXPECT_EQ(clip.notes[1].start, 7);
    EXPECT_TRUE(clip.notes[0].selected && clip.notes[1].selected);
    EXPECT_FALSE(app::get_drag_payload()) << "taken by the canvas";
    EXPECT_TRUE(engine_in_step());
    // The drop is a single step in the history, so one undo removes both notes.
    key(SDLK_z, {true, false, false, false});
    EXPECT_TRUE(clip.notes.empty());
    EXPECT_TRUE(engine_in_step());
}

TEST_F(PianoRollEditor, AClipCarriedOverTheGridShowsTheCopyArrow) {
    app::drag::Chords riff;
    riff.name = "Riff";
    riff.length_beats = 4;
    riff.notes = {note(0, 60, 1)};
    move(at(2, 60));
    // The pointer is already over the grid here, so the payload and the drag, not the place,
    // account for the change of cursor below.
    EXPECT_EQ(frame_io::drawn_cursor_asked(), frame_io::DrawnCursor::None) << "nothing carried";
    app::set_drag_payload(riff);
    ui.press(true);
    move(at(2.5, 60));
    EXPECT_EQ(frame_io::drawn_cursor_asked(), frame_io::DrawnCursor::Copy);
    (void)app::take_drag_payload();
    // The payload has been taken away before the button goes up, so this release drops nothing
    // into the clip and no carried clip is left for a later test.
    ui.press(false);
    frame();
}

TEST_F(PianoRollEditor, TheCanvasMenuJoinsAndTheChordMenuSetsTheChordMode) {
    model::Note first = note(0, 60, 1, true);
    first.velocity = 90;
    load({first, note(3, 60, 1, true)});
    frame();
    // Ctrl with the right button opens the edit menu, and Shift with it opens the chord menu
    // further down. The press and the release each get a frame of their own, so that the editor
    // sees both.
    mods.ctrl = true;
    move(at(2, 50));
    right_down = true;
    frame();
    right_down = false;
    frame();
    mods.ctrl = false;
    ASSERT_TRUE(state.context_menu_open);
    ASSERT_TRUE(ui.click("\ue2e2  Join", [this] { body(); }));
    pump();
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].start, 0);
    EXPECT_EQ(clip.notes[0].duration, 4);
    EXPECT_EQ(clip.notes[0].velocity, 90);
    EXPECT_FALSE(state.context_menu_open);
    EXPECT_TRUE(engine_in_step());

    mods.shift = true;
    move(at(6, 60));
    right_down = true;
    frame();
    right_down = false;
    frame();
    mods.shift = false;
    ASSERT_TRUE(state.chord_menu_open);
    EXPECT_EQ(state.chord_menu_key, 60);
    // Another frame is run before the entries are looked up, so that the open menu has been drawn.
    frame();
    // The note names are built up from the key under the pointer: 60, 64, 67 and 70 are C3, E3, G3
    // and A#3.
    const auto* entry = ui.window().widgets.find("  Dom7    C3 E3 G3 A#3");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(ui.click("  Dom7    C3 E3 G3 A#3", [this] { body(); }));
    EXPECT_EQ(state.chord_kind, static_cast<std::uint8_t>(theory::ChordQuality::Dom7));
    EXPECT_FALSE(state.chord_menu_open);
}

// The chord menu's entries stand in 11-point text, as a reference list they are meant to be read
// at a glance without crowding the grid.
TEST_F(PianoRollEditor, TheChordMenusEntriesAreElevenPointText) {
    load({});
    frame();
    mods.shift = true;
    move(at(2, 60));
    right_down = true;
    frame();
    right_down = false;
    frame();
    mods.shift = false;
    ASSERT_TRUE(state.chord_menu_open);
    frame();
    frame();
    const ImFont* eleven = ui.shared().fonts.font(11);
    const ImFont* usual = ui.shared().fonts.font(ui::FontAtlas::default_size);
    // The two sizes must differ by more than the 1 pixel allowed below, or entries in the usual
    // size could pass as well.
    ASSERT_LT(eleven->FontSize + 1, usual->FontSize);
    for (const char* label : {"\u2713 Off (single notes)", "  Dom7    C3 E3 G3 A#3"}) {
        SCOPED_TRACE(label);
        const auto* entry = ui.window().widgets.find(label);
        ASSERT_NE(entry, nullptr);
        // An entry is as tall as its text plus the frame padding above and below, so taking off
        // both leaves the font size.
        const float padding = 2 * ImGui::GetStyle().FramePadding.y;
        EXPECT_NEAR(entry->max.y - entry->min.y - padding, eleven->FontSize, 1.0f);
    }
}

// A black key carries its top strip in (30,30,30) at alpha 30 across its first 24 pixels.
TEST_F(PianoRollEditor, BlackKeysCarryTheirTopStrip) {
    frame();
    const float key_left = grid_left - 40;
    const float row = state.row_height;
    // Rows count down from key 127, so key 66 stands 61 rows below the top, less what is scrolled
    // away.
    const float top = grid_top + static_cast<float>(127 - 66) * row - state.scroll.second;  // F#, a black key
    int strip = 0;
    // The drawn output is only triangles, so the strip is found by exact colour, alpha included,
    // and by where each triangle's centre lies. Only the upper half of the row counts, so a fill
    // centred lower down is not taken for the strip.
    for (const auto& t : ui.triangles()) {
        if (t.colour != IM_COL32(30, 30, 30, 30)) continue;
        const ImVec2 centre((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
        strip += centre.x >= key_left && centre.x <= key_left + 24 && centre.y >= top && centre.y <= top + row / 2;
    }
    EXPECT_GT(strip, 0);
}

}  // namespace
}  // namespace plix::piano_roll::test
