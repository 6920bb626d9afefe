/*
 * Defines the settings that steer a bass voice, as one flat struct of plain values plus the enums
 * that choose its algorithms. apply_param writes single fields, the voice stages read the struct
 * by const reference on every frame, and write_patch and read_patch carry it to and from text. The
 * struct itself enforces no ranges: apply_param clamps what it writes, and the stages clamp again
 * where they depend on it, such as pulse width to 0.01..0.99. A field added to the list gains its
 * member, default, JSON key and comparison together, but its parameter number is assigned
 * elsewhere.
 */
#pragma once
// The bass synth's whole patch, which is also its saved state: compact JSON text with every field
// in declaration order. The field list below drives the record, its defaults, the JSON table and
// the writer's clean-up of values that are not numbers.

#include "base/result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace plix::synths::bass_synth {

// Consulted only while the oscillator's shape_idx is below 6; from 6 up, braids_osc::render takes
// over. SuperSaw has no kernel number of its own: oscillator 2 averages seven saws, and oscillator
// 1 runs the saw kernel with at least seven unison voices, so a unison_count of 3 plays 7.
enum class OscShape : uint8_t { Sine, Saw, Square, Triangle, SuperSaw, Pulse };
enum class LfoShape : uint8_t { Sine, Triangle, Saw, Square, SampleAndHold, SmoothRandom };
// The order matters: filter_stage casts the value to int, sends 0..4 (LowPass to Notch) to
// svf_stereo and later ones to filter_other_modes, so moving an enumerator changes the filter it
// selects. A value outside the kernels' range falls back to 0, LowPass. Diode303 alone gets 0.3 *
// accent added to its resonance, capped at 1: 0.8 with full accent gives 1.1, held to 1.
enum class FilterMode : uint8_t { LowPass, LP24, HighPass, BandPass, Notch, Ladder, Diode303, JapanLP, JapanHP, Comb };
// Used after the filter, and only once dist_amount or filter_post_drive exceeds 0.001; at the
// default amounts of 0 the choice has no effect.
enum class DistType : uint8_t { SoftClip, HardClip, Foldback, ArcTan, Tape, Tube, Fuzz, Rectify, HalfRect, Diode };
enum class OscMixMode : uint8_t { Blend, FM, RingMod };
enum class NotePriority : uint8_t { Last, Low, High };
// Tanh leaves the drive to the filter itself. Fold and Asym shape the signal before the filter
// once the drive reaches 0.01, and pass the filter a drive of 0 so that it is not applied twice.
// Asym treats the two signal halves differently, which can shift the mean, so a DC blocker follows
// in modes 0..4.
enum class DriveType : uint8_t { Tanh, Fold, Asym };
enum class ChorusMode : uint8_t { JunoI, JunoII, JunoIII };
enum class VelCurve : uint8_t { Linear, Soft, Hard, Fixed };

