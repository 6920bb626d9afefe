// The timeline's keys and its tools other than the Pointer: the segment keys before the clip
// keys, the clip and segment clipboards, duplication by whole bars, and the Pencil, Scissors,
// Eraser and Range over the clip area.

#include "view_fixture.hpp"

#include "arrangement/arrangement_undo.hpp"
#include "arrangement/edit_shortcuts.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/key_claims.hpp"

namespace plix::arrangement::test {
namespace {

// 120 BPM at 48 kHz, 50 points per beat: one beat is 24,000 samples and 50 points; track 0's
// row runs from y 78 to 158, track 1's from 158 to 238.
constexpr std::uint64_t kBeat = 24000;
float x_of(double beat) { return 180 + static_cast<float>(beat) * 50; }
constexpr float kRow0 = 118, kRow1 = 198;
const frame_io::Modifiers kCtrl{true, false, false, false};

model::AutomSegment segment(double start, double length, std::uint64_t id) {
    model::AutomSegment g;
    g.start_beat = start;
    g.length_beats = length;
    g.id = id;
    g.points = {{0.0, 0.5f}};
    return g;
}

class ArrangementTools : public ViewFixture {
protected:
    void SetUp() override {
        add("a");
        add("b");
    }
    std::vector<model::ArrangementClip>& clips(std::size_t t = 0) { return tracks[t].data.arrangement.clips; }
    model::ArrangementClip& put(std::size_t t, double beat, double beats, std::string name = "c") {
        clips(t).push_back(clip_at(static_cast<std::uint64_t>(beat * kBeat), static_cast<std::uint64_t>(beats * kBeat), name));
        return clips(t).back();
    }
    model::AutomationLane& lane(std::size_t t, std::vector<model::AutomSegment> segments) {
        model::AutomationLane l;
        l.visible = true;
        l.segments = std::move(segments);
        return tracks[t].data.automation.lanes.emplace_back(std::move(l));
    }
    // The pointer rests over empty lanes while keys are pressed, so that the view holds the
    // keyboard and no tool acts.
    void keys(std::vector<std::pair<SDL_Keycode, frame_io::Modifiers>> presses) {
        ui.move_pointer(ImVec2(1200, 760));
        for (auto [k, m] : presses) ui.key(k, m);
        frame();
    }
};

TEST_F(ArrangementTools, DigitKeysChooseTheToolTheHighestWinning) {
    keys({{SDLK_1, {}}, {SDLK_3, {}}});
    EXPECT_EQ(state.current_tool, view_state::ArrangementTool::Scissors);
    keys({{SDLK_5, {false, true, false, false}}});
    EXPECT_EQ(state.current_tool, view_state::ArrangementTool::Range);
    // While a track name is being edited the keys are the text field's.
    state.renaming_track = 0;
    keys({{SDLK_2, {}}});
    EXPECT_EQ(state.current_tool, view_state::ArrangementTool::Range);
}

TEST_F(ArrangementTools, SplitAtThePlayheadLeavesLockedClipsWhole) {
    put(0, 0, 4);
    put(1, 0, 4).locked = true;
    state.selected_clips = {{0, 0}, {1, 0}};
    playhead = 2;
    keys({{SDLK_e, kCtrl}});
    ASSERT_EQ(clips(0).size(), 2u);
    EXPECT_EQ(clips(0)[0].length.samples, 2 * kBeat);
    EXPECT_EQ(clips(1).size(), 1u);
    EXPECT_EQ(clips(1)[0].length.samples, 4 * kBeat);
}

TEST_F(ArrangementTools, SelectAllThenDeleteInOneFrameRemovesEveryClipHighestIndexFirst) {
    put(0, 0, 1), put(0, 2, 1), put(1, 0, 1);
    keys({{SDLK_a, kCtrl}, {SDLK_DELETE, {}}});
    EXPECT_TRUE(clips(0).empty());
    EXPECT_TRUE(clips(1).empty());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> removed;
    for (const auto& r : sent_of<commands::cmd::RemoveArrangementClip>()) removed.emplace_back(r.track, r.clip);
    EXPECT_EQ(removed, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 0}, {0, 1}, {0, 0}}));
    // The keys acted here: nothing later in the frame sees them again.
    EXPECT_TRUE(state.selected_clips.empty());
    ASSERT_TRUE(undo(state));
    EXPECT_EQ(clips(0).size(), 2u);
}

