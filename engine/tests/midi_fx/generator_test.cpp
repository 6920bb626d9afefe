// The step generators: the shared clock, releases, jumps and caps, and the note sequences, checked
// against tables from generator_tables.py (kept beside this file, written independently).
#include "fx_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace plix::midi_fx {
namespace {

using namespace testing;
using model::MidiFxKind;

// Runs step generators over consecutive blocks of playing transport and compares the notes they
// make, and in places their frames, with reference lists or with bounds. The note lists are mostly
// collected by a helper that plays enough blocks for a wanted number of steps and cuts the result
// to length. A quarter-beat step is 6000 frames, which is why some tests divide offsets by 6000 to
// get a step number. Effects keep their position and sounding notes between calls, so a repeat
// from the beginning needs a reset or a jump back in the beat.
constexpr double kFramesPerBeat = 24000.0;  // 120 bpm at 48 kHz

// Returns up to the wanted number of notes the generator plays from a given beat. It fits steps of
// at most 6000 frames: 12 blocks are 6144 frames, and 12 more blocks are added, so 16 notes get
// 204 blocks or about 17 steps. The list is never padded: if silent steps leave too few notes, it
// comes back shorter and the comparison fails.
std::vector<int> first_notes(nodes::MidiEffect& fx, std::size_t count, double from = 0.0) {
    // Quarter-beat steps: 12 blocks of 512 frames per step and then some.
    auto notes = note_ons(run_blocks(fx, {}, static_cast<int>(count * 12 + 12), from));
    notes.resize(std::min(notes.size(), count));
    return notes;
}

TEST(Generators, SeededWalksRepeatTheReferenceSequence) {
    // One row per seed: the seed, then the 16 notes it must give.
    const std::vector<std::pair<int, std::vector<int>>> table{
        {1, {69, 72, 69, 68, 66, 68, 68, 68, 67, 66, 66, 68, 68, 69, 69, 67}},
        {2, {65, 67, 66, 66, 65, 63, 66, 64, 62, 60, 58, 61, 64, 62, 61, 63}},
        {42, {65, 67, 69, 68, 68, 68, 66, 63, 63, 64, 66, 66, 65, 64, 61, 61}},
        {128, {63, 65, 62, 62, 60, 59, 61, 58, 60, 58, 58, 57, 54, 56, 54, 52}},
        {255, {66, 69, 69, 71, 70, 70, 70, 70, 70, 68, 67, 66, 68, 69, 67, 66}},
    };
    for (const auto& [seed, expected] : table) {
        // Values 2 to 7 are the largest step, the bias, the lowest and highest note, the velocity
        // and the seed.
        auto fx = make(MidiFxKind::Walks, {0.25f, 0.5f, 3, 0, 48, 84, 100, static_cast<float>(seed)});
        EXPECT_EQ(first_notes(*fx, 16), expected) << "seed " << seed;
        // The second run starts at beat 0 again, so both the clock and the random sequence have to
        // begin anew.
        fx->reset();
        EXPECT_EQ(first_notes(*fx, 16), expected) << "seed " << seed << " after reset";
    }
}

TEST(Generators, UnseededWalkStaysInRangeAndStepsAtMostStepMax) {
    // Seed 0 is the unseeded walk; its notes cannot be listed beforehand, so the test checks
    // bounds.
    auto fx = make(MidiFxKind::Walks, {0.25f, 0.5f, 5, 0, 50, 60, 100, 0});
    const auto notes = first_notes(*fx, 200);
    ASSERT_EQ(notes.size(), 200u);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        ASSERT_GE(notes[i], 50);
        ASSERT_LE(notes[i], 60);
        if (i > 0) {
            ASSERT_LE(std::abs(notes[i] - notes[i - 1]), 5 * 2);
        }
    }
    // Bias 1 never steps down by itself: it climbs to the top and reflects from there.
    auto up = make(MidiFxKind::Walks, {0.25f, 0.5f, 3, 1, 48, 84, 100, 9});
    const auto climb = first_notes(*up, 40);
    EXPECT_EQ(*std::max_element(climb.begin(), climb.end()), 84);
    // Stops at the first note of 81 or more. Below 81 a step of up to 3 cannot pass 84 (80 + 3 =
    // 83), so no reflection can turn the walk down yet.
    for (std::size_t i = 1; i < climb.size() && climb[i - 1] < 81; ++i) EXPECT_GE(climb[i], climb[i - 1]);
}

