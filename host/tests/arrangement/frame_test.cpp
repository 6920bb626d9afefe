// The timeline's frame: the snapping table, zoom and scroll by the wheel, the row layout with
// folded groups and collapsed tracks, clips placed by their start sample, and the playhead.

#include "view_fixture.hpp"

#include "arrangement/time_grid.hpp"

namespace plix::arrangement::test {
namespace {

// A result from try_send that tests true means the report was refused, so the four sends that fit
// are asserted false.
TEST(ArrangementState, TheFinishedJobChannelHoldsFourReportsInOrderUntilTheFrameTakesOne) {
    view_state::ArrangementViewState s;
    for (std::uint32_t asset = 1; asset <= 4; ++asset)
        ASSERT_FALSE(s.audio_job_tx.try_send(view_state::AudioJobResult{0, 0, asset})) << asset;
    EXPECT_TRUE(s.audio_job_tx.try_send(view_state::AudioJobResult{0, 0, 5})) << "a fifth report waits for room";
    auto first = s.audio_job_rx.try_recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->asset, 1u);
    // Taking one report freed one place, so the report refused before now goes in.
    EXPECT_FALSE(s.audio_job_tx.try_send(view_state::AudioJobResult{0, 0, 5}));
}

TEST(ArrangementGrid, SnapsToTheStepOfEachDivisionAndAdaptiveSwitchesStrictlyAboveEachZoom) {
    view_state::ArrangementViewState s;
    // Three beats to the bar keep the bar divisions apart from the beat ones: a bar is 3 and half
    // a bar 1.5.
    s.beats_per_bar = 3;
    struct Case {
        view_state::GridDivision division;
        float zoom;
        double step;
    };
    // Adaptive at exactly 200 still gives 0.25 and only 200.5 gives 0.125: a zoom equal to a limit
    // stays with the coarser step. Its coarsest steps follow the bar, 1.5 and 3 here.
    const Case cases[] = {
        {view_state::GridDivision::Bar, 50, 3},          {view_state::GridDivision::HalfBar, 50, 1.5},      {view_state::GridDivision::Beat, 50, 1},
        {view_state::GridDivision::HalfBeat, 50, 0.5},   {view_state::GridDivision::QuarterBeat, 50, 0.25}, {view_state::GridDivision::EighthBeat, 50, 0.125},
        {view_state::GridDivision::Triplet, 50, 1.0 / 3}, {view_state::GridDivision::Adaptive, 200.5f, 0.125}, {view_state::GridDivision::Adaptive, 200, 0.25},
        {view_state::GridDivision::Adaptive, 100, 1},    {view_state::GridDivision::Adaptive, 40, 1.5},     {view_state::GridDivision::Adaptive, 15, 3},
    };
    for (const auto& c : cases) {
        s.grid_division = c.division;
        s.pixels_per_beat = c.zoom;
        // The step is optional and is empty when the grid is off, so it is checked before being
        // dereferenced.
        ASSERT_TRUE(grid_step_beats(s)) << static_cast<int>(c.division);
        EXPECT_DOUBLE_EQ(*grid_step_beats(s), c.step) << static_cast<int>(c.division) << " at " << c.zoom;
    }
    s.grid_division = view_state::GridDivision::Beat;
    EXPECT_DOUBLE_EQ(snap_beats(s, 2.4), 2.0);
    EXPECT_DOUBLE_EQ(snap_beats(s, 2.5), 3.0) << "a half step goes away from zero";
    EXPECT_DOUBLE_EQ(snap_beats(s, -2.5), -3.0);
    s.grid_division = view_state::GridDivision::Off;
    EXPECT_FALSE(grid_step_beats(s));
    EXPECT_DOUBLE_EQ(snap_beats(s, 2.4), 2.4);
    // A real division is chosen again, so that the position left at 2.4 can only come from the
    // snap switch.
    s.grid_division = view_state::GridDivision::Beat;
    s.snap_enabled = false;
    EXPECT_DOUBLE_EQ(snap_beats(s, 2.4), 2.4);
}

TEST(ArrangementGrid, ConvertsBeatsAndSamplesWithSaturation) {
    // Four beats at 120 BPM last two seconds, 96000 samples at 48 kHz. The two lines after this
    // one hold the ends of the unsigned range: a negative beat gives 0 and a huge one the largest
    // value, where a bare cast would be undefined.
    EXPECT_EQ(beats_to_samples(4, 120, 48000), 96000u);
    EXPECT_EQ(beats_to_samples(-1, 120, 48000), 0u);
    EXPECT_EQ(beats_to_samples(1e30, 120, 48000), std::numeric_limits<std::uint64_t>::max());
    EXPECT_DOUBLE_EQ(samples_to_beats(44100, 120, 44100), 2.0);
}

class ArrangementWheel : public ViewFixture {
protected:
    // Runs one frame with the wheel and modifiers set, then releases the modifiers so that a later
    // frame is not taken as a zoom.
    void wheel(float notches, bool ctrl, bool shift = false) {
        auto& io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        io.KeyShift = shift;
        io.MouseWheel = notches;
        frame();
        io.KeyCtrl = io.KeyShift = false;
    }
};

TEST_F(ArrangementWheel, CtrlWheelZoomsAroundThePointerAndStopsAtTheLimits) {
    // With 50 points to the beat, the pointer is over beat (300 + 500) / 50 = 16. One notch makes
    // that 56 points, so the scroll has to become 16 * 56 - 500 = 396 to keep the beat in place.
    state.scroll_x = 300;
    ui.move_pointer(ImVec2(680, 300));  // 500 points into the lanes
    frame();
    const double beat_under = x_to_beat(state, 680);
    wheel(1, true);
    EXPECT_FLOAT_EQ(state.pixels_per_beat, 50 * 1.12f);
    EXPECT_NEAR(x_to_beat(state, 680), beat_under, 1e-4) << "the beat under the pointer stays put";
    // About 33 notches of 1.12 lead from 50 to 2000, so these run well into the limit.
    for (int i = 0; i < 120; ++i) wheel(1, true);
    EXPECT_FLOAT_EQ(state.pixels_per_beat, 2000);
    for (int i = 0; i < 200; ++i) wheel(-1, true);
    EXPECT_FLOAT_EQ(state.pixels_per_beat, 0.5f);
    // Holding beat 16 under the pointer at this zoom would need a scroll of 8 - 500, so the scroll
    // has to stop at zero.
    EXPECT_GE(state.scroll_x, 0);
    // Read just before the notch, so the comparison covers the change made by this one alone.
    const float height = state.default_track_height;
    wheel(1, true, true);
    EXPECT_FLOAT_EQ(state.default_track_height, height * 1.1f) << "Ctrl+Shift also changes the row height";
}

TEST_F(ArrangementWheel, PlainWheelScrollsButNeverBelowZeroAndOnlyOverTheLanes) {
    ui.move_pointer(ImVec2(680, 300));
    frame();
    wheel(2, false);  // up: already at the top
    EXPECT_EQ(state.scroll_y, 0);
    // Scrolls away from zero first; the loop below then compares with a position that a stray
    // wheel could change either way.
    wheel(-2, false);
    EXPECT_GT(state.scroll_y, 0);
    const auto zoom = state.pixels_per_beat;
    const auto scroll = state.scroll_y;
    for (ImVec2 outside : {ImVec2(90, 300), ImVec2(680, 16)}) {  // the headers, the toolbar
        ui.move_pointer(outside);
        frame();
        wheel(-2, false);
        wheel(1, true);
        EXPECT_EQ(state.scroll_y, scroll);
        EXPECT_EQ(state.pixels_per_beat, zoom);
    }
}

class ArrangementRows : public ViewFixture {};

TEST_F(ArrangementRows, FoldedGroupsHideTheirMembersAndCollapsedTracksAre24High) {
    for (const char* n : {"group", "child", "grandchild", "after", "tiny"}) add(n, 50);
    // The folded group hides the deeper rows that follow it, grandchild included, up to the next
    // track at its own depth, "after".
    tracks[0].data.is_group = true;
    tracks[0].data.is_expanded = false;
    tracks[1].data.depth = 1;
    tracks[2].data.depth = 2;
    tracks[4].data.collapsed = true;
    // Lanes and automation are both opened on the collapsed track, to show that collapsing wins
    // and the row stays 24 high.
    track_views.of(tracks[4].id).lanes_expanded = true;
    state.automation_shown.of(tracks[4].id) = true;
    frame();
    EXPECT_EQ(state.row_hidden, (std::vector<bool>{false, true, true, false, false}));
    EXPECT_FLOAT_EQ(state.row_tops[0], 78);
    // The first row starts at 78 and is 50 high; the two hidden rows add nothing, so the fourth
    // starts at 128.
    EXPECT_FLOAT_EQ(state.row_tops[3], 128) << "hidden rows take no height";
    EXPECT_FLOAT_EQ(track_row_height(state, tracks, 4), 24);
    // An index past the last track gives the default height instead of reading outside the list.
    EXPECT_FLOAT_EQ(track_row_height(state, tracks, 99), state.default_track_height);
    state.automation_shown.of(tracks[3].id) = true;
    EXPECT_FLOAT_EQ(automation_area_height(state, tracks, 3), 22) << "automation without lanes is the tool strip";
}

TEST_F(ArrangementRows, ClipsSitAtTheXTheirStartSampleGivesInStartOrder) {
    add("audio");
    tracks[0].data.arrangement.clips = {clip_at(96000, 48000, "late"), clip_at(24000, 24000, "early"),
                                        clip_at(96000, 1, "tie")};
    frame();
    // The order holds indices into the clip list, which stays as it was written; the widget names
    // below use those same indices, so "clip:0:1" is the early clip.
    EXPECT_EQ(state.clip_order[0], (std::vector<std::uint32_t>{1, 0, 2})) << "equal starts keep their list order";
    // 48 kHz at 120 BPM: 24000 samples are one beat, 50 points at the default zoom.
    EXPECT_FLOAT_EQ(widget("clip:0:1")->min.x, 180 + 50);
    EXPECT_FLOAT_EQ(widget("clip:0:0")->min.x, 180 + 200);
    EXPECT_FLOAT_EQ(widget("clip:0:2")->max.x - widget("clip:0:2")->min.x, 2) << "a tiny clip is still 2 points wide";
    // At 44.1 kHz a beat is 22050 samples. The clip keeps its x only if the new rate is used for
    // the conversion.
    rate = 44100;
    tracks[0].data.arrangement.clips[1].start_time.samples = 22050;
    frame();
    EXPECT_FLOAT_EQ(widget("clip:0:1")->min.x, 180 + 50);
}

TEST_F(ArrangementRows, ThePlayheadMovesWithTheTransportAndFollowScrollsToAFifth) {
    playhead = 2;
    frame();
    EXPECT_FLOAT_EQ(widget("playhead")->center().x, 180 + 100);
    playhead = 21.9;  // 1095 points in: beyond the right tenth
    playing = true;
    frame();
    // The playhead is put a fifth of the way into lanes 1100 points wide: 1095 - 220 = 875.
    EXPECT_FLOAT_EQ(state.scroll_x, 21.9f * 50 - 0.2f * 1100);
    playing = false;
    // The playhead is still at 21.9, where it would set off a scroll if the transport were
    // running.
    state.scroll_x = 0;
    frame();
    EXPECT_EQ(state.scroll_x, 0) << "following acts only while playing";
}

}  // namespace
}  // namespace plix::arrangement::test