TEST_F(ArrangementTools, AKeyActedOnIsMarkedHandledAndClaimedFromTheGlobalTable) {
    put(0, 0, 1);
    ui.move_pointer(ImVec2(x_of(10), kRow1));
    frame();
    ui.key(SDLK_a, kCtrl);
    ui.key(SDLK_q, kCtrl);
    std::vector<bool> handled;
    ui.frame([&] {
        body()();
        handled = {ui::input().key_handled(0), ui::input().key_handled(1)};
    });
    EXPECT_EQ(handled, (std::vector<bool>{true, false}));
    EXPECT_TRUE(ui::key_claimed(ui.shared().memory, frame_io::KeyPress{SDLK_a, kCtrl, false}));
    EXPECT_FALSE(ui::key_claimed(ui.shared().memory, frame_io::KeyPress{SDLK_q, kCtrl, false}));
    // A click elsewhere gives the keyboard up: the keys are then the global table's alone.
    ui.move_pointer(ImVec2(-100, -100));
    ui.press(true);
    frame();
    ui.press(false);
    state.selected_clips.clear();
    ui.key(SDLK_a, kCtrl);
    frame();
    EXPECT_TRUE(state.selected_clips.empty());
    EXPECT_FALSE(ui::key_claimed(ui.shared().memory, frame_io::KeyPress{SDLK_a, kCtrl, false}));
}

TEST_F(ArrangementTools, TheViewFollowsThePlayheadBackAfterStopAndHomeAndEndGoToTheSongsEnds) {
    put(0, 300, 4);  // the song ends at beat 304; the lanes are 1100 points wide
    playing = true;
    playhead = 320;
    frame();
    EXPECT_FLOAT_EQ(state.scroll_x, 320 * 50 - 220);
    // Stop: the playhead is back at the start, and so is the view.
    playing = false;
    playhead = 0;
    frame();
    EXPECT_EQ(state.scroll_x, 0);
    // A view the user scrolled while stopped stays where it was put.
    state.scroll_x = 5000;
    frame();
    EXPECT_EQ(state.scroll_x, 5000);
    keys({{SDLK_HOME, {}}});
    EXPECT_EQ(state.scroll_x, 0);
    keys({{SDLK_END, {}}});
    EXPECT_FLOAT_EQ(state.scroll_x, 304 * 50 - 220);
    std::vector<std::uint64_t> moved;
    for (const auto& c : sent_of<commands::cmd::SetPlayheadPosition>()) moved.push_back(c.position);
    EXPECT_EQ(moved, (std::vector<std::uint64_t>{0, 304 * kBeat}));
    // The engine's answer moves the playhead shown; the view is already there.
    playhead = 304;
    frame();
    EXPECT_FLOAT_EQ(state.scroll_x, 304 * 50 - 220);
}

TEST_F(ArrangementTools, CtrlDWithSegmentsSelectedDuplicatesOnlyTheSegments) {
    put(0, 0, 1);
    lane(0, {segment(0, 4, 900)});
    state.selected_clips = {{0, 0}};
    state.selected_segments = {{0, 0, 900}};
    keys({{SDLK_d, kCtrl}});
    EXPECT_EQ(clips(0).size(), 1u);
    const auto& segs = tracks[0].data.automation.lanes[0].segments;
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_DOUBLE_EQ(segs[1].start_beat, 4.0);
    EXPECT_NE(segs[1].id, 900u);
    ASSERT_EQ(state.selected_segments.size(), 1u);
    EXPECT_EQ(state.selected_segments[0].id, segs[1].id);
    EXPECT_EQ(sent_of<commands::cmd::SetTrackAutomationLane>().size(), 1u);
}

TEST_F(ArrangementTools, DuplicateMovesBySpanRoundedUpToWholeBars) {
    struct Case {
        double length_beats;
        std::uint64_t shift_beats;
    };
    for (const Case c : {Case{6, 8}, Case{8, 8}, Case{1, 4}}) {
        clips(0).clear();
        put(0, 0, c.length_beats);
        state.selected_clips = {{0, 0}};
        keys({{SDLK_d, kCtrl}});
        ASSERT_EQ(clips(0).size(), 2u) << c.length_beats;
        EXPECT_EQ(clips(0)[1].start_time.samples, c.shift_beats * kBeat) << c.length_beats;
        EXPECT_EQ(state.selected_clips, (std::vector<view_state::ClipRef>{{0, 1}}));
    }
}

