// The step sequencer at 120 BPM and 48 kHz (24,000 frames per beat), measured on the frames of
// the notes the node sends out.
#include <gtest/gtest.h>

#include <cmath>

#include "zirka_support.hpp"

namespace plix::synths::zirka {
namespace {

using namespace test;
using zirkan::ConditionKind;
using zirkan::StepRate;

// A sixteenth step is a quarter of this, 6,000 frames, so one percent of such a step is 60 frames.
constexpr std::uint64_t kBeat = 24000;

// Channel 0 only, `length` steps all triggering.
zirkan::Pattern one_channel(std::uint64_t length = 16, StepRate rate = StepRate::Sixteenth) {
    zirkan::Pattern p = empty_pattern();
    // Every channel is first cut to length 0 so that only channel 0 can sound. Several tests check
    // the total number of notes, which a second channel would upset.
    for (auto& ch : p.channels) ch.length = 0;
    auto& ch = p.channels[0];
    ch.length = length;
    ch.step_rate = rate;
    // With all lanes as long as the channel, each step reads its own fields until a test shortens
    // a lane.
    ch.lane_lengths.fill(length);
    // The loop covers every stored step, so the steps past `length` end up untriggered whatever
    // the empty pattern held.
    for (std::size_t i = 0; i < ch.steps.size(); ++i) ch.steps[i].trigger = i < length;
    return p;
}

// Plays `frames` frames in buffers of `block` on a fresh node, so no sequencer state passes from
// one run to the next.
Played play(const zirkan::Pattern& p, std::size_t frames, std::size_t block = 512, DrumRng* rng = nullptr) {
    ZirkaSynth n(kSr);
    n.set_sequencer_rng(rng);
    set_pattern(n, p);
    activate(n);
    Player pl{n};
    return pl.run(frames, block);
}

// Keeps the notes of one channel, whose key is 36 plus its index, in the order the node sent them.
// Offsets count from the start of the run and not of the buffer, which lets tests expect the same
// frames for different block sizes.
std::vector<std::uint64_t> frames_of(const Played& p, std::uint8_t channel = 0) {
    std::vector<std::uint64_t> f;
    for (const auto& e : p.notes)
        if (e.key == 36 + channel) f.push_back(e.offset);
    return f;
}

struct RateRow {
    StepRate rate;
    std::vector<std::uint64_t> first_frames;  // of the first beat
};

class ZirkaSequencerRates : public testing::TestWithParam<RateRow> {};

// The run covers frames 0 to 23,999, so a hit at 24,000 stays out and the quarter row expects a
// single frame. Even the fastest row uses 8 of the 16 steps, so the loop never wraps here.
TEST_P(ZirkaSequencerRates, StepsLandOnTheirOwnTime) {
    const auto& row = GetParam();
    const auto got = frames_of(play(one_channel(16, row.rate), kBeat));
    EXPECT_EQ(got, row.first_frames);
}

// The gap in each row is 24,000 divided by the steps in a beat: 3 eighth triplets are 8,000 apart,
// 8 thirty-seconds are 3,000 apart.
INSTANTIATE_TEST_SUITE_P(
    Table, ZirkaSequencerRates,
    testing::Values(RateRow{StepRate::Quarter, {0}}, RateRow{StepRate::Eighth, {0, 12000}},
                    RateRow{StepRate::EighthTriplet, {0, 8000, 16000}},
                    RateRow{StepRate::Sixteenth, {0, 6000, 12000, 18000}},
                    RateRow{StepRate::SixteenthTriplet, {0, 4000, 8000, 12000, 16000, 20000}},
                    RateRow{StepRate::ThirtySecond, {0, 3000, 6000, 9000, 12000, 15000, 18000, 21000}}));

// A third of a beat has no exact binary value, so a position built up by adding thirds could drift
// by a frame. Eight beats hold 24 triplets, two rounds of the 12 steps, and each must land on an
// exact multiple of 8,000.
TEST(ZirkaSequencer, TripletsStayExactOverManyBeats) {
    const auto got = frames_of(play(one_channel(12, StepRate::EighthTriplet), 8 * kBeat, 480));
    ASSERT_EQ(got.size(), 24u);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i * 8000) << i;
}

TEST(ZirkaSequencer, GridPointBetweenBuffersIsNotLost) {
    // 6,000 frames per step: buffers of 3,000 put every step on a buffer's first frame.
    for (std::size_t block : {3000u, 6000u, 1000u, 511u}) {
        // Two beats hold 8 sixteenths, so a lost step gives 7 and a doubled one 9. With 511 frames
        // the steps fall inside buffers instead: frame 6,000 is frame 379 of the twelfth one,
        // which starts at 5,621.
        const auto got = frames_of(play(one_channel(), kBeat * 2, block));
        ASSERT_EQ(got.size(), 8u) << block;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i * 6000) << block;
    }
}

