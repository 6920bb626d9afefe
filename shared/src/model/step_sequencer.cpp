#include "model/step_sequencer.hpp"

#include <tuple>
#include <variant>

#include "json/record.hpp"

namespace plix::model {

double step_length_beats(StepResolution resolution) noexcept {
    switch (resolution) {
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
    return 1.0 / 4.0;
}

bool step_condition_plays(const StepCondition& condition, const StepConditionContext& context) noexcept {
    const std::uint64_t pass = context.pitch_loop_empty || context.pass == 0 ? 1 : context.pass;
    using Kind = StepCondition::Kind;
    switch (condition.kind) {
        case Kind::Always: return true;
        case Kind::Iteration:
            if (condition.denominator == 0) return true;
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

StepSequencerData StepSequencerData::make_absent_members() { return StepSequencerData{}; }

namespace {
auto stored_members(const StepSequencerData& d) {
    return std::tie(d.pitch, d.velocity, d.gate, d.probability, d.performance_octave, d.performance_bend,
                    d.performance_chord, d.performance_roll, d.performance_random, d.random_mask_global, d.modulation,
                    d.modulation_targets, d.muted, d.active_modulation_target_index, d.root_key, d.scale,
                    d.step_resolution, d.conditions, d.nudge, d.slide, d.ratchet, d.accent, d.accent_amount,
                    d.note_length, d.humanize, d.fill_active, d.mod_interpolation, d.scale_lock, d.auto_randomize);
}
static_assert(std::tuple_size_v<decltype(stored_members(std::declval<const StepSequencerData&>()))> == 29,
              "every stored member of the pattern takes part in the comparison");
}  // namespace

bool StepSequencerData::operator==(const StepSequencerData& other) const {
    return stored_members(*this) == stored_members(other);
}

void StepSequencerData::ensure_state_entries() {
    for (const auto& [lane, config] : auto_randomize) {
        if (config.enabled) auto_randomize_state.try_emplace(lane);
    }
}

// ---------------------------------------------------------------------------------------------
// File form.

const json::Enum<LaneDirection>& json_enum(json::Tag<LaneDirection>) {
    using E = LaneDirection;
    static const json::Enum<E> e{"LaneDirection", {
        {E::Forward, "Forward"}, {E::Backward, "Backward"}, {E::Pingpong, "Pingpong"}, {E::Random, "Random"},
        {E::Each2nd, "Each2nd"}, {E::Each3rd, "Each3rd"}, {E::Each4th, "Each4th"}}};
    return e;
}

const json::Enum<StepResolution>& json_enum(json::Tag<StepResolution>) {
    using E = StepResolution;
    static const json::Enum<E> e{"StepResolution", {
        {E::Quarter, "Quarter"}, {E::Eighth, "Eighth"}, {E::EighthTriplet, "EighthTriplet"},
        {E::EighthDotted, "EighthDotted"}, {E::Sixteenth, "Sixteenth"}, {E::SixteenthTriplet, "SixteenthTriplet"},
        {E::ThirtySecond, "ThirtySecond"}, {E::ThirtySecondTriplet, "ThirtySecondTriplet"},
        {E::SixtyFourth, "SixtyFourth"}}};
    return e;
}

const json::Enum<PatternBank>& json_enum(json::Tag<PatternBank>) {
    using E = PatternBank;
    static const json::Enum<E> e{"PatternBank", {{E::A, "A"}, {E::B, "B"}, {E::C, "C"}, {E::D, "D"}}};
    return e;
}

const json::Record<RatchetSettings>& json_record(json::Tag<RatchetSettings>) {
    using T = RatchetSettings;
    static const json::Record<T> r{"RatchetSettings", {
        json::field<&T::count>("count"),
        json::field<&T::velocity_curve>("velocity_curve"),
    }};
    return r;
}

const json::Record<HumanizeSettings>& json_record(json::Tag<HumanizeSettings>) {
    using T = HumanizeSettings;
    static const json::Record<T> r{"HumanizeSettings", {
        json::field<&T::timing_amount>("timing_amount"),
        json::field<&T::velocity_amount>("velocity_amount"),
        json::field<&T::gate_amount>("gate_amount"),
    }};
    return r;
}

const json::Record<LaneAutoRandomizeConfig>& json_record(json::Tag<LaneAutoRandomizeConfig>) {
    using T = LaneAutoRandomizeConfig;
    static const json::Record<T> r{"LaneAutoRandomizeConfig", {
        json::field<&T::enabled>("enabled"),
        json::field<&T::cycle_count>("cycle_count"),
        json::field<&T::range_min_pct>("range_min_pct"),
        json::field<&T::range_max_pct>("range_max_pct"),
        json::field<&T::mute_density>("mute_density").or_default(25),
        json::field<&T::step_interval>("step_interval").or_default(1),
        json::field<&T::step_offset>("step_offset").or_default(0),
    }};
    return r;
}

namespace {

template <class T>
json::Record<SequencerLane<T>> lane_record() {
    using L = SequencerLane<T>;
    return json::Record<L>{"SequencerLane", {
        json::field<&L::steps>("steps"),
        json::field<&L::loop_start>("loop_start"),
        json::field<&L::loop_end>("loop_end"),
        json::field<&L::direction>("direction"),
        json::field<&L::active>("active"),
    }};
}

}  // namespace

const json::Record<SequencerLane<std::uint8_t>>& json_record(json::Tag<SequencerLane<std::uint8_t>>) {
    static const auto r = lane_record<std::uint8_t>();
    return r;
}
const json::Record<SequencerLane<std::int8_t>>& json_record(json::Tag<SequencerLane<std::int8_t>>) {
    static const auto r = lane_record<std::int8_t>();
    return r;
}
const json::Record<SequencerLane<float>>& json_record(json::Tag<SequencerLane<float>>) {
    static const auto r = lane_record<float>();
    return r;
}
const json::Record<SequencerLane<bool>>& json_record(json::Tag<SequencerLane<bool>>) {
    static const auto r = lane_record<bool>();
    return r;
}
const json::Record<SequencerLane<StepCondition>>& json_record(json::Tag<SequencerLane<StepCondition>>) {
    static const auto r = lane_record<StepCondition>();
    return r;
}
const json::Record<SequencerLane<RatchetSettings>>& json_record(json::Tag<SequencerLane<RatchetSettings>>) {
    static const auto r = lane_record<RatchetSettings>();
    return r;
}

const json::Record<ModulationTarget>& json_record(json::Tag<ModulationTarget>) {
    using T = ModulationTarget;
    static const json::Record<T> r{"ModulationTarget", {
        json::field<&T::param_id>("param_id"),
        json::field<&T::name>("name"),
        json::field<&T::lane>("lane"),
        json::field<&T::value_min>("value_min").or_default(0.0f),
        json::field<&T::value_max>("value_max").or_default(0.0f),
    }};
    return r;
}

const json::Record<StepSequencerData>& json_record(json::Tag<StepSequencerData>) {
    using T = StepSequencerData;
    static const json::Record<T> r{"StepSequencerData", {
        json::field<&T::pitch>("pitch"),
        json::field<&T::velocity>("velocity"),
        json::field<&T::gate>("gate"),
        json::field<&T::probability>("probability"),
        json::field<&T::performance_octave>("performance_octave"),
        json::field<&T::performance_bend>("performance_bend"),
        json::field<&T::performance_chord>("performance_chord"),
        json::field<&T::performance_roll>("performance_roll"),
        json::field<&T::performance_random>("performance_random"),
        json::field<&T::random_mask_global>("random_mask_global").or_default(0),
        json::field<&T::modulation>("modulation"),
        json::field<&T::modulation_targets>("modulation_targets").or_type_default(),
        json::field<&T::muted>("muted").or_type_default(),
        json::field<&T::active_modulation_target_index>("active_modulation_target_index").or_default(0),
        json::field<&T::root_key>("root_key").or_default(60),
        json::field<&T::scale>("scale").or_default(Scale::Chromatic),
        json::field<&T::step_resolution>("step_resolution").or_default(StepResolution::Sixteenth),
        json::field<&T::conditions>("conditions").or_type_default(),
        json::field<&T::nudge>("nudge").or_type_default(),
        json::field<&T::slide>("slide").or_type_default(),
        json::field<&T::ratchet>("ratchet").or_type_default(),
        json::field<&T::accent>("accent").or_type_default(),
        json::field<&T::accent_amount>("accent_amount").or_default(30),
        json::field<&T::note_length>("note_length").or_type_default(),
        json::field<&T::humanize>("humanize").or_type_default(),
        json::field<&T::fill_active>("fill_active").or_default(false),
        json::field<&T::mod_interpolation>("mod_interpolation").or_default(false),
        json::field<&T::scale_lock>("scale_lock").or_default(false),
        json::field<&T::auto_randomize>("auto_randomize").or_type_default(),
    }};
    return r;
}

void write_direction_field(json::Writer& w, LaneDirection direction) {
    w.key("direction");
    json::write_value(w, direction);
}

void write_scale_field(json::Writer& w, Scale scale) {
    w.key("scale");
    json::write_value(w, scale);
}

void write_step_resolution_field(json::Writer& w, StepResolution resolution) {
    w.key("step_resolution");
    json::write_value(w, resolution);
}

void write_humanize(json::Writer& w, const HumanizeSettings& humanize) {
    w.key("humanize");
    json::write_value(w, humanize);
}

void write_step_conditions(json::Writer& w, std::string_view key, const std::vector<StepCondition>& steps) {
    w.key(key);
    json::write_value(w, steps);
}

bool read_step_conditions(json::Reader& r, std::vector<StepCondition>& out) { return json::read_value(r, out); }

namespace {

// The file form of a step condition as an enumeration with one struct variant.
namespace condition_form {
struct Always {};
struct Iteration {
    std::uint8_t numerator = 0;
    std::uint8_t denominator = 0;
};
struct Pre {};
struct NotPre {};
struct Fill {};
struct NotFill {};
struct Coin {};
struct First {};
struct NotFirst {};
using Form = std::variant<Always, Iteration, Pre, NotPre, Fill, NotFill, Coin, First, NotFirst>;

const json::Variant<Form>& json_variant(json::Tag<Form>) {
    using V = json::Variant<Form>;
    static const V v{"StepCondition", {
        V::unit<Always>("Always"),
        V::structure<Iteration>("Iteration", {
            json::field<&Iteration::numerator>("numerator"),
            json::field<&Iteration::denominator>("denominator")}),
        V::unit<Pre>("Pre"),
        V::unit<NotPre>("NotPre"),
        V::unit<Fill>("Fill"),
        V::unit<NotFill>("NotFill"),
        V::unit<Coin>("Coin"),
        V::unit<First>("First"),
        V::unit<NotFirst>("NotFirst"),
    }};
    return v;
}

template <std::size_t... I>
Form form_of_index(std::size_t index, std::index_sequence<I...>) {
    Form f;
    ((index == I ? (f.template emplace<I>(), true) : false) || ...);
    return f;
}
}  // namespace condition_form

}  // namespace
}  // namespace plix::model

namespace plix::json {

bool Codec<model::StepCondition, void>::read(Reader& r, model::StepCondition& out) {
    using namespace model::condition_form;
    Form form;
    if (!read_value(r, form)) return false;
    out = model::StepCondition{static_cast<model::StepCondition::Kind>(form.index()), 0, 0};
    if (const auto* it = std::get_if<Iteration>(&form)) {
        out.numerator = it->numerator;
        out.denominator = it->denominator;
    }
    return true;
}

void Codec<model::StepCondition, void>::write(Writer& w, const model::StepCondition& v) {
    using namespace model::condition_form;
    auto index = static_cast<std::size_t>(v.kind);
    if (index >= std::variant_size_v<Form>) index = 0;
    Form form = form_of_index(index, std::make_index_sequence<std::variant_size_v<Form>>{});
    if (auto* it = std::get_if<Iteration>(&form)) *it = Iteration{v.numerator, v.denominator};
    write_value(w, form);
}

}  // namespace plix::json
