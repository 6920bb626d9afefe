/*
 * Checks the timing rules of clips: length in beats by sequencer mode, splitting and clearing on
 * the arrangement, and the bar and beat ticks of the time grid. Arrangement edits exist in place
 * and in a prepared form that builds the new list first and exchanges it through swap_in. The
 * tests run both forms on the same clips and require equal lists, with the old clips left in the
 * prepared object after a change. The grid tests do the same for the allocating and the
 * buffer-filling tick functions.
 */
#include "model/clip_time.hpp"

#include <gtest/gtest.h>

#include "model/clip.hpp"

using namespace plix::model;

namespace {

// Fades, loop length and selection get distinct nonzero values, so a split test can tell which
// half kept a setting and which had it reset. Tests pass source 0 where notes are to be divided
// and a nonzero source where the source offset is to move.
ArrangementClip clip_at(std::uint64_t start, std::uint64_t length, const char* name = "Clip",
                        std::uint32_t source = 7) {
    ArrangementClip c;
    c.start_time.samples = start;
    c.length.samples = length;
    c.name = name;
    c.source_id = source;
    c.fade_in_samples = 11;
    c.fade_out_samples = 13;
    c.loop_length = 17;
    c.selected = true;
    return c;
}

Note note(double start, double duration, std::uint8_t key = 60) {
    Note n;
    n.start = start;
    n.duration = duration;
    n.key = key;
    return n;
}

TimeSigPoint sig(std::uint32_t bar, std::uint8_t num, std::uint8_t den) {
    TimeSigPoint p;
    p.bar = bar;
    p.numerator = num;
    p.denominator = den;
    return p;
}

}  // namespace

TEST(ClipLength, BySequencerMode) {
    Clip c = Clip::make_default();
    EXPECT_EQ(c.length_beats(), 4.0);

    // Sixteen steps of a quarter beat make 4 beats; as eighth triplets, a third of a beat each,
    // they make 16/3.
    c.sequencer_mode = SequencerMode::StepSequencer;
    c.step_sequencer.step_resolution = StepResolution::Sixteenth;
    EXPECT_DOUBLE_EQ(c.length_beats(), 4.0);
    c.step_sequencer.step_resolution = StepResolution::EighthTriplet;
    EXPECT_DOUBLE_EQ(c.length_beats(), 16.0 / 3.0);

    c.sequencer_mode = SequencerMode::Euclidean;
    // With no steps in any channel the length falls back to sixteen steps of the sequencer's own
    // resolution: 16 * 0.5 = 8 beats.
    for (auto& ch : c.euclidean_sequencer.channels) ch.steps = 0;
    c.euclidean_sequencer.step_resolution = StepResolution::Eighth;
    EXPECT_DOUBLE_EQ(c.length_beats(), 8.0);
    // The channel's own resolution counts here, not the sequencer's eighth: 12 quarter steps are
    // 12 beats.
    c.euclidean_sequencer.channels[3].steps = 12;
    c.euclidean_sequencer.channels[3].step_resolution = StepResolution::Quarter;
    EXPECT_DOUBLE_EQ(c.length_beats(), 12.0);

    c.sequencer_mode = SequencerMode::DrumMachine;
    c.length = 6.5;
    EXPECT_EQ(c.length_beats(), 6.5);  // no pads
    // Once there are pads, the clip's own 6.5 beats no longer count. Slowing a single pad is
    // enough to stretch the clip to 8.
    c.drum_rack.pads = DrumRackData::default_kit();
    c.drum_rack.pads[2].seq.step_resolution = StepResolution::Eighth;
    EXPECT_DOUBLE_EQ(c.length_beats(), 8.0);  // 16 steps of an eighth
}

TEST(ArrangementSplit, OutsideTheClipChangesNothing) {
    // The clip covers 1000 to 3000. A cut exactly on its start or its end is refused just like one
    // outside, so a split can't produce an empty half.
    for (std::uint64_t p : {1000u, 500u, 3000u, 5000u}) {
        ArrangementClip c = clip_at(1000, 2000);
        ArrangementClip before = c;
        EXPECT_FALSE(c.split_at(p, 48000.0f, 120.0f).has_value()) << p;
        EXPECT_EQ(c, before) << p;
    }
}