// Which of 16 sixteenth steps sound with `length` 16 and lane 0 of length 3: volumes repeat.
TEST(ZirkaSequencer, LaneOfLengthThreeRepeatsAcrossTheLoop) {
    auto p = one_channel();
    auto& ch = p.channels[0];
    ch.lane_lengths[0] = 3;
    ch.steps[0].volume = 1.0f, ch.steps[1].volume = 0.5f, ch.steps[2].volume = 0.25f;
    // Volumes that must never be heard: step i reads lane 0 from step i % 3, so step 4 takes 0.5
    // from step 1. Reading its own 0.1 would give velocity 13.
    for (std::size_t i = 3; i < 16; ++i) ch.steps[i].volume = 0.1f;
    const auto out = play(p, 4 * kBeat);
    ASSERT_EQ(out.notes.size(), 16u);
    // Volume times 127, rounded: 0.5 gives 63.5 and so 64, 0.25 gives 31.75 and so 32.
    const std::uint8_t vel[3] = {127, 64, 32};
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(out.notes[i].velocity, vel[i % 3]) << i;
}

// One lane under test. `set` writes the lane's field and `check` looks for its effect in the notes
// sent or in the voice's trigger. Both are plain function pointers, so the lambdas in the table
// cannot capture anything.
struct LaneRow {
    std::size_t lane;
    void (*set)(zirkan::Step&, int which);  // which: 0 the main step's own, 1 the lane step's
    bool (*check)(const ZirkaSynth&, const Played&);
};

// Lane n of channel 0 has length 1, so every step takes lane n's field from step 0.
class ZirkaSequencerLanes : public testing::TestWithParam<LaneRow> {};

TEST_P(ZirkaSequencerLanes, FieldComesFromTheLaneStep) {
    const auto& row = GetParam();
    auto p = one_channel(2);
    auto& ch = p.channels[0];
    ch.lane_lengths[row.lane] = 1;
    // Step 0 gets the value that the shortened lane must spread, and step 1 gets a plain value of
    // its own that must be ignored.
    row.set(ch.steps[0], 1);
    row.set(ch.steps[1], 0);
    ZirkaSynth n(kSr);
    set_pattern(n, p);
    activate(n);
    Player pl{n};
    // Step 1 at frame 6,000: stop just after it so the voice still holds its trigger.
    Played out;
    pl.buffer(6001, out);
    EXPECT_TRUE(row.check(n, out)) << "lane " << row.lane;
}

// The volume row expects 0.5 * 127 rounded to 64. Twelve semitones double the pitch ratio, a pan
// of -5 is held at -1, and a gate of 50 becomes 0.5. A micro offset of 50 delays both steps by
// 3,000 frames, so only step 0 sounds before frame 6,001; with its own offset of 0, step 1 would
// add a second note at 6,000.
INSTANTIATE_TEST_SUITE_P(
    Table, ZirkaSequencerLanes,
    testing::Values(
        LaneRow{0, [](zirkan::Step& s, int w) { s.volume = w ? 0.5f : 1.0f; },
                [](const ZirkaSynth&, const Played& o) { return o.notes.size() == 2 && o.notes[1].velocity == 64; }},
        LaneRow{1, [](zirkan::Step& s, int w) { s.probability = w ? 0.0f : 1.0f; },
                [](const ZirkaSynth&, const Played& o) { return o.notes.empty(); }},
        LaneRow{2, [](zirkan::Step& s, int w) { s.pitch_offset = w ? 12.0f : 0.0f; },
                [](const ZirkaSynth& n, const Played&) { return n.voice(0).trig.pitch_ratio == 2.0f; }},
        LaneRow{3, [](zirkan::Step& s, int w) { s.ratchet_count = w ? 2 : 1; },
                [](const ZirkaSynth&, const Played& o) { return o.notes.size() == 3; }},
        LaneRow{4,
                [](zirkan::Step& s, int w) {
                    // Fill mode is not switched on in this test, so Fill silences both steps. Step
                    // 1's own Always would sound at frame 6,000.
                    s.condition.kind = w ? ConditionKind::Fill : ConditionKind::Always;
                },
                [](const ZirkaSynth&, const Played& o) { return o.notes.empty(); }},
        LaneRow{5, [](zirkan::Step& s, int w) { s.pan = w ? -5.0f : 0.0f; },
                [](const ZirkaSynth& n, const Played&) { return n.voice(0).trig.pan == -1.0f; }},
        LaneRow{6, [](zirkan::Step& s, int w) { s.micro_offset = w ? 50.0f : 0.0f; },
                [](const ZirkaSynth&, const Played& o) { return o.notes.size() == 1 && o.notes[0].offset == 3000; }},
        LaneRow{7, [](zirkan::Step& s, int w) { s.gate = w ? std::optional<float>(50.0f) : std::nullopt; },
                [](const ZirkaSynth& n, const Played&) { return n.voice(0).trig.gate == 0.5f; }}));

