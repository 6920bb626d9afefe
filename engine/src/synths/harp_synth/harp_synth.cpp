#include "synths/harp_synth/harp_synth.hpp"

#include "dsp/waveguide/loop_tuning.hpp"
#include "synths/physical_frame/frame.hpp"

#include <algorithm>
#include <cmath>

namespace plix::synths::harp_synth {
namespace {

using physical::ParamRow;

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
    const float loss = std::max(0.001f, 0.05f * p[Damping] + 1.0f / std::max(f, 20.0f));
    loop_gain = 0.999f * (1.0f - std::min(loss, 0.9f));
    const double period = static_cast<double>(sr) / f;
    const auto filters = dsp::waveguide::two_point_average(2.0 * 3.14159265358979323846 / period);
    string_len = static_cast<float>(dsp::waveguide::tuned_read_delay(period, filters, dsp::waveguide::Interpolation::Linear,
                                                                     4.0, static_cast<double>(line_size - 2)));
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
    uint32_t state = n + 55555u;
    float u = 0.0f;
    for (size_t i = 0; i < n_burst; ++i) {
        state = state * 1664525u + 1013904223u;
        const float w = static_cast<float>(state) * 0x1p-32f * 2.0f - 1.0f;
        u = c * u + (1.0f - c) * w;
        string[index] += amp * u;
        index = (index + 1) % line_size;
    }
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
    if (releasing && physical::release_ended(quiet_frames, o, 0.0001f)) active = false;
    return o;
}

HarpSynth::HarpSynth(float sample_rate) : sample_rate_(sample_rate) {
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

std::vector<nodes::InstrumentParameter> HarpSynth::build_parameters() const { return physical::to_parameters(table); }

Result<std::vector<uint8_t>> HarpSynth::save_state() { return physical::encode_floats(params_); }

Status HarpSynth::load_state(std::vector<uint8_t> state) {
    std::array<float, param_count> read{};
    if (!physical::decode_floats(state, read)) return fail("parse");
    params_ = read;
    return {};
}

Result<nodes::PreparedStatePtr> HarpSynth::prepare(std::span<const uint8_t> bytes) {
    return physical::prepare_raw_state(uri, bytes, param_count);
}

bool HarpSynth::adopt_state(nodes::PreparedStatePtr& prepared) {
    auto* raw = const_cast<physical::PreparedRawState*>(physical::as_raw_state(prepared, uri, param_count));
    if (raw == nullptr) return false;
    for (size_t i = 0; i < param_count; ++i) std::swap(params_[i], raw->values[i]);
    return true;
}

void HarpSynth::setup_body() {
    const float s = std::clamp(params_[BodySize], 0.0f, 1.0f);
    const float b = std::clamp(params_[BodyBrightness], 0.0f, 1.0f);
    body_.mix = std::clamp(params_[BodyRes], 0.0f, 1.0f);
    const std::array<float, 6> freq = {280 * (1 - s) + 110 * s,  530 * (1 - s) + 230 * s,  1100 * (1 - s) + 500 * s,
                                       2500 * (1 - s) + 900 * s, 3500 * (1 - s) + 1500 * s, 5000 * (1 - s) + 2500 * s};
    const std::array<float, 6> q = {3 + 2 * s, 2.5f + 3 * s, 2.0f, 1.5f, 1.0f, 1.0f};
    const std::array<float, 6> gain = {1.0f, 0.9f, 0.5f + 0.3f * b, 0.3f + 0.4f * b, 0.1f + 0.6f * b, 0.05f + 0.4f * b};
    for (size_t k = 0; k < 6; ++k) {
        body_.modes[k].freq = freq[k];
        body_.modes[k].q = q[k];
        body_.modes[k].gain = gain[k];
    }
    body_.update();
}

void HarpSynth::process(const nodes::ProcessArgs& a) {
    for (const auto& p : a.param_changes) set_param(p.id, static_cast<float>(p.value));
    for (const auto& p : a.modulated) set_param(p.id, p.value);
    const size_t frames = a.buffer.size() / 2;
    if (frames == 0) return;
    setup_body();
    const float gain = physical::gain_from_db(params_[GainDb]);
    physical::EventCursor cursor(a.events, frames);
    for (size_t i = 0; i < frames; ++i) {
        cursor.consume(i, [&](const core::BlockEvent& e) {
            if (e.velocity > 0) {
                HarpVoice& v = voices_[physical::choose_voice(voices_, steal_counter_)];
                v.pluck(e.key, e.velocity, params_, physical::note_frequency(e.key), sample_rate_);
                return;
            }
            for (auto& v : voices_)
                if (v.active && !v.releasing && v.note == e.key) v.releasing = true;
        });
        float sum = 0.0f;
        for (auto& v : voices_)
            if (v.active) sum += v.render();
        float y = body_.process(sum);
        if (!std::isfinite(y)) {
            y = 0.0f;
            body_.reset();
        }
        const float out = std::clamp(y * gain, -1.0f, 1.0f);
        a.buffer[2 * i] = out;
        a.buffer[2 * i + 1] = out;
    }
}

}  // namespace plix::synths::harp_synth
