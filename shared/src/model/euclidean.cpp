#include "model/euclidean.hpp"

#include "json/record.hpp"

namespace plix::model {

std::vector<StepCondition> EuclideanChannelState::default_condition_lane() {
    return std::vector<StepCondition>(kEuclideanLaneLength, StepCondition::make_default());
}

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
    constexpr Kit kKit[8] = {{36, 4, 0}, {38, 2, 4}, {42, 8, 0}, {46, 0, 0},
                             {39, 0, 0}, {43, 0, 0}, {47, 0, 0}, {50, 0, 0}};
    EuclideanSequencerData d;
    for (std::size_t i = 0; i < d.channels.size(); ++i) {
        d.channels[i].target_note = kKit[i].note;
        d.channels[i].pulses = kKit[i].pulses;
        d.channels[i].offset = kKit[i].offset;
    }
    d.swing = 50;
    return d;
}

// --- File forms --------------------------------------------------------------------------------

using json::Enum;
using json::Record;
using json::Tag;

namespace {

// A key that is absent takes the member of a value-initialised record: the file defaults (64-entry
// neutral lanes, no swing), which differ from a new sequencer's.
template <auto M>
auto dflt(std::string_view key) {
    using T = typename json::detail::MemberPointer<decltype(M)>::owner;
    return json::field<M>(key).or_fill([](T& o) {
        static const T initialised{};
        o.*M = initialised.*M;
    });
}

}  // namespace

const Enum<EuclideanModifier>& json_enum(Tag<EuclideanModifier>) {
    using E = EuclideanModifier;
    static const Enum<E> e{"EuclideanModifier",
                           {{E::None, "None"}, {E::Pitch, "Pitch"}, {E::Velocity, "Velocity"},
                            {E::Probability, "Probability"}, {E::Ratchet, "Ratchet"}, {E::Gate, "Gate"},
                            {E::Tie, "Tie"}, {E::Accent, "Accent"}, {E::Slide, "Slide"}, {E::Nudge, "Nudge"},
                            {E::Bend, "Bend"}, {E::StepCond, "StepCond"}}};
    return e;
}

const Enum<PatternOp>& json_enum(Tag<PatternOp>) {
    using E = PatternOp;
    static const Enum<E> e{"PatternOp", {{E::None, "None"}, {E::And, "And"}, {E::Or, "Or"}, {E::Xor, "Xor"},
                                         {E::AndNot, "AndNot"}}};
    return e;
}

const Enum<EuclideanModTarget>& json_enum(Tag<EuclideanModTarget>) {
    using E = EuclideanModTarget;
    static const Enum<E> e{"EuclideanModTarget",
                           {{E::Pulses, "Pulses"}, {E::Steps, "Steps"}, {E::Offset, "Offset"},
                            {E::Velocity, "Velocity"}, {E::Probability, "Probability"},
                            {E::GateLength, "GateLength"}, {E::Pitch, "Pitch"}, {E::Ratchet, "Ratchet"},
                            {E::MorphPos, "MorphPos"}}};
    return e;
}

const Record<EuclideanChannelSnapshot>& json_record(Tag<EuclideanChannelSnapshot>) {
    using T = EuclideanChannelSnapshot;
    static const Record<T> r{"EuclideanChannelSnapshot", {
        json::field<&T::steps>("steps"),
        json::field<&T::pulses>("pulses"),
        json::field<&T::offset>("offset"),
        json::field<&T::direction>("direction"),
        json::field<&T::rotate_reverse>("rotate_reverse"),
        json::field<&T::step_pitch_mod>("step_pitch_mod"),
        json::field<&T::step_vel_mod>("step_vel_mod"),
        json::field<&T::step_prob_mod>("step_prob_mod"),
        json::field<&T::step_ratchet_mod>("step_ratchet_mod"),
        json::field<&T::step_gate_mod>("step_gate_mod"),
        json::field<&T::step_tie_mod>("step_tie_mod"),
        json::field<&T::step_accent_mod>("step_accent_mod"),
        json::field<&T::step_slide_mod>("step_slide_mod"),
        json::field<&T::step_nudge_mod>("step_nudge_mod"),
        json::field<&T::step_bend_mod>("step_bend_mod"),
        json::field<&T::step_cond_mod>("step_cond_mod"),
        json::field<&T::pattern_op>("pattern_op"),
        json::field<&T::pattern_op_source>("pattern_op_source"),
    }};
    return r;
}

