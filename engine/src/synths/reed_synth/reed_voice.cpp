/*
 * Models one reed note as a waveguide and colours the voices with a stereo bank of six bands.
 * start resets a voice, picks the bore and primes it with faint noise; update_block turns
 * parameters and controllers into coefficients; render advances one frame, reading the bore,
 * passing it through the reed and writing it back. render depends on update_block, whose loop_comp
 * sets the tap lengths and whose target_pressure drives the reed. A release changes the damping at
 * the next update_block, and render clears active once the tail has died away.
 */
#include "synths/reed_synth/reed_voice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace plix::synths::reed_synth {
namespace {

constexpr double pi = std::numbers::pi;

// Steps the caller's state and maps its top 23 bits to -1 up to just below 1: 0 gives -1, 2^23 - 1
// gives 1 - 2^-22.
inline float bipolar(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 9) * 0x1p-22f - 1.0f;
}

// Keeps feedback paths from decaying into slow subnormal numbers. A NaN fails the comparison too
// and becomes 0.
inline float flush(float v) { return std::fabs(v) > 1e-15f ? v : 0.0f; }

}  // namespace

// In single precision tanh rounds to 1 for large inputs; the clip stays just below full scale.
float soft_clip(float v) {
    // tanh leaves the knee with slope 1, so the curve has no corner at 0.85. For v = 1.0 the
    // result is 0.85 + 0.15 * tanh(1), about 0.964.
    const float a = std::fabs(v);
    if (a <= 0.85f) return v;
    const float k = 1.0f - 0.85f;
    return std::copysign(std::min(0.85f + k * std::tanh((a - 0.85f) / k), 0.99999994f), v);
}

// The noise coefficients belong to low-passes at 5000 and 1500 Hz, whose difference is the breath
// band. start does not recompute them, so it must be given the same sample rate.
ReedVoice::ReedVoice(float sr)
    : sample_rate(sr),
      noise_c1(static_cast<float>(1.0 - std::exp(-2.0 * pi * 5000.0 / sr))),
      noise_c2(static_cast<float>(1.0 - std::exp(-2.0 * pi * 1500.0 / sr))),
      dc_r(static_cast<float>(1.0 - 16.0 * pi / sr)) {}

// Reads the voice's velocity, target_freq, conical, releasing and expression fields, so these must
// be set before the call.
void ReedVoice::update_block(const ReedParams& p, const Controllers& c, float sr) {
    const float vf = std::pow(static_cast<float>(velocity) / 127.0f, std::max(p[VelocityCurve], 0.1f));
    target_pressure = (0.55f + 0.45f * vf) * (0.35f + 0.65f * std::clamp(p[Pressure], 0.0f, 1.0f)) * c.expression *
                      c.breath * (1.0f + 0.5f * std::clamp(pressure_expr, 0.0f, 1.0f));
    breath_amt = std::clamp(p[BreathNoise], 0.0f, 0.5f);
    reed_offset = 0.48f + 0.28f * std::clamp(p[Embouchure], 0.0f, 1.0f);
    reed_slope = -0.28f - 0.36f * std::clamp(p[Stiffness], 0.0f, 1.0f);
    const double rd = releasing ? std::clamp(p[ReleaseDamping], 0.0f, 1.0f) : 0.0f;
    register_amt = std::clamp(p[Register], 0.0f, 1.0f);
    const double m = conical ? 1.0 : 2.0;
    const double d = (1.0 + register_amt * m) * std::max(static_cast<double>(target_freq), 20.0);
    const double fd = 1.0 - std::clamp(static_cast<double>(p[Damping]), 0.0, 1.0);
    // The cutoff stays at least four times the sounding frequency d, so damping cannot swallow the
    // note. In release with full damping the next line divides it by 4.
    const double fc = std::min(std::max(900.0 + 10000.0 * fd * fd, 4.0 * d), 0.45 * sr);
    const double a = 1.0 - std::exp(-2.0 * pi * fc / ((3.0 * rd + 1.0) * sr));
    loop_coef = static_cast<float>(a);
    const double w = 2.0 * pi * d / sr;
    const double x = 1.0 - (1.0 - a) * std::cos(w);
    const double y = (1.0 - a) * std::sin(w);
    // h is the low-pass filter's gain at d. Dividing 0.95 by it keeps the loop's decay alike
    // across pitches, and the 0.995 cap keeps the loop gain below one.
    const double h = std::max(a / std::max(std::sqrt(x * x + y * y), 1e-9), 1e-9);
    loop_gain = static_cast<float>(std::min(static_cast<double>(0.95f) / h, 0.995) * (1.0 - 0.35 * rd));
    // The filter's phase delay at d, in samples. set_taps subtracts it from the bore length, since
    // the note would otherwise sound flat; hence loop_comp comes first.
    const double l = w > 0.0 ? std::atan2(y, x) / w : (1.0 - a) / std::max(a, 1e-9);
    loop_comp = static_cast<float>(l + (conical ? 2.0 : 1.0));
    set_taps(target_freq);
    vib_rate = std::clamp(p[VibRate], 0.5f, 12.0f);
    vib_depth = std::clamp(p[VibDepth] * c.modwheel, 0.0f, 100.0f);
    vib_delay = p[VibDelay] * sr;
    attack_step = 1.0f / (std::clamp(p[Attack], 0.003f, 0.5f) * sr);
    const float t = std::clamp(p[DecayTime], 0.1f, 5.0f);
    env_release = std::exp(-1.0f / (0.06f * t * sr));
    out_release = std::exp(-1.0f / ((0.08f * t + 0.05f) * sr));
    const float p2 = std::clamp(p[Portamento], 0.0f, 2.0f);
    // A coefficient of 1 makes freq reach target_freq in one frame, which is how portamento is
    // switched off.
    glide_coef = p[Mono] >= 0.5f && p2 > 0.001f ? 1.0f - std::exp(-1.0f / (sr * p2)) : 1.0f;
    pitch_ratio = pitch_expr != 0.0f ? std::exp2(pitch_expr / 12.0f) : 1.0f;
}

