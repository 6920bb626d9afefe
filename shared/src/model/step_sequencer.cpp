/*
 * Gives step lengths in beats, decides whether a step's trig condition lets it play, and builds
 * the starting records of a pattern. The condition test draws nothing and stores nothing: pass
 * count, fill flag, coin and the previous step's result all arrive in the caller's context.
 * ensure_state_entries does the inserting ahead of run_auto_randomize, which must not allocate.
 */
#include "model/step_sequencer.hpp"

namespace plix::model {

double step_length_beats(StepResolution resolution) noexcept {
    switch (resolution) {
        // A quarter is one beat. A triplet puts three steps where two plain ones fit, so an eighth
        // triplet is 2 * 1/2 / 3 = 1/3; a dotted eighth is 1/2 * 1.5 = 3/4.
        case StepResolution::Quarter: return 1.0;
        case StepResolution::Eighth: return 1.0 / 2.0;
        case StepResolution::EighthTriplet: return 1.0 / 3.0;
        case StepResolution::EighthDotted: return 3.0 / 4.0;
        case StepResolution::Sixteenth: return 1.0 / 4.0;
        case StepResolution::SixteenthTriplet: return 1.0 / 6.0;
        case StepResolution::ThirtySecond: return 1.0 / 8.0;
        case StepResolution::ThirtySecondTriplet: return 1.0 / 12.0;
        case StepResolution::SixtyFourth: return 1.0 / 16.0;
    }
    // Reached only by a value outside the enumerators, which then counts as a sixteenth.
    return 1.0 / 4.0;
}

bool step_condition_plays(const StepCondition& condition, const StepConditionContext& context) noexcept {
    // An empty pitch loop or a pass of 0 counts as pass 1, so that the unsigned pass - 1 below
    // cannot wrap around.
    const std::uint64_t pass = context.pitch_loop_empty || context.pass == 0 ? 1 : context.pass;
    using Kind = StepCondition::Kind;
    switch (condition.kind) {
        case Kind::Always: return true;
        case Kind::Iteration:
            // Both numbers of a condition start at 0; this keeps the modulo from dividing by zero
            // and lets such a step play.
            if (condition.denominator == 0) return true;
            // Passes are numbered from 1 within each group: for 2 of 4, pass 6 gives (6 - 1) % 4 +
            // 1 = 2 and plays, pass 7 gives 3 and does not. A numerator of 0 or above the
            // denominator never matches.
            return (pass - 1) % condition.denominator + 1 == condition.numerator;
        case Kind::Pre: return context.previous_played;
        case Kind::NotPre: return !context.previous_played;
        case Kind::Fill: return context.fill_active;
        case Kind::NotFill: return !context.fill_active;
        case Kind::Coin: return context.coin;
        case Kind::First: return context.pitch_loop_empty || pass == 1;
        case Kind::NotFirst: return !context.pitch_loop_empty && pass > 1;
    }
    return true;
}

StepSequencerData StepSequencerData::make_default() {
    StepSequencerData d;
    d.pitch = SequencerLane<std::uint8_t>::filled(16, 60);
    d.velocity = SequencerLane<std::uint8_t>::filled(16, 100);
    d.gate = SequencerLane<float>::filled(16, 0.5f);
    d.probability = SequencerLane<std::uint8_t>::filled(16, 100);
    d.performance_octave = SequencerLane<std::int8_t>::filled(16, 0);
    d.performance_bend = SequencerLane<std::uint8_t>::filled(16, 0);
    d.performance_chord = SequencerLane<std::uint8_t>::filled(16, 0);
    d.performance_roll = SequencerLane<std::uint8_t>::filled(16, 0);
    d.performance_random = SequencerLane<std::uint8_t>::filled(16, 0);
    // All eight bits set, where the bare member initialiser is 0.
    d.random_mask_global = 255;
    d.modulation = SequencerLane<std::uint8_t>::filled(16, 0);
    d.muted.assign(16, false);
    d.conditions = SequencerLane<StepCondition>::filled(16, StepCondition{});
    d.nudge = SequencerLane<std::int8_t>::filled(16, 0);
    d.slide = SequencerLane<std::uint8_t>::filled(16, 0);
    d.ratchet = SequencerLane<RatchetSettings>::filled(16, RatchetSettings{1, 0});
    d.accent = SequencerLane<bool>::filled(16, false);
    d.note_length = SequencerLane<float>::filled(16, 0.0f);
    return d;
}

// Lanes have no steps here, and scalars keep their member initialisers.
StepSequencerData StepSequencerData::make_absent_members() { return StepSequencerData{}; }

void StepSequencerData::ensure_state_entries() {
    for (const auto& [lane, config] : auto_randomize) {
        // try_emplace leaves an existing state alone, so repeated calls do not reset a lane's
        // progress.
        if (config.enabled) auto_randomize_state.try_emplace(lane);
    }
}

}  // namespace plix::model
