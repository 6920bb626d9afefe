/*
 * Ties each parameter id to one field of the sampler settings, for writing and for reading. A
 * constant table supplies the descriptors and the bounds, while the limits used when a value is
 * stored are written out in the setter itself. The two do not consult each other, so a changed
 * range has to be changed in both. A new parameter needs a table row, a case in the setter, a case
 * in the getter and an id range in the group lookup, all under the same id. No settings are kept
 * here: the caller passes in the copy to work on.
 */
#include "sampler/sampler_params.hpp"

#include "model/sampler.hpp"

#include <algorithm>
#include <cmath>

namespace plix::commands::sampler_params {

namespace {

float at_least(float v, float lo) { return std::max(v, lo); }
float limit(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

// The value truncated toward zero as an unsigned index; negative gives 0, past the last mode 0.
template <class E>
E mode_of(float v, unsigned count) {
    // 4294967040 is the largest float below 2 to the power 32, so even infinity is cast within the
    // unsigned range. NaN fails the comparison and gives 0. With a count of 6, 3.9 becomes mode 3
    // and 6.0 becomes mode 0.
    const unsigned i = v > 0.0f ? static_cast<unsigned>(std::min(v, 4294967040.0f)) : 0u;
    return static_cast<E>(i < count ? i : 0u);
}

// Limited to the signed 8-bit range, truncated toward zero, then limited to lo ... hi.
int8_t small_int(float v, int lo, int hi) {
    // NaN is replaced first, because converting it to an integer is undefined. With limits of -48
    // and 48, 2.9 gives 2, -2.9 gives -2, and 300 is cut to 127 here and to 48 by the next step.
    const float t = std::trunc(limit(std::isnan(v) ? 0.0f : v, -128.0f, 127.0f));
    return static_cast<int8_t>(std::clamp(static_cast<int>(t), lo, hi));
}

}  // namespace

namespace {

// The name points to a string literal, so the table is a compile-time constant and reading it
// allocates nothing.
struct Row {
    const char* name;
    double min, max, default_value;
    uint32_t id;
};

// One table for the descriptors and the bounds; the bounds are read without building the
// descriptors' names, so the audio thread may ask for them.
constexpr Row kRows[] = {
    {"Gain", -48, 12, 0, 0},          {"Pan", -1, 1, 0, 1},
    {"Attack", 0.1, 5000, 1, 2},      {"Decay", 0.1, 5000, 50, 3},
    {"Sustain", 0, 1, 1, 4},          {"Release", 0.1, 10000, 20, 5},
    {"Filter On", 0, 1, 0, 10},       {"Cutoff", 20, 20000, 20000, 11},
    {"Resonance", 0, 1, 0, 12},       {"Filter Mode", 0, 5, 0, 13},
    {"Drive", 0, 1, 0, 14},           {"Key Track", 0, 1, 0, 15},
    {"Vel>Cut", -1, 1, 0, 16},        {"F.Env Atk", 0.1, 5000, 1, 20},
    {"F.Env Dec", 0.1, 5000, 200, 21}, {"F.Env Sus", 0, 1, 0, 22},
    {"F.Env Rel", 0.1, 10000, 50, 23}, {"F.Env Depth", -60, 60, 0, 24},
    {"P.Env Atk", 0, 5000, 0, 30},    {"P.Env Dec", 0.1, 5000, 100, 31},
    {"P.Env Sus", 0, 1, 0, 32},       {"P.Env Rel", 0.1, 10000, 20, 33},
    {"P.Env Depth", -48, 48, 0, 34},  {"LFO1 Rate", 0.01, 50, 4, 40},
    {"LFO1 Depth", 0, 1, 0.5, 41},    {"LFO1 Shape", 0, 5, 0, 42},
    {"LFO2 Rate", 0.01, 50, 4, 50},   {"LFO2 Depth", 0, 1, 0.5, 51},
    {"LFO2 Shape", 0, 5, 0, 52},      {"Pitch", -48, 48, 0, 60},
    {"Fine Tune", -100, 100, 0, 61},  {"Glide", 1, 5000, 100, 62},
    {"Grain Size", 1, 500, 60, 70},   {"Grain Dens", 0.1, 16, 4, 71},
    {"Grain Pos", 0, 1, 0, 72},       {"Grain Spray", 0, 1, 0.1, 73},
    {"Uni Detune", 0, 100, 10, 80},   {"Uni Spread", 0, 1, 0.8, 81},
};

}  // namespace

const std::vector<nodes::InstrumentParameter>& parameters() {
    // Built once, on the first call, which allocates. Later calls return the same vector, so
    // references to it stay valid while the program runs.
    static const std::vector<nodes::InstrumentParameter> table = [] {
        std::vector<nodes::InstrumentParameter> t;
        for (const auto& r : kRows) t.push_back({r.name, r.min, r.max, r.default_value, r.id});
        return t;
    }();
    return table;
}

std::optional<std::pair<double, double>> bounds(uint32_t id) {
    // The ids have gaps and cannot serve as indexes: id 10 sits in row 6. The table is short
    // enough for a plain search.
    for (const auto& r : kRows)
        if (r.id == id) return std::pair{r.min, r.max};
    return std::nullopt;
}

// Each id writes a single field and touches nothing else, so the order in which parameters are set
// does not matter. Most times have only a lower limit here: an attack of 8000 ms is stored as
// 8000, although the descriptor ends at 5000.
void set_param(model::SamplerData& s, uint32_t id, float v) {
    using model::LfoShape;
    using model::VoiceFilterMode;
    switch (id) {
        case 0: s.gain_db = v; break;
        case 1: s.pan = limit(v, -1, 1); break;
        case 2: s.envelope.attack_ms = at_least(v, 0.1f); break;
        case 3: s.envelope.decay_ms = at_least(v, 0.1f); break;
        case 4: s.envelope.sustain = limit(v, 0, 1); break;
        case 5: s.envelope.release_ms = at_least(v, 0.1f); break;
        // A continuous control becomes a switch: 0.5 itself is still off, and anything above it is
        // on.
        case 10: s.filter.enabled = v > 0.5f; break;
        case 11: s.filter.cutoff = limit(v, 20, 20000); break;
        case 12: s.filter.resonance = limit(v, 0, 1); break;
        // The 6 is the number of filter modes and must grow with the enumeration, as must the
        // maximum of 5 in the table; the LFO shapes below follow the same rule.
        case 13: s.filter.mode = mode_of<VoiceFilterMode>(v, 6); break;
        case 14: s.filter.drive = limit(v, 0, 1); break;
        case 15: s.filter.key_tracking = limit(v, 0, 1); break;
        case 16: s.filter.velocity_to_cutoff = limit(v, -1, 1); break;
        case 20: s.filter_envelope.attack_ms = at_least(v, 0.1f); break;
        case 21: s.filter_envelope.decay_ms = at_least(v, 0.1f); break;
        case 22: s.filter_envelope.sustain = limit(v, 0, 1); break;
        case 23: s.filter_envelope.release_ms = at_least(v, 0.1f); break;
        case 24: s.filter_env_depth = limit(v, -60, 60); break;
        // The only time that may be 0, which lets the pitch envelope reach its peak on its first
        // sample.
        case 30: s.pitch_envelope.attack_ms = at_least(v, 0.0f); break;
        case 31: s.pitch_envelope.decay_ms = at_least(v, 0.1f); break;
        case 32: s.pitch_envelope.sustain = limit(v, 0, 1); break;
        case 33: s.pitch_envelope.release_ms = at_least(v, 0.1f); break;
        case 34: s.pitch_env_depth = limit(v, -48, 48); break;
        case 40: s.lfo1.rate_hz = limit(v, 0.01f, 50); break;
        case 41: s.lfo1.depth = limit(v, 0, 1); break;
        case 42: s.lfo1.shape = mode_of<LfoShape>(v, 6); break;
        case 50: s.lfo2.rate_hz = limit(v, 0.01f, 50); break;
        case 51: s.lfo2.depth = limit(v, 0, 1); break;
        case 52: s.lfo2.shape = mode_of<LfoShape>(v, 6); break;
        // Pitch and fine tune are stored as whole numbers, so a smooth sweep from 2.0 to 3.0 stays
        // at 2 until it arrives.
        case 60: s.pitch_shift = small_int(v, -48, 48); break;
        case 61: s.fine_tune = small_int(v, -100, 100); break;
        case 62: s.glide.time_ms = limit(v, 1, 5000); break;
        case 70: s.granular.grain_size_ms = limit(v, 1, 500); break;
        case 71: s.granular.density = limit(v, 0.1f, 16); break;
        case 72: s.granular.position = limit(v, 0, 1); break;
        case 73: s.granular.spray = limit(v, 0, 1); break;
        case 80: s.unison.detune_cents = limit(v, 0, 100); break;
        case 81: s.unison.stereo_spread = limit(v, 0, 1); break;
        default: break;
    }
}

// Gives back what was stored, not what was asked for: a cutoff set to 30000 reads 20000. Storing a
// value read here leaves a field that was set through the setter unchanged.
float get_param(const model::SamplerData& s, uint32_t id) {
    switch (id) {
        case 0: return s.gain_db;
        case 1: return s.pan;
        case 2: return s.envelope.attack_ms;
        case 3: return s.envelope.decay_ms;
        case 4: return s.envelope.sustain;
        case 5: return s.envelope.release_ms;
        case 10: return s.filter.enabled ? 1.0f : 0.0f;
        case 11: return s.filter.cutoff;
        case 12: return s.filter.resonance;
        // The mode's number as a float is exact, so the setter turns it back into the same mode.
        case 13: return static_cast<float>(static_cast<unsigned>(s.filter.mode));
        case 14: return s.filter.drive;
        case 15: return s.filter.key_tracking;
        case 16: return s.filter.velocity_to_cutoff;
        case 20: return s.filter_envelope.attack_ms;
        case 21: return s.filter_envelope.decay_ms;
        case 22: return s.filter_envelope.sustain;
        case 23: return s.filter_envelope.release_ms;
        case 24: return s.filter_env_depth;
        case 30: return s.pitch_envelope.attack_ms;
        case 31: return s.pitch_envelope.decay_ms;
        case 32: return s.pitch_envelope.sustain;
        case 33: return s.pitch_envelope.release_ms;
        case 34: return s.pitch_env_depth;
        case 40: return s.lfo1.rate_hz;
        case 41: return s.lfo1.depth;
        case 42: return static_cast<float>(static_cast<unsigned>(s.lfo1.shape));
        case 50: return s.lfo2.rate_hz;
        case 51: return s.lfo2.depth;
        case 52: return static_cast<float>(static_cast<unsigned>(s.lfo2.shape));
        case 60: return static_cast<float>(s.pitch_shift);
        case 61: return static_cast<float>(s.fine_tune);
        case 62: return s.glide.time_ms;
        case 70: return s.granular.grain_size_ms;
        case 71: return s.granular.density;
        case 72: return s.granular.position;
        case 73: return s.granular.spray;
        case 80: return s.unison.detune_cents;
        case 81: return s.unison.stereo_spread;
        default: return 0.0f;
    }
}

// Ids in the gaps between the ranges, such as 7 or 35, fall through to the last line. The results
// are string literals, so the caller may keep the pointer.
const char* parameter_group(uint32_t id) {
    if (id <= 5) return "Amplitude";
    if (id >= 10 && id <= 16) return "Filter";
    if (id >= 20 && id <= 24) return "Filter Envelope";
    if (id >= 30 && id <= 34) return "Pitch Envelope";
    if (id >= 40 && id <= 42) return "LFO 1";
    if (id >= 50 && id <= 52) return "LFO 2";
    if (id >= 60 && id <= 62) return "Pitch";
    if (id >= 70 && id <= 73) return "Granular";
    if (id >= 80 && id <= 81) return "Unison";
    return "Sampler";
}

}  // namespace plix::commands::sampler_params
