// Step-pattern operations: default pattern, cycle length, lane randomizers against answers computed
// independently (fixtures/auto_randomize_known_answers.py), and auto-randomize timing.

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <vector>

#include "model/step_pattern_ops.hpp"
#include "model/step_sequencer.hpp"

namespace plix::model {
namespace {

// Checks lane randomizing, cycle length and the beat-driven auto-randomize of a step pattern. The
// row types declared first shape the answer tables brought in by the include, so they have to stay
// above it. lane_values turns a lane into doubles for comparison with those tables, and
// pattern_with_entry builds a default pattern with one prepared auto-randomize entry. The timing
// tests then call run_auto_randomize with a step of 0.25 beats, so a 16-step loop lasts 4 beats
// and a pass is counted at each multiple of 4.
struct LaneCase {
    const char* name;
    std::uint64_t lane;
    std::uint8_t pmin, pmax, density, interval, offset;
    std::uint64_t seed;
    std::vector<double> steps;
    // An empty list skips the mute check for that row.
    std::vector<int> muted;
};

struct WyrandCase {
    std::uint64_t seed;
    std::vector<std::uint64_t> outputs;
};
struct SeedCase {
    std::uint64_t generation, lane, seed;
};

// The outcome of one whole run: changed holds 1 or 0 for each call, the other lists the lane
// contents after the last call, and states the progress left in each lane.
struct AutoRunAnswer {
    std::vector<int> changed;
    std::vector<double> velocity;
    std::vector<int> muted;
    std::vector<double> gate;
    std::vector<double> nudge;
    struct LaneState {
        std::uint64_t lane, generation;
        double passes;
    };
    std::vector<LaneState> states;
};

#include "fixtures/auto_randomize_known_answers.inc"

std::vector<double> lane_values(const StepSequencerData& d, std::uint64_t lane) {
    // Copying through iterators converts each element, so integer and float lanes end up in one
    // comparable type.
    auto widen = [](const auto& l) { return std::vector<double>(l.steps.begin(), l.steps.end()); };
    switch (lane) {
        case 0: return widen(d.pitch);
        case 1: return widen(d.velocity);
        case 2: return widen(d.gate);
        case 3: return widen(d.probability);
        case 4: return widen(d.performance_octave);
        case 5: return widen(d.performance_bend);
        case 6: return widen(d.performance_chord);
        case 7: return widen(d.performance_roll);
        case 8: return widen(d.performance_random);
        case 9: return widen(d.modulation);
        case 11: return widen(d.nudge);
        case 12: return widen(d.slide);
        case 14: return widen(d.accent);
        case 15: return widen(d.note_length);
    }
    // Lanes 10 and 13 hold conditions and ratchets, which are not plain numbers; they and unknown
    // indices give an empty list.
    return {};
}

TEST(StepPatternOps, GeneratorAndSeedsMatchIndependentAnswers) {
    for (const auto& w : kWyrandCases) {
        PatternRng rng{w.seed};
        for (std::uint64_t expected : w.outputs) EXPECT_EQ(rng.next_u64(), expected) << "seed " << w.seed;
    }
    // The seed depends on generation and lane alone, which is why copies of a pattern randomize
    // alike.
    for (const auto& s : kSeedCases) EXPECT_EQ(auto_randomize_seed(s.generation, s.lane), s.seed);
}

TEST(StepPatternOps, LaneRandomizersMatchIndependentAnswers) {
    for (const auto& c : kLaneCases) {
        auto d = StepSequencerData::make_default();
        d.randomize_lane(c.lane, c.pmin, c.pmax, c.density, c.interval, c.offset, c.seed);
        const auto got = lane_values(d, c.lane);
        // Stops here on a length mismatch, since the loop below indexes both lists.
        ASSERT_EQ(got.size(), c.steps.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Float lanes hold rounded values: 0.2 stored as float and widened again differs from
            // the double 0.2. Narrowing both sides removes that difference.
            EXPECT_EQ(static_cast<float>(got[i]), static_cast<float>(c.steps[i])) << c.name << " step " << i;
        }
        for (std::size_t i = 0; i < c.muted.size(); ++i) EXPECT_EQ(d.muted[i], c.muted[i] != 0) << c.name << " mute " << i;
    }
}

TEST(StepPatternOps, DefaultPatternAndCycleLength) {
    auto d = StepSequencerData::make_default();
    EXPECT_EQ(d.pitch.steps, std::vector<std::uint8_t>(16, 60));
    EXPECT_EQ(d.gate.steps, std::vector<float>(16, 0.5f));
    EXPECT_EQ(d.ratchet.steps, std::vector<RatchetSettings>(16, RatchetSettings{1, 0}));
    EXPECT_EQ(d.conditions.steps, std::vector<StepCondition>(16, StepCondition{}));
    EXPECT_EQ(d.muted, std::vector<bool>(16, false));
    EXPECT_EQ(d.random_mask_global, 255);
    EXPECT_EQ(d.accent_amount, 30);
    EXPECT_TRUE(d.auto_randomize.empty());
    EXPECT_EQ(d.cycle_length_steps(), 16u);

    // The cycle is as long as the longest loop, taken from the loop bounds: pitch still has 16
    // steps, yet its loop_end of 32 counts.
    d.pitch.loop_end = 32;
    EXPECT_EQ(d.cycle_length_steps(), 32u);
    // This loop runs from 4 to 44 and adds 40, not 44. The lane has no steps at all and still
    // counts.
    d.modulation_targets.push_back({1, "Cutoff", SequencerLane<std::uint8_t>{{}, 4, 44, LaneDirection::Forward, true}});
    EXPECT_EQ(d.cycle_length_steps(), 40u);

    StepSequencerData empty;
    for (auto* l : {&empty.pitch, &empty.velocity, &empty.probability}) l->loop_end = 0;
    empty.conditions.loop_start = 20;
    StepSequencerData all_empty = empty;
    // every loop empty (loop_end not above loop_start)
    auto collapse = [](auto& lane) { lane.loop_start = 5; lane.loop_end = 5; };
    collapse(all_empty.pitch); collapse(all_empty.velocity); collapse(all_empty.gate); collapse(all_empty.probability);
    collapse(all_empty.performance_octave); collapse(all_empty.performance_bend); collapse(all_empty.performance_chord);
    collapse(all_empty.performance_roll); collapse(all_empty.performance_random); collapse(all_empty.modulation);
    collapse(all_empty.conditions); collapse(all_empty.nudge); collapse(all_empty.slide); collapse(all_empty.ratchet);
    collapse(all_empty.accent); collapse(all_empty.note_length);
    // With no loop left the length falls back to 16, so it does not become zero.
    EXPECT_EQ(all_empty.cycle_length_steps(), 16u);
}

TEST(StepPatternOps, RangeEdgeCases) {
    auto d = StepSequencerData::make_default();
    // min above max on an unsigned lane: hi is raised to lo, every changed step takes it
    d.randomize_lane(lane_index::probability, 80, 20, 25, 1, 0, 5);
    EXPECT_EQ(d.probability.steps, std::vector<std::uint8_t>(16, 80));
    // gate, 80 % to 20 %: values between 0.2 and 0.8
    d.randomize_lane(lane_index::gate, 80, 20, 25, 1, 0, 5);
    for (float g : d.gate.steps) {
        // Unlike the unsigned lane above, gate accepts the reversed limits as a range. The small
        // margin allows for float rounding at the lower end.
        EXPECT_GT(g, 0.2f - 1e-6f);
        EXPECT_LE(g, 0.8f);
    }
    // a lane shorter than its loop_end is left alone, but velocity still re-rolls mutes
    auto short_lane = StepSequencerData::make_default();
    // Shrinks the lane to its first eight steps while loop_end stays at 16.
    short_lane.velocity.steps.resize(8, 100);
    short_lane.randomize_lane(lane_index::velocity, 0, 100, 100, 1, 0, 9);
    EXPECT_EQ(short_lane.velocity.steps, std::vector<std::uint8_t>(8, 100));
    EXPECT_EQ(short_lane.muted, std::vector<bool>(16, true));
    // conditions, ratchet and unknown lanes change nothing
    const auto before = StepSequencerData::make_default();
    for (std::uint64_t lane : {10ull, 13ull, 16ull, 999ull}) {
        auto copy = before;
        copy.randomize_lane(lane, 0, 100, 25, 1, 0, 42);
        EXPECT_EQ(copy, before) << lane;
    }
    // lane 9 follows the active modulation target
    auto with_targets = StepSequencerData::make_default();
    with_targets.modulation_targets.resize(2);
    with_targets.modulation_targets[1].lane = SequencerLane<std::uint8_t>::filled(16, 0);
    with_targets.active_modulation_target_index = 1;
    with_targets.randomize_lane(lane_index::modulation, 100, 100, 25, 1, 0, 1);
    // 100 percent on this lane is 127. The pattern's own modulation lane, checked next, must stay
    // untouched while a target is active.
    EXPECT_EQ(with_targets.modulation_targets[1].lane.steps, std::vector<std::uint8_t>(16, 127));
    EXPECT_EQ(with_targets.modulation.steps, std::vector<std::uint8_t>(16, 0));
}

// ensure_state_entries has to follow the configuration, because a lane without a state entry is
// never randomized. Pitch results are compared with a fixture row, so the range, density, interval
// and offset used here must go on matching that row.
StepSequencerData pattern_with_entry(std::uint64_t lane, float cycle_count, bool enabled = true) {
    auto d = StepSequencerData::make_default();
    d.auto_randomize[lane] = LaneAutoRandomizeConfig{enabled, cycle_count, 0, 100, 25, 1, 0};
    d.ensure_state_entries();
    return d;
}

TEST(StepPatternOps, AutoRandomizeCountsPassesAndGenerations) {
    // The row is found by its position at the end of the table; the name check stops the test if
    // the table's order changes.
    const auto& gen1 = kLaneCases[std::size(kLaneCases) - 1];  // pitch, generation 1
    ASSERT_STREQ(gen1.name, "pitch_generation_1");

    // calls at 0, 4, 8 and 12 beats: only 8 randomizes
    auto d = pattern_with_entry(lane_index::pitch, 2.0f);
    const auto original = d.pitch.steps;
    // The first call only records where playback is. Beat 4 makes one pass, beat 8 the second,
    // which meets the cycle count of 2, and beat 12 is again only the first of the next two.
    EXPECT_FALSE(d.run_auto_randomize(0.0, 0.25));
    EXPECT_FALSE(d.run_auto_randomize(4.0, 0.25));
    EXPECT_EQ(d.pitch.steps, original);
    EXPECT_TRUE(d.run_auto_randomize(8.0, 0.25));
    EXPECT_EQ(lane_values(d, 0), gen1.steps);
    EXPECT_EQ(d.auto_randomize_state[0].generation, 1u);
    EXPECT_FALSE(d.run_auto_randomize(12.0, 0.25));

    // one jump of three passes: one randomization, generation 1, one pass kept
    auto jump = pattern_with_entry(lane_index::pitch, 2.0f);
    EXPECT_FALSE(jump.run_auto_randomize(0.0, 0.25));
    // 12 beats are three passes. Two are used up by the single randomization and one stays for the
    // next.
    EXPECT_TRUE(jump.run_auto_randomize(12.0, 0.25));
    EXPECT_EQ(lane_values(jump, 0), gen1.steps);
    EXPECT_EQ(jump.auto_randomize_state[0].generation, 1u);
    EXPECT_DOUBLE_EQ(jump.auto_randomize_state[0].passes, 1.0);

    // moving back by two loop lengths counts two passes
    auto back = pattern_with_entry(lane_index::pitch, 2.0f);
    EXPECT_FALSE(back.run_auto_randomize(8.0, 0.25));
    // Beat 8 is cycle 2 and beat 0 is cycle 0; the distance counts, not the direction.
    EXPECT_TRUE(back.run_auto_randomize(0.0, 0.25));
    EXPECT_EQ(back.auto_randomize_state[0].generation, 1u);

    // the first call never changes a lane, whatever the position
    auto first = pattern_with_entry(lane_index::pitch, 1.0f);
    EXPECT_FALSE(first.run_auto_randomize(1000.0, 0.25));
    EXPECT_EQ(first.pitch.steps, original);

    // a lane whose state was never prepared does not change (inserting it would allocate)
    auto unprepared = pattern_with_entry(lane_index::pitch, 1.0f);
    unprepared.auto_randomize_state.clear();
    for (double beat : {0.0, 4.0, 8.0}) EXPECT_FALSE(unprepared.run_auto_randomize(beat, 0.25));
    EXPECT_TRUE(unprepared.auto_randomize_state.empty());

    // non-finite and negative positions count as cycle 0
    auto odd = pattern_with_entry(lane_index::pitch, 1.0f);
    EXPECT_FALSE(odd.run_auto_randomize(std::numeric_limits<double>::quiet_NaN(), 0.25));
    // Still cycle 0, so nothing has passed; beat 4 is then cycle 1 and completes the single pass
    // needed.
    EXPECT_FALSE(odd.run_auto_randomize(-50.0, 0.25));
    EXPECT_TRUE(odd.run_auto_randomize(4.0, 0.25));
}

// The entries and calls that fixtures/auto_randomize_known_answers.py simulates (AUTO_ENTRIES, AUTO_POSITIONS).
TEST(StepPatternOps, AutoRandomizeRunMatchesIndependentAnswer) {
    auto d = StepSequencerData::make_default();
    // A cycle count of 1.5 leaves fractions of a pass behind, and the next entry uses an interval
    // of 0.
    d.auto_randomize[1] = LaneAutoRandomizeConfig{true, 1.5f, 20, 80, 70, 3, 1};
    d.auto_randomize[2] = LaneAutoRandomizeConfig{true, 2.0f, 80, 20, 25, 0, 0};
    d.auto_randomize[11] = LaneAutoRandomizeConfig{true, 1.0f, 0, 100, 25, 1, 0};
    d.auto_randomize[3] = LaneAutoRandomizeConfig{false, 1.0f, 0, 100, 25, 1, 0};
    d.ensure_state_entries();
    // With 4-beat loops these are cycles 0, 1, 2, 3, 7, 0, 0 and 16: single steps, long jumps, a
    // move backwards and a call within the same cycle.
    const double positions[] = {0.0, 4.0, 9.0, 13.0, 30.0, 2.0, 2.5, 64.0};
    std::vector<int> changed;
    for (double pos : positions) changed.push_back(d.run_auto_randomize(pos, 0.25) ? 1 : 0);
    const auto& want = kAutoRunAnswer;
    EXPECT_EQ(changed, want.changed);
    EXPECT_EQ(lane_values(d, 1), want.velocity);
    std::vector<int> muted(d.muted.begin(), d.muted.end());
    EXPECT_EQ(muted, want.muted);
    const auto gate = lane_values(d, 2);
    for (std::size_t i = 0; i < gate.size(); ++i) EXPECT_EQ(static_cast<float>(gate[i]), static_cast<float>(want.gate[i])) << i;
    EXPECT_EQ(lane_values(d, 11), want.nudge);
    ASSERT_EQ(d.auto_randomize_state.size(), want.states.size());
    for (const auto& s : want.states) {
        EXPECT_EQ(d.auto_randomize_state.at(s.lane).generation, s.generation) << s.lane;
        EXPECT_DOUBLE_EQ(d.auto_randomize_state.at(s.lane).passes, s.passes) << s.lane;
    }
    EXPECT_EQ(d.probability, StepSequencerData::make_default().probability);  // disabled entry
}

TEST(StepPatternOps, AutoRandomizeIgnoresDisabledOrZeroCycleAndKeepsStateForInertLanes) {
    // The copies cover a zero cycle count, a negative one and a disabled entry. Beat 100 is 25
    // loops on, so a pass count that was being kept would have come due.
    for (auto d : {pattern_with_entry(0, 0.0f), pattern_with_entry(0, -1.0f), pattern_with_entry(0, 1.0f, false)}) {
        const auto states = d.auto_randomize_state;
        EXPECT_FALSE(d.run_auto_randomize(0.0, 0.25));
        EXPECT_FALSE(d.run_auto_randomize(100.0, 0.25));
        EXPECT_EQ(d.auto_randomize_state.size(), states.size());
        EXPECT_EQ(d.pitch, StepSequencerData::make_default().pitch);
    }
    // lanes 10 and 13 change nothing but still report and advance, measured by the cycle length
    auto inert = pattern_with_entry(lane_index::ratchet, 1.0f);
    inert.pitch.loop_end = 32;  // cycle length 32 steps = 8 beats
    const auto before = inert.ratchet;
    EXPECT_FALSE(inert.run_auto_randomize(0.0, 0.25));
    // Beat 4 would complete a 16-step loop, but this lane is measured by the 8-beat cycle, so no
    // pass has ended yet.
    EXPECT_FALSE(inert.run_auto_randomize(4.0, 0.25));
    EXPECT_TRUE(inert.run_auto_randomize(8.0, 0.25));
    EXPECT_EQ(inert.ratchet, before);
    EXPECT_EQ(inert.auto_randomize_state[13].generation, 1u);
}

TEST(StepPatternOps, TwoCopiesRandomizeAlikeWhateverTheCallTiming) {
    auto a = pattern_with_entry(lane_index::velocity, 1.0f);
    a.auto_randomize[lane_index::gate] = LaneAutoRandomizeConfig{true, 3.0f, 10, 90, 25, 2, 1};
    a.ensure_state_entries();
    // Copied after the state entries exist, so both patterns start from the same progress.
    auto b = a;
    for (double pos = 0.0; pos <= 64.0; pos += 0.5) a.run_auto_randomize(pos, 0.25);
    // Both loops include beat 64, and b moves exactly one loop per call, so neither pattern skips
    // a generation. Longer jumps would: several passes at once give only one randomization.
    for (double pos = 0.0; pos <= 64.0; pos += 4.0) b.run_auto_randomize(pos, 0.25);
    EXPECT_EQ(a.velocity, b.velocity);
    EXPECT_EQ(a.gate, b.gate);
    EXPECT_EQ(a.muted, b.muted);
    // 64 beats are 16 passes, one generation each at a cycle count of 1. Gate, at 3 passes each,
    // gets 5 generations with one pass left over.
    EXPECT_EQ(a.auto_randomize_state[1].generation, 16u);
    EXPECT_EQ(a, b);  // equal patterns, whatever their randomizing progress
    EXPECT_NE(a, StepSequencerData::make_default());
}

}  // namespace
}  // namespace plix::model
