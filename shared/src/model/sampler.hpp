/*
 * Holds the sampler's settings as nested value types, with SamplerData at the top owning its
 * filter, envelope, LFO, slice and zone records directly, so a copy shares nothing with its
 * source. The member initialisers do two jobs: they fill a record built in code, and sampler.cpp
 * uses them for many of the keys a file leaves out. Editing one can therefore change how stored
 * files read.
 */
#pragma once
// The sampler instrument's complete setting, shared by tracks, clips and the engine's sampler
// voices. Plain data: the file form lives in sampler.cpp.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plix::model {

// Enumerations hold the variant index as one byte; the order is part of the file format.
enum class PlaybackMode : std::uint8_t { OneShot, Loop, Slice, Gate, Granular, Warp };
enum class TriggerMode : std::uint8_t { Auto, Midi };
enum class LoopMode : std::uint8_t { Forward, Backward, PingPong };
enum class InterpolationMode : std::uint8_t { None, Linear, Hermite, Sinc };
// Also the arrangement clip's stretch mode.
enum class WarpMode : std::uint8_t { Repitch, Beats, Tones, Texture, Complex };
enum class VoiceFilterMode : std::uint8_t { LowPass, HighPass, BandPass, Notch, LP24, Comb };
// Also the shape of the Euclidean sequencer's LFOs.
enum class LfoShape : std::uint8_t { Sine, Triangle, Saw, Square, SampleAndHold, SmoothRandom };
// Lfo1 is 0 and Expression is 11. A new source goes after Expression, since one placed earlier
// would renumber those behind it.
enum class SamplerModSource : std::uint8_t {
    Lfo1, Lfo2, AmpEnvelope, FilterEnvelope, PitchEnvelope, Velocity,
    KeyTracking, ModWheel, Aftertouch, Random, Timbre, Expression,
};
enum class SamplerModTarget : std::uint8_t {
    Pitch, FilterCutoff, FilterResonance, Amplitude, Pan, SampleStart,
    LoopStart, LoopLength, GrainPosition, GrainSize, GrainDensity,
};

// An absent envelope, filter_envelope or pitch_envelope key reads as these values. The two
// envelopes of a new sampler also take their delay, hold and curves from here.
struct AdsrEnvelope {
    float delay_ms = 0.0f;
    float hold_ms = 0.0f;
    float attack_ms = 1.0f;
    float decay_ms = 50.0f;
    float sustain = 1.0f;
    float release_ms = 20.0f;
    float attack_curve = 0.0f;
    float decay_curve = -2.0f;
    float release_curve = -2.0f;

    // The envelope a sampler record gets when its envelope key is absent.
    static AdsrEnvelope make_default() { return {}; }
    bool operator==(const AdsrEnvelope&) const = default;
};

// Disabled and fully open by default, with the cutoff at 20000, so a sampler stored without a
// filter reads with it off.
struct VoiceFilterConfig {
    bool enabled = false;
    VoiceFilterMode mode = VoiceFilterMode::LowPass;
    float cutoff = 20000.0f;
    float resonance = 0.0f;
    float key_tracking = 0.0f;
    float velocity_to_cutoff = 0.0f;
    float drive = 0.0f;

    static VoiceFilterConfig make_default() { return {}; }
    bool operator==(const VoiceFilterConfig&) const = default;
};

struct LfoConfig {
    bool enabled = false;
    LfoShape shape = LfoShape::Sine;
    float rate_hz = 4.0f;
    float rate_sync = 1.0f;
    bool tempo_sync = false;
    float depth = 0.5f;
    float phase = 0.0f;
    bool retrigger = true;
    float fade_in_ms = 0.0f;

    static LfoConfig make_default() { return {}; }
    bool operator==(const LfoConfig&) const = default;
};

struct ModSlot {
    SamplerModSource source = SamplerModSource::Lfo1;
    SamplerModTarget target = SamplerModTarget::Pitch;
    float amount = 0.0f;

    bool operator==(const ModSlot&) const = default;
};

// Starts disabled, yet with a time of 100 ms, so enabling it alone already gives an audible glide
// time.
struct GlideConfig {
    bool enabled = false;
    float time_ms = 100.0f;
    float curve = 0.0f;
    bool legato_only = true;

    static GlideConfig make_default() { return {}; }
    bool operator==(const GlideConfig&) const = default;
};

// One voice is the neutral setting; the detune and spread values are then ready for when voices is
// raised.
struct UnisonConfig {
    std::uint8_t voices = 1;
    float detune_cents = 10.0f;
    float stereo_spread = 0.8f;
    float blend = 1.0f;

    static UnisonConfig make_default() { return {}; }
    bool operator==(const UnisonConfig&) const = default;
};

struct GranularConfig {
    float grain_size_ms = 60.0f;
    float density = 4.0f;
    float position = 0.0f;
    float spray = 0.1f;
    float pitch_jitter = 0.0f;
    std::uint8_t grain_shape = 1;  // 0 rectangular, 1 Hann, 2 Gaussian, 3 triangular; others kept as read
    float stereo_spread = 0.5f;
    float reverse_probability = 0.0f;
    float spawn_time_jitter = 0.0f;