// X(type, field, default), in the order of the saved text.
#define PLIX_BASS_PATCH_FIELDS(X)                   \
    X(OscShape, osc1_shape, OscShape::Saw)          \
    X(int8_t, osc1_octave, 0)                       \
    X(int8_t, osc1_semi, 0)                         \
    X(float, osc1_fine, 0.0f)                       \
    X(OscShape, osc2_shape, OscShape::Saw)          \
    X(int8_t, osc2_octave, 0)                       \
    X(int8_t, osc2_semi, 0)                         \
    X(float, osc2_fine, 0.0f)                       \
    X(bool, osc2_sync, false)                       \
    X(float, osc_mix, 0.0f)                         \
    X(bool, sub_enabled, true)                      \
    X(bool, sub_square, false)                      \
    X(int8_t, sub_octave, -1)                       \
    X(float, sub_level, 0.5f)                       \
    X(float, noise_level, 0.0f)                     \
    X(FilterMode, filter_mode, FilterMode::LowPass) \
    X(float, filter_cutoff, 1000.0f)                \
    X(float, filter_resonance, 0.2f)                \
    X(float, filter_drive, 0.0f)                    \
    X(float, filter_key_track, 0.0f)                \
    X(float, filter_env_depth, 0.3f)                \
    X(float, amp_attack, 2.0f)                      \
    X(float, amp_decay, 200.0f)                     \
    X(float, amp_sustain, 0.8f)                     \
    X(float, amp_release, 100.0f)                   \
    X(float, amp_attack_curve, 0.0f)                \
    X(float, amp_decay_curve, -2.0f)                \
    X(float, amp_release_curve, -2.0f)              \
    X(float, filt_attack, 2.0f)                     \
    X(float, filt_decay, 300.0f)                    \
    X(float, filt_sustain, 0.0f)                    \
    X(float, filt_release, 200.0f)                  \
    X(float, filt_attack_curve, 0.0f)               \
    X(float, filt_decay_curve, -2.0f)               \
    X(float, filt_release_curve, -2.0f)             \
    X(float, mod_attack, 2.0f)                      \
    X(float, mod_decay, 300.0f)                     \
    X(float, mod_sustain, 0.0f)                     \
    X(float, mod_release, 200.0f)                   \
    X(float, mod_attack_curve, 0.0f)                \
    X(float, mod_decay_curve, -2.0f)                \
    X(float, mod_release_curve, -2.0f)              \
    X(LfoShape, lfo1_shape, LfoShape::Sine)         \
    X(float, lfo1_rate, 2.0f)                       \
    X(float, lfo1_depth, 0.0f)                      \
    X(bool, lfo1_sync, false)                       \
    X(float, lfo1_sync_rate, 1.0f)                  \
    X(uint8_t, lfo1_target, 1)                      \
    X(LfoShape, lfo2_shape, LfoShape::Sine)         \
    X(float, lfo2_rate, 1.0f)                       \
    X(float, lfo2_depth, 0.0f)                      \
    X(bool, lfo2_sync, false)                       \
    X(float, lfo2_sync_rate, 1.0f)                  \
    X(uint8_t, lfo2_target, 1)                      \
    X(float, glide_time, 0.0f)                      \
    X(bool, mono_mode, true)                        \
    X(uint8_t, unison_count, 1)                     \
    X(float, unison_detune, 15.0f)                  \
    X(float, unison_spread, 0.5f)                   \
    X(float, dist_amount, 0.0f)                     \
    X(DistType, dist_type, DistType::SoftClip)      \
    X(float, master_volume, 0.8f)                   \
    X(float, stereo_width, 1.0f)                    \
    X(float, master_pan, 0.0f)                      \
    X(float, osc1_pw, 0.5f)                         \
    X(float, osc2_pw, 0.5f)                         \
    X(OscMixMode, osc_mix_mode, OscMixMode::Blend)  \
    X(float, filter_post_drive, 0.0f)               \
    X(float, filter_vel_sens, 0.0f)                 \
    X(bool, legato, false)                          \
    X(NotePriority, note_priority, NotePriority::Last) \
    X(bool, lfo1_retrigger, true)                   \
    X(bool, lfo2_retrigger, false)                  \
    X(float, chorus_rate, 0.5f)                     \
    X(float, chorus_depth, 0.3f)                    \
    X(float, chorus_mix, 0.0f)                      \
    X(float, pitch_bend_range, 2.0f)                \
    X(float, pitch_bend, 0.0f)                      \
    X(float, mod_wheel, 0.0f)                       \
    X(uint8_t, mod_env_target, 1)                   \
    X(float, mod_env_depth, 0.0f)                   \
    X(bool, bass_mono, false)                       \
    X(float, bass_mono_freq, 120.0f)                \
    X(DriveType, drive_type, DriveType::Tanh)       \
    X(bool, osc_rand_phase, false)                  \
    X(float, osc_warmth, 0.0f)                      \
    X(ChorusMode, chorus_mode, ChorusMode::JunoI)   \
    X(VelCurve, vel_curve, VelCurve::Linear)        \
    X(float, filter_fm_depth, 0.0f)                 \
    X(float, accent, 0.0f)                          \
    X(float, osc1_timbre, 0.5f)                     \
    X(float, osc1_color, 0.5f)                      \
    X(float, osc2_timbre, 0.5f)                     \
    X(float, osc2_color, 0.5f)                      \
    X(uint8_t, osc1_shape_idx, 1)                   \
    X(uint8_t, osc2_shape_idx, 1)

// The curve fields bend the envelope segments: 0 is straight, and the default -2 gives 1 - (1 -
// t)^2. Halfway through the default amp decay that is 0.75, so the level is 1 + (0.8 - 1) * 0.75 =
// 0.85.
struct SynthParams {
#define PLIX_BASS_DECLARE(type, field, value) type field = value;
    // Every member gets an initialiser, which is also what lets write_patch declare a const
    // SynthParams without one. The list macro stays defined after this, since patch.cpp expands it
    // again.
    PLIX_BASS_PATCH_FIELDS(PLIX_BASS_DECLARE)
#undef PLIX_BASS_DECLARE

    static SynthParams make_default() { return {}; }
    // Compares member by member with the floats' own ==, so a patch holding a NaN is not equal
    // even to itself.
    bool operator==(const SynthParams&) const = default;
};

// The patch as compact JSON text. A float that is not a number is written as its field's
// default, so that one bad value never makes the saved patch unreadable.
std::vector<uint8_t> write_patch(const SynthParams& patch);
// The text as a patch; fails with the reader's message (with line and column).
Result<SynthParams> read_patch(std::span<const uint8_t> text);

}  // namespace plix::synths::bass_synth
