// Step-sequencer clips on rendered event lists: lane loops, groove, chords, rolls, conditions,
// probability, randomised steps, ratchets and parameter lanes.
#include "generator_fixture.hpp"

#include "model/step_sequencer.hpp"
#include "sequencing/session/step_clip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <tuple>

using namespace plix;
using test::Lists;

namespace {

// A beat lasts 48000 x 60 / 120 = 24000 frames, so a sixteenth step of a quarter beat is 6000
// frames. Most expected offsets below come from that number.
constexpr double spb = 24000.0;  // 48 kHz, 120 BPM

// The expectations below rest on this default pattern: sixteen steps, key 60 and gate 0.5, with
// each test changing only the lanes it is about.
model::StepSequencerData pattern() { return model::StepSequencerData::make_default(); }

// Renders beats [a, b) in one call: the steps' draws from `seed`, the audio thread's generator
// from `thread_seed` (by default the same).
Lists render(const model::StepSequencerData& s, double a, double b, uint64_t seed = 1,
             const model::GrooveTemplate& groove = model::GrooveTemplate::make_default(),
             std::optional<uint64_t> thread_seed = std::nullopt) {
    // Keeping this generator's seed apart from `seed` lets a test show that step decisions don't
    // depend on the thread generator's state.
    WyRand rng(thread_seed.value_or(seed));
    Lists l;
    sequencing::render_step_clip(s, test::beats_window(a, b, spb), sequencing::GeneratorContext{groove, rng, seed, 0},
                                 l.out());
    return l;
}

// Keeps the order of the note-on list, so chord and roll cases check the sequence of keys as well
// as the set.
std::vector<uint8_t> keys(const Lists& l) {
    std::vector<uint8_t> k;
    for (const auto& e : l.ons()) k.push_back(e.key);
    return k;
}

}  // namespace

// The pitch lane wraps after 4 steps while velocity runs through 16. Step 5, for example, takes
// pitch index 1 (62), velocity 15 and frame 30000.
TEST(StepClip, LanesLoopOnTheirOwn) {
    auto s = pattern();
    s.pitch.steps = {60, 62, 64, 65};
    s.pitch.loop_end = 4;
    for (size_t i = 0; i < 16; ++i) s.velocity.steps[i] = static_cast<uint8_t>(10 + i);
    const auto l = render(s, 0.0, 4.0);
    const auto ons = l.ons();
    // Stops the test here on a wrong count, because the loop below indexes the list.
    ASSERT_EQ(ons.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(ons[i].key, s.pitch.steps[i % 4]) << i;
        EXPECT_EQ(ons[i].velocity, 10 + i) << i;
        EXPECT_EQ(ons[i].offset, i * 6000) << i;
    }
    // The last step starts at frame 90000 and ends half a step later at 93000, still inside the
    // 96000-frame window.
    EXPECT_EQ(l.offs().size(), 16u) << "gate 0.5: every note-off inside the buffer";
}

