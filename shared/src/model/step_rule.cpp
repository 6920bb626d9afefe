/*
 * Decides what one step of a pattern does: when it falls, whether it plays, and with which keys,
 * velocity and gate. decide_step places the step in time, tests its condition and then lets
 * decide_sound work through the lanes, where any early return leaves the step silent. The random
 * draws come from a generator seeded for that step alone, so a step can be decided by itself and
 * in any order. previous_step_played relies on this: it decides earlier steps again, walking back,
 * to learn what a condition on the previous step should see.
 */
#include "model/step_rule.hpp"

#include "model/lane_order.hpp"
#include "theory/scales.hpp"

#include <algorithm>
#include <cmath>

namespace plix::sequencing {

namespace {

// The row is the chord number and its entries are added to the key. Short rows are padded with
// zeros to five, so the real length stands in chord_sizes at the same index; the two tables must
// change together.
constexpr std::array<std::array<uint8_t, 5>, 22> chord_table{{
    {},             {0, 4, 7},      {0, 3, 7},      {0, 3, 6},      {0, 4, 8},      {0, 2, 7},
    {0, 5, 7},      {0, 4, 7, 11},  {0, 3, 7, 10},  {0, 4, 7, 10},  {0, 3, 6, 9},   {0, 3, 7, 11},
    {0, 4, 8, 10},  {0, 3, 6, 10},  {0, 4, 7, 11, 14}, {0, 3, 7, 10, 14}, {0, 4, 7, 10, 14}, {0, 4, 7, 14},
    {0, 3, 7, 14},  {0, 4, 7, 9},   {0, 3, 7, 9},   {0, 7},
}};
constexpr std::array<uint8_t, 22> chord_sizes{0, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 4, 4, 4, 4, 2};

// One row of four actions for each roll number, as roll_hits reads them: 0 is silent, 1 sounds at
// the current offset, 2 raises the offset by one first and 3 lowers it first.
constexpr std::array<std::array<uint8_t, 4>, 21> roll_table{{
    {1, 1, 1, 1}, {1, 1, 1, 0}, {1, 1, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 0}, {0, 1, 0, 1},
    {1, 1, 0, 0}, {0, 0, 1, 1}, {1, 0, 0, 0}, {1, 2, 1, 2}, {1, 2, 2, 2}, {2, 1, 2, 1}, {1, 1, 2, 2},
    {2, 2, 2, 2}, {1, 3, 1, 3}, {1, 3, 3, 3}, {3, 1, 3, 1}, {1, 1, 3, 3}, {3, 3, 3, 3}, {1, 1, 1, 1},
}};

using sequencer::lane_position;
using sequencer::lane_value_at;

// One mute list serves all the lanes, and each caller passes the position of the lane it asks
// about. A position past the list counts as not muted.
bool muted_at(const model::StepSequencerData& s, uint64_t pos) {
    return pos < s.muted.size() && s.muted[static_cast<size_t>(pos)];
}

// The lane positions of one step.
struct Positions {
    uint64_t pitch, velocity, gate, probability, octave, bend, chord, roll, random, conditions, nudge, slide, ratchet,
        accent, note_length;
    Positions(const model::StepSequencerData& s, uint64_t i)
        : pitch(lane_position(s.pitch, i)), velocity(lane_position(s.velocity, i)), gate(lane_position(s.gate, i)),
          probability(lane_position(s.probability, i)), octave(lane_position(s.performance_octave, i)),
          bend(lane_position(s.performance_bend, i)), chord(lane_position(s.performance_chord, i)),
          roll(lane_position(s.performance_roll, i)), random(lane_position(s.performance_random, i)),
          conditions(lane_position(s.conditions, i)), nudge(lane_position(s.nudge, i)), slide(lane_position(s.slide, i)),
          ratchet(lane_position(s.ratchet, i)), accent(lane_position(s.accent, i)), note_length(lane_position(s.note_length, i)) {}
};

// The result is in steps, not beats. A template's offsets repeat and take precedence over swing,
// which moves odd steps only: swing 0.5 puts step 3 later by 0.165 of a step.
double groove_steps(const model::GrooveTemplate& groove, uint64_t i) {
    if (!groove.offsets.empty()) return groove.offsets[i % groove.offsets.size()];
    return (i % 2 != 0) ? 0.33 * static_cast<double>(groove.swing_amount) : 0.0;
}

bool condition_passes(const model::StepSequencerData& s, const Positions& p, uint64_t i, bool previous_played,
                      WyRand& rng) {
    const auto condition = lane_value_at(s.conditions, p.conditions, model::StepCondition{});
    const uint32_t cycle = s.pitch.loop_length();
    model::StepConditionContext c;
    c.pitch_loop_empty = cycle == 0;
    // Passes count from 1 by the pitch loop: with 16 steps, step 35 is in pass 3. An empty loop
    // cannot be divided by, so it stays in pass 1.
    c.pass = cycle == 0 ? 1 : i / cycle + 1;
    c.fill_active = s.fill_active;
    c.previous_played = previous_played;
    if (condition.kind == model::StepCondition::Kind::Coin) c.coin = (rng.next_u32() & 1u) == 0;
    return model::step_condition_plays(condition, c);
}

// What a randomised step draws, by the global mask.
struct Drawn {
    bool key = false, velocity = false, gate = false, octave = false, chord = false;
    uint8_t key_value = 0, velocity_value = 0, chord_value = 0;
    int8_t octave_value = 0;
    float gate_value = 0.0f;
};

Drawn draw_random(const model::StepSequencerData& s, const Positions& p, WyRand& rng) {
    Drawn d;
    const uint8_t chance = lane_value_at(s.performance_random, p.random, uint8_t{0});
    if (muted_at(s, p.velocity) || chance == 0 || rng.below_u32(100) >= chance) return d;
    const uint8_t mask = s.random_mask_global;
    // The draws share one stream, so their order matters: switching one mask bit on shifts the
    // values of those after it and of every later draw of the step.
    if (mask & 1) d.key = true, d.key_value = static_cast<uint8_t>(rng.below_u32(128));
    if (mask & 2) d.velocity = true, d.velocity_value = static_cast<uint8_t>(rng.below_u32(128));
    if (mask & 4) d.gate = true, d.gate_value = rng.next_f32();
    if (mask & 8) d.octave = true, d.octave_value = static_cast<int8_t>(rng.in_range(-2, 2));
    if (mask & 32) d.chord = true, d.chord_value = static_cast<uint8_t>(rng.below_u32(12));
    return d;
}

// The step's own generator: a stream apart from the timing jitter's, from the same seed.
WyRand step_generator(const StepSeed& seed, uint64_t i) {
    return WyRand(seed.seed ^ splitmix64_mix(splitmix64_mix(seed.pattern ^ 0x5fe9d1c3a7b2e481ull) + i));
}

// The rest of the decision once the step's condition let it through.
void decide_sound(const model::StepSequencerData& s, const Positions& p, uint64_t i, double step_length,
                  const model::GrooveTemplate& groove, StepDecision& d) {
    const auto& h = s.humanize;
    WyRand& rng = d.rng;
    const Drawn drawn = draw_random(s, p, rng);
    StepSound& sound = d.sound;
    int key = drawn.key ? drawn.key_value : lane_value_at(s.pitch, p.pitch, uint8_t{60});

    if (muted_at(s, p.velocity)) return;
    int velocity = drawn.velocity ? drawn.velocity_value : lane_value_at(s.velocity, p.velocity, uint8_t{100});
    if (velocity == 0) return;
    double scale = 1.0;
    if (!groove.velocity_scale.empty()) scale = groove.velocity_scale[i % groove.velocity_scale.size()];
    // Held to at least 1, so a groove can soften a step but not silence it: velocity 2 scaled by
    // 0.1 becomes 1.
    velocity = static_cast<int>(std::clamp(std::round(velocity * scale), 1.0, 127.0));
    if (lane_value_at(s.accent, p.accent, false)) velocity = std::min(velocity + s.accent_amount, 127);
    if (h.velocity_amount > 0) {
        const int a = h.velocity_amount;
        velocity = static_cast<int>(std::clamp<int64_t>(velocity + rng.in_range(-a, a), 1, 127));
    }

    if (muted_at(s, p.gate)) return;
    float gate = drawn.gate ? drawn.gate_value : lane_value_at(s.gate, p.gate, 0.5f);
    if (h.gate_amount > 0.0f) gate = std::clamp(gate + (rng.next_f32() - 0.5f) * 2.0f * h.gate_amount, 0.01f, 1.5f);
    // A gate of nothing silences the step, as a velocity of 0 does: its note-off would fall on
    // its note-on.
    if (!(gate > 0.0f)) return;

    if (muted_at(s, p.probability)) return;
    const uint8_t probability = lane_value_at(s.probability, p.probability, uint8_t{100});
    // A probability of 100 or more takes no draw; 0 never plays, because no draw is below 0.
    if (probability <= 99 && rng.below_u32(100) >= probability) return;

    if (!muted_at(s, p.octave)) {
        const int octave = drawn.octave ? drawn.octave_value : lane_value_at(s.performance_octave, p.octave, int8_t{0});
        key = std::clamp(key + 12 * octave, 0, 127);
    }
    key = theory::quantize_note_to_scale(static_cast<uint8_t>(key), s.root_key, s.scale);

    // The first key is the step's own. Chord keys are plain intervals above it and are not
    // quantized, so they can leave the scale; interval 0 is skipped because that key is already
    // in.
    sound.keys[sound.key_count++] = static_cast<uint8_t>(key);
    const uint8_t chord = drawn.chord ? drawn.chord_value : lane_value_at(s.performance_chord, p.chord, uint8_t{0});
    if (!muted_at(s, p.chord))
        for (uint8_t interval : chord_intervals(chord))
            if (interval != 0 && sound.key_count < max_step_keys)
                sound.keys[sound.key_count++] = static_cast<uint8_t>(std::min(key + interval, 127));

    sound.velocity = static_cast<uint8_t>(velocity);
    sound.bend = lane_value_at(s.performance_bend, p.bend, uint8_t{0});
    sound.no_bend = muted_at(s, p.bend);
    const uint8_t roll = lane_value_at(s.performance_roll, p.roll, uint8_t{0});
    sound.roll = (roll > 0 && !muted_at(s, p.roll)) ? roll : 0;
    sound.ratchet = lane_value_at(s.ratchet, p.ratchet, model::RatchetSettings{});
    const float note_length = lane_value_at(s.note_length, p.note_length, 0.0f);
    // The gate counts in steps, so a length in beats is divided by the step's length: 1 beat over
    // quarter-beat steps gives 4. It replaces the gate found above, but a step silenced by that
    // gate has already returned.
    if (note_length > 0.0f) gate = static_cast<float>(note_length / step_length);
    if (lane_value_at(s.slide, p.slide, uint8_t{0}) != 0) gate = 1.05f;
    sound.gate = gate;
    d.plays = true;
}

}  // namespace

std::span<const uint8_t> chord_intervals(uint8_t chord) noexcept {
    if (chord >= chord_table.size()) return {};
    return std::span<const uint8_t>(chord_table[chord].data(), chord_sizes[chord]);
}

std::span<const uint8_t, 4> roll_actions(uint8_t roll) noexcept {
    // A roll number past the table takes the last row, since the span must have four entries; a
    // chord number past its table gives none.
    return std::span<const uint8_t, 4>(roll_table[std::min<size_t>(roll, roll_table.size() - 1)]);
}

RollHits roll_hits(uint8_t roll) noexcept {
    RollHits r;
    const auto actions = roll_actions(roll);
    // The offset carries over from hit to hit: actions 1, 2, 1, 2 give offsets 0, 1, 1, 2.
    int offset = 0;
    for (size_t j = 0; j < 4; ++j) {
        const uint8_t action = actions[j];
        if (action == 2) ++offset;
        if (action == 3) --offset;
        r.sounds[j] = action != 0;
        r.offset[j] = offset;
    }
    return r;
}

StepDecision decide_step(const model::StepSequencerData& s, uint64_t i, bool previous_played, const StepSeed& seed,
                         const model::GrooveTemplate& groove) {
    const double step_length = model::step_length_beats(s.step_resolution);
    const Positions p(s, i);
    StepDecision d;
    d.rng = step_generator(seed, i);
    const double step = static_cast<double>(i);
    // Step 5 of a quarter-beat pattern with no groove and nudge 20 falls at 1.25 + 0.05 = 1.3
    // beats.
    double t = step * step_length + groove_steps(groove, i) * step_length +
               lane_value_at(s.nudge, p.nudge, int8_t{0}) / 100.0 * step_length;
    if (s.humanize.timing_amount > 0.0f) {
        // The jitter comes straight from the seeds and not from d.rng, so turning it on does not
        // change the step's other draws.
        const double u = stable_unit(seed.seed, seed.pattern, i);
        t += (u - 0.5) * 2.0 * s.humanize.timing_amount * step_length;
    }
    d.time = std::max(t, 0.0);  // nothing sounds before the clip has started
    if (!condition_passes(s, p, i, previous_played, d.rng)) return d;
    d.condition_passed = true;
    decide_sound(s, p, i, step_length, groove, d);
    return d;
}

bool looks_at_previous_steps(const model::StepSequencerData& s) noexcept {
    using K = model::StepCondition::Kind;
    return std::any_of(s.conditions.steps.begin(), s.conditions.steps.end(),
                       [](const model::StepCondition& c) { return c.kind == K::Pre || c.kind == K::NotPre; });
}

bool previous_step_played(const model::StepSequencerData& s, uint64_t i, const StepSeed& seed,
                          const model::GrooveTemplate& groove) {
    using K = model::StepCondition::Kind;
    // Each step turns the answer before it into the answer after it: into a constant, unchanged,
    // or inverted. Walking back, the steps' turns are composed until the whole is a constant.
    enum class Turn { same, inverted, played, silenced };
    // If step 7 is a NotPre step that sounds and step 6 plays whatever came before, the walk from
    // step 8 meets an inversion and then a played step, so step 8 sees false.
    Turn whole = Turn::same;
    const auto after = [](Turn outer, bool value) {
        switch (outer) {
            case Turn::same: return value;
            case Turn::inverted: return !value;
            case Turn::played: return true;
            case Turn::silenced: return false;
        }
        return value;
    };
    const uint64_t stop = i > pre_look_back ? i - pre_look_back : 0;
    for (uint64_t j = i; j > stop; --j) {
        const uint64_t k = j - 1;
        const auto kind = lane_value_at(s.conditions, lane_position(s.conditions, k), model::StepCondition{}).kind;
        Turn step = Turn::same;
        if (kind == K::Pre) {
            // Silenced after a silenced step, and after a played one either played or left as it was.
            step = Turn::same;
        } else if (kind == K::NotPre) {
            // Silenced after a played step; after a silenced one, played exactly when it sounds.
            step = decide_step(s, k, false, seed, groove).plays ? Turn::inverted : Turn::silenced;
        } else {
            const StepDecision d = decide_step(s, k, true, seed, groove);
            step = !d.condition_passed ? Turn::silenced : d.plays ? Turn::played : Turn::same;
        }
        // A constant ends the walk, since nothing further back can change it.
        if (step == Turn::played || step == Turn::silenced) return after(whole, step == Turn::played);
        // Two inversions cancel out, so between steps `whole` is either same or inverted.
        if (step == Turn::inverted) whole = whole == Turn::same ? Turn::inverted : Turn::same;
    }
    // No constant turned up within reach, so whatever came before counts as played: at step 0 the
    // answer is true, and after a single inversion on the way it is false.
    return after(whole, true);
}

}  // namespace plix::sequencing
