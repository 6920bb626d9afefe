#include "synths/zirka/dsp/fx_blocks.hpp"

#include <algorithm>
#include <numbers>

#include "synths/zirka/dsp/xorshift.hpp"
#include "synths/zirka/dsp/fast_math.hpp"

namespace plix::synths::zirka::dsp {

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
}

float DrumFreqShifter::process(float x) noexcept {
    if (mix <= 0.001f && std::fabs(shift) < 0.1f) return x;
    auto chain = [x](std::array<Section, 4>& path) {
        float u = x;
        for (auto& s : path) {
            const float v = s.a * (u - s.y1) + s.x1;
            s.x1 = u;
            s.y1 = v;
            u = v;
        }
        return u;
    };
    const float a = chain(path_a);
    const float b = chain(path_b);
    const float s = a * fast_cos(kTwoPi * phase) - b * fast_sin(kTwoPi * phase);
    phase = frac(phase + shift / sample_rate);
    return s * mix + x * (1.0f - mix);
}

namespace {
// C shifters over their own blocks in one loop, each with the arithmetic of a shifter alone:
// their all-pass chains are independent and overlap.
template <std::size_t C>
void shifter_block(const std::array<DrumFreqShifter*, C>& sh, const std::array<float*, C>& x, std::size_t n) noexcept {
    std::array<float, C> c, s, cs, ss, step;
    for (std::size_t k = 0; k < C; ++k) {
        const DrumFreqShifter& f = *sh[k];
        step[k] = f.shift / f.sample_rate;
        c[k] = fast_cos(kTwoPi * f.phase);
        s[k] = fast_sin(kTwoPi * f.phase);
        cs[k] = fast_cos(kTwoPi * step[k]);
        ss[k] = fast_sin(kTwoPi * step[k]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < C; ++k) {
            DrumFreqShifter& f = *sh[k];
            const float in = x[k][i];
            float u = in, w = in;
            for (auto& q : f.path_a) {
                const float v = q.a * (u - q.y1) + q.x1;
                q.x1 = u;
                q.y1 = v;
                u = v;
            }
            for (auto& q : f.path_b) {
                const float v = q.a * (w - q.y1) + q.x1;
                q.x1 = w;
                q.y1 = v;
                w = v;
            }
            x[k][i] = (u * c[k] - w * s[k]) * f.mix + in * (1.0f - f.mix);
            f.phase = frac(f.phase + step[k]);
            const float c2 = c[k] * cs[k] - s[k] * ss[k];
            s[k] = s[k] * cs[k] + c[k] * ss[k];
            c[k] = c2;
        }
    }
}
}  // namespace

void DrumFreqShifter::process(float* x, std::size_t n) noexcept {
    if (mix <= 0.001f && std::fabs(shift) < 0.1f) return;
    shifter_block<1>({this}, {x}, n);
}

void process_pair(DrumFreqShifter& left, DrumFreqShifter& right, float* l, float* r, std::size_t n) noexcept {
    const bool on_l = !(left.mix <= 0.001f && std::fabs(left.shift) < 0.1f);
    const bool on_r = !(right.mix <= 0.001f && std::fabs(right.shift) < 0.1f);
    if (on_l && on_r) shifter_block<2>({&left, &right}, {l, r}, n);
    else if (on_l) left.process(l, n);
    else if (on_r) right.process(r, n);
}