// The cylinder's loop inverts once per pass, so its line holds half a period: 440 Hz at 48000
// gives 54.5 samples before compensation. The cone inverts twice, so its two lines share a whole
// period, 65.5 and 43.6 samples. The upper bounds keep the taps inside the 8192 and 4096 sample
// lines.
void ReedVoice::set_taps(float f) {
    const double g = std::max(static_cast<double>(f), 20.0);
    const double sr = sample_rate, c = loop_comp;
    auto clampd = [](double v, double lo, double hi) { return static_cast<float>(std::min(std::max(v, lo), hi)); };
    if (!conical) {
        tap_a = clampd(sr / (2.0 * g) - c, 3.0, 8190.0);
        tap_a_reg = clampd(sr / (6.0 * g) - c, 3.0, 8190.0);
        return;
    }
    const double period = sr / g - c, half = sr / (2.0 * g) - c;
    const double big = static_cast<double>(0.6f), small = static_cast<double>(0.4f);
    tap_a = clampd(big * period, 2.0, 8190.0);
    tap_a_reg = clampd(big * half, 2.0, 8190.0);
    tap_b = clampd(small * period, 2.0, 4094.0);
    tap_b_reg = clampd(small * half, 2.0, 4094.0);
}

void ReedVoice::start(uint8_t n, uint8_t vel, const ReedParams& p, uint64_t s, float f, float sr, const Controllers& c) {
    note = n;
    velocity = vel;
    active = true;
    releasing = stealing = pending = false;
    serial = s;
    out_gain = 1.0f;
    env = 0.0f;
    fade_in = 0.0f;
    steal_fade = 1.0f;
    quiet_frames = 0;
    sample_rate = sr;
    freq = target_freq = f;
    pitch_expr = 0.0f, pitch_ratio = 1.0f, pressure_expr = 0.0f, pressure = 0.0f;
    bore_a.clear();
    bore_b.clear();
    loop_lp = 0.0f;
    reed_open = 0.8f;
    conical = p[BoreShape] >= 0.5f;
    noise_lp1 = noise_lp2 = 0.0f;
    vib_phase = 0.0f;
    age = 0;
    vib_drift = 0.0f;
    dc_x = dc_y = 0.0f;
    pressure_coef = 1.0f - std::exp(-1.0f / (0.004f * sr));
    // Needs conical, target_freq and the cleared releasing flag from above, and yields the tap_a
    // that the priming below measures by.
    update_block(p, c, sr);
    const size_t primed = std::min<size_t>(8191, static_cast<size_t>(tap_a) + 2);
    uint32_t state = n ^ 0x2545F491u;
    for (size_t i = 0; i < primed; ++i) {
        state = state * 1664525u + 1013904223u;
        bore_a.write(static_cast<float>(state >> 9) * (0.001f * 0x1p-22f) - 0.001f);
    }
}