TEST_F(ArrangementTools, PasteLandsTheTopmostCopiedTrackOnTheSelectedTrackAndUndoes) {
    add("c");
    keys({{SDLK_v, kCtrl}});  // an empty clipboard pastes nothing
    EXPECT_TRUE(sent_of<commands::cmd::AddArrangementClip>().empty());
    EXPECT_EQ(history.undo_count(), 0u);

    put(0, 2, 1, "top"), put(1, 3, 1, "below");
    state.selected_clips = {{0, 0}, {1, 0}};
    keys({{SDLK_c, kCtrl}});
    selected_track = 1;
    state.scroll_x = 8 * 50;  // the visible lanes start at beat 8
    keys({{SDLK_v, kCtrl}});
    ASSERT_EQ(clips(1).size(), 2u);
    EXPECT_EQ(clips(1)[1].name, "top");
    EXPECT_EQ(clips(1)[1].start_time.samples, 8 * kBeat);
    ASSERT_EQ(clips(2).size(), 1u);
    EXPECT_EQ(clips(2)[0].start_time.samples, 9 * kBeat);
    // A track beyond the last is skipped: pasting onto the last track keeps only the top clip.
    selected_track = 2;
    keys({{SDLK_v, kCtrl}});
    EXPECT_EQ(clips(2).size(), 2u);
    ASSERT_TRUE(undo(state));
    ASSERT_TRUE(undo(state));
    EXPECT_EQ(clips(1).size(), 1u);
    EXPECT_TRUE(clips(2).empty());
}

TEST_F(ArrangementTools, SegmentPasteSnapsToTheBarWithNewIds) {
    loop.enabled = true;
    state.grid_division = view_state::GridDivision::Bar;
    lane(0, {segment(0, 1, 500)});
    state.selected_segments = {{0, 0, 500}};
    keys({{SDLK_c, kCtrl}});
    ASSERT_EQ(state.segment_clipboard.size(), 1u);
    for (const auto& [loop_start, landed] : {std::pair{5.9, 4.0}, std::pair{6.1, 8.0}}) {
        loop.start_beats = loop_start;
        state.segment_anchor.reset();
        keys({{SDLK_v, kCtrl}});
        const auto& segs = tracks[0].data.automation.lanes[0].segments;
        EXPECT_DOUBLE_EQ(segs.back().start_beat, landed);
        EXPECT_NE(segs.back().id, 500u);
        EXPECT_EQ(state.segment_anchor->id, segs.back().id);
    }
    const auto& segs = tracks[0].data.automation.lanes[0].segments;
    EXPECT_NE(segs[1].id, segs[2].id);
    // Delete removes the selected segment and gives the engine the lane without it.
    const std::uint64_t last = segs.back().id;
    (void)sent();
    keys({{SDLK_DELETE, {}}});
    EXPECT_EQ(tracks[0].data.automation.lanes[0].segments.size(), 2u);
    const auto told = sent_of<commands::cmd::SetTrackAutomationLane>();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].segments, tracks[0].data.automation.lanes[0].segments);
    EXPECT_TRUE(std::none_of(told[0].segments.begin(), told[0].segments.end(), [&](const auto& g) { return g.id == last; }));
}

TEST_F(ArrangementTools, SegmentPasteAfterTheLaneEndKeepsOffsets) {
    lane(0, {segment(8, 2, 1), segment(12, 4, 2)});
    state.snap_enabled = false;
    state.selected_segments = {{0, 0, 1}, {0, 0, 2}};
    copy_selected_segments(state, tracks);
    state.segment_anchor = view_state::SegmentRef{0, 0, 2};
    paste_segments(state, tracks, tx);
    const auto& segs = tracks[0].data.automation.lanes[0].segments;
    ASSERT_EQ(segs.size(), 4u);
    EXPECT_DOUBLE_EQ(segs[2].start_beat, 16.0);
    EXPECT_DOUBLE_EQ(segs[3].start_beat, 20.0);
}

