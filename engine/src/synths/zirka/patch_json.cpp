/*
 * Translates drum patches, their sections and whole kits to and from JSON. Each enumeration has a
 * table of names and each struct a record listing its keys; the overload is selected by the Tag
 * argument, and the same record serves reading and writing. The functions at the end are thin
 * entry points that hand a value to the JSON layer, which works through the nested records from
 * there. Floats go through a guarded writer so that a stray NaN cannot spoil a saved preset. The
 * tables are function-local statics, built once on first use and shared afterwards.
 */
#include "synths/zirka/patch_json.hpp"

#include <cmath>

#include "json/record.hpp"

namespace plix::synths::zirka {

namespace {

// A float field whose non-finite value is written as the record's default: JSON has no form for
// NaN or infinity, and a null would make the whole preset unreadable.
template <auto M>
json::FieldBuilder<M> num(std::string_view key) {
    using Owner = typename json::FieldBuilder<M>::Owner;
    // Starts from the ordinary builder for this key and replaces only the writing half; reading
    // stays as the builder set it up.
    json::FieldBuilder<M> b(key);
    // The lambda captures nothing: the member pointer M is a template argument, so each field gets
    // its own writer with the member fixed at compile time.
    b.write = [](json::Writer& w, const Owner& o) {
        float v = o.*M;
        // The fallback comes from the owning struct, not from a common zero: a NaN in the
        // oscillator's freq is written as 55, one in its level as 1. The patch in memory keeps its
        // bad value, so after a save and reload the two differ.
        if (!std::isfinite(v)) v = Owner::make_default().*M;
        w.f32(v);
    };
    // Returned by value so that a record can chain or_default onto it, as the oscillator's timbre
    // and color do.
    return b;
}

}  // namespace

// Pairs each enumerator with the text used in JSON. Since the pairing is explicit, the order of
// entries here does not matter, and renumbering the enumeration leaves saved presets readable. The
// strings are the stored format: changing one orphans presets that contain the old text. A new
// enumerator needs an entry here as well as in the enumeration. The other enumeration tables
// follow the same pattern, except the one for modulation targets, which is matched by position.
const json::Enum<OscWave>& json_enum(json::Tag<OscWave>) {
    using E = OscWave;
    static const json::Enum<E> e{"OscWave",
                                 {{E::Sine, "Sine"}, {E::Triangle, "Triangle"}, {E::Square, "Square"},
                                  {E::Sawtooth, "Sawtooth"}, {E::Noise, "Noise"}}};
    return e;
}
// Only the choice of synthesis is named here; the FM and cluster settings are saved under their
// own keys whichever type is selected.
const json::Enum<SynthesisType>& json_enum(json::Tag<SynthesisType>) {
    using E = SynthesisType;
    static const json::Enum<E> e{"SynthesisType", {{E::Wave, "Wave"}, {E::Fm, "Fm"}, {E::Ring, "Ring"}, {E::Cluster, "Cluster"}}};
    return e;
}
// "Sine" also occurs in the oscillator and LFO tables. The tables are separate per type, so equal
// strings do not clash.
const json::Enum<PitchModMode>& json_enum(json::Tag<PitchModMode>) {
    using E = PitchModMode;
    static const json::Enum<E> e{"PitchModMode", {{E::Decay, "Decay"}, {E::Sine, "Sine"}, {E::Random, "Random"}}};
    return e;
}
const json::Enum<ClusterRatios>& json_enum(json::Tag<ClusterRatios>) {
    using E = ClusterRatios;
    static const json::Enum<E> e{"ClusterRatios",
                                 {{E::Classic808, "Classic808"}, {E::Cymbal, "Cymbal"}, {E::Gamelan, "Gamelan"}}};
    return e;
}
// Both noise layers use this table, under the key "type_", whose trailing underscore is part of
// the stored format.
const json::Enum<NoiseType>& json_enum(json::Tag<NoiseType>) {
    using E = NoiseType;
    static const json::Enum<E> e{"NoiseType", {{E::White, "White"}, {E::Pink, "Pink"}, {E::Metallic, "Metallic"}, {E::Sample, "Sample"}}};
    return e;
}
const json::Enum<NoiseEnvMode>& json_enum(json::Tag<NoiseEnvMode>) {
    using E = NoiseEnvMode;
    static const json::Enum<E> e{"NoiseEnvMode", {{E::Exp, "Exp"}, {E::Linear, "Linear"}, {E::Mod, "Mod"}, {E::Loop, "Loop"}}};
    return e;
}
// Serves two keys: "filter_mode" in a noise layer and "mode" in the channel filter. Renaming a
// string affects both.
const json::Enum<DrumFilterMode>& json_enum(json::Tag<DrumFilterMode>) {
    using E = DrumFilterMode;
    static const json::Enum<E> e{"DrumFilterMode",
                                 {{E::LowPass, "LowPass"}, {E::HighPass, "HighPass"}, {E::BandPass, "BandPass"},
                                  {E::Peaking, "Peaking"}, {E::LowShelf, "LowShelf"}, {E::HighShelf, "HighShelf"}}};
    return e;
}
// Used by the channel filter only; a noise layer stores a mode but no model.
const json::Enum<DrumFilterModel>& json_enum(json::Tag<DrumFilterModel>) {
    using E = DrumFilterModel;
    static const json::Enum<E> e{"DrumFilterModel",
                                 {{E::Standard, "Standard"}, {E::ThreeOhThree, "ThreeOhThree"},
                                  {E::LittleFatty, "LittleFatty"}, {E::Grandad, "Grandad"}, {E::Japan, "Japan"},
                                  {E::ChildGenius, "ChildGenius"}, {E::Comb, "Comb"}}};
    return e;
}
const json::Enum<DriveType>& json_enum(json::Tag<DriveType>) {
    using E = DriveType;
    static const json::Enum<E> e{"DriveType", {{E::Tanh, "Tanh"}, {E::Fold, "Fold"}, {E::Asym, "Asym"}}};
    return e;
}
const json::Enum<DistortAlgo>& json_enum(json::Tag<DistortAlgo>) {
    using E = DistortAlgo;
    static const json::Enum<E> e{"DistortAlgo",
                                 {{E::ArcTan, "ArcTan"}, {E::Tape, "Tape"}, {E::Tube, "Tube"}, {E::Fuzz, "Fuzz"},
                                  {E::Rectify, "Rectify"}, {E::HalfRect, "HalfRect"}, {E::Diode, "Diode"},
                                  {E::FoldBack, "FoldBack"}}};
    return e;
}
// The sawtooth is "Saw" here and "Sawtooth" in the oscillator table, so text cannot be carried
// over from one to the other.
const json::Enum<DrumLfoShape>& json_enum(json::Tag<DrumLfoShape>) {
    using E = DrumLfoShape;
    static const json::Enum<E> e{"DrumLfoShape",
                                 {{E::Sine, "Sine"}, {E::Triangle, "Triangle"}, {E::Saw, "Saw"}, {E::Square, "Square"}, {E::Random, "Random"}}};
    return e;
}
const json::Enum<LfoPolarity>& json_enum(json::Tag<LfoPolarity>) {
    using E = LfoPolarity;
    static const json::Enum<E> e{"LfoPolarity", {{E::Bipolar, "Bipolar"}, {E::UniPlus, "UniPlus"}, {E::UniMinus, "UniMinus"}}};
    return e;
}
// The ungrouped state is written out as "Off", not left out of the file.
const json::Enum<ChokeGroup>& json_enum(json::Tag<ChokeGroup>) {
    using E = ChokeGroup;
    static const json::Enum<E> e{"ChokeGroup", {{E::Off, "Off"}, {E::A, "A"}, {E::B, "B"}, {E::C, "C"}, {E::D, "D"}}};
    return e;
}
const json::Enum<ClickType>& json_enum(json::Tag<ClickType>) {
    using E = ClickType;
    static const json::Enum<E> e{"ClickType",
                                 {{E::Off, "Off"}, {E::Impulse, "Impulse"}, {E::NoiseBurst, "NoiseBurst"},
                                  {E::FmBurst, "FmBurst"}, {E::Digital, "Digital"}}};
    return e;
}
const json::Enum<SaturationTopology>& json_enum(json::Tag<SaturationTopology>) {
    using E = SaturationTopology;
    static const json::Enum<E> e{"SaturationTopology",
                                 {{E::PreFilter, "PreFilter"}, {E::PostFilter, "PostFilter"},
                                  {E::DualStage, "DualStage"}, {E::Parallel, "Parallel"}}};
    return e;
}
// Stored at the top level of the patch, beside the sections, under "hat_mode".
const json::Enum<HatMode>& json_enum(json::Tag<HatMode>) {
    using E = HatMode;
    static const json::Enum<E> e{"HatMode", {{E::Normal, "Normal"}, {E::Closed, "Closed"}, {E::Open, "Open"}, {E::Pedal, "Pedal"}}};
    return e;
}

// Has too many entries to pair by hand, so names are matched to enumerators by their position in
// an array.
const json::Enum<DrumModTarget>& json_enum(json::Tag<DrumModTarget>) {
    using E = DrumModTarget;
    // Entry i must name enumerator i. A swap would compile and quietly save slots under the wrong
    // target. One entry too many is a compile error, but one too few leaves a null pointer at the
    // end, and building a string_view from it is undefined behaviour.
    static const char* const names[kModTargetCount] = {
        "None", "Level", "Pan", "Mix", "OscLayerMix", "NoiseLayerMix", "CompThresh", "CompRatio", "TransAttack",
        "TransSustain", "Pitch", "OscPwm", "OscSync", "SubLevel", "FmAmount", "FmRatio", "OscAttack", "OscDecay",
        "NoiseFilter", "NoiseFilterQ", "NoiseAttack", "NoiseDecay", "MetalTune", "MetalFeedback", "MetalDamp",
        "SamplePitch", "SampleStart", "SampleLength", "Filter", "FilterRes", "FilterDrive", "FilterModel",
        "Distort", "BitCrush", "FreqShift", "FreqShiftMix", "EqLowGain", "EqMidGain", "EqMidFreq", "EqHighGain",
        "RingModFreq", "RingModMix", "WidenerAmt", "WavefoldAmt", "DelayTime", "DelayFeedback", "DelaySend",
        "ReverbSend", "ReverbSize", "ReverbDecay", "ReverbDamp", "ReverbPinch", "ReverbSqueeze", "ReverbSendOld",
        "PhaserRate", "PhaserDepth", "PhaserFeedback", "PhaserMix", "ChorusRate", "ChorusDepth", "ChorusMix",
        "PitchModAmt", "PitchModRate", "Decay", "Osc2Pitch", "Osc2Pwm", "Osc2Sync", "Osc2FmAmount", "Osc2FmRatio",
        "Osc2Attack", "Osc2Decay", "Noise2Filter", "Noise2FilterQ", "Noise2Attack", "Noise2Decay",
        "Noise2MetalTune", "Noise2MetalFeedback", "Noise2MetalDamp", "Noise2SamplePitch", "Noise2SampleStart",
        "Noise2SampleLength", "ClickLevel", "NoiseColor", "Noise2Color", "WireTune", "WireTension", "WireDamping",
        "WireMix", "PitchCurve", "FmDecay", "ClusterSpread", "FeedbackAmt", "SubBypass", "OscTimbre", "OscColor",
        "Osc2Timbre", "Osc2Color"};
    // A lambda called on the spot lets the static be initialised by several statements while
    // staying const and being built once.
    static const json::Enum<E> e = [] {
        // The initialiser-list constructor is the only one; build the list from the table.
        std::array<std::pair<E, std::string_view>, kModTargetCount> v;
        // Index 10 becomes the pair Pitch and "Pitch", index 96 Osc2Color and "Osc2Color". The
        // highest index fits the enumeration's single byte.
        for (std::size_t i = 0; i < kModTargetCount; ++i) v[i] = {static_cast<E>(i), names[i]};
        // An initialiser list needs its length at compile time, so the index sequence 0 to 96 is
        // expanded into v[0], v[1] and so on up to v[96] inside the braces.
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return json::Enum<E>{"DrumModTarget", {v[I]...}};
        }(std::make_index_sequence<kModTargetCount>{});
    }();
    return e;
}