float ReedVoice::render() {
    const float sr = sample_rate;
    // A linear fade over 3 ms, 144 frames at 48000. Reaching zero does not clear active here.
    if (stealing) steal_fade = std::max(0.0f, steal_fade - 1.0f / (0.003f * sr));
    if (releasing) {
        env *= env_release;
        out_gain *= out_release;
    } else {
        env = std::min(1.0f, env + attack_step);
        fade_in = std::min(1.0f, fade_in + 200.0f / sr);
    }
    freq += (target_freq - freq) * glide_coef;
    // Stops at the maximum, because a wrap to 0 would start the vibrato delay again.
    if (age != UINT32_MAX) ++age;
    float v = 1.0f;
    if (static_cast<float>(age) >= vib_delay && vib_depth >= 0.1f) {
        const float ramp = std::min(1.0f, (static_cast<float>(age) - vib_delay) / (0.3f * sr));
        const float r = bipolar(vib_state);
        vib_drift += (6.0f / sr) * (40.0f * r - vib_drift);
        const float d = std::clamp(vib_drift, -1.0f, 1.0f);
        vib_phase += (1.0f + 0.12f * d) * vib_rate / sr;
        if (vib_phase >= 1.0f) vib_phase -= 1.0f;
        const float dev =
            (1.0f + 0.25f * d) * vib_depth * std::sin(2.0f * std::numbers::pi_v<float> * vib_phase) * ramp * 0.000577622675f;
        // Second-order series for exp(dev). With depth 100, no drift and the sine at its peak, dev
        // is 0.0578 and the factor about 1.0594.
        v = 1.0f + dev + dev * dev / 2.0f;
    }
    vibrato = v;
    set_taps(freq * pitch_ratio * v);
    // Vibrato moves the breath as well as the pitch: a factor of 1.01 raises the pressure goal by
    // 8%.
    pressure += (target_pressure * env * (1.0f + 8.0f * (v - 1.0f)) - pressure) * pressure_coef;
    const float w = bipolar(noise_state);
    noise_lp1 += (w - noise_lp1) * noise_c1;
    noise_lp2 += (noise_lp1 - noise_lp2) * noise_c2;
    const float noise = (noise_lp1 - noise_lp2) * breath_amt * pressure;
    const float pm = pressure + (0.25f + 0.75f * reed_open) * noise;
    float pre;
    if (!conical) {
        float x = bore_a.read_cubic(tap_a);
        if (register_amt > 0.0f) x += register_amt * (bore_a.read_cubic(tap_a_reg) - x);
        loop_lp = flush(loop_lp + (x - loop_lp) * loop_coef);
        // The minus sign is the reflection at the open end. reed_open is updated after use, so the
        // noise above is scaled by the previous frame's opening.
        const float delta = -loop_gain * loop_lp - pm;
        const float rho = soft_clip(reed_offset + reed_slope * delta);
        reed_open = std::clamp((rho + 1.0f) / 2.0f, 0.0f, 1.0f);
        bore_a.write(pm + delta * rho);
        pre = x - 0.6f * loop_gain * loop_lp;
    } else {
        // Both lines are read before either is written, so the junction sees waves of the same
        // frame.
        float xa = bore_a.read_cubic(tap_a), xb = bore_b.read_cubic(tap_b);
        if (register_amt > 0.0f) {
            xa += register_amt * (bore_a.read_cubic(tap_a_reg) - xa);
            xb += register_amt * (bore_b.read_cubic(tap_b_reg) - xb);
        }
        const float s = xa + xb;
        const float rho = soft_clip(reed_offset + reed_slope * (s - pm));
        reed_open = std::clamp((rho + 1.0f) / 2.0f, 0.0f, 1.0f);
        const float h = (pm - s) * (1.0f - rho) * 0.5f;
        bore_b.write(-(xa + h));
        const float u = xb + h;
        loop_lp = flush(loop_lp + (u - loop_lp) * loop_coef);
        bore_a.write(-loop_gain * loop_lp);
        pre = u - 0.6f * loop_gain * loop_lp;
    }
    dc_y = flush(dc_r * dc_y + (pre - dc_x));
    dc_x = pre;
    const float t = fade_in;
    float o = dc_y * out_gain * (t * t * (3.0f - 2.0f * t)) * steal_fade * steal_fade * 0.55f;
    // A released voice ends when out_gain falls below 0.0001, about 1.2 s at a DecayTime of 1, or
    // when its output stays below 0.00001 for more than 0.1 s in a row. A single zero crossing
    // therefore cannot end it.
    if (releasing) {
        if (out_gain < 0.0001f) {
            active = false;
            o = 0.0f;
        } else if (std::fabs(o) < 0.00001f) {
            const float limit = 0.1f * sr;
            if (++quiet_frames > (limit > 0.0f ? static_cast<uint32_t>(limit) : 0u)) {
                active = false;
                o = 0.0f;
            }
        } else {
            quiet_frames = 0;
        }
    }
    return o;
}

