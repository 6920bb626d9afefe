/*
 * Makes the sound of a bowed string one sample at a time and colours it with eight resonators into
 * left and right. ViolinString::tune sets the loop gain, filter poles and phase delay, and step
 * works from that state, so a change of tone needs tune while a change of pitch needs only another
 * freq. Each step solves the bow against two delay lines, the nut side and the bridge side, then
 * feeds both again. ViolinBody remembers its last settings, so a repeated update with equal values
 * costs little.
 */
#include "synths/violin/violin_voice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace plix::synths::violin {
namespace {

// A decaying filter state would otherwise sink into subnormal floats, which many processors handle
// slowly. NaN fails the comparison and passes through.
inline float flush(float v) { return std::fabs(v) < 1e-15f ? 0.0f : v; }

constexpr std::array<float, 6> dispersion = {1.0f, 0.85f, 0.72f, 0.55f, 0.4f, 0.28f};

}  // namespace

ViolinString::ViolinString(float sr) { tune(440.0f, 0.25f, 2.0f, 0.15f, sr); }

void ViolinString::tune(float f0, float damping, float decay_time, float inharmonicity, float sr) {
    sample_rate = sr;
    if (sr != coefficient_rate || std::isnan(sr) || std::isnan(coefficient_rate)) {
        coefficient_rate = sr;
        const double pi = std::numbers::pi;
        c_hi = static_cast<float>(1.0 - std::exp(-2.0 * pi * 4500.0 / sr));
        c_lo = static_cast<float>(1.0 - std::exp(-2.0 * pi * 600.0 / sr));
        pick_pole = static_cast<float>(1.0 - 2.0 * pi * 8.0 / sr);
    }
    const float f = std::isnan(f0) ? f0 : std::max(f0, 20.0f);
    const float t = std::isnan(decay_time) ? decay_time : std::max(decay_time, 0.05f);
    // Loses 60 dB over t seconds at f round trips a second: 440 Hz and 2 s make 880 trips, so the
    // gain is 0.001^(1/880), about 0.992.
    const auto loss = static_cast<float>(std::pow(0.001, 1.0 / (static_cast<double>(f) * t)));
    loop_gain = std::clamp(loss, 0.9f, 0.99995f);
    const float d = std::clamp(damping, 0.0f, 1.0f);
    a1 = 0.42f * d + 0.08f;
    a2 = 0.16f * d + 0.04f;
    const float w = 0.45f * std::clamp(inharmonicity, 0.0f, 1.0f);
    for (size_t k = 0; k < 6; ++k) c[k] = w * dispersion[k];
    // The joint delay, in samples, of the two one-poles and six all-passes at the fundamental. It
    // is taken off the loop so that their lag does not flatten the pitch. When om is not above
    // zero, the limit formulas avoid the division by it.
    const double om = 2.0 * std::numbers::pi * f0 / sr;
    double pd = 0.0;
    if (om > 0.0) {
        const double so = std::sin(om), co = std::cos(om);
        pd = std::atan2(a1 * so, 1.0 - a1 * co) + std::atan2(a2 * so, 1.0 - a2 * co);
        for (float ck : c) pd += std::atan2(-ck * so, 1.0 + ck * co) - std::atan2(-so, co + ck);
        pd /= om;
    } else {
        pd = a1 / std::max(1.0 - a1, 1e-9) + a2 / std::max(1.0 - a2, 1e-9);
        for (float ck : c) pd += (1.0 - ck) / std::max(1.0 + ck, 1e-9);
    }
    phase_delay = static_cast<float>(pd);
    loop_length = std::max(sr / f - 2.0f - phase_delay, 4.0f);
}

void ViolinString::clear() {
    nut.clear();
    bridge.clear();
    y1 = y2 = 0.0f;
    s.fill(0.0f);
    h1 = h2 = 0.0f;
    pick_in = pick_out = 0.0f;
    bow_velocity = 0.0f;
    release_damping = 0.0f;
}

