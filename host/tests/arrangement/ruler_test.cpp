// The ruler's read-out and playhead clicks, the loop drag, and marker edits addressed by their
// place in the time-sorted list.

#include "view_fixture.hpp"

#include "arrangement/time_grid.hpp"
#include "frame_io/drawn_cursor.hpp"

namespace plix::arrangement::test {
namespace {

// Drives the ruler, the loop strip and the marker strip with pointer gestures at computed
// positions. Each test sets the song's loop or markers in the fixture, draws a frame, acts, and
// then checks both the changed song data and the commands sent. Reading the sent commands also
// takes them out, so a later count covers what came after the previous read. The three strips lie
// above one another, and the y of a click decides which of them answers.
constexpr float kStripY = 69;   // the marker strip's centre
constexpr float kRulerY = 52;   // low in the ruler, below the loop's strip
// Beat 0 is at x = 180 and each beat takes 50 points, so beat 3.2 is at 340.
float x_of(double beat) { return 180 + static_cast<float>(beat) * 50; }

class ArrangementRuler : public ViewFixture {};

TEST_F(ArrangementRuler, TheReadoutShowsBarBeatAndTicks) {
    EXPECT_EQ(position_readout(0, {}, 4, 4), "  1.1.000");
    // Beat 5.5 is one bar of four and 1.5 beats: bar 2, beat 2, and half a beat as 240 of 480
    // ticks.
    EXPECT_EQ(position_readout(5.5, {}, 4, 4), "  2.2.240");
    model::TimeSigMap map;
    // The first field counts bars from 0. Two bars of three use up 6 of the 7 beats, which leaves
    // bar 3, beat 2.
    map.points = {{0, 3, 4}, {2, 4, 4}};
    EXPECT_EQ(position_readout(7, map, 4, 4), "  3.2.000") << "two bars of 3/4, then 4/4";
    playhead = 5.5;
    frame();
    EXPECT_NE(widget("  2.2.240"), nullptr);
}

TEST_F(ArrangementRuler, AClickOnTheRulerMovesThePlayheadToTheSnappedBeat) {
    click_at(ImVec2(x_of(3.2), kRulerY));
    const auto moves = sent_of<commands::cmd::SetPlayheadPosition>();
    ASSERT_FALSE(moves.empty());
    // The click at 3.2 snaps to beat 3, sample 72000. The last command is the one checked, as a
    // click may send several.
    EXPECT_EQ(moves.back().position, 3u * 24000u);
    loop.enabled = true;
    click_at(ImVec2(x_of(6), 36));
    EXPECT_TRUE(sent_of<commands::cmd::SetPlayheadPosition>().empty()) << "the loop's strip never moves the playhead";
}

TEST_F(ArrangementRuler, ALoopDragSendsOneCommandAtTheRelease) {
    loop = {4, 8, true};
    frame();
    // The grab at beat 6 is in the body of the loop, away from its edges. Four beats to the right
    // turn 4..8 into 8..12.
    drag(ImVec2(x_of(6), 38), ImVec2(x_of(10), 38));
    const auto loops = sent_of<commands::cmd::SetLoopRegion>();
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_DOUBLE_EQ(loops[0].start_beats, 8);
    EXPECT_DOUBLE_EQ(loops[0].end_beats, 12) << "moving keeps the length";
    // This takes hold of the end edge, now at 12, and pulls it far past the start at 8. It stops
    // at 8 + 0.25.
    drag(ImVec2(x_of(12), 38), ImVec2(x_of(2), 38));
    frame();
    EXPECT_DOUBLE_EQ(state.loop_end, 8.25) << "the end edge stops a quarter beat after the start";
    EXPECT_EQ(loop, (model::LoopRegion{8, 8.25, true})) << "the song keeps the loop the drag left";
}

// The open hand over what can be carried, the closed one while it is carried; the loop's edges
// keep the resize cursor.
TEST_F(ArrangementRuler, TheHandOpensOverTheLoopAndMarkersAndClosesWhileTheyAreCarried) {
    using frame_io::DrawnCursor;
    loop = {4, 8, true};
    model::ArrangementMarker m;
    m.time_beats = 12;
    m.name = "a";
    markers = {m};
    struct Case {
        const char* what;
        ImVec2 at;
        DrawnCursor hovered, carried;
    };
    const Case cases[] = {
        {"loop body", ImVec2(x_of(6), 38), DrawnCursor::Grab, DrawnCursor::Grabbing},
        {"loop start edge", ImVec2(x_of(4) + 2, 38), DrawnCursor::None, DrawnCursor::None},
        {"marker handle", ImVec2(x_of(12) + 3, kStripY), DrawnCursor::Grab, DrawnCursor::Grabbing},
        {"empty ruler", ImVec2(x_of(14), kRulerY), DrawnCursor::None, DrawnCursor::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.move_pointer(c.at);
        frames(2);
        EXPECT_EQ(frame_io::drawn_cursor_asked(), c.hovered);
        ui.press(true);
        // A frame between the press and the move lets the view see the press at the original
        // position, so the right item is picked up.
        frame();
        ui.move_pointer(ImVec2(c.at.x + 30, c.at.y));
        frames(2);
        EXPECT_EQ(frame_io::drawn_cursor_asked(), c.carried);
        ui.press(false);
        frames(2);
        // The carry of 30 points may have moved the loop or the marker. Both are put back so that
        // the next case finds its target at the listed position.
        loop = {4, 8, true};
        markers = {m};
    }
}

class ArrangementMarkers : public ViewFixture {
protected:
    model::ArrangementMarker marker(double t, std::string name) {
        model::ArrangementMarker m;
        m.time_beats = t;
        m.name = std::move(name);
        m.color = {10, 20, 30};
        return m;
    }
};

TEST_F(ArrangementMarkers, ADoubleClickOnTheStripAddsAnOrangeMarkerInItsSortedPlace) {
    markers = {marker(8, "later")};
    frame();
    double_click_at(ImVec2(x_of(2.1), kStripY));
    ASSERT_EQ(markers.size(), 2u);
    // The name follows the number of markers, not the place: this is the second one made, yet it
    // sorts first because 2.1 snaps to 2, before 8.
    EXPECT_EQ(markers[0].name, "M2");
    EXPECT_DOUBLE_EQ(markers[0].time_beats, 2);
    EXPECT_EQ(markers[0].color, (std::array<std::uint8_t, 3>{255, 180, 50}));
    const auto added = sent_of<commands::cmd::AddMarker>();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].marker, markers[0]);
}

TEST_F(ArrangementMarkers, MovingAMarkerSendsItsIndexAndSortsTheList) {
    markers = {marker(2, "a"), marker(6, "b")};
    frame();
    // The offset of 3 points puts the pointer on the marker's handle. Using it at both ends keeps
    // the distance at exactly 7 beats, from 2 to 9.
    drag(ImVec2(x_of(2) + 3, kStripY), ImVec2(x_of(9) + 3, kStripY));
    const auto updates = sent_of<commands::cmd::UpdateMarker>();
    ASSERT_EQ(updates.size(), 1u);
    // After the sort the marker stands at index 1. Whoever applies the command must look up index
    // 0 in the list as it was before the move.
    EXPECT_EQ(updates[0].index, 0u) << "the index the marker had while it was dragged";
    EXPECT_DOUBLE_EQ(updates[0].marker.time_beats, 9);
    EXPECT_EQ(markers[0].name, "b");
    EXPECT_EQ(markers[1].name, "a");
}

TEST_F(ArrangementMarkers, RenameColourConvertAndDeleteSendTheirCommands) {
    markers = {marker(2, "a"), marker(6, "b")};
    frame();
    double_click_at(ImVec2(x_of(6) + 3, kStripY));
    ASSERT_EQ(state.renaming_marker, 1u);
    // The rename field needs a frame to appear before it can receive the typed characters. The
    // text replaces the old name instead of being added to it.
    frame();
    ImGui::GetIO().AddInputCharactersUTF8("Chorus");
    frames(2);
    // The field commits when it loses the keyboard: a click elsewhere.
    click_at(ImVec2(700, 400));
    EXPECT_FALSE(state.renaming_marker);
    EXPECT_EQ(markers[1].name, "Chorus");
    auto updates = sent_of<commands::cmd::UpdateMarker>();
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().index, 1u);