    static GranularConfig make_default() { return {}; }
    bool operator==(const GranularConfig&) const = default;
};

// How the slices were made.
struct SliceTransient {
    // An empty type still needs this operator: SliceMode can be compared only if each of its
    // alternatives can, and SamplerData's own comparison depends on that.
    bool operator==(const SliceTransient&) const = default;
};
struct SliceEqual {
    // The 0 is only a starting value for code that builds the record; a file must state the count.
    std::uint16_t count = 0;
    bool operator==(const SliceEqual&) const = default;
};
struct SliceBeatDivision {
    std::uint16_t divisor = 0;
    bool operator==(const SliceBeatDivision&) const = default;
};
struct SliceManual {
    bool operator==(const SliceManual&) const = default;
};
using SliceMode = std::variant<SliceTransient, SliceEqual, SliceBeatDivision, SliceManual>;

// A marker built in code answers to velocities 0 to 127, the full MIDI range, unless it is
// narrowed.
struct SliceMarker {
    std::uint64_t start_frame = 0;
    std::optional<std::uint64_t> end_frame;  // none: runs to the next slice or the end
    std::uint8_t midi_note = 0;
    std::string name;
    std::uint8_t vel_min = 0;
    std::uint8_t vel_max = 127;
    std::uint8_t choke_group = 0;

    bool operator==(const SliceMarker&) const = default;
};

// Unlike a slice marker, a fresh zone has all its key and velocity bounds at 0, so code that
// creates one has to set both ranges.
struct SampleZone {
    std::uint32_t asset_id = 0;
    std::string path;
    std::uint8_t key_low = 0;
    std::uint8_t key_high = 0;
    std::uint8_t root_note = 0;
    std::uint8_t vel_low = 0;
    std::uint8_t vel_high = 0;
    float gain_db = 0.0f;
    float pan = 0.0f;
    float tune_cents = 0.0f;
    std::uint8_t round_robin_group = 0;

    bool operator==(const SampleZone&) const = default;
};

// The source side is a whole sample number, while the beat is a double and can fall between beats,
// such as 1.5.
struct WarpMarker {
    std::uint64_t source_sample = 0;
    double timeline_beat = 0.0;

    bool operator==(const WarpMarker&) const = default;
};

// Changing an initialiser here affects more than new samplers. With polyphony at 16 instead of 8,
// each stored sampler without that key would read as 16. The exceptions are source_id,
// playback_mode, slice_mode and slices, which a file must give.
struct SamplerData {
    std::uint32_t source_id = 0;
    std::string source_path;
    PlaybackMode playback_mode = PlaybackMode::OneShot;
    TriggerMode trigger_mode = TriggerMode::Auto;
    SliceMode slice_mode = SliceTransient{};
    float transient_sensitivity = 0.5f;
    std::vector<SliceMarker> slices;
    AdsrEnvelope envelope;
    float vel_to_volume = 1.0f;
    float velocity_curve = 2.0f;
    std::uint8_t root_note = 60;
    // Whole steps from -128 to 127 are all the type can hold, so a wider value has to be brought
    // into that range before it is stored.
    std::int8_t pitch_shift = 0;
    std::int8_t fine_tune = 0;
    std::uint64_t sample_start = 0;
    // None is a state of its own, distinct from frame 0, and is what an absent key reads as.
    std::optional<std::uint64_t> sample_end;
    std::uint64_t loop_start = 0;
    std::optional<std::uint64_t> loop_end;
    std::uint32_t loop_crossfade = 64;
    LoopMode loop_mode = LoopMode::Forward;
    bool reverse = false;
    std::uint8_t polyphony = 8;
    std::optional<float> original_bpm;
    bool tempo_sync = false;
    float gain_db = 0.0f;
    float pan = 0.0f;
    VoiceFilterConfig filter;
    AdsrEnvelope filter_envelope;
    float filter_env_depth = 0.0f;
    AdsrEnvelope pitch_envelope;
    float pitch_env_depth = 0.0f;
    LfoConfig lfo1;
    LfoConfig lfo2;
    std::vector<ModSlot> mod_matrix;
    InterpolationMode interpolation = InterpolationMode::Hermite;
    WarpMode warp_mode = WarpMode::Repitch;
    GlideConfig glide;
    UnisonConfig unison;
    GranularConfig granular;
    float vel_to_sample_start = 0.0f;
    float random_sample_start = 0.0f;
    std::vector<SampleZone> zones;
    std::uint8_t vel_xfade = 0;
    std::uint8_t choke_group = 0;
    std::vector<WarpMarker> warp_markers;

    // A new sampler. Its filter and pitch envelopes differ from the envelope that a stored
    // record without those keys reads with (the member initialisers above).
    static SamplerData make_default();
    // Compares member by member, through the nested records and lists. Floats must match exactly,
    // and a NaN anywhere makes a record unequal even to its own copy.
    bool operator==(const SamplerData&) const = default;
};

// The filter and pitch envelopes of a new sampler.
AdsrEnvelope new_sampler_filter_envelope();
// Returned by value, so a caller can alter the result without affecting later samplers.
AdsrEnvelope new_sampler_pitch_envelope();

}  // namespace plix::model
