// Euclidean clips on rendered event lists: channel order and directions, solo, conditions,
// swing, ties, morphing, choke groups and the reproducible LFO randoms.
#include "generator_fixture.hpp"

#include "model/euclidean.hpp"
#include "model/euclidean_playback.hpp"
#include "sequencing/session/euclidean_clip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>
#include <tuple>

using namespace plix;
using test::Lists;

namespace {

// Frames per beat at 48 kHz and 120 BPM. A step lasts a quarter of a beat, so 6000 frames.
constexpr double spb = 24000.0;

// A baseline in which no channel has a hit, so a test hears only the channels it gives pulses.
// Swing 50 is straight timing, and the empty matrix keeps the LFOs from changing anything.
model::EuclideanSequencerData silent() {
    auto d = model::EuclideanSequencerData::make_default();
    for (auto& ch : d.channels) {
        ch.pulses = 0;
        ch.mute = false;
        ch.solo = false;
    }
    d.swing = 50;
    d.mod_matrix.clear();
    return d;
}

// Plays beats a to b as one single buffer. Generator and lists are new on each call, so no held
// note or random state passes from one call to the next, and event offsets count from beat a.
Lists render(const model::EuclideanSequencerData& d, double a, double b, uint64_t seed = 1) {
    const auto groove = model::GrooveTemplate::make_default();
    WyRand rng(seed);
    Lists l;
    sequencing::render_euclidean_clip(d, test::beats_window(a, b, spb), sequencing::GeneratorContext{groove, rng, 5, 0},
                                      l.out());
    return l;
}

std::vector<int> keys(const Lists& l) {
    std::vector<int> k;
    for (const auto& e : l.ons()) k.push_back(e.key);
    return k;
}

// The reproducible random, written out from its definition.
float reference_random(uint64_t lfo, int64_t cycle) {
    // Kept apart from euclidean::lfo_random on purpose of comparison: calling that here would test
    // it against itself. The cast wraps negative cycles, so -3 enters the hash as 2^64 - 3.
    uint64_t h = (lfo + 0x5555555555555555ull) ^ static_cast<uint64_t>(cycle);
    h += 0x2d358dccaa6c78a5ull;
    const unsigned __int128 p = static_cast<unsigned __int128>(h) * (h ^ 0x8bb84b93962eacc9ull);
    const uint64_t mixed = static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
    // The upper 23 bits of the low word become the mantissa of a float in [1, 2). The next line
    // maps that to [-1, 1): 1.0 gives -1 and 1.5 gives 0.
    const float f = std::bit_cast<float>((static_cast<uint32_t>(mixed) >> 9) | 0x3f800000u);
    return (f - 1.0f) * 2.0f - 1.0f;
}

}  // namespace

// Each step is a hit and adds its own index to note 40, so the key tells which step played: key 43
// is step 3. Two beats hold eight steps, which takes a four-step pattern through two passes.
TEST(EuclideanClip, StepOrderByDirection) {
    struct Case {
        model::LaneDirection direction;
        uint64_t steps;
        std::vector<int> order;
    };
    // Pingpong turns without repeating its end steps, so four steps have a period of six and the
    // seventh hit is step 0 again.
    for (const auto& c : {Case{model::LaneDirection::Pingpong, 4, {0, 1, 2, 3, 2, 1, 0, 1}},
                          Case{model::LaneDirection::Each2nd, 8, {0, 2, 4, 6, 1, 3, 5, 7}},
                          Case{model::LaneDirection::Backward, 4, {3, 2, 1, 0, 3, 2, 1, 0}}}) {
        SCOPED_TRACE(static_cast<int>(c.direction));
        auto d = silent();
        auto& ch = d.channels[0];
        ch.steps = c.steps;
        ch.pulses = c.steps;
        ch.direction = c.direction;
        ch.target_note = 40;
        for (size_t k = 0; k < 8; ++k) ch.step_pitch_mod[k] = static_cast<int8_t>(k);
        std::vector<int> expected;
        for (int k : c.order) expected.push_back(40 + k);
        EXPECT_EQ(keys(render(d, 0.0, 2.0)), expected);
    }
}

TEST(EuclideanClip, ChannelsSoloAndMidiChannel) {
    auto d = silent();
    d.channels[0].steps = 16;
    d.channels[0].pulses = 0;
    d.channels[0].solo = true;  // has no hits: solo mode does not hold
    d.channels[1].steps = 4;
    // Four steps last one beat, so with one pulse the rendered beat holds exactly one hit for each
    // channel that sounds.
    d.channels[1].pulses = 1;
    d.channels[1].target_note = 38;
    d.channels[1].target_midi_channel = 18;  // mod 16
    d.channels[2].steps = 4;
    d.channels[2].pulses = 1;
    d.channels[2].mute = true;
    auto l = render(d, 0.0, 1.0);
    ASSERT_EQ(l.ons().size(), 1u);
    EXPECT_EQ(l.ons()[0].key, 38);
    // The event's kind carries the MIDI channel: 18 mod 16 is 2.
    EXPECT_EQ(l.ons()[0].kind, 2);

    d.channels[2].solo = true;  // solo mode: only the soloed channel, muted or not
    l = render(d, 0.0, 1.0);
    ASSERT_EQ(l.ons().size(), 1u);
    EXPECT_EQ(l.ons()[0].key, d.channels[2].target_note);
}

