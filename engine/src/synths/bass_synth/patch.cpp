/*
 * Saves a bass patch as JSON bytes and loads it back. The json_enum overloads pair each enum's
 * values with their texts, and json_record ties each patch field to its key; these tables are
 * function-local statics, built on first call and shared by reference afterwards. write_patch
 * replaces non-finite floats in a copy before serialising it, while read_patch passes on the JSON
 * reader's result without further checks.
 */
#include "synths/bass_synth/patch.hpp"

#include "json/record.hpp"
#include "json/writer.hpp"

#include <cmath>
#include <string_view>
#include <type_traits>

namespace plix::synths::bass_synth {

// The unnamed Tag argument only selects the overload by type. Because its template argument is an
// enum of this namespace, argument-dependent lookup can find the function from JSON code
// elsewhere.
const json::Enum<OscShape>& json_enum(json::Tag<OscShape>) {
    using E = OscShape;
    // Pairs are matched by enumerator, not by position, so their order here is free. An enumerator
    // added to the enum without a pair still compiles, so both lists must be extended together.
    static const json::Enum<E> e{"OscShape", {{E::Sine, "Sine"}, {E::Saw, "Saw"}, {E::Square, "Square"},
                                              {E::Triangle, "Triangle"}, {E::SuperSaw, "SuperSaw"}, {E::Pulse, "Pulse"}}};
    return e;
}
const json::Enum<LfoShape>& json_enum(json::Tag<LfoShape>) {
    using E = LfoShape;
    static const json::Enum<E> e{"LfoShape", {{E::Sine, "Sine"}, {E::Triangle, "Triangle"}, {E::Saw, "Saw"},
                                              {E::Square, "Square"}, {E::SampleAndHold, "SampleAndHold"},
                                              {E::SmoothRandom, "SmoothRandom"}}};
    return e;
}
const json::Enum<FilterMode>& json_enum(json::Tag<FilterMode>) {
    using E = FilterMode;
    static const json::Enum<E> e{"FilterMode", {{E::LowPass, "LowPass"}, {E::LP24, "LP24"}, {E::HighPass, "HighPass"},
                                                {E::BandPass, "BandPass"}, {E::Notch, "Notch"}, {E::Ladder, "Ladder"},
                                                {E::Diode303, "Diode303"}, {E::JapanLP, "JapanLP"},
                                                {E::JapanHP, "JapanHP"}, {E::Comb, "Comb"}}};
    return e;
}
const json::Enum<DistType>& json_enum(json::Tag<DistType>) {
    using E = DistType;
    static const json::Enum<E> e{"DistType", {{E::SoftClip, "SoftClip"}, {E::HardClip, "HardClip"},
                                              {E::Foldback, "Foldback"}, {E::ArcTan, "ArcTan"}, {E::Tape, "Tape"},
                                              {E::Tube, "Tube"}, {E::Fuzz, "Fuzz"}, {E::Rectify, "Rectify"},
                                              {E::HalfRect, "HalfRect"}, {E::Diode, "Diode"}}};
    return e;
}
const json::Enum<OscMixMode>& json_enum(json::Tag<OscMixMode>) {
    using E = OscMixMode;
    static const json::Enum<E> e{"OscMixMode", {{E::Blend, "Blend"}, {E::FM, "FM"}, {E::RingMod, "RingMod"}}};
    return e;
}
const json::Enum<NotePriority>& json_enum(json::Tag<NotePriority>) {
    using E = NotePriority;
    static const json::Enum<E> e{"NotePriority", {{E::Last, "Last"}, {E::Low, "Low"}, {E::High, "High"}}};
    return e;
}
const json::Enum<DriveType>& json_enum(json::Tag<DriveType>) {
    using E = DriveType;
    static const json::Enum<E> e{"DriveType", {{E::Tanh, "Tanh"}, {E::Fold, "Fold"}, {E::Asym, "Asym"}}};
    return e;
}
const json::Enum<ChorusMode>& json_enum(json::Tag<ChorusMode>) {
    using E = ChorusMode;
    static const json::Enum<E> e{"ChorusMode", {{E::JunoI, "JunoI"}, {E::JunoII, "JunoII"}, {E::JunoIII, "JunoIII"}}};
    return e;
}
const json::Enum<VelCurve>& json_enum(json::Tag<VelCurve>) {
    using E = VelCurve;
    static const json::Enum<E> e{"VelCurve", {{E::Linear, "Linear"}, {E::Soft, "Soft"}, {E::Hard, "Hard"},
                                              {E::Fixed, "Fixed"}}};
    return e;
}

const json::Record<SynthParams>& json_record(json::Tag<SynthParams>) {
    using T = SynthParams;
// The key is the stringised member name: X(float, osc_mix, 0.0f) becomes
// json::field<&T::osc_mix>("osc_mix"). Renaming a member therefore renames its key in the saved
// text.
#define PLIX_BASS_FIELD(type, member, value) json::field<&T::member>(#member),
    static const json::Record<T> r{"SynthParams", {PLIX_BASS_PATCH_FIELDS(PLIX_BASS_FIELD)}, json::record_default};
#undef PLIX_BASS_FIELD
    return r;
}

namespace {

// A float that is not finite would be written as null, which no reader takes back: the saved
// patch would never load again, so the field's default is written instead.
template <class V>
void clean_float(V& v, const V& fallback) {
    // The check must be if constexpr: the field list also instantiates this with scoped enums, for
    // which std::isfinite would not compile. Other types pass through untouched.
    if constexpr (std::is_same_v<V, float>) {
        // Catches NaN and both infinities, so a NaN filter_cutoff becomes 1000. Finite values are
        // kept even when out of range.
        if (!std::isfinite(v)) v = fallback;
    }
}

}  // namespace

std::vector<uint8_t> write_patch(const SynthParams& patch) {
    // The clean-up works on a copy, so the caller's patch keeps its values.
    SynthParams clean = patch;
    const SynthParams defaults;
#define PLIX_BASS_CLEAN(type, member, value) clean_float(clean.member, defaults.member);
    PLIX_BASS_PATCH_FIELDS(PLIX_BASS_CLEAN)
#undef PLIX_BASS_CLEAN
    const std::string text = json::write(clean, json::Layout::compact);
    std::vector<uint8_t> out;
    out.reserve(128);
    out.assign(text.begin(), text.end());
    return out;
}

Result<SynthParams> read_patch(std::span<const uint8_t> text) {
    // The view borrows the caller's bytes and takes its length from the span, so no terminating
    // zero is needed.
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    return json::read<SynthParams>(view);
}

}  // namespace plix::synths::bass_synth