TEST_F(ArrangementTools, ErasingThreeClipsInOneDragIsOneUndoStep) {
    put(0, 0, 1), put(0, 2, 1), put(0, 4, 1);
    put(0, 6, 1).locked = true;
    state.current_tool = view_state::ArrangementTool::Eraser;
    drag(ImVec2(x_of(0.5), kRow0), ImVec2(x_of(6.5), kRow0), 24);
    ASSERT_EQ(clips(0).size(), 1u);
    EXPECT_TRUE(clips(0)[0].locked);
    ASSERT_EQ(history.undo_count(), 1u);
    ASSERT_TRUE(undo(state));
    EXPECT_EQ(clips(0).size(), 4u);
}

TEST_F(ArrangementTools, ScissorsOnASelectedClipSplitEverySelectedClipAtOnePosition) {
    put(0, 0, 4), put(1, 1, 4), put(1, 10, 4);
    state.selected_clips = {{0, 0}, {1, 0}};
    state.current_tool = view_state::ArrangementTool::Scissors;
    click_at(ImVec2(x_of(2), kRow0));
    EXPECT_EQ(clips(0).size(), 2u);
    ASSERT_EQ(clips(1).size(), 3u);
    EXPECT_EQ(clips(1)[0].length.samples, 1 * kBeat);
    EXPECT_EQ(clips(1)[2].start_time.samples, 2 * kBeat);
    // An unselected clip is cut alone.
    click_at(ImVec2(x_of(12), kRow1));
    EXPECT_EQ(clips(1).size(), 4u);
    EXPECT_EQ(clips(0).size(), 2u);
}

TEST_F(ArrangementTools, ARangeDragSelectsAndAClickMovesThePlayheadAndClearsIt) {
    state.current_tool = view_state::ArrangementTool::Range;
    drag(ImVec2(x_of(6), kRow1), ImVec2(x_of(2), kRow0), 6);
    ASSERT_TRUE(state.range_selection);
    EXPECT_DOUBLE_EQ(state.range_selection->start, 2.0);
    EXPECT_DOUBLE_EQ(state.range_selection->end, 6.0);
    EXPECT_EQ(state.range_selection->tracks, (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
    (void)sent();
    click_at(ImVec2(x_of(3.1), kRow0));
    const auto moves = sent_of<commands::cmd::SetPlayheadPosition>();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].position, 3 * kBeat);
    EXPECT_FALSE(state.range_selection);
}

// The range selection is drawn over its beats and its tracks' rows, with its length above it.
TEST_F(ArrangementTools, ARangeSelectionIsShownWithItsLength) {
    const ImU32 band = ui::rgba(80, 140, 255, 35);
    state.range_selection = view_state::RangeSelection{2, 6, std::pair<std::uint64_t, std::uint64_t>{0, 1}};
    frame();
    frame();
    EXPECT_TRUE(ui.has_fill(band, ImVec2(x_of(2) - 1, 77), ImVec2(x_of(6) + 1, 239)));
    EXPECT_FALSE(ui.has_fill(band, ImVec2(x_of(2) - 1, 239), ImVec2(x_of(6) + 1, 800))) << "below the last track";
    EXPECT_NE(ui.window().widgets.find("1b 0bt"), nullptr);

    state.range_selection = view_state::RangeSelection{1, 10.5, std::nullopt};
    frame();
    const auto full = ui.ink(band, ImVec2(x_of(1) - 1, 0), ImVec2(x_of(10.5) + 1, 801));
    ASSERT_TRUE(full.any);
    EXPECT_NEAR(full.drawn_min.y, 78, 1.0f) << "no tracks: the lanes' whole height";
    EXPECT_NEAR(full.drawn_max.y, 800, 1.0f);
    EXPECT_NE(ui.window().widgets.find("2b 1bt"), nullptr) << "the half beat is dropped";

    state.range_selection = view_state::RangeSelection{3, 3.5, std::nullopt};
    frame();
    EXPECT_NE(ui.window().widgets.find("0.5 bt"), nullptr);
}