namespace {

// A slot is the pair [target name, amount].
struct ModRouteCodec {
    // Reads into a temporary pair first, so a slot that fails to parse leaves out untouched
    // instead of half changed.
    static bool read(json::Reader& r, ModRoute& out) {
        std::pair<DrumModTarget, float> p;
        if (!json::read_value(r, p)) return false;
        out.target = p.first;
        out.amount = p.second;
        return true;
    }
    // Writes the two-element form that read expects, name first: a slot on Pitch with amount 25
    // becomes the array of "Pitch" and 25.
    static void write(json::Writer& w, const ModRoute& v) {
        w.begin_array();
        json::write_value(w, v.target);
        // Slots do not use num, which works on keyed fields, so the same guard is repeated here.
        // The fallback 0 equals the default amount of ModRoute.
        w.f32(std::isfinite(v.amount) ? v.amount : 0.0f);
        w.end_array();
    }
};
using ModRoutesCodec = json::ArrayCodec<ModRouteCodec>;

}  // namespace

// Used for both oscillators. A member missing from this list would not be saved, so each new field
// of the struct needs a line here. Floats use num and everything else uses field; a float listed
// with plain field would lose the protection against NaN.
const json::Record<OscParams>& json_record(json::Tag<OscParams>) {
    using T = OscParams;
    // The keys are the stored format, independent of the C++ member names. The last three entries
    // carry an or_default of 0, 0.5 and 0.5, the same values as the member initialisers in
    // OscParams; keep the two places in step.
    static const json::Record<T> r{"OscParams", {
        json::field<&T::enabled>("enabled"),
        num<&T::level>("level"),
        json::field<&T::wave>("wave"),
        num<&T::freq>("freq"),
        num<&T::attack>("attack"),
        num<&T::decay>("decay"),
        num<&T::pwm>("pwm"),
        num<&T::sync>("sync"),
        num<&T::sub_level>("sub_level"),
        json::field<&T::synthesis_type>("synthesis_type"),
        num<&T::fm_amount>("fm_amount"),
        num<&T::fm_ratio>("fm_ratio"),
        json::field<&T::pitch_mod_mode>("pitch_mod_mode"),
        num<&T::pitch_mod_amount>("pitch_mod_amount"),
        num<&T::pitch_mod_rate>("pitch_mod_rate"),
        num<&T::pitch_curve>("pitch_curve"),
        num<&T::pitch_hold>("pitch_hold"),
        num<&T::fm_decay>("fm_decay"),
        json::field<&T::sub_bypass>("sub_bypass"),
        json::field<&T::cluster_count>("cluster_count"),
        num<&T::cluster_spread>("cluster_spread"),
        json::field<&T::cluster_ratios>("cluster_ratios"),
        json::field<&T::braids_shape>("braids_shape").or_default(0),
        num<&T::timbre>("timbre").or_default(0.5f),
        num<&T::color>("color").or_default(0.5f),
    }};
    return r;
}

