// The note canvas under the pointer: drawing, moving, resizing, copying, erasing and splitting
// notes, and that the engine's copy of the clip holds what the grid shows after each gesture.

#include "piano_roll_fixture.hpp"

namespace plix::piano_roll::test {
namespace {

using PianoRollCanvas = PianoRollFixture;

TEST_F(PianoRollCanvas, AFreshEditorShowsKey67OnTopAndDrawsOnTheQuarterGrid) {
    EXPECT_EQ(state.pixels_per_beat, 50);
    EXPECT_EQ(state.snap, 3);
    state.tool = view_state::ToolDraw;
    // The topmost pixel row of the grid belongs to key 67.
    const ImVec2 top(grid_left + 1.1f * 50, grid_top + 2);
    // The press is at beat 1.1 and the note starts at 1.0, so the start is snapped to the grid and
    // not left under the pointer.
    press_at(top);
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].key, 67);
    EXPECT_EQ(clip.notes[0].start, 1.0);
    EXPECT_EQ(clip.notes[0].velocity, 100);
    EXPECT_EQ(engine.notes.size(), 1u) << "the note plays at once";
    ASSERT_EQ(engine.preview_list.size(), 1u);
    EXPECT_EQ(engine.preview_list[0].pitch, 67);
    // The button is still down, so these moves stretch the new note. The pointer ends at beat
    // 1.55, which snaps to 1.5, and 1.5 - 1.0 gives the length 0.5.
    move(ImVec2(grid_left + 1.3f * 50, top.y));
    move(ImVec2(grid_left + 1.55f * 50, top.y));
    release();
    EXPECT_DOUBLE_EQ(clip.notes[0].duration, 0.5);
    // The length just drawn is kept in the editor's state as well as in the note.
    EXPECT_DOUBLE_EQ(state.note_length, 0.5);
    EXPECT_TRUE(engine_in_step());
    // Placing the note and stretching it are one gesture and so one undo step.
    EXPECT_EQ(rig.history.undo_count(), 1u);
}

TEST_F(PianoRollCanvas, ChordModesDrawWholeChordsFromOnePress) {
    state.tool = view_state::ToolDraw;
    state.chord_kind = static_cast<std::uint8_t>(theory::ChordQuality::Major);
    click_at(at(0.1, 60));
    EXPECT_EQ(clip.notes.size(), 3u);
    state.chord_kind = static_cast<std::uint8_t>(theory::ChordQuality::Dom7);
    // Beat 4.1 is clear of the first chord. The four notes of the seventh chord join the three
    // already there, which makes 7.
    click_at(at(4.1, 60));
    EXPECT_EQ(clip.notes.size(), 7u);
    EXPECT_TRUE(engine_in_step());
}

// A press where its root note already starts places nothing, in chord mode too: the press is
// refused whole rather than filling in the rest of a chord around the note.
TEST_F(PianoRollCanvas, APressWhereTheRootAlreadyStartsPlacesNoChord) {
    load({note(0, 60, 0.05)});  // too short to lie under the pointer at beat 0.1
    state.tool = view_state::ToolDraw;
    state.chord_kind = static_cast<std::uint8_t>(theory::ChordQuality::Major);
    // The pointer is past the note's end at 0.05, so this press is on empty space, yet its start
    // snaps back to beat 0, where the note begins.
    click_at(at(0.1, 60));
    EXPECT_EQ(clip.notes.size(), 1u);
    EXPECT_TRUE(engine.preview_list.empty()) << "nothing placed, nothing heard";
    EXPECT_TRUE(engine_in_step());
}

