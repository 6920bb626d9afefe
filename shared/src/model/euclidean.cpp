/*
 * Supplies a channel's default condition lane, copies the pattern part of a channel to and from a
 * snapshot, and sets up the starting kit. Level, target note, mute, solo and timing settings are
 * outside the snapshot.
 */
#include "model/euclidean.hpp"

namespace plix::model {

std::vector<StepCondition> EuclideanChannelState::default_condition_lane() {
    return std::vector<StepCondition>(kEuclideanLaneLength, StepCondition::make_default());
}

// Mirror of apply_snapshot: a field added to the snapshot must be copied in both. One forgotten
// here would silently keep the snapshot's own default, such as 16 steps.
EuclideanChannelSnapshot EuclideanChannelState::snapshot() const {
    EuclideanChannelSnapshot s;
    s.steps = steps;
    s.pulses = pulses;
    s.offset = offset;
    s.direction = direction;
    s.rotate_reverse = rotate_reverse;
    s.step_pitch_mod = step_pitch_mod;
    s.step_vel_mod = step_vel_mod;
    s.step_prob_mod = step_prob_mod;
    s.step_ratchet_mod = step_ratchet_mod;
    s.step_gate_mod = step_gate_mod;
    s.step_tie_mod = step_tie_mod;
    s.step_accent_mod = step_accent_mod;
    s.step_slide_mod = step_slide_mod;
    s.step_nudge_mod = step_nudge_mod;
    s.step_bend_mod = step_bend_mod;
    s.step_cond_mod = step_cond_mod;
    s.pattern_op = pattern_op;
    s.pattern_op_source = pattern_op_source;
    return s;
}

// Lanes are replaced whole, length included, so a snapshot with unfilled lanes leaves the channel
// with empty ones; decide_step then falls back to neutral values.
void EuclideanChannelState::apply_snapshot(const EuclideanChannelSnapshot& s) {
    steps = s.steps;
    pulses = s.pulses;
    offset = s.offset;
    direction = s.direction;
    rotate_reverse = s.rotate_reverse;
    step_pitch_mod = s.step_pitch_mod;
    step_vel_mod = s.step_vel_mod;
    step_prob_mod = s.step_prob_mod;
    step_ratchet_mod = s.step_ratchet_mod;
    step_gate_mod = s.step_gate_mod;
    step_tie_mod = s.step_tie_mod;
    step_accent_mod = s.step_accent_mod;
    step_slide_mod = s.step_slide_mod;
    step_nudge_mod = s.step_nudge_mod;
    step_bend_mod = s.step_bend_mod;
    step_cond_mod = s.step_cond_mod;
    pattern_op = s.pattern_op;
    pattern_op_source = s.pattern_op_source;
}

EuclideanSequencerData EuclideanSequencerData::make_default() {
    // General MIDI kick, snare, closed and open hi-hat, clap and three toms.
    struct Kit {
        std::uint8_t note;
        std::uint64_t pulses;
        std::uint64_t offset;
    };
    // Pulses are spread over the default 16 steps. Channels with 0 pulses have a note ready but no
    // hits until pulses are added.
    constexpr Kit kKit[8] = {{36, 4, 0}, {38, 2, 4}, {42, 8, 0}, {46, 0, 0},
                             {39, 0, 0}, {43, 0, 0}, {47, 0, 0}, {50, 0, 0}};
    EuclideanSequencerData d;
    for (std::size_t i = 0; i < d.channels.size(); ++i) {
        d.channels[i].target_note = kKit[i].note;
        d.channels[i].pulses = kKit[i].pulses;
        d.channels[i].offset = kKit[i].offset;
    }
    // decide_step treats 50 as straight time.
    d.swing = 50;
    return d;
}

}  // namespace plix::model
