#include "synths/flute_synth/flute_synth.hpp"

#include "dsp/waveguide/loop_tuning.hpp"
#include "synths/physical_frame/frame.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::synths::flute_synth {
namespace {

using physical::ParamRow;

constexpr std::array<ParamRow, param_count> table = {{
    {"Breath", 0, 0, 1, 0.5},        {"Embouchure", 1, 0, 1, 0.5},  {"Noise", 2, 0, 0.5, 0.1},
    {"Damping", 10, 0, 0.999, 0.2},  {"Decay", 11, 0.1, 5, 1.5},    {"Release", 12, 0, 0.999, 0.8},
    {"Body Size", 20, 0, 1, 0.2},    {"Brightness", 21, 0, 1, 0.6}, {"Body Res", 22, 0, 0.7, 0.3},
    {"Vib Rate", 30, 0.5, 12, 5},    {"Vib Depth", 31, 0, 100, 20}, {"Gain (dB)", 40, -24, 12, 0},
    {"Vel Curve", 41, 0.1, 4, 1.5},
}};

int field_of(uint32_t id) {
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id) return static_cast<int>(i);
    return -1;
}

inline float flush(float v) { return std::fabs(v) > 1e-15f ? v : 0.0f; }

}  // namespace

// The DC blocker's corner stays at 5 Hz whatever the rate: a fixed 0.995 per sample puts it at
// 38 Hz at 48 kHz and 76 Hz at 96 kHz, where its phase pulls low notes flat by tens of cents
// and differently at each rate.
double dc_pole(double sr) { return 1.0 - 2.0 * std::numbers::pi * 5.0 / sr; }

// What remains after the loop is solved as a linear loop with one real jet gain: the jet's
// clipped waveform feeds harmonics back through the nonlinearity, which shifts the pitch a few
// cents more. Measured on the default breath and embouchure at velocity 100, in cents by note.
constexpr std::array<std::pair<float, float>, 15> measured_residual = {{
    {24, -13.94f}, {30, -10.73f}, {36, -9.37f}, {42, -7.91f}, {48, -6.93f}, {54, -6.31f}, {60, -5.85f}, {66, -4.74f},
    {72, -2.79f}, {78, -0.13f}, {84, 2.26f}, {90, 4.02f}, {96, 3.50f}, {102, 1.70f}, {108, -24.10f},
}};

double residual_cents(double f) {
    const double note = 69.0 + 12.0 * std::log2(f / 440.0);
    if (!(note > measured_residual.front().first)) return measured_residual.front().second;
    for (size_t i = 1; i < measured_residual.size(); ++i) {
        const auto [n1, c1] = measured_residual[i];
        if (note <= n1) {
            const auto [n0, c0] = measured_residual[i - 1];
            return c0 + (c1 - c0) * (note - n0) / (n1 - n0);
        }
    }
    return measured_residual.back().second;
}

double bore_length(double f, double sr, double a, double jet_ratio) {
    // The bore as first laid out: a length of one and a half periods at the note, less the
    // low-pass's phase delay and the write sample, so that the inverted reflection alone rings at f.
    const double fp = f * static_cast<double>(0.66666f);
    const double wp = 2.0 * std::numbers::pi * fp / sr;
    const double c = 1.0 - a * std::cos(wp);
    const double p = std::fabs(c) > 1e-10 ? std::atan2(a * std::sin(wp), c) / wp : 0.5;
    const double first = std::clamp(sr / fp - p - 1.0, 4.0, 4000.0);
    // The jet path runs beside the reflection and pulls the loop flat by tens of cents. In the
    // steady state the loop's gain at the sounding frequency is exactly 1, the jet's nonlinearity
    // acting as a real gain k > 0:
    //   e^{-jw(L+1)} H(w) (-1/2 + k/2 D(w) e^{-jw r L}) = 1
    // with H the loop low-pass and D the DC blocker. At w of the note, the bore length L that
    // lets k come out real and positive is the one that sounds at f; take the root nearest the
    // first layout.
    using dsp::waveguide::Response;
    const double w = 2.0 * std::numbers::pi * f * std::exp2(-residual_cents(f) / 1200.0) / sr;
    const Response z = std::polar(1.0, -w);
    const Response h = dsp::waveguide::one_pole_lowpass(a, w);
    const double pole = dc_pole(sr);
    const Response d = (1.0 - z) / (1.0 - pole * z);
    auto k_of = [&](double len) {
        const double jet = std::clamp(jet_ratio * len, 2.0, 1000.0);
        const Response inverse_bore = std::polar(1.0, w * (len + 1.0)) / h;
        return (2.0 * inverse_bore + 1.0) * std::polar(1.0, w * jet) / d;
    };
    const double step = sr / f / 64.0;
    double best = first;
    double best_distance = 1e30;
    for (int s = -40; s < 40; ++s) {
        double lo = first + s * step, hi = lo + step;
        if (lo < 4.0 || hi > 4000.0) continue;
        Response klo = k_of(lo), khi = k_of(hi);
        if ((klo.imag() > 0.0) == (khi.imag() > 0.0)) continue;
        for (int it = 0; it < 30; ++it) {
            const double mid = 0.5 * (lo + hi);
            const Response km = k_of(mid);
            if ((km.imag() > 0.0) == (klo.imag() > 0.0)) lo = mid, klo = km;
            else hi = mid;
        }
        const double root = 0.5 * (lo + hi);
        if (k_of(root).real() > 0.0 && std::fabs(root - first) < best_distance) {
            best = root;
            best_distance = std::fabs(root - first);
        }
    }
    return std::clamp(best, 4.0, 4000.0);
}

