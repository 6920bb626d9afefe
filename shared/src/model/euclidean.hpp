#pragma once
// The Euclidean sequencer of a clip: eight channels of Euclidean rhythms with per-step modifier
// lanes, four stored pattern banks per channel, four LFOs and a modulation matrix.

#include "model/sampler.hpp"         // LfoShape
#include "model/step_sequencer.hpp"  // RatchetSettings, HumanizeSettings, StepCondition, ...

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace plix::model {

enum class EuclideanModifier : std::uint8_t {
    None, Pitch, Velocity, Probability, Ratchet, Gate, Tie, Accent, Slide, Nudge, Bend, StepCond,
};
enum class PatternOp : std::uint8_t { None, And, Or, Xor, AndNot };
enum class EuclideanModTarget : std::uint8_t {
    Pulses, Steps, Offset, Velocity, Probability, GateLength, Pitch, Ratchet, MorphPos,
};

// Number of entries of a lane that is created rather than read: one per possible step.
inline constexpr std::size_t kEuclideanLaneLength = 64;

// The pattern part of a channel, stored in one of its four banks.
struct EuclideanChannelSnapshot {
    std::uint64_t steps = 16;
    std::uint64_t pulses = 0;
    std::uint64_t offset = 0;
    LaneDirection direction = LaneDirection::Forward;
    bool rotate_reverse = false;
    std::vector<std::int8_t> step_pitch_mod;
    std::vector<std::int8_t> step_vel_mod;
    std::vector<std::int8_t> step_prob_mod;
    std::vector<std::uint8_t> step_ratchet_mod;
    std::vector<std::int8_t> step_gate_mod;
    std::vector<bool> step_tie_mod;
    std::vector<bool> step_accent_mod;
    std::vector<bool> step_slide_mod;
    std::vector<std::int8_t> step_nudge_mod;
    std::vector<std::int8_t> step_bend_mod;
    std::vector<StepCondition> step_cond_mod;
    PatternOp pattern_op = PatternOp::None;
    std::uint8_t pattern_op_source = 0;

    // A deep copy (records own their lanes, so a copy is one).
    EuclideanChannelSnapshot clone() const { return *this; }
    bool operator==(const EuclideanChannelSnapshot&) const = default;
};

struct EuclideanChannelState {
    std::uint64_t steps = 16;
    std::uint64_t pulses = 0;
    std::uint64_t offset = 0;
    std::uint8_t velocity = 100;
    std::uint8_t probability = 100;
    std::uint8_t target_note = 36;
    bool mute = false;
    bool solo = false;
    float gate_length = 0.25f;
    RatchetSettings ratchet{1, 0};
    HumanizeSettings humanize{};
    LaneDirection direction = LaneDirection::Forward;
    StepResolution step_resolution = StepResolution::Sixteenth;
    bool rotate_reverse = false;
    EuclideanModifier active_modifier = EuclideanModifier::None;
    std::vector<std::int8_t> step_pitch_mod = default_step_lane<std::int8_t>();
    std::vector<std::int8_t> step_vel_mod = default_step_lane<std::int8_t>();
    std::vector<std::int8_t> step_prob_mod = default_step_lane<std::int8_t>();
    std::vector<std::uint8_t> step_ratchet_mod = default_ratchet_lane();
    std::vector<std::int8_t> step_gate_mod = default_step_lane<std::int8_t>();
    std::vector<bool> step_tie_mod = default_step_lane<bool>();
    std::uint8_t choke_group = 0;
    std::vector<bool> step_accent_mod = default_step_lane<bool>();
    std::vector<bool> step_slide_mod = default_step_lane<bool>();
    std::vector<std::int8_t> step_nudge_mod = default_step_lane<std::int8_t>();
    std::vector<std::int8_t> step_bend_mod = default_step_lane<std::int8_t>();
    std::uint8_t accent_amount = 20;
    std::uint8_t target_midi_channel = 0;
    std::vector<StepCondition> step_cond_mod = default_condition_lane();
    PatternOp pattern_op = PatternOp::None;
    std::uint8_t pattern_op_source = 0;
    std::array<std::optional<EuclideanChannelSnapshot>, 4> pattern_banks{};
    float morph_pos = 0.0f;

    static EuclideanChannelState make_default() { return {}; }

    // 64-entry lanes of the neutral value, for lanes a record is created without.
    template <class T>
    static std::vector<T> default_step_lane() { return std::vector<T>(kEuclideanLaneLength, T{}); }
    static std::vector<std::uint8_t> default_ratchet_lane() {
        return std::vector<std::uint8_t>(kEuclideanLaneLength, 1);
    }
    static std::vector<StepCondition> default_condition_lane();

    // The channel's pattern part, lanes copied.
    EuclideanChannelSnapshot snapshot() const;
    // Makes the channel play the snapshot's pattern; every other field stays as it was.
    void apply_snapshot(const EuclideanChannelSnapshot& snapshot);

    bool operator==(const EuclideanChannelState&) const = default;
};

struct EuclideanLfo {
    LfoShape shape = LfoShape::Sine;
    float rate_beats = 4.0f;
    float phase_offset = 0.0f;
    bool retrigger_on_play = false;

    static EuclideanLfo make_default() { return {}; }
    bool operator==(const EuclideanLfo&) const = default;
};

struct EuclideanModSlot {
    std::uint8_t source_lfo = 0;
    std::uint8_t target_channel = 0;
    EuclideanModTarget target_param = EuclideanModTarget::Pulses;
    float amount = 0.0f;

    bool operator==(const EuclideanModSlot&) const = default;
};

struct EuclideanSequencerData {
    std::array<EuclideanChannelState, 8> channels{};
    StepResolution step_resolution = StepResolution::Sixteenth;
    Scale scale = Scale::Chromatic;
    std::uint8_t root_note = 0;
    std::uint8_t swing = 0;  // a stored record without swing reads 0; a new sequencer has 50
    std::array<EuclideanLfo, 4> lfos{};
    std::vector<EuclideanModSlot> mod_matrix;

    // The sequencer a new clip starts from: the default drum kit, swing 50.
    static EuclideanSequencerData make_default();
    bool operator==(const EuclideanSequencerData&) const = default;
};

}  // namespace plix::model
