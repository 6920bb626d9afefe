/*
 * Gives every channel setting a type, a place and a neutral value. DrumPatch nests the sections,
 * each LFO and modulation envelope carries its own slots, and DrumModTarget lists what a slot may
 * move. Two other representations depend on these definitions: numbered parameters reach a field
 * by its offset in DrumPatch and see an enumeration as its index, while JSON stores fields and
 * enumerators by name. Reordering enumerators therefore changes the meaning of parameter values,
 * and a new field needs its own entry in the JSON record to be saved. No range is enforced here;
 * the structs hold whatever is stored in them.
 */
#pragma once
// The drum synthesizer's channel sound: oscillator and noise layers, filter, effects, LFOs and
// modulation envelopes, gathered in one fixed-size plain value. A kit is eight of them. Nothing
// here holds heap data, so patches are copied freely on the audio thread.

#include <array>
#include <cstdint>

namespace plix::synths::zirka {

// Parameter ids are channel x 1000 + field number, which bounds this count: channel number 8 tops
// out at 8999, but channel number 9 with field 999 would land on 9999, the morph parameter.
inline constexpr std::size_t kChannels = 8;

// The enumerations here are one byte wide because parameter rows know only float, byte and bool
// fields. Their order is the numeric value a parameter carries, so Square is 2 here; append new
// variants at the end and raise the count in the matching parameter row.
enum class OscWave : std::uint8_t { Sine, Triangle, Square, Sawtooth, Noise };
enum class SynthesisType : std::uint8_t { Wave, Fm, Ring, Cluster };
enum class PitchModMode : std::uint8_t { Decay, Sine, Random };
enum class ClusterRatios : std::uint8_t { Classic808, Cymbal, Gamelan };
enum class NoiseType : std::uint8_t { White, Pink, Metallic, Sample };
enum class NoiseEnvMode : std::uint8_t { Exp, Linear, Mod, Loop };
// Used both by the channel filter and by the filter inside each noise layer, so a new mode
// concerns both places.
enum class DrumFilterMode : std::uint8_t { LowPass, HighPass, BandPass, Peaking, LowShelf, HighShelf };
enum class DrumFilterModel : std::uint8_t { Standard, ThreeOhThree, LittleFatty, Grandad, Japan, ChildGenius, Comb };
enum class DriveType : std::uint8_t { Tanh, Fold, Asym };
enum class DistortAlgo : std::uint8_t { ArcTan, Tape, Tube, Fuzz, Rectify, HalfRect, Diode, FoldBack };
// Not interchangeable with OscWave by index: Square is 3 here but 2 there.
enum class DrumLfoShape : std::uint8_t { Sine, Triangle, Saw, Square, Random };
enum class LfoPolarity : std::uint8_t { Bipolar, UniPlus, UniMinus };
enum class ChokeGroup : std::uint8_t { Off, A, B, C, D };
enum class ClickType : std::uint8_t { Off, Impulse, NoiseBurst, FmBurst, Digital };
enum class SaturationTopology : std::uint8_t { PreFilter, PostFilter, DualStage, Parallel };
enum class HatMode : std::uint8_t { Normal, Closed, Open, Pedal };

// The 97 fields a modulation slot can move; 0 moves nothing.
enum class DrumModTarget : std::uint8_t {
    // Values follow position: Level is 1, Pitch 10, Filter 28 and Osc2Color 96. The JSON name
    // table is matched to this list by position alone, so an insertion must be made at the same
    // place in both.
    None, Level, Pan, Mix, OscLayerMix, NoiseLayerMix, CompThresh, CompRatio, TransAttack, TransSustain,
    Pitch, OscPwm, OscSync, SubLevel, FmAmount, FmRatio, OscAttack, OscDecay, NoiseFilter, NoiseFilterQ,
    NoiseAttack, NoiseDecay, MetalTune, MetalFeedback, MetalDamp, SamplePitch, SampleStart, SampleLength,
    Filter, FilterRes, FilterDrive, FilterModel, Distort, BitCrush, FreqShift, FreqShiftMix, EqLowGain,
    EqMidGain, EqMidFreq, EqHighGain, RingModFreq, RingModMix, WidenerAmt, WavefoldAmt, DelayTime,
    DelayFeedback, DelaySend, ReverbSend, ReverbSize, ReverbDecay, ReverbDamp, ReverbPinch, ReverbSqueeze,
    ReverbSendOld, PhaserRate, PhaserDepth, PhaserFeedback, PhaserMix, ChorusRate, ChorusDepth, ChorusMix,
    PitchModAmt, PitchModRate, Decay, Osc2Pitch, Osc2Pwm, Osc2Sync, Osc2FmAmount, Osc2FmRatio, Osc2Attack,
    Osc2Decay, Noise2Filter, Noise2FilterQ, Noise2Attack, Noise2Decay, Noise2MetalTune, Noise2MetalFeedback,
    Noise2MetalDamp, Noise2SamplePitch, Noise2SampleStart, Noise2SampleLength, ClickLevel, NoiseColor,
    Noise2Color, WireTune, WireTension, WireDamping, WireMix, PitchCurve, FmDecay, ClusterSpread,
    FeedbackAmt, SubBypass, OscTimbre, OscColor, Osc2Timbre, Osc2Color,
};
// Last enumerator plus one, 96 + 1, with None counted. It is kept by hand and sizes the JSON name
// table, so it has to change together with the list above.
inline constexpr std::size_t kModTargetCount = 97;

// Settings for all synthesis types sit side by side instead of sharing storage, so changing
// synthesis_type leaves the FM and cluster values as they were.
struct OscParams {
    bool enabled = true;
    float level = 1.0f;
    OscWave wave = OscWave::Sine;
    float freq = 55.0f;
    float attack = 0.0f;
    float decay = 30.0f;
    float pwm = 0.5f;
    float sync = 1.0f;
    float sub_level = 0.0f;
    SynthesisType synthesis_type = SynthesisType::Wave;
    float fm_amount = 0.0f;
    float fm_ratio = 1.0f;
    PitchModMode pitch_mod_mode = PitchModMode::Decay;
    float pitch_mod_amount = 0.0f;
    float pitch_mod_rate = 0.0f;
    float pitch_curve = 0.5f;
    float pitch_hold = 0.0f;
    float fm_decay = 100.0f;
    bool sub_bypass = false;
    std::uint8_t cluster_count = 6;
    float cluster_spread = 0.5f;
    ClusterRatios cluster_ratios = ClusterRatios::Classic808;
    // A plain byte rather than an enumeration, so JSON stores the number itself and has no name
    // table for it.
    std::uint8_t braids_shape = 0;
    float timbre = 0.5f;
    float color = 0.5f;