float ViolinString::step(float velocity, float force, float position, float freq) {
    bow_velocity = velocity;
    // phase_delay is what tune found for its own f0, so a bent freq changes only the line lengths.
    loop_length = std::max(sample_rate / std::max(freq, 20.0f) - 2.0f - phase_delay, 4.0f);
    friction_slope = 5.0f - 4.0f * std::clamp(force, 0.0f, 1.0f);
    bow_position = std::clamp(position, 0.02f, 0.5f);
    // d_nut is taken from the floored d_bridge, so the two still add up to loop_length.
    const float d_bridge = std::max(bow_position * loop_length, 1.5f);
    const float d_nut = std::max(loop_length - d_bridge, 1.5f);
    const float vb = bridge.read_cubic(d_bridge);
    const float vn = nut.read_cubic(d_nut);
    noise = noise * 1664525u + 1013904223u;
    const float r = static_cast<float>(noise >> 9) * 0x1p-22f - 1.0f;
    h1 += (r - h1) * c_hi;
    h2 += (h1 - h2) * c_lo;
    const float bow_noise = (h1 - h2) * noise_amount * velocity;
    const float delta = velocity - (vb + vn);
    const float k = std::fabs((delta + 0.001f) * friction_slope) + 0.75f;
    const float k2 = k * k;
    // phi is 1 while the string sticks to the bow. With delta 0.1, force 1 gives k = 0.851 and the
    // cap holds; force 0 gives k = 1.255 and phi drops to about 0.40, a slip.
    const float phi = std::min(1.0f, 1.0f / (k2 * k2));
    const float u = phi * (delta + bow_noise);
    nut.write(-(vb + u));
    const float x = vn + u;
    float g = loop_gain, b1 = a1, b2 = a2;
    if (release_damping > 0.0f) {
        g = loop_gain * (1.0f - 0.03f * release_damping);
        b1 = std::min(a1 + 0.2f * release_damping, 0.8f);
        b2 = std::min(a2 + 0.1f * release_damping, 0.6f);
    }
    y1 = flush((1.0f - b1) * x + b1 * y1);
    y2 = flush((1.0f - b2) * y1 + b2 * y2);
    float e = g * y2;
    for (size_t i = 0; i < 6; ++i) {
        const float t = e - c[i] * s[i];
        e = c[i] * t + s[i];
        s[i] = flush(t);
    }
    bridge.write(-e);
    const float y = -0.35f * e + 0.15f * bow_noise;
    const float o = y - pick_in + pick_pole * pick_out;
    pick_in = y;
    pick_out = o;
    return o;
}

namespace {
struct Resonator {
    double f_small, f_large, q, base, pan;
};
constexpr std::array<Resonator, 8> resonators = {{
    {275, 100, 9, 1.0, -0.55}, {405, 155, 8, 0.55, 0.45}, {460, 195, 11, 0.9, -0.3}, {550, 230, 10, 0.85, 0.5},
    {800, 340, 6, 0.5, -0.4},  {1200, 520, 5, 0.45, 0.35}, {2500, 1000, 2.5, 0.4, -0.25}, {3600, 1600, 2, 0.25, 0.2},
}};
}  // namespace

// NaN equals nothing, so the first update always computes the bands.
ViolinBody::ViolinBody(float sample_rate)
    : last_{std::numeric_limits<float>::quiet_NaN(), 0, 0, 0},
      rate_(std::max<double>(sample_rate, 8000.0)),
      bands_(static_cast<float>(1.0 - 2.0 * std::numbers::pi * 65.0 / rate_)) {}

void ViolinBody::update(float size, float brightness, float resonance, float width) {
    if (size == last_[0] && brightness == last_[1] && resonance == last_[2] && width == last_[3]) return;
    last_ = {size, brightness, resonance, width};
    const double s = std::clamp(size, 0.0f, 1.0f), b = std::clamp(brightness, 0.0f, 1.0f);
    const float w = std::clamp(width, 0.0f, 1.0f);
    bands_.wet = std::clamp(resonance, 0.0f, 1.0f);
    const double tilt = 0.9 * (b - 0.5);
    for (size_t i = 0; i < 8; ++i) {
        const Resonator& r = resonators[i];
        // The sizes blend geometrically: 0.5 puts the first band at sqrt(275 * 100), about 166 Hz.
        const double f = bands_.tune_band(i, std::pow(r.f_small, 1.0 - s) * std::pow(r.f_large, s), 2.0 * r.q, rate_);
        const auto g = static_cast<float>(r.base * std::pow(f / 600.0, tilt));
        bands_.left[i] = (1.0f - static_cast<float>(r.pan) * w) * g;
        bands_.right[i] = (1.0f + static_cast<float>(r.pan) * w) * g;
    }
}

void ViolinBody::clear() { bands_.clear(); }

void ViolinBody::process(float x, float& left, float& right) { bands_.process(x, 1.8f, 0.35f, left, right, flush); }

}  // namespace plix::synths::violin