void FluteVoice::start(uint8_t n, uint8_t vel, const std::array<float, param_count>& p, float f, float sr) {
    note = n;
    velocity = vel;
    active = true;
    releasing = false;
    quiet_frames = 0;
    sample_rate = sr;
    freq = f;
    bore.clear();
    jet.clear();
    lp = 0.0f;
    noise_state = 55555;
    dc_x = dc_y = 0.0f;
    const double a = std::clamp((0.7 - 2205.0 / sr) + 0.2 * p[Damping], 0.05, 0.95);
    lp_coef = static_cast<float>(a);
    dc_coef = static_cast<float>(dc_pole(sr));
    const float v = physical::velocity_amplitude(vel, p[VelCurve]);
    jet_ratio = 0.32f + 0.12f * p[Embouchure];
    bore_len = static_cast<float>(bore_length(f, sr, a, jet_ratio));
    jet_len = std::clamp(jet_ratio * bore_len, 2.0f, 1000.0f);
    breath_level = (0.5f + 0.5f * p[Breath]) * (1.1f + 0.2f * v) / 0.8f;
    attack_step = std::max(0.02f * v, 0.001f);
    release_step = std::max(0.02f * v * p[Release], 0.005f);
    env = 0.0f;
    env_target = 1.0f;
    fade_in = 0.0f;
    amp = v + 0.001f;
    noise_amt = std::clamp(p[Noise], 0.0f, 0.5f);
    jet_feedback = bore_reflect = 0.5f;
    vib_phase = 0.0f;
    age = 0;
    vib_drift = 0.0f;
    vib_rate = std::clamp(p[VibRate], 0.5f, 12.0f);
    vib_depth = std::clamp(p[VibDepth], 0.0f, 100.0f);
    vib_delay = 0.3f * sr;
    const auto burst = static_cast<size_t>(std::max(4.0f, std::min(4095.0f, std::floor(0.3f * bore_len))));
    uint32_t state = n + 33333u;
    for (size_t i = 0; i < burst; ++i) {
        state = state * 1664525u + 1013904223u;
        bore.write(static_cast<float>(state) * 0x1p-32f * 0.002f - 0.001f);
    }
}