// The rubber band of the pointer tool in its own colours.
TEST_F(ArrangementTools, TheRubberBandIsATranslucentBlueRectangle) {
    ui.move_pointer(ImVec2(x_of(2), kRow0));
    frame();
    ui.press(true);
    frame();
    ui.move_pointer(ImVec2(x_of(6), kRow1));
    frame();
    frame();
    EXPECT_TRUE(ui.has_fill(ui::rgba(100, 150, 255, 30), ImVec2(x_of(2) - 1, kRow0 - 1), ImVec2(x_of(6) + 1, kRow1 + 1)));
    ui.press(false);
    frame();
}

// The automation window tells what it copies and what the copies will add, and its OK makes them.
TEST_F(ArrangementTools, TheAutomationDuplicateWindowSaysWhatItWillAdd) {
    lane(0, {segment(0, 2, 1), segment(2, 2, 2)});
    state.segment_duplicate_request = view_state::DuplicateSegmentsRequest{{{0, 0, 1}, {0, 0, 2}}, 4.0, 3};
    frame();
    frame();
    EXPECT_NE(widget("Source selection: 2 segment(s), span 4.00 beats"), nullptr);
    EXPECT_NE(widget("Will add 6 new segments spanning 12.00 beats total."), nullptr);
    frames(3);  // the window takes its size, then its place at the centre
    click_at(centre_of("OK"));
    frame();
    EXPECT_FALSE(state.segment_duplicate_request) << "OK closes the window";
    ASSERT_EQ(tracks[0].data.automation.lanes[0].segments.size(), 8u);
    EXPECT_DOUBLE_EQ(tracks[0].data.automation.lanes[0].segments.back().start_beat, 2 + 3 * 4.0);

    state.segment_duplicate_request = view_state::DuplicateSegmentsRequest{{{0, 0, 1}}, 2.0, 1};
    frames(5);
    click_at(centre_of("Cancel"));
    frame();
    EXPECT_FALSE(state.segment_duplicate_request);
    EXPECT_EQ(tracks[0].data.automation.lanes[0].segments.size(), 8u) << "Cancel adds nothing";
}

TEST_F(ArrangementTools, DeleteClearsASpanningRangeAndUndoGivesTheClipsBack) {
    put(0, 0, 8);
    state.range_selection = view_state::RangeSelection{2, 4, std::nullopt};
    (void)sent();
    EngineClips engine{{clips(0)}};
    keys({{SDLK_DELETE, {}}});
    EXPECT_EQ(clips(0).size(), 2u);
    EXPECT_FALSE(state.range_selection);
    for (auto& c : sent()) engine.apply(c);
    EXPECT_EQ(engine.tracks[0], clips(0)) << "the engine clears the same range";
    ASSERT_TRUE(undo(state));
    ASSERT_EQ(clips(0).size(), 1u);
    EXPECT_EQ(clips(0)[0].length.samples, 8 * kBeat);
}

// A clip trimmed a beat at its left edge plays from its second note on (the engine skips what
// lies before the trim point and moves the rest left by it): its picture starts with that note
// too, at the clip's left edge, and no longer shows the first.
TEST_F(ArrangementTools, ALeftTrimmedClipIsDrawnAsItSounds) {
    auto& c = put(0, 1, 3);  // beats 1 to 4 of the timeline, trimmed from beats 0 to 4
    c.clip_type = model::ArrangementClipType::Midi;
    c.color = std::array<std::uint8_t, 3>{100, 100, 100};
    c.start_offset.samples = kBeat;
    model::Note low = model::Note::make_default(), high = model::Note::make_default();
    low.key = 60, low.start = 0.0, low.duration = 0.5, low.velocity = 64;
    high.key = 72, high.start = 1.0, high.duration = 0.5, high.velocity = 64;
    c.midi_notes = {low, high};
    ui.move_pointer(ImVec2(1200, 760));
    frames(2);
    // A note of velocity 64 on the grey clip, below the clip's name bar.
    const ImU32 note = ui::premultiplied(35, 35, 35, 90);
    const auto ink = ui.ink(note, ImVec2(x_of(0), 78 + 16), ImVec2(x_of(5), 158));
    ASSERT_TRUE(ink.any) << "the clip shows its notes";
    EXPECT_NEAR(ink.drawn_min.x, x_of(1), 1.0f) << "the first note heard starts the clip";
    EXPECT_NEAR(ink.drawn_max.x, x_of(1.5), 1.0f) << "the note before the trim point is not drawn";
    EXPECT_LT(ink.drawn_max.y, (78 + 16 + 158) / 2.0f) << "what is drawn is the high note";
}