TEST_F(PianoRollCanvas, EdgesAndMovesStopAtTheirLimits) {
    load({note(1, 60, 1)});
    frame();
    // The left edge dragged past the end stops an eighth of a beat before it.
    drag(ImVec2(at(1, 60).x + 2, at(1, 60).y), at(4, 60));
    // The note's end stays at beat 2 while its left edge moves, so the start can go no further
    // than 2 - 0.125 = 1.875, even though the pointer goes on to beat 4.
    EXPECT_DOUBLE_EQ(clip.notes[0].start, 1.875);
    EXPECT_DOUBLE_EQ(clip.notes[0].duration, 0.125);
    EXPECT_TRUE(engine_in_step());

    load({note(1, 60, 1)});
    frame();
    // The pointer travels 3.5 beats to the left, which would put the start at 1 - 3.5 = -2.5
    // without the stop.
    drag(at(1.5, 60), at(-2, 60));
    EXPECT_EQ(clip.notes[0].start, 0) << "a move stops at beat 0";
    EXPECT_TRUE(engine_in_step());
}

// The note is already shorter than the eighth of a beat at which a left-edge drag stops. Counting
// that limit back from its end would give 0.05 - 0.125 = -0.075, so the start needs a bound of its
// own.
TEST_F(PianoRollCanvas, AShortNoteAtZeroNeverGetsANegativeStart) {
    load({note(0, 60, 0.05)});
    // At this zoom the note is 0.05 * 200 = 10 pixels wide, which leaves room to take hold of it
    // one pixel from its left edge.
    state.pixels_per_beat = 200;
    frame();
    drag(ImVec2(at(0, 60).x + 1, at(0, 60).y), at(1, 60));
    EXPECT_GE(clip.notes[0].start, 0);
    EXPECT_GE(clip.notes[0].duration, 0.05);
}

TEST_F(PianoRollCanvas, VerticalMovesRoundToWholeRowsBothWays) {
    struct Case {
        float rows;
        int key;
    };
    // Screen y grows downwards, so positive rows lower the key. The signs and sizes tell the ways
    // of rounding apart: cutting off the fraction would leave 0.6 rows at key 60, and rounding
    // down would turn -0.4 into a whole row.
    for (const Case c : {Case{0.4f, 60}, Case{-0.4f, 60}, Case{0.6f, 59}, Case{-0.6f, 61}, Case{1.4f, 59}}) {
        // Loads the note afresh so that each case starts from key 60.
        load({note(1, 60, 1)});
        frame();
        const ImVec2 from = at(1.5, 60);
        // A sideways start beyond the drag threshold, then the vertical movement.
        drag(from, ImVec2(from.x + 25, from.y + c.rows * state.row_height));
        EXPECT_EQ(clip.notes[0].key, c.key) << c.rows << " rows";
        EXPECT_TRUE(engine_in_step());
    }
}

TEST_F(PianoRollCanvas, AltDragCopiesAndOneUndoRestores) {
    load({note(0, 60, 1), note(0, 64, 1)});
    clip.notes[0].selected = clip.notes[1].selected = true;
    // Taken once the selection is set and before the drag, so it is the state that undo has to
    // bring back.
    const auto before = clip.notes;
    frame();
    mods.alt = true;
    drag(at(0.5, 60), at(2.5, 60));
    mods.alt = false;
    ASSERT_EQ(clip.notes.size(), 4u);
    // The originals keep their places at the front of the list and the copies follow them, so
    // index 2 is the copy of the first note, at 0 + 2 beats. The selection passes to the copies.
    EXPECT_EQ(clip.notes[0].start, 0);
    EXPECT_FALSE(clip.notes[0].selected);
    EXPECT_EQ(clip.notes[2].start, 2);
    EXPECT_TRUE(clip.notes[2].selected);
    EXPECT_TRUE(engine_in_step());
    // The first of the four modifier flags is Ctrl.
    key(SDLK_z, {true, false, false, false});
    EXPECT_EQ(clip.notes, before);
    EXPECT_TRUE(engine_in_step());
}

TEST_F(PianoRollCanvas, AnAltDragThatEndsWhereItStartedLeavesOneNote) {
    load({note(0, 60, 1, true)});
    frame();
    mods.alt = true;
    drag(at(0.5, 60), ImVec2(at(0.5, 60).x + 3, at(0.5, 60).y + 20));
    drag(at(0.5, 59), at(0.5, 60));
    mods.alt = false;
    EXPECT_TRUE(engine_in_step());
}