float FluteVoice::render() {
    if (env_target > env) env = std::min(env + attack_step, env_target);
    else if (env > env_target) env = std::max(env - release_step, env_target);
    const float e = env;
    fade_in = std::min(1.0f, fade_in + 60.0f / sample_rate);
    if (age != UINT32_MAX) ++age;
    float vib = 0.0f;
    if (static_cast<float>(age) >= vib_delay && vib_depth >= 0.1f) {
        const float ramp = std::min(1.0f, (static_cast<float>(age) - vib_delay) / (0.3f * sample_rate));
        vib_state = vib_state * 1664525u + 1013904223u;
        const float r = static_cast<float>(vib_state >> 9) * 0x1p-22f - 1.0f;
        vib_drift += (6.0f / sample_rate) * (40.0f * r - vib_drift);
        const float d = std::clamp(vib_drift, -1.0f, 1.0f);
        vib_phase += (1.0f + 0.12f * d) * vib_rate / sample_rate;
        if (vib_phase >= 1.0f) vib_phase -= 1.0f;
        const float dev = (1.0f + 0.25f * d) * vib_depth * std::sin(2.0f * std::numbers::pi_v<float> * vib_phase) * ramp *
                          0.000577622675f;
        vib = dev + dev * dev / 2.0f;
    }
    last_vibrato = vib;
    noise_state = noise_state * 1664525u + 1013904223u;
    const float w = (static_cast<float>(noise_state) * 0x1p-32f * 2.0f - 1.0f) * noise_amt;
    const float x = bore.read_linear(bore_len);
    lp = flush(lp_coef * lp + (1.0f - lp_coef) * x);
    jet.write(breath_level * e * (1.0f + vib_to_breath * vib + w) + jet_feedback * lp);
    const float j = jet.read_linear(jet_len);
    const float y = std::clamp(j * j * j - j, -1.0f, 1.0f);
    dc_y = flush(dc_coef * dc_y + (y - dc_x));
    dc_x = y;
    bore.write(dc_y - bore_reflect * lp);
    float o = 0.3f * x * amp * fade_in;
    if (e < 0.001f && releasing) {
        if (std::fabs(o) < 0.00001f) {
            if (++quiet_frames > 2400) {
                active = false;
                o = 0.0f;
            }
        } else {
            quiet_frames = 0;
        }
    }
    return o;
}

FluteSynth::FluteSynth(float sample_rate) : sample_rate_(sample_rate) {
    for (size_t i = 0; i < table.size(); ++i) params_[i] = static_cast<float>(table[i].default_value);
}

void FluteSynth::restart() {
    for (auto& v : voices_) v = blank_voice_;
    steal_counter_ = 0;
}

void FluteSynth::set_param(uint32_t id, float value) {
    const int f = field_of(id);
    if (f >= 0) params_[static_cast<size_t>(f)] = value;
}

std::vector<nodes::InstrumentParameter> FluteSynth::build_parameters() const { return physical::to_parameters(table); }

Result<std::vector<uint8_t>> FluteSynth::save_state() { return physical::encode_floats(params_); }

Status FluteSynth::load_state(std::vector<uint8_t> state) {
    std::array<float, param_count> read{};
    if (!physical::decode_floats(state, read)) return fail("parse");
    params_ = read;
    return {};
}

Result<nodes::PreparedStatePtr> FluteSynth::prepare(std::span<const uint8_t> bytes) {
    return physical::prepare_raw_state(uri, bytes, param_count);
}

bool FluteSynth::adopt_state(nodes::PreparedStatePtr& prepared) {
    auto* raw = const_cast<physical::PreparedRawState*>(physical::as_raw_state(prepared, uri, param_count));
    if (raw == nullptr) return false;
    for (size_t i = 0; i < param_count; ++i) std::swap(params_[i], raw->values[i]);
    return true;
}

void FluteSynth::process(const nodes::ProcessArgs& a) {
    for (const auto& p : a.param_changes) set_param(p.id, static_cast<float>(p.value));
    for (const auto& p : a.modulated) set_param(p.id, p.value);
    const size_t frames = a.buffer.size() / 2;
    if (frames == 0) return;
    const float gain = physical::gain_from_db(params_[GainDb]);
    physical::EventCursor cursor(a.events, frames);
    for (size_t i = 0; i < frames; ++i) {
        cursor.consume(i, [&](const core::BlockEvent& e) {
            if (e.velocity > 0) {
                voices_[physical::choose_voice(voices_, steal_counter_)].start(e.key, e.velocity, params_,
                                                                              physical::note_frequency(e.key), sample_rate_);
                return;
            }
            for (auto& v : voices_)
                if (v.active && !v.releasing && v.note == e.key) {
                    v.releasing = true;
                    v.env_target = 0.0f;
                }
        });
        float sum = 0.0f;
        for (auto& v : voices_)
            if (v.active) sum += v.render();
        const float out = std::tanh(gain * sum);
        a.buffer[2 * i] = out;
        a.buffer[2 * i + 1] = out;
    }
}

}  // namespace plix::synths::flute_synth
