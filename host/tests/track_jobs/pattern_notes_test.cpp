// Step patterns converted to notes against the same patterns played by the session: with the
// seed of the launch, the notes played are the notes converted, over many passes of a pattern
// of probabilities, conditions, ratchets, rolls, chords and randomised steps.

#include "app/update_logic/pattern_notes.hpp"
#include "model/clip.hpp"
#include "../support/played_events.hpp"
#include "sequencing/session/piano_roll.hpp"
#include "sequencing/session/step_clip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace plix::app::update_logic {
namespace {

constexpr double spb = 4800.0;  // a coarse grid keeps the lists short; every step is 1200 frames

using test::Played;
using Lists = test::PlayedLists;

sequencing::ClipWindow whole(double beats) { return test::whole_clip(beats, spb); }

// Renders the pattern through the session's own step sequencing as one window over the whole
// length, and returns the events. seed is the launch seed that the conversion must be given too.
// thread_rng starts from a fixed value, so it brings no change between runs. salt tells apart
// patterns that share a seed, such as the pads of a drum track.
Played play_pattern(const model::StepSequencerData& p, double beats, std::uint64_t seed, std::uint64_t salt = 0) {
    const auto groove = model::GrooveTemplate::make_default();
    WyRand thread_rng(1);
    Lists l;
    sequencing::render_step_clip(p, whole(beats), sequencing::GeneratorContext{groove, thread_rng, seed, 0}, l.out(),
                                 salt);
    return l.played();
}

Played play_notes(std::vector<model::Note> notes, double beats) { return test::play_notes(std::move(notes), beats, spb); }

// Sixteen steps, each with something to decide.
model::StepSequencerData busy_pattern() {
    using K = model::StepCondition::Kind;
    auto p = model::StepSequencerData::make_default();
    p.random_mask_global = 1 | 2 | 4 | 32;
    // One row per step, in the order probability, condition, ratchet, roll, chord, random. The
    // rows mix these so that a decision on one step, such as Pre or NotPre, also depends on the
    // chance taken before it.
    const struct {
        std::uint8_t probability;
        model::StepCondition condition;
        model::RatchetSettings ratchet;
        std::uint8_t roll, chord, random;
    } steps[16] = {
        {30, {}, {1, 0}, 0, 0, 0},
        {100, model::StepCondition::iteration(2, 4), {1, 0}, 0, 0, 0},
        {70, {K::Coin}, {3, 1}, 0, 0, 0},
        {100, {K::Pre}, {1, 0}, 0, 0, 0},
        {50, {K::NotPre}, {2, 3}, 0, 0, 0},
        {100, {K::First}, {1, 0}, 0, 9, 0},
        {30, {K::NotFirst}, {4, 2}, 0, 0, 0},
        {100, {K::Fill}, {1, 0}, 0, 0, 0},
        {60, {K::NotFill}, {1, 0}, 12, 0, 0},
        {100, {}, {4, 3}, 0, 2, 0},
        {20, {K::Pre}, {1, 0}, 0, 0, 0},
        {100, {}, {1, 0}, 0, 0, 50},
        {45, {K::NotPre}, {1, 0}, 0, 0, 0},
        {100, model::StepCondition::iteration(1, 3), {2, 0}, 0, 0, 0},
        {90, {}, {1, 0}, 0, 0, 30},
        {10, {}, {3, 3}, 0, 0, 0},
    };
    for (std::size_t i = 0; i < 16; ++i) {
        p.probability.steps[i] = steps[i].probability;
        p.conditions.steps[i] = steps[i].condition;
        p.ratchet.steps[i] = steps[i].ratchet;
        p.performance_roll.steps[i] = steps[i].roll;
        p.performance_chord.steps[i] = steps[i].chord;
        p.performance_random.steps[i] = steps[i].random;
        // A different key for each step makes a swapped or shifted step visible in the comparison.
        p.pitch.steps[i] = static_cast<std::uint8_t>(48 + i);
    }
    p.pitch.loop_end = 8;  // conditions count passes of an 8-step pitch loop
    p.humanize.velocity_amount = 12;
    p.nudge.steps[3] = 40;
    return p;
}

TEST(PatternNotes, TheNotesConvertedAreTheNotesPlayed) {
    const double beats = 32 * 4.0;  // 32 passes of the 16 steps
    const auto p = busy_pattern();
    // Several seeds, so that a match cannot rest on one lucky run of decisions.
    for (std::uint64_t seed : {1ull, 77ull, 0x5eedull}) {
        SCOPED_TRACE(seed);
        // The same pattern by two routes: played directly by the step sequencer, and converted to
        // notes that are then played as a clip.
        const Played played = play_pattern(p, beats, seed);
        const Played converted = play_notes(clip_pattern_to_notes(p, beats, PatternSeed{seed, 0}), beats);
        // Two empty lists would also be equal, so this makes sure that there is something to
        // compare.
        EXPECT_GT(played.events.size(), 300u);
        EXPECT_EQ(converted, played);
    }
}

TEST(PatternNotes, AStepOfSomeChancePlaysOnlySometimes) {
    auto p = model::StepSequencerData::make_default();
    // At 30 % the 256 steps give about 77 notes, with a standard deviation near 7.3. The limits 40
    // and 115 lie some five deviations out, far enough to hold for any ordinary seed yet exclude a
    // pattern that plays on all steps or none.
    p.probability.steps.assign(16, 30);
    const auto notes = clip_pattern_to_notes(p, 64.0);  // 256 steps
    EXPECT_GT(notes.size(), 40u);
    EXPECT_LT(notes.size(), 115u);
    EXPECT_EQ(notes.size(), clip_pattern_to_notes(p, 64.0).size()) << "the same seed, the same notes";
    EXPECT_NE(clip_pattern_to_notes(p, 64.0, PatternSeed{1, 0}), clip_pattern_to_notes(p, 64.0, PatternSeed{2, 0}));
}

TEST(PatternNotes, DrumPadsAreConvertedAsTheyArePlayed) {
    std::vector<model::DrumPad> pads(3);
    for (std::size_t i = 0; i < pads.size(); ++i) {
        pads[i].seq = busy_pattern();
        // Each pad keeps to a single key, 36, 38 or 40. Chords and rolls are cleared below, which
        // leaves the chances, conditions and ratchets to compare.
        pads[i].seq.pitch.steps.assign(16, static_cast<std::uint8_t>(36 + 2 * i));
        pads[i].seq.performance_chord.steps.assign(16, 0);
        pads[i].seq.performance_roll.steps.assign(16, 0);
        pads[i].seq.random_mask_global = 2;
    }
    // A muted pad must add no notes to the conversion, just as the loop below skips it.
    pads[1].mute = true;
    const double beats = 16.0;
    Played played;
    for (std::size_t i = 0; i < pads.size(); ++i) {
        if (pads[i].mute) continue;
        // The salt follows the pad's position and not the number of pads heard: pads 0 and 2 use 1
        // and 3. The conversion has to number them the same way, or their chances would fall
        // differently.
        const Played one = play_pattern(pads[i].seq, beats, 9, i + 1);
        played.events.insert(played.events.end(), one.events.begin(), one.events.end());
        played.held.insert(played.held.end(), one.held.begin(), one.held.end());
    }
    // The lists were joined pad after pad, while the converted notes play as one clip, so they
    // need a common order before they are compared.
    std::sort(played.events.begin(), played.events.end());
    std::sort(played.held.begin(), played.held.end());
    EXPECT_EQ(play_notes(collect_pattern_notes(pads, beats, PatternSeed{9, 0}), beats), played);
}

}  // namespace
}  // namespace plix::app::update_logic