// Used for both noise layers. The metal, sample and wire settings are saved whatever the noise
// type, so a round trip keeps values that belong to a type not currently selected.
const json::Record<NoiseParams>& json_record(json::Tag<NoiseParams>) {
    using T = NoiseParams;
    static const json::Record<T> r{"NoiseParams", {
        json::field<&T::enabled>("enabled"),
        num<&T::level>("level"),
        json::field<&T::type_>("type_"),
        num<&T::attack>("attack"),
        num<&T::decay>("decay"),
        json::field<&T::filter_mode>("filter_mode"),
        num<&T::filter_freq>("filter_freq"),
        num<&T::filter_q>("filter_q"),
        json::field<&T::env_mode>("env_mode"),
        json::field<&T::stereo>("stereo"),
        num<&T::metal_tune>("metal_tune"),
        num<&T::metal_feedback>("metal_feedback"),
        num<&T::metal_damp>("metal_damp"),
        num<&T::sample_pitch>("sample_pitch"),
        num<&T::sample_start>("sample_start"),
        num<&T::sample_length>("sample_length"),
        num<&T::color>("color"),
        num<&T::wire_tune>("wire_tune"),
        num<&T::wire_tension>("wire_tension"),
        num<&T::wire_damping>("wire_damping"),
        num<&T::wire_mix>("wire_mix"),
    }};
    return r;
}