TEST(StepClip, StepValues) {
    struct Case {
        const char* name;
        void (*edit)(model::StepSequencerData&);
        std::vector<uint8_t> keys;
    };
    // Each edit is applied to a fresh default pattern, so cases can't affect one another. The keys
    // are those of step 0 alone.
    const Case cases[] = {
        {"chord 9", [](auto& s) { s.performance_chord.steps[0] = 9; }, {60, 64, 67, 70}},
        {"chord capped at 127", [](auto& s) { s.pitch.steps[0] = 125, s.performance_chord.steps[0] = 1; }, {125, 127, 127}},
        {"chord muted at its lane's position",
         [](auto& s) {
             // A chord loop from 5 to 6 makes the chord lane read index 5 while the pattern is at
             // step 0.
             s.performance_chord.steps[5] = 9, s.performance_chord.loop_start = 5, s.performance_chord.loop_end = 6;
             // Muting index 5 therefore removes just the chord. The gate lane is at index 0, which
             // isn't muted, so the root 60 still sounds.
             s.muted.assign(16, false), s.muted[5] = true;
         },
         {60}},
        {"roll 10", [](auto& s) { s.performance_roll.steps[0] = 10; }, {60, 61, 61, 62}},
        {"roll 19", [](auto& s) { s.performance_roll.steps[0] = 19; }, {59, 58, 57, 56}},
        {"roll 9", [](auto& s) { s.performance_roll.steps[0] = 9; }, {60}},
        {"octave", [](auto& s) { s.performance_octave.steps[0] = -2; }, {36}},
        {"scale", [](auto& s) { s.pitch.steps[0] = 61, s.scale = model::Scale::Major, s.root_key = 60; }, {60}},
        {"velocity 0 skips", [](auto& s) { s.velocity.steps[0] = 0; }, {}},
        {"muted at the gate lane", [](auto& s) { s.muted.assign(16, false), s.muted[0] = true; }, {}},
        {"probability 0", [](auto& s) { s.probability.steps[0] = 0; }, {}},
        {"fill", [](auto& s) { s.conditions.steps.assign(16, {}), s.conditions.steps[0].kind = model::StepCondition::Kind::Fill; }, {}},
        {"not fill", [](auto& s) { s.conditions.steps.assign(16, {}), s.conditions.steps[0].kind = model::StepCondition::Kind::NotFill; }, {60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = pattern();
        c.edit(s);
        // A quarter beat is exactly one step; the window leaves out its end, so step 1 at frame
        // 6000 isn't rendered.
        EXPECT_EQ(keys(render(s, 0.0, 0.25)), c.keys);
    }
    // A roll's four quarter steps and their short notes.
    auto s = pattern();
    s.performance_roll.steps[0] = 10;
    const auto l = render(s, 0.0, 0.25);
    // The 6000-frame step is cut in four, giving a hit every 1500 frames. The first note-off, at
    // 1200, comes after 0.8 of such a quarter.
    const uint32_t at[] = {0, 1500, 3000, 4500};
    for (size_t j = 0; j < 4; ++j) EXPECT_EQ(l.ons()[j].offset, at[j]);
    EXPECT_EQ(l.offs()[0].offset, 1200u);
}

TEST(StepClip, SwingNudgeAndGateLengths) {
    auto groove = model::GrooveTemplate::make_default();
    groove.swing_amount = 0.5f;
    auto s = pattern();
    auto l = render(s, 0.0, 0.5, 1, groove);
    ASSERT_EQ(l.ons().size(), 2u);
    // Step 1 lands at 0.25 + 0.04125 = 0.29125 beats, about frame 6990, while step 0 stays on the
    // grid.
    EXPECT_EQ(l.ons()[1].offset, static_cast<uint32_t>((0.25 + 0.165 * 0.25) * spb)) << "odd steps 0.165 steps later";

    s.nudge.steps.assign(16, 0);
    // A nudge of 50 moves the step by half its length: 0.25 + 0.125 = 0.375 beats, frame 9000.
    s.nudge.steps[1] = 50;
    s.note_length.steps.assign(16, 0.0f);
    s.note_length.steps[0] = 0.125f;  // beats, replacing the gate
    s.slide.steps.assign(16, 0);
    s.slide.steps[1] = 1;
    // Rendered with the default groove again, so the swing from above doesn't add to the nudge.
    l = render(s, 0.0, 1.0);
    ASSERT_EQ(l.ons().size(), 4u);
    EXPECT_EQ(l.ons()[1].offset, static_cast<uint32_t>(0.375 * spb));
    EXPECT_EQ(l.offs()[0].offset, 3000u);
    // 1.05f is slightly below 1.05, so the product truncates to 6299 frames instead of 6300; the
    // expectation has to use the same float. Index 1 also relies on note-offs being listed in step
    // order, since step 2's own off comes earlier, at 15000.
    EXPECT_EQ(l.offs()[1].offset, 9000u + static_cast<uint32_t>(static_cast<double>(1.05f) * 0.25 * spb)) << "slide: 1.05 steps";
}

TEST(StepClip, ConditionsOverPasses) {
    auto s = pattern();
    // The pitch loop sets the length of a pass: 8 steps are 2 beats, so pass n starts at beat 2n.
    s.pitch.loop_end = 8;
    s.conditions.steps.assign(16, model::StepCondition{});
    // The condition lane has to wrap with the pitch lane. At 16 steps, odd passes would read index
    // 8, which has the default condition, instead of index 0.
    s.conditions.loop_end = 8;
    s.conditions.steps[0] = model::StepCondition::iteration(2, 4);
    std::vector<int> passes;
    for (int pass = 0; pass < 8; ++pass) {
        // Every pass is a separate call with a fresh generator, so the pass number must come from
        // the beat position and not from anything kept between calls.
        const auto l = render(s, pass * 2.0, pass * 2.0 + 0.25);
        if (!l.ons().empty()) passes.push_back(pass);
    }
    // iteration(2, 4) is the second pass of each four, which is 1 and 5 when counting from zero.
    EXPECT_EQ(passes, (std::vector<int>{1, 5}));

    // First/NotFirst follow the pitch loop; NotPre plays after a silenced step.
    s.conditions.steps[0] = model::StepCondition{model::StepCondition::Kind::First};
    EXPECT_EQ(render(s, 0.0, 0.25).ons().size(), 1u);
    EXPECT_EQ(render(s, 2.0, 2.25).ons().size(), 0u);
    s.conditions.steps[0] = model::StepCondition{model::StepCondition::Kind::Fill};
    s.conditions.steps[1] = model::StepCondition{model::StepCondition::Kind::NotPre};
    s.conditions.steps[2] = model::StepCondition{model::StepCondition::Kind::Pre};
    // Step 0 is silent because no fill is on, step 1 plays because step 0 did not, and step 2
    // plays because step 1 did. That makes two notes.
    EXPECT_EQ(keys(render(s, 0.0, 0.75)), (std::vector<uint8_t>{60, 60}));
}

TEST(StepClip, StepsAreNotPlayedAgainInTheNextBuffer) {
    auto s = pattern();
    s.ratchet.steps.assign(16, model::RatchetSettings{});
    s.ratchet.steps[1] = model::RatchetSettings{2, 0};
    // Buffer boundary in the middle of step 1: its first hit in the first buffer, its second in
    // the next, and step 0 only once.
    auto a = render(s, 0.0, 0.375);
    auto b = render(s, 0.375, 0.75);
    EXPECT_EQ(a.ons().size(), 2u);
    ASSERT_EQ(b.ons().size(), 2u);
    EXPECT_EQ(b.ons()[0].offset, 0u);
    EXPECT_EQ(b.ons()[1].offset, 3000u);
}

TEST(StepClip, SeededRandomAndProbability) {
    auto s = pattern();
    s.performance_random.steps.assign(16, 50);
    s.random_mask_global = 1 | 2;
    const auto first = render(s, 0.0, 4.0, 42);
    EXPECT_EQ(keys(first), keys(render(s, 0.0, 4.0, 42))) << "the same seed, the same pattern";
    EXPECT_NE(keys(first), keys(render(s, 0.0, 4.0, 43)));
    const auto k = keys(first);
    EXPECT_GT(std::count_if(k.begin(), k.end(), [](uint8_t v) { return v != 60; }), 2);

    auto p = pattern();
    p.probability.steps.assign(16, 50);
    size_t played = 0;
    // Sixteen seeds of sixteen steps give 256 chances, about 128 of them played at 50 percent. The
    // bounds of 64 and 192 are wide enough for an uneven spread but still catch a probability that
    // is ignored.
    for (uint64_t seed = 1; seed <= 16; ++seed) played += render(p, 0.0, 4.0, seed).ons().size();
    EXPECT_GT(played, 64u);
    EXPECT_LT(played, 192u);

    auto h = pattern();
    h.humanize.timing_amount = 0.3f;
    h.humanize.velocity_amount = 10;
    // Split the same beats at any buffer boundary, the audio thread's generator moved on between
    // them: each step still plays once, at the same time.
    std::vector<double> whole;
    for (const auto& e : render(h, 0.0, 2.0, 5).ons()) whole.push_back(e.offset / spb);
    // Eight steps start in two beats; the bound leaves room for random timing to carry one across
    // the window's edge.
    EXPECT_GE(whole.size(), 7u);
    // Some splits fall on step starts (0.25, 0.5, 1.0) and the others inside a step, where shifted
    // notes could be lost or doubled.
    for (double split : {0.25, 0.3, 0.5, 0.51, 0.7, 1.0}) {
        SCOPED_TRACE(split);
        std::vector<double> parts;
        for (const auto& e : render(h, 0.0, split, 5).ons()) parts.push_back(e.offset / spb);
        for (const auto& e : render(h, split, 2.0, 5, model::GrooveTemplate::make_default(), 6).ons())
            parts.push_back(split + e.offset / spb);
        ASSERT_EQ(parts.size(), whole.size());
        // Offsets are whole frames, so times may differ by one frame, which is 1 / spb beats.
        for (size_t i = 0; i < parts.size(); ++i) EXPECT_NEAR(parts[i], whole[i], 1.0 / spb);
    }
}

TEST(StepClip, AStepIsDecidedAlikeInEveryBufferThatPlaysIt) {
    // Ratchets of some chance, random velocities and conditions that look at the step before:
    // played in buffers of any size, with the audio thread's generator running on from buffer to
    // buffer, each step keeps all its hits or none, and the same velocities.
    using K = model::StepCondition::Kind;
    auto s = pattern();
    s.conditions.steps.assign(16, model::StepCondition{});
    for (size_t i = 0; i < 16; ++i) {
        s.probability.steps[i] = static_cast<uint8_t>(20 + 5 * i);
        // Hit counts cycle through 1 to 4, so a step's hits lie up to three quarters of a step
        // apart and can fall in different buffers.
        s.ratchet.steps[i] = model::RatchetSettings{static_cast<uint8_t>(1 + i % 4), 3};
        if (i % 5 == 2) s.conditions.steps[i].kind = K::NotPre;
        if (i % 7 == 3) s.conditions.steps[i].kind = K::Coin;
    }
    s.humanize.velocity_amount = 20;
    const double beats = 16.0;
    const auto groove = model::GrooveTemplate::make_default();
    const auto play = [&](uint32_t frames) {
        // Lives outside the buffer loop, so smaller buffers leave it in a different state at a
        // given step than larger ones do.
        WyRand rng(3);
        std::vector<std::tuple<uint64_t, uint8_t, uint8_t>> ons;
        // Sixteen beats are 384000 frames, which each size used below divides exactly. All runs
        // therefore cover the same span, with no extra notes at the end.
        const auto buffers = static_cast<uint64_t>(std::ceil(beats * spb / frames));
        for (uint64_t b = 0; b < buffers; ++b) {
            Lists l;
            sequencing::render_step_clip(s, test::buffer_window(b, frames, spb),
                                         sequencing::GeneratorContext{groove, rng, 11, 0}, l.out());
            // Stores song frames instead of buffer offsets, so that runs with different buffer
            // sizes can be compared directly.
            for (const auto& e : l.ons()) ons.emplace_back(b * frames + e.offset, e.key, e.velocity);
        }
        return ons;
    };
    const auto one_buffer = play(static_cast<uint32_t>(beats * spb));
    // Makes sure the comparisons below have plenty of notes to work on, since two empty lists
    // would also be equal.
    EXPECT_GT(one_buffer.size(), 40u);
    for (uint32_t frames : {64u, 500u, 1024u, 4000u}) {
        SCOPED_TRACE(frames);
        EXPECT_EQ(play(frames), one_buffer);
    }
}

TEST(StepClip, ModulationTargets) {
    auto s = pattern();
    model::ModulationTarget scaled;
    scaled.param_id = 7;
    scaled.lane = model::SequencerLane<uint8_t>::filled(16, 127);
    scaled.lane.steps[1] = 0;
    scaled.value_min = 100.0f;
    scaled.value_max = 200.0f;
    model::ModulationTarget raw = scaled;
    raw.param_id = 8;
    // Equal bounds select the raw form: the lane value 127 arrives as 1.0 instead of being mapped
    // to 100..200.
    raw.value_min = raw.value_max = 0.0f;
    s.modulation_targets = {scaled, raw};
    auto l = render(s, 0.0, 0.25);
    ASSERT_EQ(l.params.size(), 2u);
    EXPECT_EQ(l.params[0].id, 7u);
    EXPECT_DOUBLE_EQ(l.params[0].value, 200.0);
    EXPECT_EQ(l.params[0].word, sequencing::param_word(0, sequencing::param_kind_scaled));
    EXPECT_DOUBLE_EQ(l.params[1].value, 1.0);
    EXPECT_EQ(l.params[1].word, sequencing::param_word(0, sequencing::param_kind_raw));

    s.modulation_targets = {scaled};
    s.mod_interpolation = true;
    l = render(s, 0.0, 0.25);
    // Interpolation spreads eight points over the 6000-frame step, 750 frames apart. Point 4 is at
    // frame 3000, halfway from 200 to 100.
    ASSERT_EQ(l.params.size(), 8u);
    EXPECT_DOUBLE_EQ(l.params[4].value, 150.0);  // halfway to the next step's 100
    // The low 32 bits of the word hold the frame offset, so the mask leaves out the kind.
    EXPECT_EQ(l.params[4].word & 0xffffffffu, 3000u);
}