TEST(ArrangementSplit, MidiNotesAreDivided) {
    // 24000 samples per beat; split one beat after the clip's start.
    ArrangementClip c = clip_at(48000, 96000, "Bass", 0);
    // Against the cut at beat 1, key 1 runs from 0.5 to 1.5 and is divided, key 2 starts on the
    // cut and goes right, key 3 ends on it and stays left, and key 4 has no length there and
    // disappears.
    c.midi_notes = {note(0.5, 1.0, 1), note(1.0, 0.5, 2), note(0.0, 1.0, 3), note(1.0, 0.0, 4)};
    ArrangementClip take = clip_at(48000, 96000, "Take", 0);
    take.takes.push_back(clip_at(1, 2, "Inner"));
    c.takes.push_back(take);

    auto right = c.split_at(72000, 48000.0f, 120.0f);
    ASSERT_TRUE(right);
    ASSERT_EQ(c.midi_notes.size(), 2u);
    EXPECT_EQ(c.midi_notes[0].key, 1);
    EXPECT_DOUBLE_EQ(c.midi_notes[0].start, 0.5);
    EXPECT_DOUBLE_EQ(c.midi_notes[0].duration, 0.5);
    EXPECT_EQ(c.midi_notes[1].key, 3);  // ends exactly at the split: unchanged
    EXPECT_DOUBLE_EQ(c.midi_notes[1].duration, 1.0);

    ASSERT_EQ(right->midi_notes.size(), 2u);  // the zero-length note at the split is dropped
    EXPECT_EQ(right->midi_notes[0].key, 1);
    EXPECT_DOUBLE_EQ(right->midi_notes[0].start, 0.0);
    EXPECT_DOUBLE_EQ(right->midi_notes[0].duration, 0.5);
    EXPECT_EQ(right->midi_notes[1].key, 2);
    EXPECT_DOUBLE_EQ(right->midi_notes[1].start, 0.0);

    // The cut lies 24000 samples into the clip, leaving 96000 - 24000 = 72000 on the right. Both
    // halves lose the fade at the cut and keep the one at their outer edge.
    EXPECT_EQ(c.length.samples, 24000u);
    EXPECT_EQ(c.fade_out_samples, 0u);
    EXPECT_EQ(c.fade_in_samples, 11u);
    EXPECT_EQ(c.loop_length, 0u);
    EXPECT_TRUE(c.is_slice);
    EXPECT_TRUE(c.selected);

    EXPECT_EQ(right->name, "Bass (R)");
    EXPECT_EQ(right->start_time.samples, 72000u);
    EXPECT_EQ(right->length.samples, 72000u);
    // With source 0 the offset stays at 0; the notes on the right are moved to count from the cut
    // instead.
    EXPECT_EQ(right->start_offset.samples, 0u);
    EXPECT_EQ(right->fade_in_samples, 0u);
    EXPECT_EQ(right->fade_out_samples, 13u);
    EXPECT_FALSE(right->selected);
    EXPECT_TRUE(right->is_slice);
    ASSERT_EQ(right->takes.size(), 1u);
    // The take is carried over whole, with its own start, length and inner take, and is not cut
    // along with the clip.
    EXPECT_EQ(right->takes[0], take);
}

TEST(ArrangementSplit, AudioClipMovesTheSourceOffset) {
    ArrangementClip c = clip_at(10000, 20000, "Vox", 3);
    c.start_offset = {1000, 0.25};
    c.start_time.fractional = 0.5;
    c.midi_notes = {note(0.0, 1.0)};
    auto right = c.split_at(15000, 48000.0f, 120.0f);
    ASSERT_TRUE(right);
    // The cut is 5000 samples after the clip's start, so the right half reads its source from 1000
    // + 5000 = 6000. The fractional parts of offset and start time are carried over unchanged.
    EXPECT_EQ(right->start_offset.samples, 6000u);
    EXPECT_EQ(right->start_offset.fractional, 0.25);
    EXPECT_EQ(right->start_time.fractional, 0.5);
    // Notes on a clip with a source are not divided: the one here spans the cut, yet the right
    // half gets none.
    EXPECT_TRUE(right->midi_notes.empty());
    EXPECT_EQ(c.midi_notes.size(), 1u);
    EXPECT_EQ(c.start_offset.samples, 1000u);
}