// A non-finite freq is saved as 20000, the open position, so a damaged cutoff does not come back
// as a closed filter.
const json::Record<FilterParams>& json_record(json::Tag<FilterParams>) {
    using T = FilterParams;
    static const json::Record<T> r{"FilterParams", {
        json::field<&T::mode>("mode"),
        json::field<&T::model>("model"),
        num<&T::freq>("freq"),
        num<&T::res>("res"),
        num<&T::drive>("drive"),
        json::field<&T::drive_type>("drive_type"),
        num<&T::env_amt>("env_amt"),
    }};
    return r;
}

// Fallbacks differ by field: a non-finite delay_time is written as 200, delay_feedback as 0.3 and
// the sends and mixes as 0. The effect settings are saved even when their mix is 0.
const json::Record<FxParams>& json_record(json::Tag<FxParams>) {
    using T = FxParams;
    static const json::Record<T> r{"FxParams", {
        num<&T::distort>("distort"),
        json::field<&T::distort_algo>("distort_algo"),
        num<&T::bit_crush>("bit_crush"),
        num<&T::freq_shift>("freq_shift"),
        num<&T::freq_shift_mix>("freq_shift_mix"),
        num<&T::ring_mod_freq>("ring_mod_freq"),
        num<&T::ring_mod_mix>("ring_mod_mix"),
        num<&T::widener_amt>("widener_amt"),
        num<&T::wavefold_amt>("wavefold_amt"),
        num<&T::eq_low_gain>("eq_low_gain"),
        num<&T::eq_mid_gain>("eq_mid_gain"),
        num<&T::eq_mid_freq>("eq_mid_freq"),
        num<&T::eq_high_gain>("eq_high_gain"),
        num<&T::delay_send>("delay_send"),
        num<&T::delay_time>("delay_time"),
        num<&T::delay_feedback>("delay_feedback"),
        num<&T::reverb_send>("reverb_send"),
        num<&T::reverb_size>("reverb_size"),
        num<&T::reverb_decay>("reverb_decay"),
        num<&T::reverb_damp>("reverb_damp"),
        num<&T::reverb_pinch>("reverb_pinch"),
        num<&T::reverb_squeeze>("reverb_squeeze"),
        json::field<&T::reverb_freeze>("reverb_freeze"),
        num<&T::phaser_rate>("phaser_rate"),
        num<&T::phaser_depth>("phaser_depth"),
        num<&T::phaser_feedback>("phaser_feedback"),
        num<&T::phaser_mix>("phaser_mix"),
        num<&T::chorus_rate>("chorus_rate"),
        num<&T::chorus_depth>("chorus_depth"),
        num<&T::chorus_mix>("chorus_mix"),
    }};
    return r;
}