const Record<EuclideanChannelState>& json_record(Tag<EuclideanChannelState>) {
    // Lanes keep the length they are stored with; only an absent lane gets 64 neutral entries.
    using T = EuclideanChannelState;
    static const Record<T> r{"EuclideanChannelState", {
        json::field<&T::steps>("steps"),
        json::field<&T::pulses>("pulses"),
        json::field<&T::offset>("offset"),
        json::field<&T::velocity>("velocity"),
        json::field<&T::probability>("probability"),
        json::field<&T::target_note>("target_note"),
        json::field<&T::mute>("mute"),
        dflt<&T::solo>("solo"),
        json::field<&T::gate_length>("gate_length"),
        dflt<&T::ratchet>("ratchet"),
        dflt<&T::humanize>("humanize"),
        dflt<&T::direction>("direction"),
        dflt<&T::step_resolution>("step_resolution"),
        dflt<&T::rotate_reverse>("rotate_reverse"),
        dflt<&T::active_modifier>("active_modifier"),
        dflt<&T::step_pitch_mod>("step_pitch_mod"),
        dflt<&T::step_vel_mod>("step_vel_mod"),
        dflt<&T::step_prob_mod>("step_prob_mod"),
        dflt<&T::step_ratchet_mod>("step_ratchet_mod"),
        dflt<&T::step_gate_mod>("step_gate_mod"),
        dflt<&T::step_tie_mod>("step_tie_mod"),
        dflt<&T::choke_group>("choke_group"),
        dflt<&T::step_accent_mod>("step_accent_mod"),
        dflt<&T::step_slide_mod>("step_slide_mod"),
        dflt<&T::step_nudge_mod>("step_nudge_mod"),
        dflt<&T::step_bend_mod>("step_bend_mod"),
        dflt<&T::accent_amount>("accent_amount"),
        dflt<&T::target_midi_channel>("target_midi_channel"),
        dflt<&T::step_cond_mod>("step_cond_mod"),
        dflt<&T::pattern_op>("pattern_op"),
        dflt<&T::pattern_op_source>("pattern_op_source"),
        dflt<&T::pattern_banks>("pattern_banks"),
        dflt<&T::morph_pos>("morph_pos"),
    }};
    return r;
}

const Record<EuclideanLfo>& json_record(Tag<EuclideanLfo>) {
    using T = EuclideanLfo;
    static const Record<T> r{"EuclideanLfo", {
        json::field<&T::shape>("shape"),
        json::field<&T::rate_beats>("rate_beats"),
        json::field<&T::phase_offset>("phase_offset").or_default(0.0f),
        json::field<&T::retrigger_on_play>("retrigger_on_play").or_default(false),
    }};
    return r;
}

const Record<EuclideanModSlot>& json_record(Tag<EuclideanModSlot>) {
    using T = EuclideanModSlot;
    static const Record<T> r{"EuclideanModSlot", {
        json::field<&T::source_lfo>("source_lfo"),
        json::field<&T::target_channel>("target_channel"),
        json::field<&T::target_param>("target_param"),
        json::field<&T::amount>("amount"),
    }};
    return r;
}

const Record<EuclideanSequencerData>& json_record(Tag<EuclideanSequencerData>) {
    using T = EuclideanSequencerData;
    static const Record<T> r{"EuclideanSequencerData", {
        json::field<&T::channels>("channels"),
        dflt<&T::step_resolution>("step_resolution"),
        dflt<&T::scale>("scale"),
        dflt<&T::root_note>("root_note"),
        dflt<&T::swing>("swing"),
        dflt<&T::lfos>("lfos"),
        dflt<&T::mod_matrix>("mod_matrix"),
    }};
    return r;
}

}  // namespace plix::model
