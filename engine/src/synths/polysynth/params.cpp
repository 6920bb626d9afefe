// Parameter rules and the saved-state layout of the PolySynth. One field list drives both the
// writer and the reader, so the two cannot drift apart.
#include "synths/polysynth/params.hpp"

#include "binary/codec.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/core.h>

namespace plix::synths::polysynth {

namespace {

// Finds the float setting behind an id, or null if the id has none. Both apply_param and
// raw_values_of depend on it. A float parameter added here also needs a row in param_table,
// because apply_param uses that row's limits without a null check, and an entry in visit_state if
// it is to be saved.
float* float_field(PolySynthSettings& s, uint32_t id) {
    switch (id) {
        case 3: return &s.osc1_fine;
        case 7: return &s.osc2_fine;
        case 9: return &s.osc_mix;
        case 13: return &s.sub_level;
        case 14: return &s.noise_level;
        case 16: return &s.cutoff;
        case 17: return &s.resonance;
        case 18: return &s.filter_drive;
        case 19: return &s.key_track;
        case 20: return &s.env_depth;
        case 21: return &s.amp_env.attack_ms;
        case 22: return &s.amp_env.decay_ms;
        case 23: return &s.amp_env.sustain;
        case 24: return &s.amp_env.release_ms;
        case 25: return &s.amp_env.attack_curve;
        case 26: return &s.amp_env.decay_curve;
        case 27: return &s.amp_env.release_curve;
        case 28: return &s.filter_env.attack_ms;
        case 29: return &s.filter_env.decay_ms;
        case 30: return &s.filter_env.sustain;
        case 31: return &s.filter_env.release_ms;
        case 32: return &s.filter_env.attack_curve;
        case 33: return &s.filter_env.decay_curve;
        case 34: return &s.filter_env.release_curve;
        case 36: return &s.lfo1.rate_hz;
        case 37: return &s.lfo1.depth;
        case 39: return &s.lfo1.sync_rate;
        case 42: return &s.lfo2.rate_hz;
        case 43: return &s.lfo2.depth;
        case 45: return &s.lfo2.sync_rate;
        case 47: return &s.glide_ms;
        case 49: return &s.unison_detune;
        case 50: return &s.unison_spread;
        case 52: return &s.dist_amount;
        case 54: return &s.master_volume;
        case 55: return &s.stereo_width;
        case 56: return &s.master_pan;
        case 57: return &s.osc1_pwm;
        case 58: return &s.osc2_pwm;
        case 60: return &s.post_drive;
        case 61: return &s.velocity_to_filter;
        case 66: return &s.chorus_rate;
        case 67: return &s.chorus_depth;
        case 68: return &s.chorus_mix;
        case 69: return &s.pitch_bend_range;
        case 70: return &s.pitch_bend;
        case 71: return &s.mod_wheel;
        case 97: return &s.mod_env.attack_ms;
        case 98: return &s.mod_env.decay_ms;
        case 99: return &s.mod_env.sustain;
        case 100: return &s.mod_env.release_ms;
        case 101: return &s.mod_env.attack_curve;
        case 102: return &s.mod_env.decay_curve;
        case 103: return &s.mod_env.release_curve;
        case 105: return &s.warmth;
        case 108: return &s.filter_fm;
        case 109: return &s.accent;
        case 110: return &s.delay_time;
        case 111: return &s.delay_feedback;
        case 112: return &s.delay_mix;
        case 113: return &s.reverb_size;
        case 114: return &s.reverb_decay;
        case 115: return &s.reverb_mix;
        case 116: return &s.osc1_timbre;
        case 117: return &s.osc1_color;
        case 118: return &s.osc2_timbre;
        case 119: return &s.osc2_color;
        // Reached by ids whose settings are integers, switches or enumerations, and by 51, 62 and
        // 63, which have no setting at all.
        default: return nullptr;
    }
}

// Does the same for the on/off settings. No id appears in more than one of the three lookups, so
// callers may try them in any order.
bool* switch_field(PolySynthSettings& s, uint32_t id) {
    switch (id) {
        case 8: return &s.osc2_sync;
        case 10: return &s.sub_enable;
        case 11: return &s.sub_square;
        case 12: return &s.sub_two_octaves;
        case 38: return &s.lfo1.sync;
        case 44: return &s.lfo2.sync;
        case 64: return &s.lfo1.retrigger;
        case 65: return &s.lfo2.retrigger;
        case 104: return &s.random_phase;
        default: return nullptr;
    }
}

// Enumerations: the field and the values it keeps (first..last); anything else becomes 0.
struct EnumField {
    // Null marks an id that is not an enumeration; first and last then mean nothing.
    uint32_t* field;
    uint32_t first, last;
};
// Several ranges start at 1 although 0 is a legal choice, because a value outside the range
// becomes 0 anyway. The last value must stay one below the count given for the same field in
// visit_state, as with filter_mode: 9 here, 10 there. Otherwise a setting could be chosen that the
// saved state cannot carry.
EnumField enum_field(PolySynthSettings& s, uint32_t id) {
    switch (id) {
        case 15: return {&s.filter_mode, 1, 9};
        case 35: return {&s.lfo1.shape, 0, 5};
        case 41: return {&s.lfo2.shape, 0, 5};
        case 53: return {&s.dist_type, 1, 9};
        case 59: return {&s.mix_mode, 1, 2};
        case 96: return {&s.drive_type, 1, 2};
        case 106: return {&s.chorus_mode, 1, 2};
        case 107: return {&s.velocity_curve, 0, 3};
        default: return {nullptr, 0, 0};
    }
}

const ParamInfo* info_of(uint32_t id) {
    // Built once, on the first call, so later lookups are a plain array read. The pointers stay
    // good because the table is a static that nobody can modify. Each table id must be below
    // raw_value_count, or this loop would write past the array; the unused ids 72 to 95 remain
    // null.
    static const auto index = [] {
        std::array<const ParamInfo*, raw_value_count> out{};
        for (const auto& p : param_table()) out[p.id] = &p;
        return out;
    }();
    return id < raw_value_count ? index[id] : nullptr;
}

// NaN has to be caught separately, since std::clamp would hand it back and converting it to an
// integer is undefined. Infinities need no special case: they land on a limit.
float clamp_finite(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }
// Drops the fraction toward zero after limiting, so 2.9 gives 2 and -1.5 gives -1.
int trunc_in(float v, float lo, float hi) { return static_cast<int>(clamp_finite(v, lo, hi)); }

// The field list of the saved state, in order. The visitor reads or writes each field.
template <class F>
void visit_state(F&& f, PolySynthSettings& s) {
    // The order and width of these calls are the file format: moving, adding or removing one
    // shifts everything behind it and makes existing states unreadable. With four bytes for each
    // float and variant index and one for each other field, the list adds up to the 326 of
    // state_bytes.
    f.classic(s.osc1_model);
    f.i8(s.osc1_octave);
    f.i8(s.osc1_semi);
    f.f32(s.osc1_fine);
    f.classic(s.osc2_model);
    f.i8(s.osc2_octave);
    f.i8(s.osc2_semi);
    f.f32(s.osc2_fine);
    f.boolean(s.osc2_sync);
    f.f32(s.osc_mix);
    f.boolean(s.sub_enable);
    f.boolean(s.sub_square);
    f.sub_octave(s.sub_two_octaves);
    f.f32(s.sub_level);
    f.f32(s.noise_level);
    // The second argument is the number of legal values, which the reader passes to the decoder
    // and the writer ignores.
    f.enumeration(s.filter_mode, 10);
    for (float* v : {&s.cutoff, &s.resonance, &s.filter_drive, &s.key_track, &s.env_depth}) f.f32(*v);
    for (auto* e : {&s.amp_env, &s.filter_env})
        for (float* v : {&e->attack_ms, &e->decay_ms, &e->sustain, &e->release_ms, &e->attack_curve,
                         &e->decay_curve, &e->release_curve})
            f.f32(*v);
    // Each LFO is written whole before the next, except for its retrigger flag, which has its own
    // place further down and must stay there.
    for (auto* l : {&s.lfo1, &s.lfo2}) {
        f.enumeration(l->shape, 6);
        f.f32(l->rate_hz);
        f.f32(l->depth);
        f.boolean(l->sync);
        f.f32(l->sync_rate);
        f.u8(l->targets);
    }
    f.f32(s.glide_ms);
    f.unison(s.unison_voices);
    for (float* v : {&s.unison_detune, &s.unison_spread, &s.dist_amount}) f.f32(*v);
    f.enumeration(s.dist_type, 10);
    for (float* v : {&s.master_volume, &s.stereo_width, &s.master_pan, &s.osc1_pwm, &s.osc2_pwm}) f.f32(*v);
    f.enumeration(s.mix_mode, 3);
    f.f32(s.post_drive);
    f.f32(s.velocity_to_filter);
    f.boolean(s.lfo1.retrigger);
    f.boolean(s.lfo2.retrigger);
    for (float* v : {&s.chorus_rate, &s.chorus_depth, &s.chorus_mix, &s.pitch_bend_range, &s.pitch_bend,
                     &s.mod_wheel})
        f.f32(*v);
    f.enumeration(s.drive_type, 3);
    for (float* v : {&s.mod_env.attack_ms, &s.mod_env.decay_ms, &s.mod_env.sustain, &s.mod_env.release_ms,
                     &s.mod_env.attack_curve, &s.mod_env.decay_curve, &s.mod_env.release_curve})
        f.f32(*v);
    f.boolean(s.random_phase);
    f.f32(s.warmth);
    f.enumeration(s.chorus_mode, 3);
    f.enumeration(s.velocity_curve, 4);
    for (float* v : {&s.filter_fm, &s.accent, &s.delay_time, &s.delay_feedback, &s.delay_mix, &s.reverb_size,
                     &s.reverb_decay, &s.reverb_mix, &s.osc1_timbre, &s.osc1_color, &s.osc2_timbre, &s.osc2_color})
        f.f32(*v);
    // The leading model fields can express just the values 0 to 5, so the full model numbers
    // follow at the very end, where the reader takes them from.
    f.model(s.osc1_model);
    f.model(s.osc2_model);
}

struct Writer {
    binary::Encoder e;
    // Limited to the six values this field can hold: model 12 is written as 5 here and as 12 in
    // the closing bytes.
    void classic(uint8_t& model) { e.variant_index(std::min<uint32_t>(model, 5)); }
    void i8(int8_t& v) { e.i8(v); }
    void f32(float& v) { e.f32(v); }
    void boolean(bool& v) { e.boolean(v); }
    // Stored as an octave offset instead of a flag: two octaves down is -2, one is -1.
    void sub_octave(bool& two) { e.i8(two ? -2 : -1); }
    void enumeration(uint32_t& v, uint32_t) { e.variant_index(v); }
    void u8(uint8_t& v) { e.u8(v); }
    void unison(uint8_t& v) { e.u8(v); }
    void model(uint8_t& v) { e.u8(v); }
};

struct Reader {
    // Keeps the first sign of trouble for the end: visit_state does not stop between fields, and
    // decode_state asks this decoder once whether anything failed. The methods below therefore
    // touch a value they have to check or convert just when its read succeeded.
    binary::Decoder d;
    void classic(uint8_t&) {
        uint32_t ignored = 0;  // the model bytes at the end carry the model
        // The index must still be read, both to move past it and to have it checked against the
        // count of 6.
        d.variant_index(6, ignored);
    }
    void i8(int8_t& v) { d.i8(v); }
    // A damaged state is refused rather than played: a value that is not a number would silence
    // the voices for good.
    void f32(float& v) {
        // The position is already past the float, so 4 is taken off to name its start: the first
        // float, osc1_fine, begins at offset 6 and leaves the position at 10.
        if (d.f32(v) && !std::isfinite(v)) d.fail(fmt::format("non-finite value at offset {}", d.position() - 4));
    }
    void boolean(bool& v) { d.boolean(v); }
    void sub_octave(bool& two) {
        int8_t v = -1;
        // Anything from -2 down counts as two octaves, and -1 or higher as one, so odd values
        // still give a usable switch.
        if (d.i8(v)) two = v <= -2;
    }
    void enumeration(uint32_t& v, uint32_t count) { d.variant_index(count, v); }
    void u8(uint8_t& v) { d.u8(v); }
    void unison(uint8_t& v) {
        // A count of 0 becomes 1, so that at least one voice remains, and 200 becomes 8.
        if (d.u8(v)) v = std::clamp<uint8_t>(v, 1, 8);
    }
    void model(uint8_t& v) {
        // Model numbers past the last one fall back to 30, the same limit that apply_param uses.
        if (d.u8(v)) v = std::min<uint8_t>(v, 30);
    }
};

}  // namespace

// Built on the first call and unchanged afterwards, so references into it stay valid for the rest
// of the program. In apply_param the limits here govern the float settings alone; the other kinds
// have their limits in code, so widening Unison Voices, for example, means changing this row,
// apply_param and the reader. Ids 120 and 121 are second ways to set the models of ids 0 and 4 and
// share their range and default.
const std::vector<ParamInfo>& param_table() {
    static const std::vector<ParamInfo> table = {
        {0, "Osc1 Shape", 0, 30, 1},          {1, "Osc1 Octave", -3, 3, 0},
        {2, "Osc1 Semi", -12, 12, 0},         {3, "Osc1 Fine", -100, 100, 0},
        {4, "Osc2 Shape", 0, 30, 2},          {5, "Osc2 Octave", -3, 3, 0},
        {6, "Osc2 Semi", -12, 12, 7},         {7, "Osc2 Fine", -100, 100, 0},
        {8, "Osc2 Sync", 0, 1, 0},            {9, "Osc Mix", 0, 1, 0.5f},
        {10, "Sub Enable", 0, 1, 0},          {11, "Sub Shape", 0, 1, 0},
        {12, "Sub Octave", 0, 1, 0},          {13, "Sub Level", 0, 1, 0.3f},
        {14, "Noise Level", 0, 1, 0},         {15, "Filter Mode", 0, 9, 0},
        {16, "Filter Cutoff", 20, 20000, 2000}, {17, "Filter Reso", 0, 1, 0.2f},
        {18, "Filter Drive", 0, 1, 0},        {19, "Filter KeyTrk", 0, 1, 0.5f},
        {20, "Filter EnvDep", -1, 1, 0.5f},   {21, "Amp Attack", 0.1f, 5000, 5},
        {22, "Amp Decay", 0.1f, 10000, 300},  {23, "Amp Sustain", 0, 1, 0.7f},
        {24, "Amp Release", 0.1f, 10000, 500}, {25, "Amp Atk Crv", -5, 5, 0},
        {26, "Amp Dec Crv", -5, 5, -2},       {27, "Amp Rel Crv", -5, 5, -2},
        {28, "Filt Attack", 0.1f, 5000, 5},   {29, "Filt Decay", 0.1f, 10000, 500},
        {30, "Filt Sustain", 0, 1, 0},        {31, "Filt Release", 0.1f, 10000, 300},
        {32, "Filt Atk Crv", -5, 5, 0},       {33, "Filt Dec Crv", -5, 5, -2},
        {34, "Filt Rel Crv", -5, 5, -2},      {35, "LFO1 Shape", 0, 5, 0},
        {36, "LFO1 Rate", 0.01f, 50, 2},      {37, "LFO1 Depth", 0, 1, 0},
        {38, "LFO1 Sync", 0, 1, 0},           {39, "LFO1 SRate", 0.0625f, 8, 1},
        {40, "LFO1 Target", 0, 7, 0},         {41, "LFO2 Shape", 0, 5, 1},
        {42, "LFO2 Rate", 0.01f, 50, 0.5f},   {43, "LFO2 Depth", 0, 1, 0},
        {44, "LFO2 Sync", 0, 1, 0},           {45, "LFO2 SRate", 0.0625f, 8, 1},
        {46, "LFO2 Target", 0, 7, 1},         {47, "Glide Time", 0, 2000, 0},
        {48, "Unison Voices", 1, 8, 1},       {49, "Unison Detune", 0, 100, 15},
        {50, "Unison Spread", 0, 1, 0.5f},    {51, "Reserved", 0, 1, 0},
        {52, "Dist Amount", 0, 1, 0},         {53, "Dist Type", 0, 9, 0},
        {54, "Master Vol", 0, 1, 0.5f},       {55, "Stereo Width", 0, 2, 1},
        {56, "Master Pan", -1, 1, 0},         {57, "Osc1 PWM", 0.01f, 0.99f, 0.5f},
        {58, "Osc2 PWM", 0.01f, 0.99f, 0.5f}, {59, "Mix Mode", 0, 2, 0},
        {60, "Post Drive", 0, 1, 0},          {61, "Vel→Filter", 0, 1, 0},
        {62, "Reserved2", 0, 1, 0},           {63, "Reserved3", 0, 1, 0},
        {64, "LFO1 Retrig", 0, 1, 1},         {65, "LFO2 Retrig", 0, 1, 0},
        {66, "Chorus Rate", 0.1f, 8, 0.5f},   {67, "Chorus Depth", 0, 1, 0.3f},
        {68, "Chorus Mix", 0, 1, 0},          {69, "PB Range", 1, 24, 2},
        {70, "Pitch Bend", -1, 1, 0},         {71, "Mod Wheel", 0, 1, 0},
        {96, "Drive Type", 0, 2, 0},          {97, "Mod Attack", 0.1f, 5000, 2},
        {98, "Mod Decay", 0.1f, 10000, 300},  {99, "Mod Sustain", 0, 1, 0},
        {100, "Mod Release", 0.1f, 10000, 200}, {101, "Mod Atk Crv", -5, 5, 0},
        {102, "Mod Dec Crv", -5, 5, -2},      {103, "Mod Rel Crv", -5, 5, -2},
        {104, "Osc Rnd Phase", 0, 1, 0},      {105, "Osc Warmth", 0, 1, 0},
        {106, "Chorus Mode", 0, 2, 0},        {107, "Vel Curve", 0, 3, 0},
        // 109 is named by what it does rather than by the instrument it is modelled on.
        {108, "Filter FM", 0, 1, 0},          {109, "Acid Accent", 0, 1, 0},
        {110, "Delay Time", 0, 1, 0.4f},      {111, "Delay Fdbk", 0, 0.9f, 0.4f},
        {112, "Delay Mix", 0, 1, 0},          {113, "Reverb Size", 0, 1, 0.7f},
        {114, "Reverb Decay", 0, 1, 0.5f},    {115, "Reverb Mix", 0, 1, 0},
        {116, "Osc1 Timbre", 0, 1, 0.5f},     {117, "Osc1 Color", 0, 1, 0.5f},
        {118, "Osc2 Timbre", 0, 1, 0.5f},     {119, "Osc2 Color", 0, 1, 0.5f},
        {120, "Osc1 Shape Idx", 0, 30, 1},    {121, "Osc2 Shape Idx", 0, 30, 2},
    };
    return table;
}

RawValues default_raw_values() {
    RawValues raw{};
    for (const auto& p : param_table()) raw[p.id] = p.default_value;
    return raw;
}

RawValues raw_values_of(const PolySynthSettings& in) {
    // The lookups hand out writable pointers and so need a settings object that is not const; the
    // copy keeps the caller's untouched.
    PolySynthSettings s = in;
    RawValues raw{};
    // Walks every possible id, gaps included; where no lookup answers, the value stays 0 unless it
    // is filled in below.
    for (uint32_t id = 0; id < raw_value_count; ++id) {
        if (float* f = float_field(s, id)) raw[id] = *f;
        if (bool* b = switch_field(s, id)) raw[id] = *b ? 1.0f : 0.0f;
        if (auto e = enum_field(s, id); e.field) raw[id] = static_cast<float>(*e.field);
    }
    // The integer settings are outside the three lookups and are set by hand. Both ids of a model
    // must report the same number, whichever one was used to set it.
    raw[0] = raw[120] = s.osc1_model;
    raw[4] = raw[121] = s.osc2_model;
    raw[1] = s.osc1_octave;
    raw[2] = s.osc1_semi;
    raw[5] = s.osc2_octave;
    raw[6] = s.osc2_semi;
    raw[40] = s.lfo1.targets;
    raw[46] = s.lfo2.targets;
    raw[48] = s.unison_voices;
    return raw;
}

// Tries the float, switch and enumeration lookups, then the integer settings by id. The result is
// the value to report, which can differ from what was stored: for integers and enumerations it
// keeps its fraction and is held just to the range of the number type. Filter mode 12.7, for
// instance, stores 0 and returns 12.7.
float apply_param(PolySynthSettings& s, uint32_t id, float v) {
    if (float* f = float_field(s, id)) {
        const ParamInfo* p = info_of(id);
        // Must come before the clamp, which would let NaN through into the sound; infinities go on
        // and are held to the row's limits.
        if (std::isnan(v)) return v;  // a NaN leaves the setting as it was
        *f = std::clamp(v, p->min, p->max);
        return *f;
    }
    if (bool* b = switch_field(s, id)) {
        *b = v > 0.5f;
        // Exactly 0.5 is off, and so is NaN, since the comparison is false; the value itself is
        // returned without any limit.
        return v;
    }
    if (auto e = enum_field(s, id); e.field) {
        // The fraction goes before the range is tested, so for the filter mode 9.9 is kept as 9,
        // while 10 is out of range and selects 0 instead of the nearest mode.
        const int n = trunc_in(v, 0, 255);
        *e.field = (n >= static_cast<int>(e.first) && n <= static_cast<int>(e.last)) ? static_cast<uint32_t>(n) : 0;
        return clamp_finite(v, 0, 255);
    }
    switch (id) {
        case 0:
        case 120:
            // Too high a number selects the last model, unlike an enumeration, which goes back to
            // 0: 45 stores 30 and returns 45. NaN stores 0.
            s.osc1_model = static_cast<uint8_t>(std::min(trunc_in(v, 0, 255), 30));
            return clamp_finite(v, 0, 255);
        case 4:
        case 121:
            s.osc2_model = static_cast<uint8_t>(std::min(trunc_in(v, 0, 255), 30));
            return clamp_finite(v, 0, 255);
        case 1:
        // Limited twice, first to what an int8_t can hold and then to the musical range: 5.8 is
        // cut to 5, stored as 3 and returned as 5.8. NaN takes the lower limit and so stores -3.
        case 5:
            (id == 1 ? s.osc1_octave : s.osc2_octave) = static_cast<int8_t>(std::clamp(trunc_in(v, -128, 127), -3, 3));
            return clamp_finite(v, -128, 127);
        case 2:
        case 6:
            (id == 2 ? s.osc1_semi : s.osc2_semi) = static_cast<int8_t>(std::clamp(trunc_in(v, -128, 127), -12, 12));
            return clamp_finite(v, -128, 127);
        case 40:
        case 46:
            (id == 40 ? s.lfo1.targets : s.lfo2.targets) = static_cast<uint8_t>(trunc_in(v, 0, 255));
            return clamp_finite(v, 0, 255);
        case 48:
            // A request for 0 voices stores 1, although 0 is what gets returned.
            s.unison_voices = static_cast<uint8_t>(std::clamp(trunc_in(v, 0, 255), 1, 8));
            return clamp_finite(v, 0, 255);
        default:
            return v;  // stored only, or no such parameter
    }
}

std::vector<uint8_t> encode_state(const PolySynthSettings& in) {
    // The shared field list takes writable references for the reader's sake, so writing works on a
    // copy as well.
    PolySynthSettings s = in;
    Writer w;
    visit_state(w, s);
    return w.e.take();
}

Result<PolySynthSettings> decode_state(std::span<const uint8_t> bytes) {
    // Starts from the defaults, but these do not stand in for missing data: a failed read ends in
    // an error below, not in a partly default sound.
    PolySynthSettings s;
    Reader r{binary::Decoder(bytes)};
    visit_state(r, s);
    // Must precede the use of any field, since after a failure the settings may be a mix of read
    // values and defaults; they are dropped here and the caller gets just the message.
    if (r.d.failed()) return fail(fmt::format("PolySynth state: {}", r.d.error()));
    // Held to what a setter can give, as the unison count and the model bytes are when read: a
    // damaged state plays nothing that a knob could not set.
    s.osc1_octave = std::clamp<int8_t>(s.osc1_octave, -3, 3);
    s.osc2_octave = std::clamp<int8_t>(s.osc2_octave, -3, 3);
    s.osc1_semi = std::clamp<int8_t>(s.osc1_semi, -12, 12);
    s.osc2_semi = std::clamp<int8_t>(s.osc2_semi, -12, 12);
    return s;
}

}  // namespace plix::synths::polysynth