    // Empty braces apply the member initialisers above, which makes them the one source of
    // defaults. The JSON writer also falls back on them for non-finite floats, so editing an
    // initialiser changes that fallback too.
    static OscParams make_default() { return {}; }
    // Compares member by member with float equality, so a patch containing a NaN is not even equal
    // to itself.
    bool operator==(const OscParams&) const = default;
};

struct NoiseParams {
    bool enabled = true;
    float level = 1.0f;
    NoiseType type_ = NoiseType::White;
    float attack = 0.0f;
    float decay = 20.0f;
    DrumFilterMode filter_mode = DrumFilterMode::LowPass;
    float filter_freq = 10000.0f;
    float filter_q = 0.707f;
    NoiseEnvMode env_mode = NoiseEnvMode::Exp;
    bool stereo = false;
    float metal_tune = 3000.0f;
    float metal_feedback = 80.0f;
    float metal_damp = 30.0f;
    float sample_pitch = 0.0f;
    float sample_start = 0.0f;
    float sample_length = 100.0f;
    float color = 50.0f;
    float wire_tune = 400.0f;
    float wire_tension = 0.0f;
    float wire_damping = 50.0f;
    float wire_mix = 0.0f;

    static NoiseParams make_default() { return {}; }
    bool operator==(const NoiseParams&) const = default;
};

struct FilterParams {
    DrumFilterMode mode = DrumFilterMode::LowPass;
    DrumFilterModel model = DrumFilterModel::Standard;
    float freq = 20000.0f;
    float res = 0.0f;
    float drive = 0.0f;
    DriveType drive_type = DriveType::Tanh;
    float env_amt = 0.0f;