// The slots name ModRoutesCodec explicitly because ModRoute has no record of its own here; its
// JSON form is an array, not an object with keys.
const json::Record<LfoParams>& json_record(json::Tag<LfoParams>) {
    using T = LfoParams;
    static const json::Record<T> r{"LfoParams", {
        json::field<&T::wave>("wave"),
        num<&T::rate>("rate"),
        json::field<&T::polarity>("polarity"),
        json::field<&T::retrig>("retrig"),
        json::field<&T::mods, ModRoutesCodec>("mods"),
    }};
    return r;
}

// Shares the keys "attack" and "decay" with the oscillator and noise records, but each num takes
// its fallback from its own struct: a non-finite decay is written as 10 here, 30 for an oscillator
// and 20 for a noise layer.
const json::Record<ModEnvParams>& json_record(json::Tag<ModEnvParams>) {
    using T = ModEnvParams;
    static const json::Record<T> r{"ModEnvParams", {
        num<&T::attack>("attack"),
        num<&T::decay>("decay"),
        num<&T::sustain>("sustain"),
        num<&T::release>("release"),
        json::field<&T::mods, ModRoutesCodec>("mods"),
    }};
    return r;
}

// Ties the sections together: nested structs are listed with plain field and are handled by their
// own records. Layers of one type share a record and its fallbacks, so a NaN in osc2's freq is
// also saved as 55. The enabled flags are not floats and are written as they are, so osc2 starting
// disabled is not affected by that fallback.
const json::Record<DrumPatch>& json_record(json::Tag<DrumPatch>) {
    using T = DrumPatch;
    static const json::Record<T> r{"DrumPatch", {
        num<&T::level>("level"),
        num<&T::pan>("pan"),
        num<&T::mix>("mix"),
        json::field<&T::choke_group>("choke_group"),
        num<&T::osc_layer_mix>("osc_layer_mix"),
        num<&T::noise_layer_mix>("noise_layer_mix"),
        json::field<&T::osc>("osc"),
        json::field<&T::osc2>("osc2"),
        json::field<&T::noise>("noise"),
        json::field<&T::noise2>("noise2"),
        json::field<&T::filter>("filter"),
        json::field<&T::fx>("fx"),
        json::field<&T::lfo1>("lfo1"),
        json::field<&T::lfo2>("lfo2"),
        json::field<&T::mod_env1>("mod_env1"),
        json::field<&T::mod_env2>("mod_env2"),
        num<&T::vel_osc>("vel_osc"),
        num<&T::vel_noise>("vel_noise"),
        num<&T::vel_mod>("vel_mod"),
        num<&T::trans_attack>("trans_attack"),
        num<&T::trans_sustain>("trans_sustain"),
        num<&T::comp_thresh>("comp_thresh"),
        num<&T::comp_ratio>("comp_ratio"),
        num<&T::click_level>("click_level"),
        json::field<&T::click_type>("click_type"),
        num<&T::click_tune>("click_tune"),
        num<&T::click_duration>("click_duration"),
        json::field<&T::saturation_topology>("saturation_topology"),
        num<&T::feedback_amount>("feedback_amount"),
        json::field<&T::osc_ring_mod>("osc_ring_mod"),
        json::field<&T::hat_mode>("hat_mode"),
    }};
    return r;
}