TEST(ArrangementClear, RangeTable) {
    struct Case {
        const char* what;
        std::vector<ArrangementClip> clips;
        std::uint64_t start, end;
        bool result;
        std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> expect;
    };
    // Ranges include their start and exclude their end. B runs from 18000 to 30000 and is left
    // with 20000 to 30000; as the right half of a cut it gains the suffix. Pad is cut twice: the
    // part after 10000 becomes "Pad (R)", then the part after 20000 gains a second suffix and the
    // middle is removed.
    const std::vector<Case> cases = {
        {"cut both edges",
         {clip_at(0, 15000, "A"), clip_at(18000, 12000, "B")}, 10000, 20000, true,
         {{0, 10000, "A"}, {20000, 10000, "B (R)"}}},
        {"inside disappears", {clip_at(12000, 2000, "C")}, 10000, 20000, true, {}},
        {"ending at the start is untouched", {clip_at(0, 10000, "D")}, 10000, 20000, false,
         {{0, 10000, "D"}}},
        {"starting at the end is untouched", {clip_at(20000, 10, "E")}, 10000, 20000, false,
         {{20000, 10, "E"}}},
        {"spanning the range", {clip_at(0, 30000, "Pad")}, 10000, 20000, true,
         {{0, 10000, "Pad"}, {20000, 10000, "Pad (R) (R)"}}},
        {"empty range", {clip_at(0, 30000, "F")}, 20000, 20000, false, {{0, 30000, "F"}}},
        {"reversed range", {clip_at(0, 30000, "G")}, 20000, 10000, false, {{0, 30000, "G"}}},
    };
    for (const Case& c : cases) {
        auto clips = c.clips;
        // The prepared form gives the same list, and nothing when the edit changes nothing.
        PreparedClipList prepared = prepare_clear_range(c.clips, c.start, c.end, 48000.0f, 120.0f);
        EXPECT_EQ(TrackArrangement::clear_range(clips, c.start, c.end, 48000.0f, 120.0f), c.result) << c.what;
        ASSERT_EQ(clips.size(), c.expect.size()) << c.what;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            EXPECT_EQ(clips[i].start_time.samples, std::get<0>(c.expect[i])) << c.what;
            EXPECT_EQ(clips[i].length.samples, std::get<1>(c.expect[i])) << c.what;
            EXPECT_EQ(clips[i].name, std::get<2>(c.expect[i])) << c.what;
        }
        EXPECT_EQ(prepared.changed, c.result) << c.what;
        // The swap is run for unchanged cases too: it must then leave the list as it was, not
        // replace it with an empty one.
        auto engine_copy = c.clips;
        prepared.swap_in(engine_copy);
        EXPECT_EQ(engine_copy, clips) << c.what;
        if (c.result) {
            EXPECT_EQ(prepared.clips, c.clips) << c.what;  // the old list, for retirement
        }
    }
}

TEST(ArrangementSplit, PreparedSplitMatchesInPlaceSplit) {
    std::vector<ArrangementClip> clips = {clip_at(0, 100, "A"), clip_at(200, 100, "B"), clip_at(400, 50, "C")};
    auto direct = clips;
    auto right = direct[1].split_at(250, 48000.0f, 120.0f);
    ASSERT_TRUE(right);
    // The right half goes to the end of the list, not next to its left half, so the order of clips
    // is not the order in time.
    direct.push_back(*right);

    PreparedClipList prepared = prepare_split(clips, 1, 250, 48000.0f, 120.0f);
    ASSERT_TRUE(prepared.changed);
    // The address is taken before the swap. Finding it in the target list afterwards proves that
    // the storage changed hands and that no clips were copied at that moment.
    const auto* storage = prepared.clips.data();
    auto engine_copy = clips;
    prepared.swap_in(engine_copy);
    EXPECT_EQ(engine_copy, direct);
    EXPECT_EQ(engine_copy.data(), storage);  // swapped, not copied
    EXPECT_EQ(prepared.clips, clips);

    // 200 is the start of clip B, and index 9 is past the end of the list; both report no change.
    EXPECT_FALSE(prepare_split(clips, 1, 200, 48000.0f, 120.0f).changed);
    EXPECT_FALSE(prepare_split(clips, 9, 250, 48000.0f, 120.0f).changed);
}