// `fill` is the node's fill mode during the run, and the number of entries in `passes` also sets
// how many beats are played.
struct ConditionRow {
    zirkan::StepCondition condition;
    bool fill;
    std::vector<bool> passes;  // whether step 0 plays on passes 0, 1, ...
};

class ZirkaSequencerConditions : public testing::TestWithParam<ConditionRow> {};

TEST_P(ZirkaSequencerConditions, DecideByPass) {
    const auto& row = GetParam();
    // A one-step channel at quarter notes: every beat is a new pass.
    auto p = one_channel(1, StepRate::Quarter);
    p.channels[0].steps[0].condition = row.condition;
    ZirkaSynth n(kSr);
    set_pattern(n, p);
    send(n, commands::cmd::SetDrumSynthFillMode{0, row.fill});
    activate(n);
    Player pl{n};
    const auto out = pl.run(row.passes.size() * kBeat);
    std::vector<bool> got(row.passes.size(), false);
    // Dividing by the beat turns a frame into its pass: a hit at 48,000 marks pass 2. The run ends
    // after the last listed pass, so the index stays inside `got`.
    for (auto f : frames_of(out)) got[f / kBeat] = true;
    EXPECT_EQ(got, row.passes);
}

using C = zirkan::StepCondition;
// Iteration {2, 3} plays the second pass of every three, which are passes 1, 4 and 7 counted from
// 0. A period of 0 plays every pass, and a position of 0 acts like the last one, so {0, 4} and {4,
// 4} both pick pass 3. On a one-step channel Pre looks back at the same step one pass earlier;
// nothing has played before pass 0, so it never gets started.
INSTANTIATE_TEST_SUITE_P(
    Table, ZirkaSequencerConditions,
    testing::Values(ConditionRow{C{ConditionKind::Always}, false, {1, 1, 1}},
                    ConditionRow{C{ConditionKind::Fill}, false, {0, 0}}, ConditionRow{C{ConditionKind::Fill}, true, {1, 1}},
                    ConditionRow{C{ConditionKind::NotFill}, false, {1, 1}},
                    ConditionRow{C{ConditionKind::NotFill}, true, {0, 0}},
                    ConditionRow{C{ConditionKind::First}, false, {1, 0, 0}},
                    ConditionRow{C{ConditionKind::NotFirst}, false, {0, 1, 1}},
                    // After a pass that played, Pre plays again; NotPre alternates.
                    ConditionRow{C{ConditionKind::Pre}, false, {0, 0, 0}},
                    ConditionRow{C{ConditionKind::NotPre}, false, {1, 0, 1, 0}},
                    ConditionRow{C{ConditionKind::Iteration, 2, 3}, false, {0, 1, 0, 0, 1, 0, 0, 1}},
                    ConditionRow{C{ConditionKind::Iteration, 1, 0}, false, {1, 1, 1}},
                    ConditionRow{C{ConditionKind::Iteration, 0, 4}, false, {0, 0, 0, 1, 0}},
                    ConditionRow{C{ConditionKind::Iteration, 4, 4}, false, {0, 0, 0, 1, 0}}));

