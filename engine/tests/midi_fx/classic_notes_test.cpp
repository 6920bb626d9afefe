// The classic effects that reshape notes: chord, velocity, scale quantize, note randomizer.
#include "fx_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace plix::midi_fx {
namespace {

using namespace testing;
using model::MidiFxKind;

// Sends one block of events through a MIDI effect and returns what comes out, for comparison with
// an expected event list. The transport is a default one, so no playing beat position is supplied,
// and offsets count from the start of that block. The effect outlives the call: the chords,
// replaced notes and dropped notes it remembers decide what a later note-off or flush sends. Calls
// on one effect therefore depend on their order, and each table case makes a new effect so that it
// starts without such memory.
MidiEventList run(nodes::MidiEffect& fx, std::vector<MidiEvent> in, std::uint32_t frames = 512) {
    MidiEventList out;
    fx.process(in, out, TransportInfo{}, frames, 48000.0f);
    return out;
}

TEST(Chord, ShapesStrumsAndTranspose) {
    struct Case {
        const char* name;
        std::vector<float> params;
        std::uint8_t note;
        MidiEventList expected;
    };
    // Value 0 picks the chord, 1 to 6 are custom intervals, 7 scales velocity, 8 is the strum, 9
    // the transpose, 10 the direction. A strum of 0.01 is 480 frames a voice at 48000, hence 5,
    // 485 and 965. Root 120 + 12 = 132 is clamped to 127, which leaves no room for +4 or +7. In
    // the skipped interval case 10 - 30 is below 0 and drops out, yet 17 still waits two strum
    // steps.
    const std::vector<Case> cases{
        {"major", {}, 60, {on(60, 100, 5), on(64, 100, 5), on(67, 100, 5)}},
        {"custom, all voices 0", {0, 0, 0, 0, 0, 0, 0}, 60, {on(60, 100, 5)}},
        {"transpose clamps the root, drops notes above 127", {1, 4, 7, 0, 0, 0, 0, 1, 0, 12}, 120, {on(127, 100, 5)}},
        {"strum up", {1, 4, 7, 0, 0, 0, 0, 1, 0.01f}, 60, {on(60, 100, 5), on(64, 100, 485), on(67, 100, 965)}},
        {"strum down", {1, 4, 7, 0, 0, 0, 0, 1, 0.01f, 0, 1}, 60, {on(67, 100, 5), on(64, 100, 485), on(60, 100, 965)}},
        {"a skipped interval keeps its position", {0, -30, 7, 0, 0, 0, 0, 1, 0.01f}, 10, {on(10, 100, 5), on(17, 100, 965)}},
        {"vel scale on added notes only", {9, 0, 0, 0, 0, 0, 0, 0.5f}, 60, {on(60, 100, 5), on(64, 50, 5), on(67, 50, 5), on(70, 50, 5)}},
    };
    for (const auto& c : cases) {
        auto fx = make(MidiFxKind::Chord, c.params);
        // A block long enough for the whole strum: notes beyond a block wait for theirs.
        EXPECT_EQ(run(*fx, {on(c.note, 100, 5)}, 1024), c.expected) << c.name;
    }
}

TEST(Chord, NoteOffReleasesTheChordAsPlayed) {
    auto fx = make(MidiFxKind::Chord, {1, 4, 7, 0, 0, 0, 0, 1, 0, 12});  // transposed up an octave
    // Key 60 goes down twice, so two chords of 72, 76 and 79 are held under the same key.
    run(*fx, {on(60), on(60, 90)});
    fx->set_params(std::vector<float>{2});  // minor now; the sounding chords keep their notes
    // One note-off releases one of the two chords, with the notes recorded at note-on; working
    // them out again from the new parameters would leave the old ones sounding.
    EXPECT_EQ(run(*fx, {off(60, 30)}), (MidiEventList{off(72, 30), off(76, 30), off(79, 30)}));
    EXPECT_EQ(run(*fx, {off(61, 3)}), (MidiEventList{off(61, 3)})) << "no record: passes on";
    // The second chord was still on record, and the flush ends it at offset 0.
    EXPECT_EQ(fx->flush(), (MidiEventList{off(72), off(76), off(79)}));
    EXPECT_TRUE(fx->flush().empty());
}

// More keys held at once than the chord memory has room for: every note sent is still ended,
// the keys past the room by their own note-offs, the rest by a flush.
TEST(Chord, EveryNoteSentIsEndedEvenPastItsRoomForChords) {
    auto fx = make(MidiFxKind::Chord);  // Major
    std::vector<MidiEvent> keys;
    for (std::uint8_t n = 30; n < 50; ++n) keys.push_back(on(n));
    MidiEventList all = run(*fx, keys);
    for (auto e : run(*fx, {off(49), off(48), off(47), off(46), off(30)})) all.push_back(e);
    for (auto e : fx->flush()) all.push_back(e);
    // A counter and not a flag, because chords overlap: note 37 is the root of key 37, the +4 of
    // key 33 and the +7 of key 30, and needs a note-off for each time it was sent.
    std::array<int, 128> sounding{};
    for (const auto& e : all) {
        // Events are counted in the order they were sent. A note-off for a silent note is ignored,
        // so it cannot cancel a later note-on.
        if (e.velocity > 0) ++sounding[e.note];
        else if (sounding[e.note] > 0) --sounding[e.note];
    }
    for (int n = 0; n < 128; ++n) EXPECT_EQ(sounding[static_cast<std::size_t>(n)], 0) << "note " << n << " hangs";
}

TEST(Velocity, ModesCurvesAndWindow) {
    struct Case {
        const char* name;
        std::vector<float> params;
        std::uint8_t in;
        std::uint8_t out;
    };
    // Values 1 and 2 are the output range, 4 the offset, 5 the fixed velocity, 7 and 8 the input
    // window, 9 the inversion. Offset: 90 + 20 = 110, limited to 100. Fixed inverted: 127 - 100 =
    // 27, whatever the input. With the window starting at 50, an input of 40 keeps its velocity
    // and does not become 100.
    const std::vector<Case> cases{
        {"initial maps 64 to 64", {}, 64, 64},
        {"initial raises 0 to 1", {}, 1, 1},
        {"curve 1 bends soft", {0, 0, 127, 1}, 64, 8},
        {"offset limited to the output range", {1, 0, 100, 0, 20}, 90, 100},
        {"fixed inverted", {2, 0, 127, 0, 0, 100, 0, 0, 127, 1}, 50, 27},
        {"outside the input window unchanged", {2, 0, 127, 0, 0, 100, 0, 50}, 40, 40},
    };
    for (const auto& c : cases) {
        auto fx = make(MidiFxKind::Velocity, c.params);
        EXPECT_EQ(run(*fx, {on(60, c.in, 3), off(60, 9)}), (MidiEventList{on(60, c.out, 3), off(60, 9)})) << c.name;
    }
    auto fx = make(MidiFxKind::Velocity, {0, 90, 20});
    EXPECT_EQ(fx->get_params()[2], 91.0f) << "Out Max below Out Min gives Out Min + 1";
    // Velocity changes no pitches, so a flush has nothing to release.
    EXPECT_TRUE(fx->flush().empty());
}

TEST(ScaleQuantize, FoldsToEachScaleAndReleasesWhatItSent) {
    struct Case {
        const char* name;
        std::vector<float> params;
        std::uint8_t in;
        int out;  // -1: blocked
    };
    // Values are root, scale, mode and transpose. Note 61 is one semitone from both 60 and 62 in C
    // major, and the tie goes up; in C penta minor 60 is nearer than 63. Transpose comes last: 61
    // to 62, then + 12 = 74. For root 1 the next scale note above 127 would be 128, so it folds
    // down to 126.
    const std::vector<Case> cases{
        {"nearest, ties go up", {0, 0, 0}, 61, 62},
        {"down", {0, 0, 2}, 61, 60},
        {"up", {0, 0, 1}, 61, 62},
        {"block", {0, 0, 3}, 61, -1},
        {"transpose after quantizing", {0, 0, 0, 12}, 61, 74},
        {"D minor: E flat to E", {2, 1, 0}, 63, 64},
        {"chromatic: only transpose", {0, 23, 0, -3}, 61, 58},
        {"in scale stays", {0, 0, 0}, 64, 64},
        {"penta minor nearest", {0, 11, 0}, 61, 60},
        {"top note without a scale note above folds down", {1, 0, 0}, 127, 126},
    };
    for (const auto& c : cases) {
        auto fx = make(MidiFxKind::ScaleQuantize, c.params);
        const auto ons = run(*fx, {on(c.in, 100, 4)});
        const auto offs = run(*fx, {off(c.in, 8)});
        if (c.out < 0) {
            // A blocked note-on must take its note-off with it, or an unmatched release would be
            // sent.
            EXPECT_TRUE(ons.empty() && offs.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(ons, (MidiEventList{on(static_cast<std::uint8_t>(c.out), 100, 4)})) << c.name;
        EXPECT_EQ(offs, (MidiEventList{off(static_cast<std::uint8_t>(c.out), 8)})) << c.name;
    }
    auto fx = make(MidiFxKind::ScaleQuantize);
    // Nothing was recorded for 61, so the note-off is sent as it came and is not quantized to 62.
    EXPECT_EQ(run(*fx, {off(61, 2)}), (MidiEventList{off(61, 2)})) << "a note-off from before passes";
    run(*fx, {on(61)});
    EXPECT_EQ(fx->flush(), (MidiEventList{off(62)}));
}

TEST(NoteRandom, ChanceRangesAndPairedNoteOffs) {
    // Value 5 is the chance to play; at 0 the note-on is dropped and its note-off is swallowed
    // too.
    auto silent = make(MidiFxKind::Random, {0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(run(*silent, {on(60), off(60, 10)}).empty());

    auto up = make(MidiFxKind::Random, {12, 1, 0, 0, 0, 1, 0, 7});
    std::set<int> shifts;
    for (int i = 0; i < 200; ++i) {
        const auto o = run(*up, {on(60)});
        ASSERT_EQ(o.size(), 1u);
        const int s = o[0].note - 60;
        ASSERT_GE(s, 0);
        ASSERT_LE(s, 12);
        shifts.insert(s);
        // The release must carry the shifted pitch: if 60 went out as 65, the note-off for 60 goes
        // out as 65. It also closes the pair before the next round.
        EXPECT_EQ(run(*up, {off(60, 3)}), (MidiEventList{off(o[0].note, 3)}));
    }
    // Shifts 0 to 12 allow 13 results; at least 9 of them must turn up in 200 notes.
    EXPECT_GT(shifts.size(), 8u);

    auto scaled = make(MidiFxKind::Random, {0, 0, 32, 1, 0, 1, 0, 3});
    for (int i = 0; i < 200; ++i) {
        const auto o = run(*scaled, {on(60, 80)});
        // The bounds are half and one and a half times the input velocity of 80.
        ASSERT_GE(o[0].velocity, 40);
        ASSERT_LE(o[0].velocity, 120);
    }

    auto timing = make(MidiFxKind::Random, {0, 0, 0, 0, 0.5f, 1, 0, 9});
    for (int i = 0; i < 100; ++i) {
        const auto o = run(*timing, {on(60, 90, 200), off(61, 300)});
        // A note moved late must still start inside its 512-frame block, so 511 is the last valid
        // offset.
        ASSERT_LE(o[0].offset, 511u);
        ASSERT_EQ(o[1], off(61, 300)) << "note-offs keep their offsets";
    }
}

TEST(NoteRandom, FixedSeedRepeatsAndDroppedNotesSwallowTheirOff) {
    const std::vector<float> params{24, 0, 20, 0, 0, 0.7f, 0, 42};
    auto fx = make(MidiFxKind::Random, params);
    auto sequence = [&] {
        std::vector<int> notes;
        for (int i = 0; i < 32; ++i) {
            const auto o = run(*fx, {on(60)});
            // Packs pitch and velocity into one number, such as 67110 for note 67 at velocity 110,
            // so that one comparison covers both; -1 marks a dropped note.
            notes.push_back(o.empty() ? -1 : o[0].note * 1000 + o[0].velocity);
            run(*fx, {off(60)});
        }
        return notes;
    };
    const auto first = sequence();
    // Setting the parameters again, even to the same values, restarts the random sequence;
    // otherwise the second run would carry on from draw 33.
    fx->set_params(params);
    EXPECT_EQ(sequence(), first);
    EXPECT_NE(std::count(first.begin(), first.end(), -1), 0) << "some dropped";

    auto chance = make(MidiFxKind::Random, {0, 0, 0, 0, 0, 0.5f, 0, 5});
    // A dropped note-on and a later played one of the same note: the first note-off is swallowed.
    int dropped = 0;
    // Stops at the first dropped note-on without sending its note-off, which leaves that drop on
    // record for the checks below.
    for (int i = 0; i < 64 && dropped == 0; ++i) {
        if (run(*chance, {on(60)}).empty()) dropped = 1;
        else run(*chance, {off(60)});
    }
    ASSERT_EQ(dropped, 1);
    chance->set_params(std::vector<float>{0, 0, 0, 0, 0, 1});
    EXPECT_EQ(run(*chance, {on(60)}).size(), 1u);
    // Pairing is oldest first: this note-off answers the dropped note-on, and the next one
    // releases the note that sounds.
    EXPECT_TRUE(run(*chance, {off(60)}).empty());
    EXPECT_EQ(run(*chance, {off(60)}), (MidiEventList{off(60)}));
}

}  // namespace
}  // namespace plix::midi_fx
