/*
 * Turns note events into plucks on a pool of string voices and renders each voice one sample at a
 * time. take_note hands a voice to HarpVoice::pluck, which fixes loop length, gain and burst from
 * the parameters of that moment; render then reads, averages and rewrites the line on each call. A
 * changed string parameter therefore reaches a string at its next pluck. Outside ids pass through
 * field_of to become slots in params_.
 */
#include "synths/harp_synth/harp_synth.hpp"

#include <algorithm>
#include <cmath>

namespace plix::synths::harp_synth {
namespace {

using physical::ParamRow;

// Rows stand in id order, which differs from the storage order of Param: Sympathy is the fourth
// row but the eighth slot. The constructor therefore places each default through field_of, not by
// row position.
constexpr std::array<ParamRow, param_count> table = {{
    {"Pluck Pos", 0, 0.02, 0.5, 0.1},  {"Width", 1, 0, 1, 0.2},       {"Brightness", 2, 0, 1, 0.6},
    {"Sympathy", 3, 0, 1, 0.3},        {"Inharm", 10, 0, 1, 0.05},    {"Damping", 11, 0, 0.999, 0.1},
    {"Decay", 12, 0.1, 8, 4},          {"Release", 13, 0, 0.999, 0.6}, {"Body Size", 20, 0, 1, 0.7},
    {"Brightness", 21, 0, 1, 0.5},     {"Body Res", 22, 0, 0.7, 0.5},  {"Gain (dB)", 40, -24, 12, 0},
    {"Vel Curve", 41, 0.1, 4, 1.5},
}};

int field_of(uint32_t id) {
    switch (id) {
        case 0: return PluckPos;
        case 1: return Width;
        case 2: return Brightness;
        case 3: return Sympathy;
        case 10: return Inharm;
        case 11: return Damping;
        case 12: return Decay;
        case 13: return Release;
        case 20: return BodySize;
        case 21: return BodyBrightness;
        case 22: return BodyRes;
        case 40: return GainDb;
        case 41: return VelCurve;
        default: return -1;
    }
}

}  // namespace

void HarpVoice::pluck(uint8_t n, uint8_t vel, const std::array<float, param_count>& p, float f, float sr) {
    const bool was_active = active;
    note = n;
    velocity = vel;
    active = true;
    releasing = false;
    out_gain = 1.0f;
    quiet_frames = 0;
    prev = 0.0f;
    release_damp = 0.99f - 0.05f * p[Release];
    // Low notes lose more per pass: with damping 0.1, 100 Hz gives 0.005 + 0.01 = 0.015 and a loop
    // gain near 0.984, while 440 Hz gives about 0.992. The 20 Hz floor keeps the division finite.
    const float loss = std::max(0.001f, 0.05f * p[Damping] + 1.0f / std::max(f, 20.0f));
    loop_gain = 0.999f * (1.0f - std::min(loss, 0.9f));
    string_len = physical::averaged_loop_delay(sr, f, line_size);
    const float v = physical::velocity_amplitude(vel, p[VelCurve]);
    const float c = (0.99f - 0.7f * p[Brightness]) * (1.0f - 0.3f * v);
    const float k = f < 200.0f ? 1.5f : (f < 400.0f ? 1.2f : 1.0f);
    const float amp = 2.0f * v * k;
    size_t index = 0;
    if (was_active) {
        feedback_ramp = 0.0f;
        ramp_step = 1.0f / 64.0f;
        index = string.write_pos();
    } else {
        feedback_ramp = 1.0f;
        ramp_step = 0.0f;
        string.clear();
    }
    const auto n_burst = static_cast<size_t>(string_len);
    // Seeding from the note alone makes every pluck of one key start from the same noise sequence.
    physical::PluckNoise noise{n + 55555u};
    for (size_t i = 0; i < n_burst; ++i) {
        string[index] += amp * noise.lowpassed(c);
        index = (index + 1) % line_size;
    }
    // Writing resumes just after the burst, so a read string_len samples back meets the burst's
    // beginning first.
    string.set_write_pos(index);
}

float HarpVoice::render() {
    const float x = string.read_linear(string_len);
    float y = (0.5f * x + 0.5f * prev) * loop_gain;
    prev = x;
    if (feedback_ramp < 1.0f) {
        feedback_ramp = std::min(1.0f, feedback_ramp + ramp_step);
        y *= feedback_ramp;
    }
    string.write(y);
    float o;
    if (releasing) {
        y *= release_damp;
        prev = x * release_damp;
        o = y * out_gain;
        out_gain *= 0.9995f;
    } else {
        o = y * out_gain;
    }
    if (!std::isfinite(o)) {
        string.clear();
        o = 0.0f;
    }
    o = std::clamp(o, -1.0f, 1.0f);
    // Only a releasing voice is freed here; a held string stays active however quiet it has
    // become.
    if (releasing && physical::release_ended(quiet_frames, o, 0.0001f)) active = false;
    return o;
}

HarpSynth::HarpSynth(float sample_rate) : StringInstrument(table), sample_rate_(sample_rate) {
    // Every id in the table needs a case in field_of: a -1 cast to size_t would index far outside
    // params_.
    for (const ParamRow& r : table) params_[static_cast<size_t>(field_of(r.id))] = static_cast<float>(r.default_value);
    body_.sample_rate = sample_rate;
    setup_body();
}

void HarpSynth::set_param(uint32_t id, float value) {
    const int f = field_of(id);
    if (f < 0) return;
    if (f == PluckPos) value = std::clamp(value, 0.02f, 0.5f);
    params_[static_cast<size_t>(f)] = value;
}

void HarpSynth::setup_body() {
    physical::shape_small_body(body_, params_[BodySize], params_[BodyBrightness], params_[BodyRes]);
}

void HarpSynth::take_note(const core::BlockEvent& e) {
    if (e.velocity > 0) {
        next_voice().pluck(e.key, e.velocity, params_, physical::note_frequency(e.key), sample_rate_);
        return;
    }
    for (auto& v : voices_)
        if (v.active && !v.releasing && v.note == e.key) v.releasing = true;
}

}  // namespace plix::synths::harp_synth
