// Euclidean patterns rendered into notes: timing, swing, ratchets, ties, choke groups, and
// counts from a damaged project kept to the sequencer's size.

#include "app/update_logic/note_generators.hpp"

#include <gtest/gtest.h>

namespace plix::app::note_generators {
namespace {

// Channel 0 alone plays; every other channel is silent.
model::EuclideanSequencerData one_channel(std::uint64_t steps, std::uint64_t pulses,
                                          model::StepResolution r = model::StepResolution::Quarter) {
    model::EuclideanSequencerData d;
    // A swing of 50 leaves the odd steps on the grid, so the expected starts below are plain
    // multiples of the step.
    d.swing = 50;
    // Every channel is silenced first, channel 0 included; its own pulses are set after this loop
    // and would be lost if set before it.
    for (auto& c : d.channels) c.pulses = 0;
    auto& c = d.channels[0];
    c.steps = steps;
    c.pulses = pulses;
    c.offset = 0;
    c.step_resolution = r;
    c.gate_length = 1.0f;
    return d;
}

// Keeps the order of the notes, so comparing the result checks how the notes are sorted as well as
// when they start.
std::vector<double> starts(const std::vector<model::Note>& notes) {
    std::vector<double> s;
    for (const auto& n : notes) s.push_back(n.start);
    return s;
}

TEST(EuclideanNotes, NothingWithoutLengthOrPulses) {
    EXPECT_TRUE(euclidean_to_notes(one_channel(4, 4), 0.0).empty());
    EXPECT_TRUE(euclidean_to_notes(one_channel(4, 0), 4.0).empty());
    // Four quarter steps fill the four beats, one beat each, and a gate of 1.0 makes a note last
    // its whole step.
    const auto four = euclidean_to_notes(one_channel(4, 4), 4.0);
    EXPECT_EQ(starts(four), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_DOUBLE_EQ(four[0].duration, 1.0);
    EXPECT_EQ(four[0].key, 36);
}

TEST(EuclideanNotes, RatchetSplitsTheStep) {
    auto d = one_channel(1, 1);
    d.channels[0].ratchet.count = 4;
    // The one-beat step is cut into four parts of 0.25, and each ratchet note sounds for 90% of
    // its part: 0.225.
    const auto notes = euclidean_to_notes(d, 1.0);
    EXPECT_EQ(starts(notes), (std::vector<double>{0, 0.25, 0.5, 0.75}));
    for (const auto& n : notes) EXPECT_NEAR(n.duration, 0.225, 1e-12);
}

TEST(EuclideanNotes, AChokeGroupCutsTheEarlierNoteOfTheOtherChannel) {
    auto d = one_channel(1, 1);
    d.channels[0].choke_group = 3;
    // Copied once the group is set, so both channels share group 3 and the same hit; the nudge
    // alone sets them apart.
    d.channels[1] = d.channels[0];
    d.channels[1].step_nudge_mod[0] = 50;  // half a step later
    const auto notes = euclidean_to_notes(d, 1.0);
    ASSERT_EQ(notes.size(), 2u);
    // Uncut, this note would last the whole beat; the other channel's hit at 0.5 ends it there.
    EXPECT_DOUBLE_EQ(notes[0].duration, 0.5);
    EXPECT_DOUBLE_EQ(notes[1].start, 0.5);
}

TEST(EuclideanNotes, SwingMovesOddStepsOnly) {
    struct Case {
        std::uint8_t swing;
        std::vector<double> starts;
    };
    // The shift is (swing - 50) hundredths of a step: at 100 step 1 goes from 1 to 1.5, at 0 it
    // goes back to 0.5.
    for (const Case& c : {Case{50, {0, 1, 2, 3}}, Case{100, {0, 1.5, 2, 3.5}}, Case{0, {0, 0.5, 2, 2.5}}}) {
        auto d = one_channel(4, 4);
        d.swing = c.swing;
        EXPECT_EQ(starts(euclidean_to_notes(d, 4.0)), c.starts) << int(c.swing);
    }
}

TEST(EuclideanNotes, ATiedSinglePulseLastsThePatternAndTheOverlap) {
    auto d = one_channel(4, 1);
    d.channels[0].step_tie_mod[0] = true;
    const auto notes = euclidean_to_notes(d, 4.0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NEAR(notes[0].duration, 4.02, 1e-12);
}

TEST(EuclideanNotes, ANudgeBeforeTheStartPlaysAtTheStart) {
    auto d = one_channel(4, 4);
    d.channels[0].step_nudge_mod[0] = -50;
    // The second pass's first step, nudged back, sounds before the end as it does when played.
    EXPECT_EQ(starts(euclidean_to_notes(d, 4.0)), (std::vector<double>{0, 1, 2, 3, 3.5}));
}

TEST(EuclideanNotes, HugeCountsFromAFileAreCappedAtTheSequencerSize) {
    auto d = one_channel(1'000'000'000'000ull, 1'000'000'000'000ull, model::StepResolution::SixtyFourth);
    const auto notes = euclidean_to_notes(d, 4.0);
    EXPECT_EQ(notes.size(), 64u);  // 64 steps of 1/16 beat, every one a hit
}

TEST(EuclideanNotes, IterationPlaysEverySecondPass) {
    // Two quarter steps make a pass of two beats, so passes begin at 0, 2, 4 and 6; the condition
    // lets the first of each two play.
    auto d = one_channel(2, 1);
    d.channels[0].step_cond_mod[0] = model::StepCondition::iteration(1, 2);
    EXPECT_EQ(starts(euclidean_to_notes(d, 8.0)), (std::vector<double>{0, 4}));
}

}  // namespace
}  // namespace plix::app::note_generators