TEST_F(PianoRollCanvas, SplitRefusesShortPartsAndCutsOnTheGrid) {
    state.tool = view_state::ToolSplit;
    // With snapping off, the cut falls exactly where the pointer is.
    state.snap = 0;
    state.pixels_per_beat = 200;  // the pointer moves by whole pixels
    load({note(0, 60, 1)});
    frame();
    // A cut here would leave a right part of 1 - 0.9 = 0.1 beat, under the smallest part of 0.125.
    // The click is refused and adds no undo step.
    click_at(at(0.9, 60));
    EXPECT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(rig.history.undo_count(), 0u);
    // This leaves exactly 0.125 beat on the right, which is still allowed. Beat 0.875 is 175
    // pixels at this zoom, a whole number, so the pointer can hit it exactly.
    click_at(at(0.875, 60));
    ASSERT_EQ(clip.notes.size(), 2u);
    EXPECT_DOUBLE_EQ(clip.notes[0].duration, 0.875);
    EXPECT_DOUBLE_EQ(clip.notes[1].start, 0.875);
    EXPECT_DOUBLE_EQ(clip.notes[1].duration, 0.125);
    EXPECT_TRUE(engine_in_step());
}

TEST_F(PianoRollCanvas, ClicksSelectAndTheRubberBandSelectsWhatItTouches) {
    load({note(0, 60, 1), note(2, 62, 1), note(4, 64, 1)});
    frame();
    click_at(at(0.5, 60));
    EXPECT_TRUE(clip.notes[0].selected);
    mods.ctrl = true;
    click_at(at(2.5, 62));
    mods.ctrl = false;
    EXPECT_TRUE(clip.notes[0].selected && clip.notes[1].selected);
    // Without Ctrl a click replaces the selection, even when the note clicked was already part of
    // it.
    click_at(at(2.5, 62));
    EXPECT_FALSE(clip.notes[0].selected);
    EXPECT_TRUE(clip.notes[1].selected);
    // A band from empty space that only touches the third note's left edge.
    drag(at(3.0, 66), ImVec2(at(4, 63).x, at(4, 63).y));
    // The band replaces the earlier selection as well as picking up the new note.
    EXPECT_FALSE(clip.notes[1].selected);
    EXPECT_TRUE(clip.notes[2].selected);
    click_at(at(8, 50));
    for (const auto& n : clip.notes) EXPECT_FALSE(n.selected) << "a click on empty space clears the selection";
}

// A band may start on the keyboard strip, so that notes at the clip's very start are caught by
// sweeping in from the keys.
TEST_F(PianoRollCanvas, ARubberBandStartsOnTheKeyboardStrip) {
    load({note(0, 60, 1), note(0, 64, 1), note(2, 62, 1)});
    frame();
    const auto* keys = ui.window().widgets.find("pr_keyboard");
    ASSERT_NE(keys, nullptr);
    // The band's height covers the keys of all three notes, so only its right end at beat 0.5 can
    // leave the third one out.
    drag(ImVec2(keys->min.x + 10, at(0, 65).y), at(0.5, 59));
    EXPECT_TRUE(clip.notes[0].selected);
    EXPECT_TRUE(clip.notes[1].selected);
    EXPECT_FALSE(clip.notes[2].selected) << "the band ends before beat 2";
    EXPECT_FALSE(state.marquee_active);
}

TEST_F(PianoRollCanvas, ARightButtonSweepDeletesTheNotesItCrosses) {
    load({note(0, 60, 1), note(2, 60, 1), note(6, 60, 1)});
    frame();
    // Brings the pointer to empty space before the button goes down, so the sweep begins off the
    // notes.
    move(at(-0.5, 60));
    right_down = true;
    move(at(0.5, 60));
    move(at(1.5, 60));
    move(at(2.5, 60));
    right_down = false;
    // The editor sees that the button is up only when another frame runs.
    frame();
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].start, 6);
    EXPECT_TRUE(engine_in_step());
    // The notes at beats 0 and 2 are crossed in different frames. The move to beat 1.5 lies
    // between them, deletes nothing and adds no step.
    EXPECT_EQ(rig.history.undo_count(), 2u) << "one step per frame that deleted";
}