namespace {
float phaser_coefficient(float lfo_phase, float depth, float sample_rate) noexcept {
    const float fc = 200.0f + 8000.0f * depth * (fast_sin(lfo_phase) + 1.0f) / 2.0f;
    const float w = std::numbers::pi_v<float> * std::min(fc, 0.49f * sample_rate) / sample_rate;
    const float t = fast_sin(w) / fast_cos(w);
    return (t - 1.0f) / (t + 1.0f);
}

// C phasers over their own blocks in one loop: each phaser's all-pass chain is one long
// dependency, and two of them side by side run in the time of one. The arithmetic of each is
// that of a phaser alone.
template <std::size_t C>
void phaser_block(const std::array<DrumPhaser*, C>& ph, const std::array<float*, C>& x, std::size_t n, float rate,
                  float depth, float feedback, float mix) noexcept {
    if (mix <= 0.001f) return;
    const float sr = ph[0]->sample_rate;
    const float inc = kTwoPi * rate / sr;
    constexpr std::size_t kSpan = 16;
    for (std::size_t t0 = 0; t0 < n; t0 += kSpan) {
        const std::size_t m = std::min(kSpan, n - t0);
        std::array<float, C> a0, da;
        for (std::size_t c = 0; c < C; ++c) {
            // The phase each sample of the span sees, unwrapped: the first after one increment.
            const float first = ph[c]->lfo_phase + inc;
            a0[c] = phaser_coefficient(first, depth, sr);
            const float a1 = m > 1 ? phaser_coefficient(first + static_cast<float>(m - 1) * inc, depth, sr) : a0[c];
            da[c] = m > 1 ? (a1 - a0[c]) / static_cast<float>(m - 1) : 0.0f;
        }
        for (std::size_t k = 0; k < m; ++k) {
            for (std::size_t c = 0; c < C; ++c) {
                DrumPhaser& p = *ph[c];
                p.lfo_phase += inc;
                if (p.lfo_phase > kTwoPi) p.lfo_phase -= kTwoPi;
                const float a = a0[c] + da[c] * static_cast<float>(k);
                const float in = x[c][t0 + k];
                float u = clampf(in + 0.9f * feedback * p.last, -2.0f, 2.0f);
                for (std::size_t i = 0; i < 6; ++i) {
                    const float v = a * (u - p.y1[i]) + p.x1[i];
                    p.x1[i] = u;
                    p.y1[i] = v;
                    u = v;
                }
                p.last = u;
                x[c][t0 + k] = u * mix / 2.0f + in * (1.0f - mix / 2.0f);
            }
        }
    }
}

}  // namespace

void DrumPhaser::process(float* x, std::size_t n, float rate, float depth, float feedback, float mix) noexcept {
    phaser_block<1>({this}, {x}, n, rate, depth, feedback, mix);
}

void process_pair(DrumPhaser& left, DrumPhaser& right, float* l, float* r, std::size_t n, float rate, float depth,
                  float feedback, float mix) noexcept {
    if (left.sample_rate != right.sample_rate) {
        left.process(l, n, rate, depth, feedback, mix);
        right.process(r, n, rate, depth, feedback, mix);
        return;
    }
    phaser_block<2>({&left, &right}, {l, r}, n, rate, depth, feedback, mix);
}

float DrumPhaser::process(float x, float rate, float depth, float feedback, float mix) noexcept {
    if (mix <= 0.001f) return x;
    lfo_phase += kTwoPi * rate / sample_rate;
    if (lfo_phase > kTwoPi) lfo_phase -= kTwoPi;
    const float fc = 200.0f + 8000.0f * depth * (fast_sin(lfo_phase) + 1.0f) / 2.0f;
    const float w = std::numbers::pi_v<float> * std::min(fc, 0.49f * sample_rate) / sample_rate;
    const float t = fast_sin(w) / fast_cos(w);
    const float a = (t - 1.0f) / (t + 1.0f);
    float u = clampf(x + 0.9f * feedback * last, -2.0f, 2.0f);
    for (std::size_t i = 0; i < 6; ++i) {
        const float v = a * (u - y1[i]) + x1[i];
        x1[i] = u;
        y1[i] = v;
        u = v;
    }
    last = u;
    return u * mix / 2.0f + x * (1.0f - mix / 2.0f);
}

void DrumTransientShaper::set_sample_rate(float sr) noexcept {
    sample_rate = sr;
    auto k = [sr](float t) { return std::exp(-1.0f / (t * sr)); };
    k_fast_rise = k(0.002f);
    k_fast_fall = k(0.015f);
    k_slow_rise = k(0.015f);
    k_slow_fall = k(0.05f);
}

float DrumTransientShaper::process(float x) noexcept {
    if (std::fabs(attack) < 0.01f && std::fabs(sustain) < 0.01f) return x;
    const float a = std::fabs(x);
    const float kf = a > fast ? k_fast_rise : k_fast_fall;
    const float ks = a > slow ? k_slow_rise : k_slow_fall;
    fast = a * (1.0f - kf) + fast * kf;
    slow = a * (1.0f - ks) + slow * ks;
    const float diff = fast - slow;
    const float gain = diff > 0.0f ? 1.0f + 3.0f * attack * diff : 1.0f - 3.0f * sustain * diff;
    return x * gain;
}

void DrumTransientShaper::process(float* x, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) x[i] = process(x[i]);
}

}  // namespace plix::synths::zirka::dsp
