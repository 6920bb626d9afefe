/*
 * Plays plucked strings as tuned delay loops and colours their sum with six body resonances.
 * note_on turns the parameters into loop settings and fills the line with the pluck; render_voice
 * then moves one voice on by one sample, and colour takes the summed voices. A sounding note keeps
 * the loop settings it started with, while the body and the release factor are shared and change
 * when setup_body runs.
 */
#include "synths/guitar_synth/guitar_synth.hpp"

#include "dsp/waveguide/loop_tuning.hpp"
#include "synths/physical_frame/frame.hpp"

#include <algorithm>
#include <cmath>

namespace plix::synths::guitar_synth {
namespace {

using physical::ParamRow;

constexpr std::array<ParamRow, param_count> table = {{
    {"Pluck Pos", 0, 0.02, 0.5, 0.13},
    {"Pluck Width", 1, 0, 1, 0.3},
    {"Brightness", 2, 0, 1, 0.65},
    {"Inharmonicity", 10, 0, 1, 0.1},
    {"Damping", 11, 0, 0.999, 0.15},
    {"Decay", 12, 0.1, 12, 3.5},
    {"Release", 13, 0, 0.999, 0.8},
    {"Pickup", 14, 0.05, 0.95, 0.25},
    {"Body Size", 20, 0, 1, 0.5},
    {"Body Bright", 21, 0, 1, 0.5},
    {"Body Res", 22, 0, 0.95, 0.55},
    {"Gain (dB)", 40, -24, 12, 6},
    {"Vel Curve", 41, 0.1, 4, 1.2},
}};

// The table's order differs from the storage order only in "Pickup".
int field_of(uint32_t id) {
    // The ids have gaps, so they cannot index the storage. Every id in the table needs a case
    // here, because the constructor uses the result as an index without testing for -1.
    switch (id) {
        case 0: return PluckPos;
        case 1: return PluckWidth;
        case 2: return Brightness;
        case 10: return Inharmonicity;
        case 11: return Damping;
        case 12: return Decay;
        case 13: return Release;
        case 14: return Pickup;
        case 20: return BodySize;
        case 21: return BodyBright;
        case 22: return BodyRes;
        case 40: return GainDb;
        case 41: return VelCurve;
        default: return -1;
    }
}

// Keeps decaying feedback from sinking into denormal floats, which are slow on many processors.
// NaN passes through and is caught in render_voice.
inline float flush(float v) { return std::fabs(v) < 1e-30f ? 0.0f : v; }

}  // namespace

GuitarSynth::GuitarSynth(float sample_rate) : StringInstrument(table), sample_rate_(sample_rate) {
    for (const ParamRow& r : table) params_[static_cast<size_t>(field_of(r.id))] = static_cast<float>(r.default_value);
    // The rate and the defaults must be in place before setup_body, which reads both.
    body_.sample_rate = sample_rate;
    setup_body();
}

void GuitarSynth::set_param(uint32_t id, float value) {
    const int f = field_of(id);
    if (f < 0) return;
    // These two are clamped as they are stored, while others, such as Decay, are clamped where
    // they are read. Storing a value does not recompute the body.
    if (f == PluckPos) value = std::clamp(value, 0.02f, 0.5f);
    if (f == Pickup) value = std::clamp(value, 0.05f, 0.95f);
    params_[static_cast<size_t>(f)] = value;
}

void GuitarSynth::setup_body() {
    const float s = std::clamp(params_[BodySize], 0.0f, 1.0f);
    const float bb = std::clamp(params_[BodyBright], 0.0f, 1.0f);
    body_.mix = std::clamp(params_[BodyRes], 0.0f, 1.0f);
    const std::array<float, 6> freq = {85 + 25 * s, 175 + 55 * s, 260 + 90 * s, 500 + 180 * s, 900 + 300 * s, 2200 + 1300 * s};
    const std::array<float, 6> q = {3.5f + 1.5f * s, 2.5f + s, 2.0f + 0.5f * s, 1.8f, 1.3f, 1.0f};
    const std::array<float, 6> gain = {1.0f, 0.85f, 0.65f + 0.15f * bb, 0.35f + 0.25f * bb, 0.15f + 0.35f * bb, 0.08f + 0.35f * bb};
    physical::set_body_modes(body_, freq, q, gain);
    // A larger Release gives a smaller factor and a faster fade: the default 0.8 gives 0.9998 -
    // 0.02 = 0.9798.
    release_value_ = std::clamp(0.9998f - 0.025f * std::clamp(params_[Release], 0.0f, 0.999f), 0.95f, 0.9998f);
}

void GuitarSynth::note_on(uint8_t n, uint8_t velocity) {
    GuitarVoice& v = next_voice();
    const float f = physical::note_frequency(n);
    const float sr = sample_rate_;
    v.note = n;
    v.velocity = velocity;
    v.active = true;
    v.releasing = false;
    v.amp = 1.0f;
    v.quiet_count = 0;
    v.line.clear();
    v.ap_state = v.prev = v.pick_prev = v.dc_state = 0.0f;
    const float inharm = std::clamp(params_[Inharmonicity], 0.0f, 1.0f);
    // Stiffness eases off above note 60: the factor is 1 up to there and 0.65 at note 120.
    const float kn = 1.0f - 0.35f * std::max(static_cast<float>(n) - 60.0f, 0.0f) / 60.0f;
    v.allpass = std::clamp((0.02f + 0.92f * inharm) * kn, 0.0f, 0.95f);
    // The loop: the cubic read, the write sample, the two-point average and the all-pass.
    const double period = static_cast<double>(sr) / f;
    // The filters delay the wave too, so the read delay must be shorter than the period, which is
    // 109.09 samples for 440 Hz at 48 kHz. The all-pass coefficient is negated to match the signs
    // in render_voice.
    const double w = 2.0 * 3.14159265358979323846 / period;
    const auto filters = dsp::waveguide::two_point_average(w) * dsp::waveguide::first_order_allpass(-v.allpass, w);
    v.delay = static_cast<float>(dsp::waveguide::tuned_read_delay(period, filters, dsp::waveguide::Interpolation::Cubic,
                                                                  4.0, static_cast<double>(line_size - 2)));
    // 60 dB in "Decay" seconds at the fundamental: the average's own loss there is made up.
    const double t = std::clamp(params_[Decay], 0.1f, 12.0f);
    const double per_period = std::pow(10.0, -3.0 / (t * f)) / std::abs(dsp::waveguide::two_point_average(w));
    // With the defaults at 440 Hz and 48 kHz, 3.5 s is 1540 periods, so per_period is about 0.9959
    // and Damping lowers it to 0.9885. The upper limit stays below 1 so that the loop cannot grow.
    v.loop_gain = std::clamp(static_cast<float>(per_period) * (1.0f - 0.05f * params_[Damping]), 0.95f, 0.99999f);
    const float e = physical::velocity_amplitude(velocity, params_[VelCurve]);
    v.release_mult = std::clamp(0.9998f - 0.015f * params_[Release], 0.96f, 0.9998f);
    v.pickup = std::clamp(params_[Pickup], 0.05f, 0.95f);
    const float p = std::clamp((0.96f - 0.86f * params_[Brightness] + 0.2f * params_[PluckWidth]) * (1.0f - 0.4f * e), 0.02f, 0.995f);
    const float pp = std::clamp(params_[PluckPos], 0.02f, 0.5f);
    const float mix = std::clamp(params_[PluckWidth], 0.0f, 1.0f);
    const auto len = static_cast<size_t>(v.delay);
    // The seed depends on the note alone, so repeated plucks of a key start from the same noise.
    physical::PluckNoise noise{n + 55555u};
    for (size_t i = 0; i < len; ++i) {
        const float y = noise.lowpassed(p);
        const float j = static_cast<float>(i) / static_cast<float>(len);
        // A triangle that peaks at the pluck point: with pp = 0.13 it is 0.5 at j = 0.065 and
        // again at 0.565. The clamp on pp keeps both divisors above zero.
        const float shape = j <= pp ? j / pp : (1.0f - j) / (1.0f - pp);
        v.line[i] = (mix * y + (1.0f - mix) * shape) * e * 1.5f;
    }
    const size_t clicks = std::min<size_t>(len, 5);
    const auto at = static_cast<size_t>(pp * static_cast<float>(len));
    for (size_t k = 0; k < clicks; ++k) {
        const float click = noise.white();
        const float fall = 1.0f - static_cast<float>(k) / static_cast<float>(clicks);
        // The click fades as 1, 0.64, 0.36, 0.16, 0.04. The index wraps because on a very short
        // line the click can run past the end.
        v.line[(at + k) % len] += 0.35f * e * click * fall * fall;
    }
    // Writing goes on right after the pluck, so the first read, v.delay back, lands near its
    // start.
    v.line.set_write_pos(len);
}

float GuitarSynth::render_voice(GuitarVoice& v) {
    float y = v.line.read_cubic(v.delay);
    if (std::fabs(y) < 1e-30f) y = 0.0f;
    const float w = v.loop_gain * (0.5f * v.prev + 0.5f * y);
    v.prev = y;
    float out = v.ap_state - v.allpass * w;
    v.ap_state = flush(v.allpass * out + w);
    // amp fades the output on every sample, while release_mult acts once per trip round the loop
    // and so damps high notes sooner.
    if (v.releasing) {
        v.amp *= 0.9997f;
        out *= v.release_mult;
    }
    v.line.write(out);
    const float q = v.line.read_cubic(v.delay * v.pickup) * v.amp;
    // The triangle is never negative and the averaging filter passes its offset, so a DC blocker
    // takes it out of the output.
    v.dc_state = 0.997f * v.dc_state + (q - v.pick_prev);
    v.pick_prev = q;
    float o = 0.0f;
    // A NaN or infinity would circulate for good, so the string is emptied and this frame is
    // silent.
    if (!std::isfinite(v.dc_state)) {
        v.line.clear();
        v.pick_prev = v.dc_state = v.prev = v.ap_state = 0.0f;
    } else {
        v.dc_state = flush(v.dc_state);
        o = std::clamp(v.dc_state, -2.0f, 2.0f);
    }
    if (v.releasing && physical::release_ended(v.quiet_count, o, 0.00005f)) v.active = false;
    return o;
}

void GuitarSynth::take_note(const core::BlockEvent& e) {
    if (e.velocity > 0) {
        note_on(e.key, e.velocity);
        return;
    }
    // A key struck again may sound on several voices, and all of them are released. Those already
    // fading keep their factor.
    for (auto& v : voices_)
        if (v.active && v.note == e.key && !v.releasing) {
            v.release_mult = release_value_;
            v.releasing = true;
        }
}

float GuitarSynth::colour(float sum) {
    float total = body_.band_sum(sum);
    // If the resonators blow up they are reset, and this frame carries just the dry share.
    if (!std::isfinite(total)) {
        total = 0.0f;
        body_.reset();
    }
    return 2.8f * total * body_.mix + sum * (1.0f - body_.mix);
}

}  // namespace plix::synths::guitar_synth