TEST(EuclideanClip, ConditionsSwingTiesAndRatchets) {
    auto d = silent();
    auto& ch = d.channels[0];
    ch.steps = 4;
    ch.pulses = 1;
    // Plays on the first of every two passes. A pass of four steps is one beat, so the hits fall
    // on beats 0, 2 and 4.
    ch.step_cond_mod[0] = model::StepCondition::iteration(1, 2);
    std::vector<int> passes;
    // Each window covers step 0 alone and starts from new lists, so the pass number has to come
    // from the beat position and not from earlier renders.
    for (int pass = 0; pass < 6; ++pass)
        if (!render(d, pass * 1.0, pass * 1.0 + 0.25).ons().empty()) passes.push_back(pass);
    EXPECT_EQ(passes, (std::vector<int>{0, 2, 4}));

    ch.step_cond_mod[0] = model::StepCondition{};
    ch.pulses = 4;
    d.swing = 75;
    auto l = render(d, 0.0, 0.5);
    ASSERT_EQ(l.ons().size(), 2u);
    // Step 1 moves from beat 0.25 to 0.3125, which is frame 7500.
    EXPECT_EQ(l.ons()[1].offset, static_cast<uint32_t>((0.25 + 0.0625) * spb)) << "odd steps 1/16 beat late";

    // A tied step whose next hit is three steps later: three steps plus 0.02 beats.
    d.swing = 50;
    ch.steps = 8;
    ch.pulses = 3;  // 10010010
    ch.step_tie_mod[0] = true;
    l = render(d, 0.0, 0.25);
    ASSERT_EQ(l.held.size(), 1u);
    // The hits are steps 0, 3 and 6. The tied note lasts 0.77 beats or 18480 frames, of which this
    // buffer has used 6000, leaving 12480. The small overlap carries it past the next hit's start.
    EXPECT_NEAR(static_cast<double>(l.held[0].frames_remaining), (3.0 * 0.25 + 0.02) * spb - 6000.0, 1.0);

    // A three-hit ratchet across a buffer boundary: every hit once.
    ch.step_tie_mod[0] = false;
    // The three hits share one step and start at 0, 1/12 and 1/6 beat. The cut at 1/8 beat leaves
    // two in the first window and one in the second, and the next pulse at beat 0.75 lies outside
    // both.
    ch.step_ratchet_mod[0] = 3;
    const auto a = render(d, 0.0, 0.125);
    const auto b = render(d, 0.125, 0.5);
    EXPECT_EQ(a.ons().size() + b.ons().size(), 3u);
    EXPECT_EQ(a.ons().size(), 2u);
}

TEST(EuclideanClip, MorphBetweenBanks) {
    auto d = silent();
    auto& ch = d.channels[0];
    ch.steps = 16;
    ch.pulses = 1;
    model::EuclideanChannelSnapshot bank;
    bank.steps = 8, bank.pulses = 2;
    ch.pattern_banks[0] = bank;
    ch.pattern_banks[1] = bank;
    bank.steps = 16, bank.pulses = 6;
    ch.pattern_banks[2] = bank;
    ch.pattern_banks[3] = bank;
    // Position 1.5 lies midway between bank 1 (8 steps, 2 pulses) and bank 2 (16 steps, 6 pulses).
    // The channel's own 16 steps with 1 pulse would give a single hit in three beats, so the two
    // outcomes can't be confused.
    ch.morph_pos = 1.5f;
    d.lfos[0].rate_beats = 0.0f;  // an LFO at rest: only the routing's presence counts
    d.mod_matrix.push_back({0, 0, model::EuclideanModTarget::MorphPos, 0.5f});
    // Halfway between 8/2 and 16/6: 12 steps, 4 hits (100100100100).
    const auto l = render(d, 0.0, 3.0);
    std::vector<uint32_t> at;
    for (const auto& e : l.ons()) at.push_back(e.offset);
    // Steps 0, 3, 6 and 9 at 6000 frames each.
    EXPECT_EQ(at, (std::vector<uint32_t>{0, 18000, 36000, 54000}));

    d.mod_matrix.clear();
    EXPECT_EQ(render(d, 0.0, 3.0).ons().size(), 1u) << "without the routing the channel's own pattern";
}

