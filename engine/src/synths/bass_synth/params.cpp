/*
 * Maps numeric parameter ids to the fields of SynthParams and back, with a table giving the name,
 * range and default for each id in use. default_raw_values turns that table into a starting set of
 * raw floats, apply_param limits one raw value and writes it into the struct, and raw_values_of
 * reads the struct back into raw form. The ids tie these together, so a new parameter needs a
 * table row, a case and a read-back line that agree. The functions keep no state besides the
 * table, which is built once and then only read.
 */
#include "synths/bass_synth/params.hpp"

#include <algorithm>
#include <cmath>

namespace plix::synths::bass_synth {

// Returns a reference to a function-local static, so the table is built on the first call, with
// initialisation guarded by the language against concurrent callers, and the reference stays valid
// until static storage is torn down at program exit.
const std::array<ParamInfo, param_count>& param_table() {
    static const std::array<ParamInfo, param_count> table = [] {
        // The empty braces value-initialise the whole array. This matters for ids 76 to 95, which
        // have no row and keep a default-constructed ParamInfo.
        std::array<ParamInfo, param_count> t{};
        // Each row carries its own id, so gaps are allowed and the order of rows has no effect.
        // After the name come the lower limit, the upper limit and the default. apply_param does
        // not read these limits but repeats them as literals, so a changed range has to be changed
        // in both places.
        const std::pair<uint32_t, ParamInfo> rows[] = {
            {0, {"Osc1 Shape", 0, 30, 1}},
            {1, {"Osc1 Octave", -3, 3, 0}},
            {2, {"Osc1 Semi", -12, 12, 0}},
            {3, {"Osc1 Fine", -100, 100, 0}},
            {4, {"Osc2 Shape", 0, 30, 1}},
            {5, {"Osc2 Octave", -3, 3, 0}},
            {6, {"Osc2 Semi", -12, 12, 0}},
            {7, {"Osc2 Fine", -100, 100, 0}},
            {8, {"Osc2 Sync", 0, 1, 0}},
            {9, {"Osc Mix", 0, 1, 0}},
            {10, {"Sub Enable", 0, 1, 1}},
            {11, {"Sub Shape", 0, 1, 0}},
            {12, {"Sub Octave", 0, 1, 0}},
            {13, {"Sub Level", 0, 1, 0.5}},
            {14, {"Noise Level", 0, 1, 0}},
            {15, {"Filter Mode", 0, 9, 0}},
            {16, {"Filter Cutoff", 20, 20000, 1000}},
            {17, {"Filter Reso", 0, 1, 0.2}},
            {18, {"Filter Drive", 0, 1, 0}},
            {19, {"Filter KeyTrack", 0, 1, 0}},
            {20, {"Filter EnvDepth", -1, 1, 0.3}},
            {21, {"Amp Attack", 0.1, 5000, 2}},
            {22, {"Amp Decay", 0.1, 10000, 200}},
            {23, {"Amp Sustain", 0, 1, 0.8}},
            {24, {"Amp Release", 0.1, 10000, 100}},
            {25, {"Amp Atk Curve", -5, 5, 0}},
            {26, {"Amp Dec Curve", -5, 5, -2}},
            {27, {"Amp Rel Curve", -5, 5, -2}},
            {28, {"Filt Attack", 0.1, 5000, 2}},
            {29, {"Filt Decay", 0.1, 10000, 300}},
            {30, {"Filt Sustain", 0, 1, 0}},
            {31, {"Filt Release", 0.1, 10000, 200}},
            {32, {"Filt Atk Curve", -5, 5, 0}},
            {33, {"Filt Dec Curve", -5, 5, -2}},
            {34, {"Filt Rel Curve", -5, 5, -2}},
            {35, {"LFO1 Shape", 0, 5, 0}},
            {36, {"LFO1 Rate", 0.01, 50, 2}},
            {37, {"LFO1 Depth", 0, 1, 0}},
            {38, {"LFO1 Sync", 0, 1, 0}},
            {39, {"LFO1 Sync Rate", 0.0625, 8, 1}},
            {40, {"LFO1 Target", 0, 7, 0}},
            {41, {"LFO2 Shape", 0, 5, 0}},
            {42, {"LFO2 Rate", 0.01, 50, 1}},
            {43, {"LFO2 Depth", 0, 1, 0}},
            {44, {"LFO2 Sync", 0, 1, 0}},
            {45, {"LFO2 Sync Rate", 0.0625, 8, 1}},
            {46, {"LFO2 Target", 0, 7, 1}},
            {47, {"Glide Time", 0, 2000, 0}},
            {48, {"Mono Mode", 0, 1, 1}},
            {49, {"Unison Count", 1, 8, 1}},
            {50, {"Unison Detune", 0, 100, 15}},
            {51, {"Unison Spread", 0, 1, 0.5}},
            {52, {"Dist Amount", 0, 1, 0}},
            {53, {"Dist Type", 0, 9, 0}},
            {54, {"Volume", 0, 1, 0.8}},
            {55, {"Stereo Width", 0, 2, 1}},
            {56, {"Master Pan", -1, 1, 0}},
            {57, {"Osc1 PW", 0.01, 0.99, 0.5}},
            {58, {"Osc2 PW", 0.01, 0.99, 0.5}},
            {59, {"Osc Mix Mode", 0, 2, 0}},
            {60, {"Post Drive", 0, 1, 0}},
            {61, {"Vel Filter", 0, 1, 0}},
            {62, {"Legato", 0, 1, 0}},
            {63, {"Note Priority", 0, 2, 0}},
            {64, {"LFO1 Retrigger", 0, 1, 1}},
            {65, {"LFO2 Retrigger", 0, 1, 0}},
            {66, {"Chorus Rate", 0.1, 8, 0.5}},
            {67, {"Chorus Depth", 0, 1, 0.3}},
            {68, {"Chorus Mix", 0, 1, 0}},
            {69, {"PB Range", 1, 24, 2}},
            {70, {"Pitch Bend", -1, 1, 0}},
            {71, {"Mod Wheel", 0, 1, 0}},
            {72, {"Mod Env Target", 0, 255, 1}},
            {73, {"Mod Env Depth", -1, 1, 0}},
            {74, {"Bass Mono", 0, 1, 0}},
            {75, {"Bass Mono Freq", 40, 300, 120}},
            {96, {"Drive Type", 0, 2, 0}},
            {97, {"Mod Env Attack", 0.1, 5000, 2}},
            {98, {"Mod Env Decay", 0.1, 10000, 300}},
            {99, {"Mod Env Sustain", 0, 1, 0}},
            {100, {"Mod Env Release", 0.1, 10000, 200}},
            {101, {"Mod Atk Curve", -5, 5, 0}},
            {102, {"Mod Dec Curve", -5, 5, -2}},
            {103, {"Mod Rel Curve", -5, 5, -2}},
            {104, {"Osc Rand Phase", 0, 1, 0}},
            {105, {"Osc Warmth", 0, 1, 0}},
            {106, {"Chorus Mode", 0, 2, 0}},
            {107, {"Vel Curve", 0, 3, 0}},
            {108, {"Filter FM", 0, 1, 0}},
            {109, {"Accent", 0, 1, 0}},
            {110, {"Osc1 Timbre", 0, 1, 0.5}},
            {111, {"Osc1 Color", 0, 1, 0.5}},
            {112, {"Osc2 Timbre", 0, 1, 0.5}},
            {113, {"Osc2 Color", 0, 1, 0.5}},
        };
        // Indexing is unchecked, so param_count must be greater than the highest id used, 113. If
        // two rows shared an id, the later one would win.
        for (const auto& [id, info] : rows) t[id] = info;
        return t;
    }();
    return table;
}

// Gives one raw value per table slot, indexed by id. These are raw numbers, not SynthParams
// fields: they take effect once each is passed through apply_param.
RawValues default_raw_values() {
    RawValues raw{};
    const auto& table = param_table();
    // The loop also covers ids without a row, which receive the default_value of an empty
    // ParamInfo. apply_param ignores those ids, so their values do no work in the synth
    // parameters.
    for (uint32_t i = 0; i < param_count; ++i) raw[i] = static_cast<float>(table[i].default_value);
    return raw;
}

namespace {

// The value as an unsigned byte: clamped to 0..255, then truncated.
uint8_t byte_of(float v) {
    // Written as a negated comparison so that NaN takes this branch along with zero and negative
    // numbers. Together with the upper limit below, this keeps the cast in range, since converting
    // an out-of-range float to an integer is undefined. For example, 3.9 gives 3, -2 gives 0 and
    // 20000 gives 255.
    if (!(v > 0.0f)) return 0;
    return static_cast<uint8_t>(std::min(v, 255.0f));
}
// The comparison is strict, so exactly 0.5 counts as off.
bool switch_of(float v) { return v > 0.5f; }
// The float parameters let callers pass integer literals without the template deduction conflict
// std::clamp would raise. Infinities land on the nearer limit, but NaN comes back unchanged, so it
// has to be filtered out beforehand.
float clamp(float v, float lo, float hi) { return std::clamp(v, lo, hi); }
// Clamped to the byte range, truncated toward zero, then clamped to ±limit.
int8_t small_int(float v, int limit) {
    // NaN would survive the clamp below, and converting it to int is undefined.
    if (std::isnan(v)) return 0;
    // Limiting to the byte range comes before the conversion so that huge inputs cannot overflow
    // int. With a limit of 12, -2.7 becomes -2 and 40 becomes 12.
    const int whole = static_cast<int>(std::trunc(std::clamp(v, -128.0f, 127.0f)));
    return static_cast<int8_t>(std::clamp(whole, -limit, limit));
}
// Turns a byte into an enum whose valid values are 0 to count - 1. A number past the end falls
// back to value 0 rather than to the last entry: with count 6, 5 is kept but 7 becomes 0. A new
// enumerator is unreachable from raw values until the count at the call is raised.
template <class E>
E variant(uint8_t n, uint8_t count) {
    return static_cast<E>(n < count ? n : 0);
}

}  // namespace

// Writes one raw value into its field and tells the caller which kind of follow-up the change
// calls for: smoother, envelope or none. No case reads another field, so different ids can be
// applied in any order. An unknown id leaves the struct untouched and also returns none, so the
// result does not show whether the id was recognised.
ParamEffect apply_param(SynthParams& p, uint32_t id, float v) {
    // A value that is not a number (a broken automation point or modulation sum) changes nothing:
    // std::clamp would pass it straight into the voices and silence the track with NaN.
    if (std::isnan(v)) return ParamEffect::none;
    // Both conversions run for every id, though a case uses at most the one it needs. That is
    // harmless for wide-ranging values: a cutoff of 1000 merely gives an unused 255 here.
    const uint8_t n = byte_of(v);
    const bool b = switch_of(v);
    switch (id) {
        // One value sets two fields. The index keeps the full 0 to 30 choice, while the enum stops
        // at 5, so 17 stores index 17 and shape 5. Both must be written together to stay
        // consistent.
        case 0: p.osc1_shape_idx = std::min<uint8_t>(n, 30); p.osc1_shape = static_cast<OscShape>(std::min<uint8_t>(n, 5)); break;
        case 1: p.osc1_octave = small_int(v, 3); break;
        case 2: p.osc1_semi = small_int(v, 12); break;
        case 3: p.osc1_fine = clamp(v, -100, 100); break;
        case 4: p.osc2_shape_idx = std::min<uint8_t>(n, 30); p.osc2_shape = static_cast<OscShape>(std::min<uint8_t>(n, 5)); break;
        case 5: p.osc2_octave = small_int(v, 3); break;
        case 6: p.osc2_semi = small_int(v, 12); break;
        case 7: p.osc2_fine = clamp(v, -100, 100); break;
        case 8: p.osc2_sync = b; break;
        // Cases that return here skip the shared return of none at the end, so the caller learns
        // that a smoothed value has changed.
        case 9: p.osc_mix = clamp(v, 0, 1); return ParamEffect::smoother;
        case 10: p.sub_enabled = b; break;
        case 11: p.sub_square = b; break;
        // The switch selects one of two negative octaves: off stores -1 and on stores -2.
        // raw_values_of reverses this mapping.
        case 12: p.sub_octave = b ? -2 : -1; break;
        case 13: p.sub_level = clamp(v, 0, 1); break;
        case 14: p.noise_level = clamp(v, 0, 1); break;
        // Valid numbers run from 1 to 9, so variant, which counts from 0, does not fit. Both 0,
        // the table default, and anything above 9 select LowPass.
        case 15: p.filter_mode = n >= 1 && n <= 9 ? static_cast<FilterMode>(n) : FilterMode::LowPass; break;
        case 16: p.filter_cutoff = clamp(v, 20, 20000); return ParamEffect::smoother;
        case 17: p.filter_resonance = clamp(v, 0, 1); return ParamEffect::smoother;
        case 18: p.filter_drive = clamp(v, 0, 1); return ParamEffect::smoother;
        case 19: p.filter_key_track = clamp(v, 0, 1); break;
        case 20: p.filter_env_depth = clamp(v, -1, 1); break;
        // Envelope times have a floor of 0.1, so a stage length never reaches zero. Changes to
        // times, sustain levels and curves of all three envelopes report envelope.
        case 21: p.amp_attack = clamp(v, 0.1f, 5000); return ParamEffect::envelope;
        case 22: p.amp_decay = clamp(v, 0.1f, 10000); return ParamEffect::envelope;
        case 23: p.amp_sustain = clamp(v, 0, 1); return ParamEffect::envelope;
        case 24: p.amp_release = clamp(v, 0.1f, 10000); return ParamEffect::envelope;
        case 25: p.amp_attack_curve = clamp(v, -5, 5); return ParamEffect::envelope;
        case 26: p.amp_decay_curve = clamp(v, -5, 5); return ParamEffect::envelope;
        case 27: p.amp_release_curve = clamp(v, -5, 5); return ParamEffect::envelope;
        case 28: p.filt_attack = clamp(v, 0.1f, 5000); return ParamEffect::envelope;
        case 29: p.filt_decay = clamp(v, 0.1f, 10000); return ParamEffect::envelope;
        case 30: p.filt_sustain = clamp(v, 0, 1); return ParamEffect::envelope;
        case 31: p.filt_release = clamp(v, 0.1f, 10000); return ParamEffect::envelope;
        case 32: p.filt_attack_curve = clamp(v, -5, 5); return ParamEffect::envelope;
        case 33: p.filt_decay_curve = clamp(v, -5, 5); return ParamEffect::envelope;
        case 34: p.filt_release_curve = clamp(v, -5, 5); return ParamEffect::envelope;
        case 35: p.lfo1_shape = variant<LfoShape>(n, 6); break;
        case 36: p.lfo1_rate = clamp(v, 0.01f, 50); break;
        case 37: p.lfo1_depth = clamp(v, 0, 1); break;
        case 38: p.lfo1_sync = b; break;
        case 39: p.lfo1_sync_rate = clamp(v, 0.0625f, 8); break;
        case 40: p.lfo1_target = n; break;
        case 41: p.lfo2_shape = variant<LfoShape>(n, 6); break;
        case 42: p.lfo2_rate = clamp(v, 0.01f, 50); break;
        case 43: p.lfo2_depth = clamp(v, 0, 1); break;
        case 44: p.lfo2_sync = b; break;
        case 45: p.lfo2_sync_rate = clamp(v, 0.0625f, 8); break;
        case 46: p.lfo2_target = n; break;
        case 47: p.glide_time = clamp(v, 0, 2000); break;
        case 48: p.mono_mode = b; break;
        // The count is held between 1 and 8: 0 and negative inputs become 1, and 12 becomes 8.
        case 49: p.unison_count = n == 0 ? 1 : std::min<uint8_t>(n, 8); break;
        case 50: p.unison_detune = clamp(v, 0, 100); break;
        case 51: p.unison_spread = clamp(v, 0, 1); break;
        case 52: p.dist_amount = clamp(v, 0, 1); break;
        // Follows the same scheme as the filter mode, with SoftClip as the choice for 0 and for
        // numbers above 9.
        case 53: p.dist_type = n >= 1 && n <= 9 ? static_cast<DistType>(n) : DistType::SoftClip; break;
        case 54: p.master_volume = clamp(v, 0, 1); return ParamEffect::smoother;
        case 55: p.stereo_width = clamp(v, 0, 2); break;
        case 56: p.master_pan = clamp(v, -1, 1); return ParamEffect::smoother;
        case 57: p.osc1_pw = clamp(v, 0.01f, 0.99f); break;
        case 58: p.osc2_pw = clamp(v, 0.01f, 0.99f); break;
        case 59: p.osc_mix_mode = variant<OscMixMode>(n, 3); break;
        case 60: p.filter_post_drive = clamp(v, 0, 1); break;
        case 61: p.filter_vel_sens = clamp(v, 0, 1); break;
        case 62: p.legato = b; break;
        case 63: p.note_priority = variant<NotePriority>(n, 3); break;
        case 64: p.lfo1_retrigger = b; break;
        case 65: p.lfo2_retrigger = b; break;
        case 66: p.chorus_rate = clamp(v, 0.1f, 8); break;
        case 67: p.chorus_depth = clamp(v, 0, 1); break;
        case 68: p.chorus_mix = clamp(v, 0, 1); break;
        case 69: p.pitch_bend_range = clamp(v, 1, 24); break;
        case 70: p.pitch_bend = clamp(v, -1, 1); break;
        case 71: p.mod_wheel = clamp(v, 0, 1); break;
        // The table allows the whole range 0 to 255 here, so the byte is stored without a further
        // limit.
        case 72: p.mod_env_target = n; break;
        case 73: p.mod_env_depth = clamp(v, -1, 1); break;
        case 74: p.bass_mono = b; break;
        case 75: p.bass_mono_freq = clamp(v, 40, 300); break;
        // The ids jump from 75 to 96. Values sent to the numbers between fall through to the
        // default case and are dropped.
        case 96: p.drive_type = variant<DriveType>(n, 3); break;
        case 97: p.mod_attack = clamp(v, 0.1f, 5000); return ParamEffect::envelope;
        case 98: p.mod_decay = clamp(v, 0.1f, 10000); return ParamEffect::envelope;
        case 99: p.mod_sustain = clamp(v, 0, 1); return ParamEffect::envelope;
        case 100: p.mod_release = clamp(v, 0.1f, 10000); return ParamEffect::envelope;
        case 101: p.mod_attack_curve = clamp(v, -5, 5); return ParamEffect::envelope;
        case 102: p.mod_decay_curve = clamp(v, -5, 5); return ParamEffect::envelope;
        case 103: p.mod_release_curve = clamp(v, -5, 5); return ParamEffect::envelope;
        case 104: p.osc_rand_phase = b; break;
        case 105: p.osc_warmth = clamp(v, 0, 1); break;
        case 106: p.chorus_mode = variant<ChorusMode>(n, 3); break;
        case 107: p.vel_curve = variant<VelCurve>(n, 4); break;
        case 108: p.filter_fm_depth = clamp(v, 0, 1); break;
        case 109: p.accent = clamp(v, 0, 1); break;
        case 110: p.osc1_timbre = clamp(v, 0, 1); break;
        case 111: p.osc1_color = clamp(v, 0, 1); break;
        case 112: p.osc2_timbre = clamp(v, 0, 1); break;
        case 113: p.osc2_color = clamp(v, 0, 1); break;
        default: break;
    }
    return ParamEffect::none;
}

// Rebuilds the raw values from the struct, so they show what was actually stored after limiting: a
// cutoff sent as 25000 reads back as 20000, and an octave sent as 1.9 reads back as 1.
RawValues raw_values_of(const SynthParams& p, const RawValues& previous) {
    // Starting from the previous values preserves entries that have no field in SynthParams, such
    // as ids 76 to 95. Starting from an empty array would lose them.
    RawValues r = previous;
    auto f = [](auto v) { return static_cast<float>(v); };
    // Goes through uint8_t to recover the number that apply_param cast into the enum.
    auto e = [](auto v) { return static_cast<float>(static_cast<uint8_t>(v)); };
    // 1 and 0 lie on either side of the 0.5 threshold in switch_of, so a switch survives being
    // read back and applied again.
    auto s = [](bool v) { return v ? 1.0f : 0.0f; };
    // Reads the shape index rather than the enum, because every index from 5 to 30 shares the same
    // enum value and could not be told apart afterwards.
    r[0] = f(p.osc1_shape_idx); r[1] = f(p.osc1_octave); r[2] = f(p.osc1_semi); r[3] = p.osc1_fine;
    r[4] = f(p.osc2_shape_idx); r[5] = f(p.osc2_octave); r[6] = f(p.osc2_semi); r[7] = p.osc2_fine;
    r[8] = s(p.osc2_sync); r[9] = p.osc_mix; r[10] = s(p.sub_enabled); r[11] = s(p.sub_square);
    // Any octave other than -2 reads back as off, which apply_param turns into -1.
    r[12] = p.sub_octave == -2 ? 1.0f : 0.0f;
    // For the filter mode this gives the number of the mode in effect, so an input that fell back
    // to LowPass reads back as LowPass's own number and not as the value sent.
    r[13] = p.sub_level; r[14] = p.noise_level; r[15] = e(p.filter_mode);
    r[16] = p.filter_cutoff; r[17] = p.filter_resonance; r[18] = p.filter_drive; r[19] = p.filter_key_track;
    r[20] = p.filter_env_depth;
    r[21] = p.amp_attack; r[22] = p.amp_decay; r[23] = p.amp_sustain; r[24] = p.amp_release;
    r[25] = p.amp_attack_curve; r[26] = p.amp_decay_curve; r[27] = p.amp_release_curve;
    r[28] = p.filt_attack; r[29] = p.filt_decay; r[30] = p.filt_sustain; r[31] = p.filt_release;
    r[32] = p.filt_attack_curve; r[33] = p.filt_decay_curve; r[34] = p.filt_release_curve;
    r[35] = e(p.lfo1_shape); r[36] = p.lfo1_rate; r[37] = p.lfo1_depth; r[38] = s(p.lfo1_sync);
    r[39] = p.lfo1_sync_rate; r[40] = f(p.lfo1_target);
    r[41] = e(p.lfo2_shape); r[42] = p.lfo2_rate; r[43] = p.lfo2_depth; r[44] = s(p.lfo2_sync);
    r[45] = p.lfo2_sync_rate; r[46] = f(p.lfo2_target);
    r[47] = p.glide_time; r[48] = s(p.mono_mode); r[49] = f(p.unison_count); r[50] = p.unison_detune;
    r[51] = p.unison_spread; r[52] = p.dist_amount; r[53] = e(p.dist_type);
    r[54] = p.master_volume; r[55] = p.stereo_width; r[56] = p.master_pan; r[57] = p.osc1_pw; r[58] = p.osc2_pw;
    r[59] = e(p.osc_mix_mode);
    r[60] = p.filter_post_drive; r[61] = p.filter_vel_sens; r[62] = s(p.legato); r[63] = e(p.note_priority);
    r[64] = s(p.lfo1_retrigger); r[65] = s(p.lfo2_retrigger);
    r[66] = p.chorus_rate; r[67] = p.chorus_depth; r[68] = p.chorus_mix; r[69] = p.pitch_bend_range;
    r[70] = p.pitch_bend; r[71] = p.mod_wheel;
    r[72] = f(p.mod_env_target); r[73] = p.mod_env_depth; r[74] = s(p.bass_mono); r[75] = p.bass_mono_freq;
    r[96] = e(p.drive_type);
    r[97] = p.mod_attack; r[98] = p.mod_decay; r[99] = p.mod_sustain; r[100] = p.mod_release;
    r[101] = p.mod_attack_curve; r[102] = p.mod_decay_curve; r[103] = p.mod_release_curve;
    r[104] = s(p.osc_rand_phase); r[105] = p.osc_warmth; r[106] = e(p.chorus_mode); r[107] = e(p.vel_curve);
    r[108] = p.filter_fm_depth; r[109] = p.accent;
    r[110] = p.osc1_timbre; r[111] = p.osc1_color; r[112] = p.osc2_timbre; r[113] = p.osc2_color;
    return r;
}

}  // namespace plix::synths::bass_synth