TEST(TimeGrid, WithoutMap) {
    auto ticks = grid_ticks_in_range({}, 4, 4, 2.0, 9.0);
    // A tick holds its beat, its bar, whether it opens the bar, and its index within the bar. Beat
    // 9 is missing because the range excludes its end.
    const std::vector<GridTick> want = {
        {2, 0, false, 2}, {3, 0, false, 3}, {4, 1, true, 0}, {5, 1, false, 1},
        {6, 1, false, 2}, {7, 1, false, 3}, {8, 2, true, 0},
    };
    EXPECT_EQ(ticks, want);
    EXPECT_TRUE(grid_ticks_in_range({}, 4, 4, 9.0, 9.0).empty());
    // A zero numerator, a zero denominator and an infinite end all give an empty result instead of
    // an endless run of ticks.
    EXPECT_TRUE(grid_ticks_in_range({}, 0, 4, 0.0, 9.0).empty());
    EXPECT_TRUE(grid_ticks_in_range({}, 4, 0, 0.0, 9.0).empty());
    EXPECT_TRUE(grid_ticks_in_range({}, 4, 4, 0.0, std::numeric_limits<double>::infinity()).empty());
    // Before beat 0 the grid starts at bar 0.
    EXPECT_EQ(grid_ticks_in_range({}, 4, 4, -3.0, 1.5).size(), 2u);
}

TEST(TimeGrid, WithMap) {
    // Two bars of 3/4 fill beats 0 to 6. From bar 2 on, 6/8 places a tick every half beat, six to
    // a bar, so bar 3 opens at beat 9 and has room for two ticks before 10.
    const std::vector<TimeSigPoint> map = {sig(0, 3, 4), sig(2, 6, 8)};
    auto ticks = grid_ticks_in_range(map, 4, 4, 0.0, 10.0);
    std::vector<GridTick> want = {{0, 0, true, 0}, {1, 0, false, 1}, {2, 0, false, 2},
                                  {3, 1, true, 0}, {4, 1, false, 1}, {5, 1, false, 2}};
    for (std::uint32_t l = 0; l < 6; ++l) want.push_back({6 + 0.5 * l, 2, l == 0, l});
    want.push_back({9, 3, true, 0});
    for (std::uint32_t l = 1; l < 2; ++l) want.push_back({9 + 0.5 * l, 3, false, l});
    EXPECT_EQ(ticks, want);

    // The first point's own bar does not move the map; a zero numerator adds bars but no ticks.
    const std::vector<TimeSigPoint> shifted = {sig(5, 4, 4)};
    EXPECT_EQ(grid_ticks_in_range(shifted, 3, 4, 0.0, 1.0), (std::vector<GridTick>{{0, 0, true, 0}}));
    const std::vector<TimeSigPoint> silent = {sig(0, 0, 4), sig(2, 2, 4)};
    // Bars 0 and 1 have no beats and so take no time, which puts the start of bar 2 at beat 0.
    EXPECT_EQ(grid_ticks_in_range(silent, 4, 4, 0.0, 1.5), (std::vector<GridTick>{{0, 2, true, 0}, {1, 2, false, 1}}));
    const std::vector<TimeSigPoint> endless = {sig(0, 4, 0), sig(1, 4, 4)};
    // The zero denominator in the first point ends the grid at once; the valid 4/4 from bar 1 is
    // never reached.
    EXPECT_TRUE(grid_ticks_in_range(endless, 4, 4, 0.0, 8.0).empty());

    // The non-allocating form gives the same ticks and the total count.
    GridTick buf[4];
    // The return value counts all 14 ticks even though the buffer takes only the first 4, so a
    // caller can detect that its buffer was too small.
    EXPECT_EQ(grid_ticks_into(map, 4, 4, 0.0, 10.0, buf), want.size());
    EXPECT_EQ(std::vector<GridTick>(buf, buf + 4), std::vector<GridTick>(want.begin(), want.begin() + 4));
}