TEST(Generators, SequencesOfTheIntegerGenerators) {
    struct Case {
        const char* name;
        MidiFxKind kind;
        std::vector<float> params;
        std::vector<int> expected;
    };
    // Recaman adds each term modulo 12 to 60: 1, 3, 6, 2, 7, 13, 20, 12 give 61, 63, 66, 62, 67,
    // 61, 68, 60. Thue-Morse picks the low or high note by the bits 0, 1, 1, 0 and starts over
    // after its window, so window 4 repeats 60, 67, 67, 60 and does not go on with 67. Shepard
    // moves before it plays, so going up from 60 it starts on 62. Its ping-pong stops on an end
    // note before turning: 65, 71, 72, 67.
    const std::vector<Case> cases{
        {"recaman", MidiFxKind::Recaman, {}, {61, 63, 66, 62, 67, 61, 68, 60}},
        {"recaman restarting every 4 terms", MidiFxKind::Recaman, {0.25f, 0.5f, 60, 12, 100, 0, 4},
         {61, 63, 66, 62, 61, 63, 66, 62}},
        {"thue-morse window 1", MidiFxKind::ThueMorse, {0.25f, 0.5f, 60, 67, 80, 110, 1}, {60, 60, 60, 60}},
        {"thue-morse window 2", MidiFxKind::ThueMorse, {0.25f, 0.5f, 60, 67, 80, 110, 2}, {60, 67, 60, 67}},
        {"thue-morse window 4", MidiFxKind::ThueMorse, {0.25f, 0.5f, 60, 67, 80, 110, 4}, {60, 67, 67, 60, 60, 67, 67, 60}},
        {"thue-morse high below low", MidiFxKind::ThueMorse, {0.25f, 0.5f, 70, 50, 80, 110, 4}, {70, 50, 50, 70}},
        {"shepard up", MidiFxKind::Shepard, {0.25f, 0.5f, 0, 1, 0, 60, 72}, {62, 64, 65, 67, 69, 71, 72, 60, 62}},
        {"shepard ping-pong", MidiFxKind::Shepard, {0.25f, 0.5f, 2, 3, 0, 60, 72}, {65, 71, 72, 67, 62, 60, 65}},
        {"shepard down wraps", MidiFxKind::Shepard, {0.25f, 0.5f, 1, 1, 0, 60, 72}, {72, 71, 69}},
        {"shepard range without scale notes", MidiFxKind::Shepard, {0.25f, 0.5f, 0, 1, 2, 61, 61}, {}},
    };
    for (const auto& c : cases) {
        auto fx = make(c.kind, c.params);
        // The length of the expected list also decides how many blocks are run.
        EXPECT_EQ(first_notes(*fx, c.expected.size()), c.expected) << c.name;
    }
}