    right_click_at(ImVec2(x_of(2) + 3, kStripY));
    ASSERT_TRUE(ui.click("Convert to Section", body()));
    // A new section is 16 beats long, so its end is 2 + 16 = 18.
    EXPECT_EQ(markers[0].end_beats, 18.0);
    updates = sent_of<commands::cmd::UpdateMarker>();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].marker.end_beats, 18.0);

    right_click_at(ImVec2(x_of(2) + 3, kStripY));
    ASSERT_TRUE(ui.click("swatch:0", body()));
    EXPECT_EQ(markers[0].color, (std::array<std::uint8_t, 3>{255, 70, 70}));
    // One update here is the swatch's alone, since the conversion's was taken out by the read
    // above.
    EXPECT_EQ(sent_of<commands::cmd::UpdateMarker>().size(), 1u);

    right_click_at(ImVec2(x_of(6) + 3, kStripY));
    ASSERT_TRUE(ui.click("Delete Marker", body()));
    ASSERT_EQ(markers.size(), 1u);
    const auto removed = sent_of<commands::cmd::RemoveMarker>();
    ASSERT_EQ(removed.size(), 1u);
    // Marker b is still second in the list, because neither the rename nor the section changed the
    // order of the start times.
    EXPECT_EQ(removed[0].index, 1u);
}

}  // namespace
}  // namespace plix::arrangement::test