TEST(EuclideanClip, ChokeGroupCutsTheOtherChannel) {
    auto d = silent();
    d.channels[0].steps = 4, d.channels[0].pulses = 1, d.channels[0].target_note = 46;
    // The long gate keeps note 46 sounding when channel 1 chokes the group.
    d.channels[0].gate_length = 16.0f, d.channels[0].choke_group = 1;
    // The offset turns the single pulse to step 2, half a beat in, so the cut is due at frame
    // 12000.
    d.channels[1].steps = 4, d.channels[1].pulses = 1, d.channels[1].offset = 2, d.channels[1].target_note = 42;
    d.channels[1].choke_group = 1;
    const auto l = render(d, 0.0, 1.0);
    std::vector<core::BlockEvent> cut;
    for (const auto& e : l.offs())
        if (e.key == 46) cut.push_back(e);
    ASSERT_FALSE(cut.empty());
    for (const auto& e : cut) EXPECT_EQ(e.offset, 12000u);
    // A note that was cut but stayed in the held list would get a second note-off later.
    for (const auto& h : l.held) EXPECT_NE(h.key, 46) << "the cut note left the held notes";
}

TEST(EuclideanClip, AChokeLeavesTheNotesThatStartWithItOrAfterItSounding) {
    // Channel 0 is played over the buffer before channel 1 chokes its group: its notes that start
    // with the choke or later in the buffer are already held past the buffer's end.
    struct Case {
        std::uint64_t offset;
        std::uint32_t frame;
    };
    // Channel 1 chokes at frame 0 in both cases. Channel 0's note starts on that same frame, or
    // with offset 2 at frame 12000, and neither may lose its held entry.
    for (const Case& c : {Case{0, 0}, Case{2, 12000}}) {
        auto d = silent();
        d.channels[0].steps = 4, d.channels[0].pulses = 1, d.channels[0].offset = c.offset;
        d.channels[0].target_note = 46, d.channels[0].gate_length = 16.0f, d.channels[0].choke_group = 1;
        d.channels[1].steps = 4, d.channels[1].pulses = 1, d.channels[1].target_note = 42;
        d.channels[1].choke_group = 1;
        const auto l = render(d, 0.0, 1.0);
        std::vector<std::uint32_t> on;
        for (const auto& e : l.ons())
            if (e.key == 46) on.push_back(e.offset);
        ASSERT_EQ(on, std::vector<std::uint32_t>{c.frame});
        bool held = false;
        for (const auto& h : l.held) held |= h.key == 46;
        EXPECT_TRUE(held) << "the note from frame " << c.frame << " keeps its note-off";
    }
}

TEST(EuclideanClip, LfoShapesAndReproducibleRandoms) {
    for (uint64_t s = 0; s < 4; ++s)
        for (int64_t c : {-3, 0, 1, 2, 1000}) EXPECT_EQ(euclidean::lfo_random(s, c), reference_random(s, c));
    model::EuclideanLfo lfo;
    lfo.rate_beats = 1.0f;
    struct Case {
        model::LfoShape shape;
        double beat, value;
    };
    // With rate_beats at 1 a cycle lasts one beat, so the fraction of the beat is the phase: the
    // sine peaks at 0.25 and the square is in its low half at 0.6.
    for (const auto& c : {Case{model::LfoShape::Sine, 0.25, 1.0}, Case{model::LfoShape::Triangle, 0.125, 0.5},
                          Case{model::LfoShape::Triangle, 0.5, 0.0}, Case{model::LfoShape::Saw, 0.25, 0.5},
                          Case{model::LfoShape::Square, 0.6, -1.0}}) {
        lfo.shape = c.shape;
        EXPECT_NEAR(euclidean::lfo_value(lfo, 0, c.beat), c.value, 1e-9) << static_cast<int>(c.shape);
    }
    lfo.shape = model::LfoShape::SampleAndHold;
    // Beat 3.5 lies in cycle 3, and the value holds for that whole cycle.
    EXPECT_EQ(euclidean::lfo_value(lfo, 2, 3.5), reference_random(2, 3));
    lfo.shape = model::LfoShape::SmoothRandom;
    // Halfway through cycle 5 the smoothed value is the mean of the randoms for cycles 5 and 6.
    EXPECT_NEAR(euclidean::lfo_value(lfo, 1, 5.5), 0.5 * (reference_random(1, 5) + reference_random(1, 6)), 1e-6);

    // Velocities driven by a sample-and-hold LFO repeat on every pass, whatever the thread's
    // generator does.
    auto d = silent();
    d.channels[0].steps = 16, d.channels[0].pulses = 16, d.channels[0].velocity = 64;
    // Half a beat per cycle gives eight random values over a pass of four beats, so neighbouring
    // pairs of steps share one.
    d.lfos[1] = {model::LfoShape::SampleAndHold, 0.5f, 0.0f, true};
    d.mod_matrix.push_back({1, 0, model::EuclideanModTarget::Velocity, 0.4f});
    std::vector<int> first, again;
    for (const auto& e : render(d, 0.0, 4.0, 1).ons()) first.push_back(e.velocity);
    for (const auto& e : render(d, 4.0, 8.0, 2).ons()) again.push_back(e.velocity);
    EXPECT_EQ(first, again);
    // Equal lists would prove nothing if the LFO left the velocity constant.
    EXPECT_NE(std::set<int>(first.begin(), first.end()).size(), 1u);
}