TEST(Generators, SeededCellularChordsFollowTheReference) {
    // One row per seed, with one chord for each of the first four steps. Seed 0 is a row like the
    // others, so here it has a fixed result too.
    const std::vector<std::pair<int, std::vector<std::vector<int>>>> table{
        {0, {{64, 67, 69}, {62, 64, 72}, {60, 62, 67, 69, 72, 74}, {57, 60, 67, 76}}},
        {5, {{48, 57, 64, 67, 69, 72, 74, 76, 79, 81, 84}, {50, 55, 57, 60, 62, 64}, {48, 50, 55, 67}, {48, 55, 57, 64, 67, 69, 84}}},
        {99, {{64, 69, 72, 74, 81, 84}, {48, 62, 64, 69, 76, 79, 81}, {48, 50, 60, 62, 69, 72, 74, 76}, {48, 52, 57, 60, 64, 67, 69, 79, 84}}},
        {255, {{48, 50, 52, 55, 60, 62, 72, 76, 79, 81}, {48, 60, 64, 69, 72, 76}, {48, 50, 57, 60, 64, 69, 76, 79, 84}, {52, 55, 57, 64, 69, 72, 74, 76, 84}}},
    };
    for (const auto& [seed, expected] : table) {
        auto fx = make(MidiFxKind::Cellular, {0.25f, 0.5f, 30, 16, 48, 84, 100, static_cast<float>(seed)});
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::vector<int>> chords;
            // 46 blocks are 23552 frames, just short of the fifth step at 24000, so four chords
            // come out.
            for (const auto& e : run_blocks(*fx, {}, 46)) {
                if (e.velocity == 0) continue;
                const std::size_t step = e.offset / 6000;
                // A silent step leaves an empty chord in its place, which keeps the later chords
                // at their own step numbers.
                if (chords.size() <= step) chords.resize(step + 1);
                chords[step].push_back(e.note);
            }
            EXPECT_EQ(chords, expected) << "seed " << seed << " pass " << pass;
            fx->reset();
        }
    }
    auto wide = make(MidiFxKind::Cellular, {0.25f, 0.5f, 30, 40});
    // The cell count is limited to 4 to 32 when it is set: 40 becomes 32 and 3 becomes 4.
    EXPECT_EQ(wide->get_params()[3], 32.0f);
    wide->set_params(std::vector<float>{0.25f, 0.5f, 30, 3});
    EXPECT_EQ(wide->get_params()[3], 4.0f);
    auto all = make(MidiFxKind::Cellular, {0.25f, 0.5f, 255, 32});
    MidiEventList out;
    all->process({}, out, playing_at(0.0), 512, 48000.0f);
    // A note lasts half a step, 3000 frames, so a 512-frame block holds note-ons without their
    // note-offs and the size is the number of cells that play.
    EXPECT_EQ(out.size(), 32u) << "every cell plays";
    auto none = make(MidiFxKind::Cellular, {0.25f, 0.5f, 0});
    // Nothing sounds even on the first step, so the rule has already been applied before that step
    // plays.
    EXPECT_TRUE(note_ons(run_blocks(*none, {}, 48)).empty());
}

TEST(Generators, IntegerSequences) {
    struct Case {
        const char* name;
        std::vector<float> params;
        std::vector<int> expected;
    };
    // Values 2 to 4 are algorithm, base note and range, and the last is the start; a note is base
    // + term modulo range. From 7 the terms 7, 22, 11, 34 give 55, 70, 59 and 48 + 10 = 58. From 3
    // the chain starts over once it reaches 1. With base 0 and range 96 the small terms show
    // directly: van der Corput mirrors the index in 16 bits, so 1 becomes 32768, or 32. Powers of
    // 2 end up alternating, as 32 and 64 modulo 24 are 8 and 16.
    const std::vector<Case> cases{
        {"collatz from 7", {0.25f, 0.5f, 0, 48, 24, 100, 0, 7}, {55, 70, 59, 58}},
        {"collatz from 1 alternates", {0.25f, 0.5f, 0, 0, 96, 100, 0, 1}, {1, 2, 1, 2}},
        {"collatz from 3 (reference)", {0.25f, 0.5f, 0, 48, 24, 100, 0, 3}, {51, 58, 53, 64, 56, 52, 50, 49, 51, 58, 53, 64}},
        {"collatz from 27 (reference)", {0.25f, 0.5f, 0, 48, 24, 100, 0, 27}, {51, 58, 65, 52, 62, 55, 70, 71, 70, 71, 70, 59}},
        {"collatz from 200 (reference)", {0.25f, 0.5f, 0, 48, 24, 100, 0, 200}, {56, 52, 50, 49, 52, 62, 67, 58, 53, 64, 68, 70}},
        {"fibonacci", {0.25f, 0.5f, 1, 0, 96}, {0, 1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89 % 96}},
        {"cantor", {0.25f, 0.5f, 2, 0, 96}, {0, 2, 6, 8, 18, 20, 24, 26, 54}},
        {"van der corput", {0.25f, 0.5f, 3, 0, 96}, {32768 % 96, 16384 % 96, 49152 % 96, 8192 % 96}},
        {"primes", {0.25f, 0.5f, 5, 0, 96}, {2, 3, 5, 7, 11, 13}},
        {"powers of 2", {0.25f, 0.5f, 6, 60, 24}, {61, 62, 64, 68, 76, 68, 76}},
        {"algorithm beyond 6 acts as 6", {0.25f, 0.5f, 9, 60, 24}, {61, 62, 64}},
    };
    for (const auto& c : cases) {
        auto fx = make(MidiFxKind::Sequence, c.params);
        EXPECT_EQ(first_notes(*fx, c.expected.size()), c.expected) << c.name;
    }
}