class ArrangementToolsPencil : public ArrangementTools {
protected:
    void SetUp() override {
        auto& bass = add("Bass");
        bass.slots.resize(8);
        bass.slots[2].clip.sequencer_mode = model::SequencerMode::StepSequencer;
        selected_slot = 2;
        state.current_tool = view_state::ArrangementTool::Pencil;
    }
};

TEST_F(ArrangementToolsPencil, AClickOnAnEmptyLaneMakesAOneBarClipFromTheSlot) {
    click_at(ImVec2(x_of(4.2), kRow0));
    ASSERT_EQ(clips(0).size(), 1u);
    const auto& c = clips(0)[0];
    EXPECT_EQ(c.name, "Clip 3 \u2013 Bass");
    EXPECT_EQ(c.clip_type, model::ArrangementClipType::Midi);
    EXPECT_EQ(c.source_clip_index, std::optional<std::uint64_t>(2));
    EXPECT_EQ(c.start_time.samples, 4 * kBeat);
    EXPECT_EQ(c.length.samples, 4 * kBeat);
    EXPECT_FALSE(c.midi_notes.empty());
    EXPECT_EQ(state.selected_clips, (std::vector<view_state::ClipRef>{{0, 0}}));
    EXPECT_EQ(sent_of<commands::cmd::AddArrangementClip>().size(), 1u);
    // The drawn clip is one undo step, taken back and brought again whole.
    ASSERT_EQ(history.undo_count(), 1u);
    const model::ArrangementClip drawn = c;
    ASSERT_TRUE(undo(state));
    EXPECT_TRUE(clips(0).empty());
    ASSERT_TRUE(redo(state));
    ASSERT_EQ(clips(0).size(), 1u);
    EXPECT_EQ(clips(0)[0].start_time.samples, drawn.start_time.samples);
    EXPECT_EQ(clips(0)[0].length.samples, drawn.length.samples);
    EXPECT_EQ(clips(0)[0].midi_notes.size(), drawn.midi_notes.size());
}

TEST_F(ArrangementToolsPencil, ADragBackwardsMakesTheDrawnRangeAndARightClickDeletes) {
    drag(ImVec2(x_of(8), kRow0), ImVec2(x_of(4), kRow0), 8);
    ASSERT_EQ(clips(0).size(), 1u);
    EXPECT_EQ(clips(0)[0].start_time.samples, 4 * kBeat);
    EXPECT_EQ(clips(0)[0].length.samples, 4 * kBeat);
    right_click_at(ImVec2(x_of(6), kRow0));
    EXPECT_TRUE(clips(0).empty());
    EXPECT_EQ(starts(undo_stack().back(), tracks[0].id, true), (std::vector<std::uint64_t>{4 * kBeat}))
        << "the step takes the deletion back";
    EXPECT_EQ(starts(undo_stack().back(), tracks[0].id, false), std::vector<std::uint64_t>{});
    // A slot of empty piano-roll clips gives an empty MIDI clip to fill.
    tracks[0].slots[2].clip.sequencer_mode = model::SequencerMode::PianoRoll;
    click_at(ImVec2(x_of(1), kRow0));
    ASSERT_EQ(clips(0).size(), 1u);
    EXPECT_EQ(clips(0)[0].clip_type, model::ArrangementClipType::Midi);
    EXPECT_TRUE(clips(0)[0].midi_notes.empty());
    EXPECT_EQ(clips(0)[0].name, "Bass clip");
}