// Pre looks at the step directly before it, even when that step has no trigger. In `p` step 0
// plays, but the silent step 1 blocks step 2, which in turn blocks step 3. In `q` step 1 sounds
// and the whole chain follows.
TEST(ZirkaSequencer, PrePlaysAfterAPlayedStepOnly) {
    auto p = one_channel(4);
    auto& s = p.channels[0].steps;
    s[1].trigger = false;
    s[2].condition.kind = ConditionKind::Pre;  // after a silent step: no
    s[3].condition.kind = ConditionKind::Pre;  // after step 2, which did not play: no
    s[1 + 4].trigger = false;
    auto q = p;
    q.channels[0].steps[1].trigger = true;  // now step 2 follows a played step
    EXPECT_EQ(frames_of(play(p, kBeat)), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(frames_of(play(q, kBeat)), (std::vector<std::uint64_t>{0, 6000, 12000, 18000}));
}

TEST(ZirkaSequencer, SwingDelaysOddStepsOnly) {
    for (float swing : {50.0f, 0.001f, -20.0f}) {
        auto p = one_channel();
        p.channels[0].swing = swing;
        const auto got = frames_of(play(p, kBeat));
        // A swing of 50 moves the odd steps by 990 frames, 16.5 percent of a step. A swing of
        // exactly 0.001 still counts as none, and a negative one does not pull steps forward.
        const std::uint64_t delay = swing > 0.001f ? 990 : 0;
        EXPECT_EQ(got, (std::vector<std::uint64_t>{0, 6000 + delay, 12000, 18000 + delay})) << swing;
    }
}

// The velocity factor expected for each of the four hits under one curve number.
struct RatchetRow {
    std::uint8_t curve;
    std::vector<float> factors;
};

class ZirkaSequencerRatchets : public testing::TestWithParam<RatchetRow> {};

TEST_P(ZirkaSequencerRatchets, FourHitsAQuarterStepApart) {
    const auto& row = GetParam();
    auto p = one_channel(1);
    p.channels[0].steps[0].ratchet_count = 4;
    p.channels[0].steps[0].ratchet_velocity_curve = row.curve;
    ZirkaSynth n(kSr);
    set_pattern(n, p);
    activate(n);
    Player pl{n};
    Played out;
    std::vector<float> velocities;
    for (int i = 0; i < 4; ++i) {
        // Each 1,500-frame buffer holds exactly one hit, on its first frame, so the voice still
        // carries that hit's velocity when it is read. A longer buffer would leave only the last
        // hit to see.
        pl.buffer(1500, out);
        velocities.push_back(n.voice(0).trig.velocity);
    }
    EXPECT_EQ(frames_of(out), (std::vector<std::uint64_t>{0, 1500, 3000, 4500}));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(velocities[i], row.factors[i], 1e-4) << i;
}

// Curve 1 falls in equal steps from 1 to 0.3: the second hit is 1 - 0.7 / 3 = 0.76667. Curve 2 is
// the same line rising. The unknown number 9 plays flat, like 0.
INSTANTIATE_TEST_SUITE_P(Table, ZirkaSequencerRatchets,
                         testing::Values(RatchetRow{0, {1, 1, 1, 1}}, RatchetRow{1, {1, 0.76667f, 0.53333f, 0.3f}},
                                         RatchetRow{2, {0.3f, 0.53333f, 0.76667f, 1}},
                                         RatchetRow{9, {1, 1, 1, 1}}));

TEST(ZirkaSequencer, RandomRatchetsAndDrawsFollowTheSeed) {
    auto p = one_channel(1);
    p.channels[0].steps[0].ratchet_count = 3;
    p.channels[0].steps[0].ratchet_velocity_curve = 3;
    p.channels[0].steps[0].probability = 0.99f;
    p.channels[0].steps[0].condition.kind = ConditionKind::Coin;
    // Draw order: the coin, then the probability, then one factor per hit.
    for (std::uint64_t seed = 1; seed < 40; ++seed) {
        // A second generator with the same seed repeats by hand the draws the node should make. An
        // extra draw or a changed order in the sequencer makes the two disagree.
        DrumRng expect(seed);
        const bool coin = (expect.next() >> 63) == 0;
        // The top 24 bits of the draw divided by 2^24 give a value from 0 up to but not including
        // 1.
        const double r = double(static_cast<std::uint32_t>(expect.next() >> 32) >> 8) / 16777216.0;
        // A draw equal to the probability still plays; only a larger one silences the step.
        const bool plays = coin && !(r > 0.99);
        std::vector<float> factors;
        for (int h = 0; h < 3; ++h)
            factors.push_back(0.3f + 0.7f * float(double(static_cast<std::uint32_t>(expect.next() >> 32) >> 8) / 16777216.0));
        // The node gets a pointer to this generator, which is declared before the node and so
        // outlives it.
        DrumRng rng(seed);
        ZirkaSynth n(kSr);
        n.set_sequencer_rng(&rng);
        set_pattern(n, p);
        activate(n);
        Player pl{n};
        Played out;
        // One frame is enough for the hit at frame 0, and the voice then still holds the first of
        // the three factors.
        pl.buffer(1, out);
        ASSERT_EQ(!out.notes.empty(), plays) << seed;
        if (plays) {
            EXPECT_NEAR(n.voice(0).trig.velocity, factors[0], 1e-6);
        }
    }
}

TEST(ZirkaSequencer, OutgoingVelocityIsClampedToMidi) {
    // A volume of 1.2 would come to 152 and is held at 127, the top of the MIDI range. A volume of
    // 0.004 comes to 0.508 and must go out as 1, because a note-on with velocity 0 means note-off
    // in MIDI.
    for (auto [volume, want] : {std::pair{0.004f, 1}, std::pair{1.2f, 127}, std::pair{0.5f, 64}}) {
        auto p = one_channel(1);
        p.channels[0].steps[0].volume = volume;
        const auto out = play(p, 10);
        ASSERT_EQ(out.notes.size(), 1u);
        EXPECT_EQ(out.notes[0].velocity, want) << volume;
        EXPECT_EQ(out.notes[0].key, 36);
    }
}

TEST(ZirkaSequencer, EarlyHitFiresAtItsTickAndStopDropsPending) {
    auto p = one_channel(2);
    p.channels[0].steps[1].micro_offset = -200.0f;  // two steps early: fires at its own tick
    p.channels[0].steps[0].micro_offset = 90.0f;     // 5,400 frames late
    ZirkaSynth n(kSr);
    set_pattern(n, p);
    activate(n);
    Player pl{n};
    Played out;
    pl.buffer(7000, out);
    EXPECT_EQ(frames_of(out), (std::vector<std::uint64_t>{5400, 6000}));
    // A hit pending when the transport stops never sounds.
    Played later;
    pl.buffer(5000, later);  // step 2 at 12,000 is scheduled late at 17,400
    // The first buffer ended at 11,999, so this one reaches the step at 12,000 and queues its late
    // hit, which is still waiting at the end of the buffer.
    pl.buffer(1000, later);
    EXPECT_EQ(n.pending_count(), 1u);
    pl.playing = false;
    // The pending hit is dropped while a stopped buffer is processed, so one such buffer has to
    // run before the count is read.
    pl.buffer(512, later);
    EXPECT_EQ(n.pending_count(), 0u);
    pl.playing = true;
    pl.beat = 18000.0 / kBeat;  // resume after the hit's time: it is gone
    pl.buffer(512, later);
    for (auto f : frames_of(later)) EXPECT_NE(f, 17400u);
}

// First plays only on pass 0, and passes count from the beat where the clip started, here beat 4.
// Three beats from there give one note. Moving to beat 2 must start the count afresh, or First
// would stay silent.
TEST(ZirkaSequencer, JumpBackBeforeTheAnchorReanchors) {
    auto p = one_channel(1, StepRate::Quarter);
    p.channels[0].steps[0].condition.kind = ConditionKind::First;
    ZirkaSynth n(kSr);
    set_pattern(n, p);
    activate(n, 0, 4.0);
    Player pl{n};
    pl.beat = 4.0;
    Played out;
    for (int i = 0; i < 3; ++i) pl.buffer(kBeat, out);
    EXPECT_EQ(frames_of(out).size(), 1u);
    pl.beat = 2.0;  // before the clip's start: First holds again
    Played again;
    pl.buffer(kBeat, again);
    EXPECT_EQ(frames_of(again).size(), 1u);
}

// A lane length of 0 is treated as 1, so all four steps read their fields from step 0, and its
// volume of 0.5 gives velocity 64 each time.
TEST(ZirkaSequencer, LaneOfLengthZeroPlaysAsOne) {
    auto p = one_channel(4);
    p.channels[0].lane_lengths.fill(0);
    p.channels[0].steps[0].volume = 0.5f;
    const auto out = play(p, kBeat);
    ASSERT_EQ(out.notes.size(), 4u);
    for (const auto& e : out.notes) EXPECT_EQ(e.velocity, 64);
}

}  // namespace
}  // namespace plix::synths::zirka