TEST(Generators, SeededMarkovChainsFollowTheReference) {
    const std::vector<std::pair<int, std::vector<int>>> table{
        {1, {67, 69, 74, 76, 81, 79, 83, 76, 79, 76, 77, 76, 71, 67, 64, 69}},
        {77, {67, 71, 76, 77, 76, 71, 72, 74, 69, 64, 65, 67, 64, 69, 67, 72}},
        {254, {64, 60, 55, 52, 48, 55, 60, 55, 59, 60, 55, 59, 64, 69, 74, 76}},
    };
    for (const auto& [seed, expected] : table) {
        auto fx = make(MidiFxKind::Markov, {0.25f, 0.5f, 0, 48, 84, 100, 0, static_cast<float>(seed)});
        EXPECT_EQ(first_notes(*fx, 16), expected) << "seed " << seed;
        fx->reset();
        EXPECT_EQ(first_notes(*fx, 16), expected) << "seed " << seed << " after reset";
    }
    // A one-note range: only C sounds, the other steps are silent.
    auto narrow = make(MidiFxKind::Markov, {0.25f, 0.5f, 3, 60, 59, 100, 0, 4});
    // A highest note below the lowest is raised to it, 59 to 60, which leaves a range of one note.
    EXPECT_EQ(narrow->get_params()[4], 60.0f);
    // 2000 blocks are 1024000 frames, or about 170 steps of 6000.
    const auto notes = note_ons(run_blocks(*narrow, {}, 2000));
    EXPECT_FALSE(notes.empty());
    EXPECT_LT(notes.size(), 60u) << "most of about 170 steps are silent";
    for (int n : notes) EXPECT_EQ(n, 60);
    // Unseeded: each note lies in the octave nearest the one before.
    auto free = make(MidiFxKind::Markov, {0.25f, 0.5f, 2, 0, 127, 90, 0, 0});
    const auto walk = first_notes(*free, 100);
    for (std::size_t i = 0; i < walk.size(); ++i) {
        ASSERT_GE(walk[i], 0);
        ASSERT_LE(walk[i], 127);
        // Within a tritone, or less than an octave where the range edge forces the other way.
        if (i > 0) {
            // The limit depends on the note before: from 60 the next may be 6 semitones away, but
            // from 3, less than 6 from the edge at 0, up to 11.
            ASSERT_LE(std::abs(walk[i] - walk[i - 1]), std::min(walk[i - 1], 127 - walk[i - 1]) < 6 ? 11 : 6);
        }
    }
}

TEST(Generators, LSystemStrings) {
    struct Case {
        const char* name;
        std::vector<float> params;
        std::vector<int> expected;
    };
    // Values 2 to 5 are the system, depth, step and base note. The first case moves by 2 semitones
    // around 60 and ends back on it, then the string starts over, which puts two 60s side by side.
    // In the second, value 7 limits the range to 12, so a step of 12 leaves just 60 and 72.
    const std::vector<Case> cases{
        {"koch depth 1 (reference)", {0.25f, 0.5f, 1, 1, 2, 60}, {60, 62, 60, 58, 60, 60, 62, 60, 58, 60}},
        {"range 12 with step 12 stops at the top", {0.25f, 0.5f, 3, 1, 12, 60, 100, 12}, {72, 60, 72}},
    };
    for (const auto& c : cases) {
        auto fx = make(MidiFxKind::LSystem, c.params);
        EXPECT_EQ(first_notes(*fx, c.expected.size()), c.expected) << c.name;
    }
    // Cantor at depth 1: note, rest, note.
    auto cantor = make(MidiFxKind::LSystem, {0.25f, 0.5f, 2, 1});
    // 70 blocks are 35840 frames, so they hold steps 0 to 5, two rounds of the three-symbol
    // string.
    const auto events = run_blocks(*cantor, {}, 70);
    std::vector<int> steps;
    for (const auto& e : events)
        if (e.velocity) steps.push_back(static_cast<int>(e.offset / 6000));
    // Rests take up a step: the rounds play on 0 and 2, then on 3 and 5.
    EXPECT_EQ(steps, (std::vector<int>{0, 2, 3, 5}));
    // Koch at depth 6 is cut at 4096 symbols and still plays.
    auto deep = make(MidiFxKind::LSystem, {0.25f, 0.5f, 1, 6});
    EXPECT_EQ(first_notes(*deep, 4).size(), 4u);
}