// An empty first slot: a MIDI track, with an instrument or without one yet, gets an empty MIDI
// clip; on a track that cannot take one the window says why beside the click, until the next.
TEST_F(ArrangementToolsPencil, AnEmptySlotGivesAnEmptyMidiClipOrSaysWhyNot) {
    selected_slot = 0;
    struct Case {
        const char* plugin;
        bool audio, group;
        const char* why;  // empty: a clip is drawn
    };
    for (const Case c : {Case{"", false, false, ""}, Case{"builtin://polysynth", false, false, ""},
                         Case{"builtin://scratch-deck", false, false, "No clip here: the Scratch Deck plays its own sample, not clips."},
                         Case{"", true, false, "No clip here: an audio track draws clips of its samples; drop a sample on it first."},
                         Case{"", false, true, "No clip here: a group track plays the tracks in it and holds no clips of its own."}}) {
        SCOPED_TRACE(std::string(c.plugin) + (c.audio ? " audio" : "") + (c.group ? " group" : ""));
        tracks[0].data.arrangement.clips.clear();
        tracks[0].slots.assign(8, tracks[0].slots[0]);
        tracks[0].slots[0].clip = model::Clip::make_default();
        tracks[0].slots[0].clip.sequencer_mode = model::SequencerMode::PianoRoll;
        tracks[0].data.plugin_path = c.plugin;
        tracks[0].data.is_group = c.group;
        if (c.audio) tracks[0].data.sampler = model::SamplerData::make_default();
        else tracks[0].data.sampler.reset();
        click_at(ImVec2(x_of(2), kRow0));
        frame();
        if (std::string(c.why).empty()) {
            ASSERT_EQ(clips(0).size(), 1u);
            EXPECT_TRUE(clips(0)[0].midi_notes.empty());
            EXPECT_EQ(clips(0)[0].clip_type, model::ArrangementClipType::Midi);
            continue;
        }
        EXPECT_TRUE(clips(0).empty());
        const auto* said = widget(c.why);
        ASSERT_NE(said, nullptr) << "the window says why";
        EXPECT_GE(said->min.x, x_of(2)) << "beside the click";
        EXPECT_LT(said->min.x, x_of(2) + 40);
        // The next press takes it away.
        state.current_tool = view_state::ArrangementTool::Pointer;
        frame();
        frame();
        EXPECT_EQ(widget(c.why), nullptr);
        state.current_tool = view_state::ArrangementTool::Pencil;
    }
}

TEST_F(ArrangementToolsPencil, TheRangeBeingDrawnIsShownOncePastATenthOfABeat) {
    ui.move_pointer(ImVec2(x_of(2), kRow0));
    frame();
    ui.press(true);
    frame();
    ui.move_pointer(ImVec2(x_of(5), kRow0));
    frames(2);
    const auto* range = widget("new_clip_range");
    ASSERT_NE(range, nullptr);
    EXPECT_FLOAT_EQ(range->center().x, (x_of(2) + x_of(5)) / 2);
    ui.move_pointer(ImVec2(x_of(2.04), kRow0));  // snaps back onto the start beat
    frames(2);
    EXPECT_EQ(widget("new_clip_range"), nullptr);
    ui.press(false);
    frame();
}

TEST_F(ArrangementToolsPencil, AnExpandedRowFillsFromTheSubLaneUnderThePointer) {
    tracks[0].slots[1].clip.sequencer_mode = model::SequencerMode::StepSequencer;
    track_views.of(tracks[0].id).lanes_expanded = true;  // one sub-lane of 80 points per slot
    click_at(ImVec2(x_of(0), 78 + 80 + 40));
    ASSERT_EQ(clips(0).size(), 1u);
    EXPECT_EQ(clips(0)[0].source_clip_index, std::optional<std::uint64_t>(1));
}

TEST_F(ArrangementToolsPencil, AnAudioSlotGivesItsSampleLengthOnAClickAndTheDrawnLengthWhenShorter) {
    auto& sampler = tracks[0].slots[2].clip.sampler;
    sampler.source_id = 7;
    sampler.source_path = "/samples/kick.wav";
    sampler.sample_end = 96'000;
    click_at(ImVec2(x_of(0), kRow0));
    drag(ImVec2(x_of(10), kRow0), ImVec2(x_of(11), kRow0));
    ASSERT_EQ(clips(0).size(), 2u);
    EXPECT_EQ(clips(0)[0].clip_type, model::ArrangementClipType::Audio);
    EXPECT_EQ(clips(0)[0].name, "kick");
    EXPECT_EQ(clips(0)[0].source_id, 7u);
    EXPECT_EQ(clips(0)[0].length.samples, 96'000u);
    EXPECT_EQ(clips(0)[1].length.samples, kBeat);
}

}  // namespace
}  // namespace plix::arrangement::test