namespace {
// One generic step behind the text readers below; the caller's choice of T selects the record, and
// failure is reported through Result.
template <class T>
Result<T> read_text(std::string_view text) {
    return json::read<T>(text);
}
}  // namespace

// For a patch embedded in a larger document: it continues on the caller's reader and reports
// success as a bool, whereas the text version below takes a complete string.
bool read_patch(json::Reader& r, DrumPatch& out) { return json::read_value(r, out); }
Result<DrumPatch> read_patch_text(std::string_view text) { return read_text<DrumPatch>(text); }
std::string write_patch_text(const DrumPatch& patch) { return json::write(patch); }

// Emits the key itself, so it must be called while the writer is inside an object. The eight
// patches follow in channel order with none skipped, since the position in the array is the only
// thing that tells which channel a patch belongs to.
void write_kit(json::Writer& w, std::string_view key, const Kit& kit) {
    w.key(key);
    w.begin_array();
    for (const auto& p : kit) json::write_value(w, p);
    w.end_array();
}

// The same array without a key, for places where the caller has already written one or where the
// kit stands as a bare value.
void write_kit_value(json::Writer& w, const Kit& kit) {
    w.begin_array();
    for (const auto& p : kit) json::write_value(w, p);
    w.end_array();
}

// Reads only the array. A key written by write_kit has to be consumed by the caller before this is
// called.
bool read_kit(json::Reader& r, Kit& out) { return json::read_value(r, out); }

// The section readers take the JSON of a single section, in the same form it has inside a full
// patch because the record is the same. The text does not say which layer it came from, so the
// caller decides whether a result goes to osc or osc2, lfo1 or lfo2.
Result<OscParams> read_osc_text(std::string_view text) { return read_text<OscParams>(text); }
Result<NoiseParams> read_noise_text(std::string_view text) { return read_text<NoiseParams>(text); }
Result<FilterParams> read_filter_text(std::string_view text) { return read_text<FilterParams>(text); }
Result<FxParams> read_fx_text(std::string_view text) { return read_text<FxParams>(text); }
Result<LfoParams> read_lfo_text(std::string_view text) { return read_text<LfoParams>(text); }
Result<ModEnvParams> read_mod_env_text(std::string_view text) { return read_text<ModEnvParams>(text); }
// The section writers go through the same records as a full patch, so their text also has
// non-finite floats replaced by the section's defaults.
std::string write_osc_text(const OscParams& v) { return json::write(v); }
std::string write_noise_text(const NoiseParams& v) { return json::write(v); }
std::string write_lfo_text(const LfoParams& v) { return json::write(v); }
std::string write_mod_env_text(const ModEnvParams& v) { return json::write(v); }

}  // namespace plix::synths::zirka
