/*
 * Builds the record of a new sampler and describes how the sampler types read from and write to
 * JSON. Each json_enum, json_record or json_variant overload keeps one constant table and returns
 * it by reference; the Tag argument only picks the overload. The tables nest, so SamplerData
 * reaches its envelopes, filter, LFOs, slices and zones through the others. Two sets of defaults
 * live side by side: member initialisers fill keys absent from a file, while make_default swaps in
 * two other envelopes for a sampler created in code.
 */
#include "model/sampler.hpp"

#include "json/record.hpp"

namespace plix::model {

// Delay, hold and the three curves are not set here and keep the AdsrEnvelope initialisers, so
// decay_curve stays at -2.0. With a sustain of 0 the envelope has run out after 1 + 200 = 201 ms,
// even while the note is still held.
AdsrEnvelope new_sampler_filter_envelope() {
    AdsrEnvelope e;
    e.attack_ms = 1.0f;
    e.decay_ms = 200.0f;
    e.sustain = 0.0f;
    e.release_ms = 50.0f;
    return e;
}

// With no attack time it starts at its peak and falls to 0 within 100 ms, half the decay of the
// filter envelope.
AdsrEnvelope new_sampler_pitch_envelope() {
    AdsrEnvelope e;
    e.attack_ms = 0.0f;
    e.decay_ms = 100.0f;
    e.sustain = 0.0f;
    e.release_ms = 20.0f;
    return e;
}

// Everything but these two envelopes keeps its member initialiser. For filter_envelope that means
// a decay of 200 ms instead of 50 and a sustain of 0.0 instead of 1.0; `envelope` still sustains
// at 1.0, and both envelope depths stay at 0.
SamplerData SamplerData::make_default() {
    SamplerData s;
    s.filter_envelope = new_sampler_filter_envelope();
    s.pitch_envelope = new_sampler_pitch_envelope();
    return s;
}


namespace {

using namespace plix::json;

// A key that is absent takes the member of a value-initialised record: the file defaults.
template <auto M>
auto dflt(std::string_view key) {
    using T = typename detail::MemberPointer<decltype(M)>::owner;
    // The fallback is taken from a whole T that is built once per field and then kept, so the
    // header stays the one place that states it. For polyphony the initialiser is 8, so a file
    // without that key reads as 8. The assignment copies, so a string or vector filled this way
    // belongs to the record alone.
    return field<M>(key).or_fill([](T& o) {
        static const T initialised{};
        o.*M = initialised.*M;
    });
}

}  // namespace

// The strings are the names the values have in a file, so respelling one cuts it off from what is
// already stored. A value added to the enumeration needs a pair here too, or it has no name to be
// written under.
const Enum<PlaybackMode>& json_enum(Tag<PlaybackMode>) {
    using E = PlaybackMode;
    static const Enum<E> e{"PlaybackMode", {{E::OneShot, "OneShot"}, {E::Loop, "Loop"}, {E::Slice, "Slice"},
                                            {E::Gate, "Gate"}, {E::Granular, "Granular"}, {E::Warp, "Warp"}}};
    return e;
}

// A sampler without the trigger_mode key reads as Auto, from the initialiser in SamplerData.
const Enum<TriggerMode>& json_enum(Tag<TriggerMode>) {
    static const Enum<TriggerMode> e{"TriggerMode", {{TriggerMode::Auto, "Auto"}, {TriggerMode::Midi, "Midi"}}};
    return e;
}

const Enum<LoopMode>& json_enum(Tag<LoopMode>) {
    using E = LoopMode;
    static const Enum<E> e{"LoopMode", {{E::Forward, "Forward"}, {E::Backward, "Backward"}, {E::PingPong, "PingPong"}}};
    return e;
}

// The order of the table does not choose the fallback: an absent interpolation key reads as
// Hermite, the third entry, because SamplerData initialises it so.
const Enum<InterpolationMode>& json_enum(Tag<InterpolationMode>) {
    using E = InterpolationMode;
    static const Enum<E> e{"InterpolationMode",
                           {{E::None, "None"}, {E::Linear, "Linear"}, {E::Hermite, "Hermite"}, {E::Sinc, "Sinc"}}};
    return e;
}

// The arrangement clip's stretch mode uses this enumeration as well, so a changed name reaches
// beyond the sampler.
const Enum<WarpMode>& json_enum(Tag<WarpMode>) {
    using E = WarpMode;
    static const Enum<E> e{"WarpMode", {{E::Repitch, "Repitch"}, {E::Beats, "Beats"}, {E::Tones, "Tones"},
                                        {E::Texture, "Texture"}, {E::Complex, "Complex"}}};
    return e;
}

const Enum<VoiceFilterMode>& json_enum(Tag<VoiceFilterMode>) {
    using E = VoiceFilterMode;
    static const Enum<E> e{"VoiceFilterMode", {{E::LowPass, "LowPass"}, {E::HighPass, "HighPass"},
                                               {E::BandPass, "BandPass"}, {E::Notch, "Notch"},
                                               {E::LP24, "LP24"}, {E::Comb, "Comb"}}};
    return e;
}

const Enum<LfoShape>& json_enum(Tag<LfoShape>) {
    using E = LfoShape;
    static const Enum<E> e{"LfoShape", {{E::Sine, "Sine"}, {E::Triangle, "Triangle"}, {E::Saw, "Saw"},
                                        {E::Square, "Square"}, {E::SampleAndHold, "SampleAndHold"},
                                        {E::SmoothRandom, "SmoothRandom"}}};
    return e;
}

// The pairs follow the header's order, twelve against twelve, which makes a forgotten one easy to
// find.
const Enum<SamplerModSource>& json_enum(Tag<SamplerModSource>) {
    using E = SamplerModSource;
    static const Enum<E> e{"SamplerModSource",
                           {{E::Lfo1, "Lfo1"}, {E::Lfo2, "Lfo2"}, {E::AmpEnvelope, "AmpEnvelope"},
                            {E::FilterEnvelope, "FilterEnvelope"}, {E::PitchEnvelope, "PitchEnvelope"},
                            {E::Velocity, "Velocity"}, {E::KeyTracking, "KeyTracking"}, {E::ModWheel, "ModWheel"},
                            {E::Aftertouch, "Aftertouch"}, {E::Random, "Random"}, {E::Timbre, "Timbre"},
                            {E::Expression, "Expression"}}};
    return e;
}

const Enum<SamplerModTarget>& json_enum(Tag<SamplerModTarget>) {
    using E = SamplerModTarget;
    static const Enum<E> e{"SamplerModTarget",
                           {{E::Pitch, "Pitch"}, {E::FilterCutoff, "FilterCutoff"},
                            {E::FilterResonance, "FilterResonance"}, {E::Amplitude, "Amplitude"}, {E::Pan, "Pan"},
                            {E::SampleStart, "SampleStart"}, {E::LoopStart, "LoopStart"},
                            {E::LoopLength, "LoopLength"}, {E::GrainPosition, "GrainPosition"},
                            {E::GrainSize, "GrainSize"}, {E::GrainDensity, "GrainDensity"}}};
    return e;
}

// Two cases differ. A sampler with no `envelope` key gets decay_curve -2.0 from the member
// initialiser, while an envelope object that merely lacks decay_curve gets 0.0 from this table.
// Using dflt here would merge the two and change the curves of stored envelopes.
const Record<AdsrEnvelope>& json_record(Tag<AdsrEnvelope>) {
    // Curves of an envelope object that omits them read as 0.0, unlike the default envelope.
    using T = AdsrEnvelope;
    // In the array form the place decides: delay and hold are the first two numbers and attack the
    // third, so reordering the entries would give stored numbers another meaning.
    static const Record<T> r{"AdsrEnvelope", {
        field<&T::delay_ms>("delay_ms").or_default(0.0f),
        field<&T::hold_ms>("hold_ms").or_default(0.0f),
        field<&T::attack_ms>("attack_ms"),
        field<&T::decay_ms>("decay_ms"),
        field<&T::sustain>("sustain"),
        field<&T::release_ms>("release_ms"),
        field<&T::attack_curve>("attack_curve").or_default(0.0f),
        field<&T::decay_curve>("decay_curve").or_default(0.0f),
        field<&T::release_curve>("release_curve").or_default(0.0f),
    }};
    return r;
}

// No entry has a fallback, so a filter is stored whole or not at all. The initialisers apply when
// the sampler has no `filter` key; a filter object that leaves out drive fails to read instead of
// taking 0.0.
const Record<VoiceFilterConfig>& json_record(Tag<VoiceFilterConfig>) {
    using T = VoiceFilterConfig;
    static const Record<T> r{"VoiceFilterConfig", {
        field<&T::enabled>("enabled"),
        field<&T::mode>("mode"),
        field<&T::cutoff>("cutoff"),
        field<&T::resonance>("resonance"),
        field<&T::key_tracking>("key_tracking"),
        field<&T::velocity_to_cutoff>("velocity_to_cutoff"),
        field<&T::drive>("drive"),
    }};
    return r;
}

// Serves both lfo1 and lfo2. All nine keys must be present in an LFO object, even those that have
// no bearing on a disabled one.
const Record<LfoConfig>& json_record(Tag<LfoConfig>) {
    using T = LfoConfig;
    static const Record<T> r{"LfoConfig", {
        field<&T::enabled>("enabled"),
        field<&T::shape>("shape"),
        field<&T::rate_hz>("rate_hz"),
        field<&T::rate_sync>("rate_sync"),
        field<&T::tempo_sync>("tempo_sync"),
        field<&T::depth>("depth"),
        field<&T::phase>("phase"),
        field<&T::retrigger>("retrigger"),
        field<&T::fade_in_ms>("fade_in_ms"),
    }};
    return r;
}

// An absent mod_matrix reads as an empty list, but each slot that is listed must give its source,
// target and amount.
const Record<ModSlot>& json_record(Tag<ModSlot>) {
    using T = ModSlot;
    static const Record<T> r{"ModSlot", {
        field<&T::source>("source"),
        field<&T::target>("target"),
        field<&T::amount>("amount"),
    }};
    return r;
}

// The initialiser legato_only = true counts only when the whole `glide` key is absent; a glide
// object has to state it.
const Record<GlideConfig>& json_record(Tag<GlideConfig>) {
    using T = GlideConfig;
    static const Record<T> r{"GlideConfig", {
        field<&T::enabled>("enabled"),
        field<&T::time_ms>("time_ms"),
        field<&T::curve>("curve"),
        field<&T::legato_only>("legato_only"),
    }};
    return r;
}

const Record<UnisonConfig>& json_record(Tag<UnisonConfig>) {
    using T = UnisonConfig;
    static const Record<T> r{"UnisonConfig", {
        field<&T::voices>("voices"),
        field<&T::detune_cents>("detune_cents"),
        field<&T::stereo_spread>("stereo_spread"),
        field<&T::blend>("blend"),
    }};
    return r;
}

// grain_shape is a plain number in this table, not a named value, so the file holds the number
// itself.
const Record<GranularConfig>& json_record(Tag<GranularConfig>) {
    using T = GranularConfig;
    static const Record<T> r{"GranularConfig", {
        field<&T::grain_size_ms>("grain_size_ms"),
        field<&T::density>("density"),
        field<&T::position>("position"),
        field<&T::spray>("spray"),
        field<&T::pitch_jitter>("pitch_jitter"),
        field<&T::grain_shape>("grain_shape"),
        field<&T::stereo_spread>("stereo_spread"),
        field<&T::reverse_probability>("reverse_probability"),
        field<&T::spawn_time_jitter>("spawn_time_jitter"),
    }};
    return r;
}

// Two of the four kinds carry a number and therefore list a field; the other two are just a name.
// The number is required: an Equal without its count does not read as the initialiser's 0.
const Variant<SliceMode>& json_variant(Tag<SliceMode>) {
    using V = Variant<SliceMode>;
    static const V v{"SliceMode", {
        V::unit<SliceTransient>("Transient"),
        V::structure<SliceEqual>("Equal", {field<&SliceEqual::count>("count")}),
        V::structure<SliceBeatDivision>("BeatDivision", {field<&SliceBeatDivision::divisor>("divisor")}),
        V::unit<SliceManual>("Manual"),
    }};
    return v;
}

// The last three keys may be absent. Their fallbacks are the member initialisers, not zeros of the
// type, which matters for vel_max: a marker without velocity keys reads as 0 to 127 and not as 0
// to 0.
const Record<SliceMarker>& json_record(Tag<SliceMarker>) {
    // end_frame may be absent from an object but not from the positional form.
    using T = SliceMarker;
    static const Record<T> r{"SliceMarker", {
        field<&T::start_frame>("start_frame"),
        field<&T::end_frame>("end_frame"),
        field<&T::midi_note>("midi_note"),
        field<&T::name>("name"),
        dflt<&T::vel_min>("vel_min"),
        dflt<&T::vel_max>("vel_max"),
        dflt<&T::choke_group>("choke_group"),
    }};
    return r;
}

// The key and velocity bounds are required because their initialisers are all 0, which would be no
// useful range to fall back to. An absent path reads as an empty string, while asset_id must be
// given.
const Record<SampleZone>& json_record(Tag<SampleZone>) {
    using T = SampleZone;
    static const Record<T> r{"SampleZone", {
        field<&T::asset_id>("asset_id"),
        dflt<&T::path>("path"),
        field<&T::key_low>("key_low"),
        field<&T::key_high>("key_high"),
        field<&T::root_note>("root_note"),
        field<&T::vel_low>("vel_low"),
        field<&T::vel_high>("vel_high"),
        dflt<&T::gain_db>("gain_db"),
        dflt<&T::pan>("pan"),
        dflt<&T::tune_cents>("tune_cents"),
        dflt<&T::round_robin_group>("round_robin_group"),
    }};
    return r;
}

// A marker ties two positions together, so neither half has a fallback.
const Record<WarpMarker>& json_record(Tag<WarpMarker>) {
    using T = WarpMarker;
    static const Record<T> r{"WarpMarker", {
        field<&T::source_sample>("source_sample"),
        field<&T::timeline_beat>("timeline_beat"),
    }};
    return r;
}

// Fallbacks work on two levels. An absent nested key, such as `lfo1`, takes that member's
// initialised record as a whole; a key that is present is read by its own type's table, with that
// table's rules on what may be left out.
const Record<SamplerData>& json_record(Tag<SamplerData>) {
    // Absent keys take the file defaults (the member initialisers), not a new sampler's
    // envelopes. Only the four required keys must be there, in an array as in an object: the
    // optional frame positions and tempo read as none when an array ends before them.
    using T = SamplerData;
    // A new member belongs at the end and with dflt: arrays are matched by place, so an entry in
    // the middle would shift those after it, and files stored earlier do not have its key.
    static const Record<T> r{"SamplerData", {
        field<&T::source_id>("source_id"),
        dflt<&T::source_path>("source_path"),
        field<&T::playback_mode>("playback_mode"),
        dflt<&T::trigger_mode>("trigger_mode"),
        field<&T::slice_mode>("slice_mode"),
        dflt<&T::transient_sensitivity>("transient_sensitivity"),
        field<&T::slices>("slices"),
        dflt<&T::envelope>("envelope"),
        dflt<&T::vel_to_volume>("vel_to_volume"),
        dflt<&T::velocity_curve>("velocity_curve"),
        dflt<&T::root_note>("root_note"),
        dflt<&T::pitch_shift>("pitch_shift"),
        dflt<&T::fine_tune>("fine_tune"),
        dflt<&T::sample_start>("sample_start"),
        dflt<&T::sample_end>("sample_end"),
        dflt<&T::loop_start>("loop_start"),
        dflt<&T::loop_end>("loop_end"),
        dflt<&T::loop_crossfade>("loop_crossfade"),
        dflt<&T::loop_mode>("loop_mode"),
        dflt<&T::reverse>("reverse"),
        dflt<&T::polyphony>("polyphony"),
        dflt<&T::original_bpm>("original_bpm"),
        dflt<&T::tempo_sync>("tempo_sync"),
        dflt<&T::gain_db>("gain_db"),
        dflt<&T::pan>("pan"),
        dflt<&T::filter>("filter"),
        dflt<&T::filter_envelope>("filter_envelope"),
        dflt<&T::filter_env_depth>("filter_env_depth"),
        dflt<&T::pitch_envelope>("pitch_envelope"),
        dflt<&T::pitch_env_depth>("pitch_env_depth"),
        dflt<&T::lfo1>("lfo1"),
        dflt<&T::lfo2>("lfo2"),
        dflt<&T::mod_matrix>("mod_matrix"),
        dflt<&T::interpolation>("interpolation"),
        dflt<&T::warp_mode>("warp_mode"),
        dflt<&T::glide>("glide"),
        dflt<&T::unison>("unison"),
        dflt<&T::granular>("granular"),
        dflt<&T::vel_to_sample_start>("vel_to_sample_start"),
        dflt<&T::random_sample_start>("random_sample_start"),
        dflt<&T::zones>("zones"),
        dflt<&T::vel_xfade>("vel_xfade"),
        dflt<&T::choke_group>("choke_group"),
        dflt<&T::warp_markers>("warp_markers"),
    }};
    return r;
}

}  // namespace plix::model