namespace {
// Frequency, second tuning value and weight for each bore shape. l and r add up to 2 in each row,
// so the panning leaves the sum of both sides unchanged.
struct Band {
    double f_cyl, f_con, d_cyl, d_con, w_cyl, w_con;
    float l, r;
};
constexpr std::array<Band, 6> bands = {{
    {180, 220, 8, 10, 0.5, 0.7, 1.14f, 0.86f},
    {450, 650, 7, 12, 0.42, 1.0, 0.8775f, 1.1225f},
    {900, 1100, 6, 10, 0.36, 0.8, 1.105f, 0.895f},
    {1600, 1900, 5, 8, 0.3, 0.6, 0.86f, 1.14f},
    {2800, 3200, 4, 6, 0.22, 0.42, 1.0875f, 0.9125f},
    {4500, 5200, 4, 5, 0.12, 0.22, 0.93f, 1.07f},
}};
}  // namespace

// NaN compares unequal to everything, so the first configure call cannot be skipped.
ReedBody::ReedBody(float sample_rate)
    : sample_rate_(sample_rate),
      bands_(static_cast<float>(1.0 - 2.0 * pi * 60.0 / sample_rate)),
      cached_{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0.0f},
      cached_resonance_(std::numeric_limits<float>::quiet_NaN()) {
    bands_.wet = 0.45f;
}

void ReedBody::configure(bool conical, float size, float brightness, float resonance) {
    if (conical == cached_conical_ && size == cached_[0] && brightness == cached_[1] && resonance == cached_resonance_)
        return;
    cached_conical_ = conical;
    cached_ = {size, brightness, 0.0f};
    cached_resonance_ = resonance;
    bands_.wet = std::clamp(resonance, 0.0f, 1.0f);
    // Size 0 raises the bands by 1.414, 0.5 leaves them alone, and 1 or more lowers them to 0.707.
    const double o = size > 1.0f ? 0.7071067811865476 : std::exp2(0.5 - std::max(static_cast<double>(size), 0.0));
    const double p = (std::clamp(static_cast<double>(brightness), 0.0, 1.0) - 0.5) * 0.9;
    for (size_t k = 0; k < 6; ++k) {
        const Band& b = bands[k];
        const double f = bands_.tune_band(k, (conical ? b.f_con : b.f_cyl) * o, conical ? b.d_con : b.d_cyl, sample_rate_);
        // Brightness tilts the weights around 800 Hz: at 0.5 the exponent is 0 and nothing
        // changes, at 1 a band at 3200 Hz gains 4^0.45, about 1.87.
        const auto g = static_cast<float>(std::pow(f / 800.0, p) * (conical ? b.w_con : b.w_cyl));
        bands_.left[k] = g * b.l;
        bands_.right[k] = g * b.r;
    }
}

void ReedBody::reset() { bands_.clear(); }

void ReedBody::process(float x, float& left, float& right) { bands_.process(x, 1.6f, 0.4f, left, right, flush); }

}  // namespace plix::synths::reed_synth