// Marbles parameter lists: index -> value over the fallbacks.
std::vector<float> marbles(std::initializer_list<std::pair<std::size_t, float>> set) {
    // The full list of 22 values, so a test names just those it changes: {18, 33} sets the seed
    // and leaves the rest. An index must be below 22, as the write below is not range checked.
    std::vector<float> v{0.5f, 0.5f, 0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 0, 0.5f, 0, 0, 4, 0.5f, 0, 8, 0, 7, 0, 100};
    for (const auto& [i, x] : set) v[i] = x;
    return v;
}

TEST(Generators, MarblesTicksQuantisesAndRemembers) {
    // Spread 0 around 0.5 over two octaves of Major: semitone 12, an octave above root + 12 x octave.
    auto fixed = make(MidiFxKind::Marbles, marbles({{5, 0}, {0, 0.5f}, {3, 4}, {19, 1}}));
    // 60 blocks are 30720 frames, which holds the ticks at 0, 12000 and 24000 and ends before the
    // one at 36000.
    const auto events = run_blocks(*fixed, {}, 60);
    std::vector<std::uint32_t> ticks;
    for (const auto& e : events)
        if (e.velocity) {
            EXPECT_EQ(e.note, 60);
            EXPECT_EQ(e.velocity, 100);
            ticks.push_back(e.offset);
        }
    EXPECT_EQ(ticks, (std::vector<std::uint32_t>{0, 12000, 24000})) << "half a beat a tick at 120 bpm";
    // Pentatonic, one octave: a remainder of 11.2 is closer to the next octave's root.
    auto up = make(MidiFxKind::Marbles, marbles({{5, 0}, {6, 11.2f / 12.0f}, {9, 0}, {12, 2}, {3, 4}, {19, 1}}));
    EXPECT_EQ(first_notes(*up, 2), (std::vector<int>{60, 60}));

    auto clamped = make(MidiFxKind::Marbles, marbles({{3, 9}, {17, 20}, {19, 0}}));
    const auto p = clamped->get_params();
    // An index 3 beyond its choices falls back to 0 and not to the nearest limit, whereas 17 is
    // cut to 11 and 19 is raised to 1.
    EXPECT_EQ(p[3], 0.0f);
    EXPECT_EQ(p[17], 11.0f);
    EXPECT_EQ(p[19], 1.0f);

    // Deja vu 1 over a loop of one tick repeats the first tick for ever.
    auto loop = make(MidiFxKind::Marbles, marbles({{10, 0}, {11, 0}, {18, 9}, {3, 4}, {8, 2}}));
    const auto first = note_ons(run_blocks(*loop, {}, 12));  // one tick fills the loop
    ASSERT_EQ(first.size(), 1u) << "the divider fires T1 alone on its first tick";
    // Value 10 goes from 0 to 1 and the rest is given as before. The loop filled by the first run
    // has to survive this call, as it holds the tick to be repeated.
    loop->set_params(marbles({{10, 1}, {11, 0}, {18, 9}, {3, 4}, {8, 2}}));
    // Carries on at beat 3.0, ahead of the first run, so the clock sees no jump back that could
    // restart the piece.
    const auto more = note_ons(run_blocks(*loop, {}, 400, 3.0));
    ASSERT_GE(more.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(more[i], first[0]);

    // The same seed gives the same piece after a reset; a different seed another one.
    auto seeded = make(MidiFxKind::Marbles, marbles({{18, 33}, {3, 3}, {8, 1}, {2, 0.5f}}));
    const auto a = note_ons(run_blocks(*seeded, {}, 400));
    seeded->reset();
    EXPECT_EQ(note_ons(run_blocks(*seeded, {}, 400)), a);
    auto other = make(MidiFxKind::Marbles, marbles({{18, 34}, {3, 3}, {8, 1}, {2, 0.5f}}));
    EXPECT_NE(note_ons(run_blocks(*other, {}, 400)), a);
}

TEST(Generators, ClockStepsOnceOnBoundariesAndRestartsOnJumpsBack) {
    // Window 2 alternates between 60 at velocity 80 and 67 at velocity 110, so each step can be
    // told from the next. Gate 0.5 puts the note-off 3000 frames after the note-on.
    auto fx = make(MidiFxKind::ThueMorse, {0.25f, 0.5f, 60, 67, 80, 110, 2});
    MidiEventList out;
    // Stopped: nothing, whatever the input.
    fx->process(std::vector<MidiEvent>{on(40)}, out, TransportInfo{}, 512, 48000.0f);
    EXPECT_TRUE(out.empty());
    // Input never passes a generator; the step at beat 0 plays at offset 0.
    fx->process(std::vector<MidiEvent>{on(40)}, out, playing_at(0.0), 6000, 48000.0f);
    EXPECT_EQ(out, (MidiEventList{on(60, 80, 0), off(60, 3000)}));
    // The next block abuts exactly: the step on the boundary plays once, at offset 0.
    out.clear();
    fx->process({}, out, playing_at(0.25), 6000, 48000.0f);
    // Step 1 is 67. Playing the boundary in both blocks would have put it at the end of the block
    // before as well.
    EXPECT_EQ(out, (MidiEventList{on(67, 110, 0), off(67, 3000)}));
    // Three frames back is not a jump: nothing restarts.
    out.clear();
    // The block runs from frame 11997 to 18000: the three extra frames bring its end back onto the
    // grid, and the step at 12000 is the one boundary it plays.
    fx->process({}, out, playing_at(0.5 - 3 / kFramesPerBeat), 6003, 48000.0f);
    EXPECT_EQ(note_ons(out), (std::vector<int>{60}));
    // Five frames back is: held notes released at offset 0, the first step plays at offset 0.
    fx = make(MidiFxKind::ThueMorse, {0.25f, 1.0f, 60, 67, 80, 110, 2});
    out.clear();
    fx->process({}, out, playing_at(0.0), 6000, 48000.0f);
    // With gate 1 the note 67 from frame 6000 lasts until 12000, and this block ends at 11000, so
    // it is still sounding when the jump comes.
    fx->process({}, out, playing_at(0.25), 5000, 48000.0f);
    out.clear();
    fx->process({}, out, playing_at(0.25 + 5000 / kFramesPerBeat - 5 / kFramesPerBeat), 512, 48000.0f);
    // The release comes before the new note-on at the same offset. Frame 10995 is no step
    // boundary, yet the first step plays there, because a restart begins at the jump.
    EXPECT_EQ(out, (MidiEventList{off(67), on(60, 80, 0)}));

    // Playback from beat 7.3: the first step one step later, not at 7.3.
    auto late = make(MidiFxKind::ThueMorse);
    const auto events = run_blocks(*late, {}, 20, 7.3);
    ASSERT_FALSE(events.empty());
    // Offsets count from the start of the run, so the first step falls at beat 7.55. The clock is
    // counted from where playback began, not from the quarter-beat grid, which would give 7.5.
    EXPECT_NEAR(events[0].offset / kFramesPerBeat, 0.25, 1e-4);
}

TEST(Generators, AtMostSixtyFourEventsABlockAndStopLeavesNotesToTheFlush) {
    auto fx = make(MidiFxKind::Recaman, {0.01f, 0.05f});
    MidiEventList out;
    fx->process({}, out, playing_at(0.0), 24000, 48000.0f);  // 64 steps of 1/64 beat fit
    // Each of the 64 steps would send a note-on and a note-off, 128 events in all; the block is
    // cut at 64.
    EXPECT_EQ(out.size(), 64u);

    auto held = make(MidiFxKind::Walks, {1.0f, 1.0f, 3, 0, 48, 84, 100, 3});
    out.clear();
    held->process({}, out, playing_at(0.0), 512, 48000.0f);
    // Rate 1 and gate 1 make a note of 24000 frames, so its note-off lies far beyond this
    // 512-frame block.
    ASSERT_EQ(out.size(), 1u);
    const std::uint8_t sounding = out[0].note;
    out.clear();
    held->process({}, out, TransportInfo{}, 512, 48000.0f);  // stopped: silent, the note keeps sounding
    EXPECT_TRUE(out.empty());
    // Stopping the transport did not release the note; the effect still has it on record, and the
    // flush hands out its note-off once.
    EXPECT_EQ(held->flush(), (MidiEventList{off(sounding)}));
    EXPECT_TRUE(held->flush().empty());
}

}  // namespace
}  // namespace plix::midi_fx