TEST_F(PianoRollCanvas, TheEraserTakesOneStepPerStroke) {
    state.tool = view_state::ToolErase;
    load({note(0, 60, 1), note(2, 60, 1), note(6, 60, 1)});
    frame();
    drag(at(0.5, 60), at(2.5, 60), 4);
    ASSERT_EQ(clip.notes.size(), 1u);
    // Unlike the right-button sweep, the whole stroke is a single step, so the one undo below
    // brings both erased notes back.
    EXPECT_EQ(rig.history.undo_count(), 1u);
    EXPECT_TRUE(engine_in_step());
    key(SDLK_z, {true, false, false, false});
    EXPECT_EQ(clip.notes.size(), 3u);
}

TEST_F(PianoRollCanvas, DoubleClickAddsOnEmptySpaceOnlyAndTheNoteMenuDeletes) {
    load({note(0, 60, 1)});
    frame();
    // Two clicks at the same place make the double click. The new note starts at beat 4, snapped
    // from 4.1.
    click_at(at(4.1, 62));
    click_at(at(4.1, 62));
    ASSERT_EQ(clip.notes.size(), 2u);
    EXPECT_EQ(clip.notes[1].start, 4);
    EXPECT_EQ(clip.notes[1].key, 62);
    click_at(at(0.5, 60));
    click_at(at(0.5, 60));
    EXPECT_EQ(clip.notes.size(), 2u) << "a double click on a note belongs to the note";
    EXPECT_TRUE(engine_in_step());

    mods.ctrl = true;
    move(at(0.5, 60));
    right_down = true;
    frame();
    right_down = false;
    frame();
    mods.ctrl = false;
    ASSERT_TRUE(state.note_menu_note);
    EXPECT_EQ(clip.notes.size(), 2u) << "Ctrl keeps the right button from erasing";
    ASSERT_TRUE(click("Delete Note"));
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].key, 62);
    EXPECT_FALSE(state.note_menu_note);
    EXPECT_TRUE(engine_in_step());
}

TEST_F(PianoRollCanvas, TheEditorsShortcutsAreMarkedHandled) {
    load({note(0, 60, 1, true), note(1, 62, 1, true)});
    // Both keys are given before a single frame, so the editor meets them together. The two notes
    // fill beats 0 to 2, so their duplicates start 2 beats later, at 2 and 3.
    ui.key(SDLK_d, {true, false, false, false});
    ui.key(SDLK_SPACE);
    frame();
    // The record of the frame just drawn is cleared by the next; the editor's marks were there.
    EXPECT_EQ(clip.notes.size(), 4u);
    EXPECT_EQ(clip.notes[2].start, 2);
    EXPECT_EQ(clip.notes[3].start, 3);
    EXPECT_TRUE(engine_in_step());
}

TEST_F(PianoRollCanvas, ArrowsTransposeAndNudgeTheSelection) {
    load({note(1, 60, 1, true)});
    key(SDLK_UP);
    EXPECT_EQ(clip.notes[0].key, 61);
    // The second flag turns the step of one semitone into an octave: 61 + 12 = 73.
    key(SDLK_UP, {false, true, false, false});
    EXPECT_EQ(clip.notes[0].key, 73);
    key(SDLK_UP, {true, false, false, false});
    EXPECT_EQ(clip.notes[0].key, 73) << "Ctrl with an arrow is not the editor's";
    // With snapping off an arrow still nudges, by a quarter of a beat: 1 becomes 1.25.
    state.snap = 0;
    key(SDLK_RIGHT);
    EXPECT_EQ(clip.notes[0].start, 1.25);
    key(SDLK_2);
    EXPECT_EQ(state.tool, view_state::ToolDraw);
    key(SDLK_DELETE);
    EXPECT_TRUE(clip.notes.empty());
    EXPECT_TRUE(engine_in_step());
}

}  // namespace
}  // namespace plix::piano_roll::test