TEST(EuclideanClip, SeededProbabilityAndHumanize) {
    auto d = silent();
    d.channels[0].steps = 16, d.channels[0].pulses = 16, d.channels[0].probability = 50;
    d.channels[0].humanize.timing_amount = 0.2f;
    const auto a = render(d, 0.0, 8.0, 9);
    EXPECT_EQ(keys(a).size(), keys(render(d, 0.0, 8.0, 9)).size());
    // Eight beats hold 32 steps, so a probability of 50 gives about 16 hits. The bounds leave wide
    // room for the seed.
    EXPECT_GT(a.ons().size(), 8u);
    EXPECT_LT(a.ons().size(), 24u);
    d.channels[0].probability = 100;
    std::vector<uint32_t> whole;
    for (const auto& e : render(d, 0.0, 2.0, 3).ons()) whole.push_back(e.offset);
    // Two beats hold eight steps. One fewer is accepted because the timing offsets can move a hit
    // over the window's edge.
    ASSERT_GE(whole.size(), 7u);
    // The first three splits fall on step edges, where a shifted hit could be lost or played
    // twice. 1.3 falls inside a step.
    for (double split : {0.25, 0.5, 1.0, 1.3}) {
        SCOPED_TRACE(split);
        std::vector<uint32_t> parts;
        for (const auto& e : render(d, 0.0, split, 3).ons()) parts.push_back(e.offset);
        // The second part uses another seed, so its timing must not depend on the passed
        // generator. Its offsets count from the split: 31200 frames are added for a split at 1.3.
        for (const auto& e : render(d, split, 2.0, 4).ons()) parts.push_back(e.offset + static_cast<uint32_t>(split * spb));
        ASSERT_EQ(parts.size(), whole.size());
        for (size_t i = 0; i < parts.size(); ++i) EXPECT_NEAR(parts[i], whole[i], 1.0);
    }
}

TEST(EuclideanClip, BuffersOfAnySizePlayTheSameNotes) {
    using K = model::StepCondition::Kind;
    auto d = silent();
    auto& ch = d.channels[0];
    ch.steps = 8, ch.pulses = 5, ch.probability = 40, ch.target_note = 40;  // 10110110
    // The hits are steps 0, 2, 3, 5 and 6. Pre and NotPre depend on how an earlier condition came
    // out, and with small buffers that step was often decided in an earlier buffer, so the result
    // must not change with the cut.
    ch.step_cond_mod[0] = {K::Coin};
    ch.step_cond_mod[2] = {K::Pre};
    ch.step_cond_mod[3] = {K::NotPre};
    ch.step_cond_mod[5] = {K::Pre};
    ch.humanize.velocity_amount = 10;
    ch.ratchet = {1, 3};  // random ratchet velocities
    ch.step_ratchet_mod[6] = 3;
    const double beats = 32.0;
    const auto groove = model::GrooveTemplate::make_default();
    using On = std::tuple<uint64_t, int, int>;  // frame from the clip's start, key, velocity
    auto play = [&](uint32_t frames) {
        std::vector<On> ons;
        WyRand thread_rng(frames);  // the thread's generator differs from one run to the next
        // The last buffer may run past the end: 2999 frames need 257 buffers, 770743 frames for a
        // clip of 768000. Hits beyond the end are dropped below, or the runs would differ in
        // length.
        for (uint64_t i = 0; static_cast<double>(i * frames) < beats * spb; ++i) {
            Lists l;
            sequencing::render_euclidean_clip(d, test::buffer_window(i, frames, spb),
                                              sequencing::GeneratorContext{groove, thread_rng, 5, 0}, l.out());
            for (const auto& e : l.ons())
                if (i * frames + e.offset < beats * spb) ons.emplace_back(i * frames + e.offset, e.key, e.velocity);
        }
        // Sorted so that the comparison covers which notes play and when, not the order they were
        // listed in.
        std::sort(ons.begin(), ons.end());
        return ons;
    };
    const auto whole = play(static_cast<uint32_t>(beats * spb));
    // Keeps the comparison from passing on empty or nearly empty lists.
    EXPECT_GT(whole.size(), 20u);
    for (uint32_t frames : {64u, 500u, 2999u}) {
        SCOPED_TRACE(frames);
        EXPECT_EQ(play(frames), whole);
    }
}