    static FilterParams make_default() { return {}; }
    bool operator==(const FilterParams&) const = default;
};

struct FxParams {
    float distort = 0.0f;
    DistortAlgo distort_algo = DistortAlgo::ArcTan;
    float bit_crush = 0.0f;
    float freq_shift = 0.0f;
    float freq_shift_mix = 0.0f;
    float ring_mod_freq = 500.0f;
    float ring_mod_mix = 0.0f;
    float widener_amt = 0.0f;
    float wavefold_amt = 0.0f;
    float eq_low_gain = 0.0f;
    float eq_mid_gain = 0.0f;
    float eq_mid_freq = 1000.0f;
    float eq_high_gain = 0.0f;
    float delay_send = 0.0f;
    float delay_time = 200.0f;
    float delay_feedback = 0.3f;
    float reverb_send = 0.0f;
    float reverb_size = 50.0f;
    float reverb_decay = 50.0f;
    float reverb_damp = 30.0f;
    float reverb_pinch = 0.0f;
    float reverb_squeeze = 30.0f;
    bool reverb_freeze = false;
    float phaser_rate = 1.0f;
    float phaser_depth = 0.5f;
    float phaser_feedback = 0.5f;
    float phaser_mix = 0.0f;
    float chorus_rate = 1.0f;
    float chorus_depth = 0.5f;
    float chorus_mix = 0.0f;

    static FxParams make_default() { return {}; }
    bool operator==(const FxParams&) const = default;
};

// One modulation slot: amount in percent of the source.
struct ModRoute {
    // With None the amount is still kept, compared and saved, although it moves nothing.
    DrumModTarget target = DrumModTarget::None;
    float amount = 0.0f;

    static ModRoute make_default() { return {}; }
    bool operator==(const ModRoute&) const = default;
};
using ModRoutes = std::array<ModRoute, 4>;

struct LfoParams {
    DrumLfoShape wave = DrumLfoShape::Sine;
    float rate = 1.0f;
    LfoPolarity polarity = LfoPolarity::Bipolar;
    bool retrig = true;
    // Four slots per source, all starting as None with amount 0. Two LFOs and two envelopes give a
    // channel 4 x 4 = 16 slots.
    ModRoutes mods{};

    static LfoParams make_default() { return {}; }
    bool operator==(const LfoParams&) const = default;
};

// Times in tenths of a second.
struct ModEnvParams {
    float attack = 0.0f;
    // 10 tenths is one second; sustain below is a level, not a time.
    float decay = 10.0f;
    float sustain = 0.0f;
    float release = 10.0f;
    ModRoutes mods{};

    static ModEnvParams make_default() { return {}; }
    bool operator==(const ModEnvParams&) const = default;
};

struct DrumPatch {
    float level = 0.8f;
    float pan = 0.0f;
    float mix = 0.0f;
    ChokeGroup choke_group = ChokeGroup::Off;
    float osc_layer_mix = 0.5f;
    float noise_layer_mix = 0.5f;
    OscParams osc{};
    // The designated initialiser changes only the flag, so switching this layer on yields the same
    // 55 Hz sine as the first. It compiles only while OscParams stays an aggregate, without
    // constructors of its own.
    OscParams osc2{.enabled = false};
    NoiseParams noise{};
    NoiseParams noise2{.enabled = false};
    FilterParams filter{};
    FxParams fx{};
    LfoParams lfo1{};
    LfoParams lfo2{};
    ModEnvParams mod_env1{};
    ModEnvParams mod_env2{};
    float vel_osc = 0.0f;
    float vel_noise = 0.0f;
    float vel_mod = 0.0f;
    float trans_attack = 0.0f;
    float trans_sustain = 0.0f;
    float comp_thresh = 0.0f;
    float comp_ratio = 1.0f;
    float click_level = 0.0f;
    ClickType click_type = ClickType::Off;
    float click_tune = 4000.0f;
    float click_duration = 2.0f;
    SaturationTopology saturation_topology = SaturationTopology::PreFilter;
    float feedback_amount = 0.0f;
    bool osc_ring_mod = false;
    HatMode hat_mode = HatMode::Normal;

    // The neutral channel sound: a 55 Hz sine with a short decay, a white-noise layer, an open
    // low-pass and every effect, modulation and velocity amount at zero.
    static DrumPatch make_default() { return {}; }
    bool operator==(const DrumPatch&) const = default;
};

using Kit = std::array<DrumPatch, kChannels>;

}  // namespace plix::synths::zirka
