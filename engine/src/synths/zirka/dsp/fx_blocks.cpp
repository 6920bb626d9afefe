/*
 * Frequency-shifts, phases and transient-shapes drum audio, each effect in a single-sample, a
 * block and a stereo-pair form. The shifter and phaser block loops and the shaper's pair loop copy
 * the filter or envelope memories into vector lanes, run, and store them back, so the forms can
 * follow one another on the same object. Within a block the settings are held constant. When an
 * effect is bypassed its state stays frozen, and the sound passes through untouched.
 */
#include "synths/zirka/dsp/fx_blocks.hpp"

#include <algorithm>
#include <numbers>

#include "synths/zirka/dsp/xorshift.hpp"
#include "synths/zirka/dsp/fast_math.hpp"
#include "synths/zirka/dsp/lanes.hpp"

namespace plix::synths::zirka::dsp {

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
}

// Single-sideband shifting: two all-pass paths give two versions of the input that differ in
// phase, and these are multiplied by a cosine and a sine carrier and subtracted. The bypass needs
// both a negligible mix and a shift under 0.1 Hz; with only the mix at zero, the paths and the
// carrier keep running.
float DrumFreqShifter::process(float x) noexcept {
    if (mix <= 0.001f && std::fabs(shift) < 0.1f) return x;
    auto chain = [x](std::array<Section, 4>& path) {
        float u = x;
        for (auto& s : path) {
            // A first-order all-pass: it changes phase but not level. x1 and y1 hold this
            // section's previous input and output, and its output feeds the next section.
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
    // The phase is counted in turns, not radians: a shift of 48 Hz at 48000 Hz adds 0.001 a
    // sample, one turn every 1000 samples.
    phase = frac(phase + shift / sample_rate);
    return s * mix + x * (1.0f - mix);
}

namespace {
// C shifters over their own blocks in one loop, each with the arithmetic of a shifter alone.
// The all-pass sections are held in lanes (first path, second path of the first shifter, then
// of the second), so one vector step moves a section of all of them.
template <std::size_t C>
void shifter_block(const std::array<DrumFreqShifter*, C>& sh, const std::array<float*, C>& x, std::size_t n) noexcept {
    // Each shifter takes two of the four lanes, one for each path, so two shifters are the limit.
    static_assert(C == 1 || C == 2);
    std::array<float, C> c, s, cs, ss, step;
    std::array<F4, 4> a{}, x1{}, y1{};
    for (std::size_t k = 0; k < C; ++k) {
        const DrumFreqShifter& f = *sh[k];
        step[k] = f.shift / f.sample_rate;
        // The carriers are worked out once from the stored phase, together with the cosine and
        // sine of one step; the loop then only rotates them, with no sine calls per sample.
        c[k] = fast_cos(kTwoPi * f.phase);
        s[k] = fast_sin(kTwoPi * f.phase);
        cs[k] = fast_cos(kTwoPi * step[k]);
        ss[k] = fast_sin(kTwoPi * step[k]);
        for (std::size_t q = 0; q < 4; ++q) {
            a[q][2 * k] = f.path_a[q].a;
            a[q][2 * k + 1] = f.path_b[q].a;
            x1[q][2 * k] = f.path_a[q].x1;
            x1[q][2 * k + 1] = f.path_b[q].x1;
            y1[q][2 * k] = f.path_a[q].y1;
            y1[q][2 * k + 1] = f.path_b[q].y1;
        }
    }
    std::array<float, C> mix, dry, phase;
    for (std::size_t k = 0; k < C; ++k) {
        mix[k] = sh[k]->mix;
        dry[k] = 1.0f - sh[k]->mix;
        phase[k] = sh[k]->phase;
    }
    F4 c4{}, s4{}, cs4{}, ss4{}, mix4{}, dry4{};
    for (std::size_t k = 0; k < C; ++k) {
        c4[k] = c[k];
        s4[k] = s[k];
        cs4[k] = cs[k];
        ss4[k] = ss[k];
        mix4[k] = mix[k];
        dry4[k] = dry[k];
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float in0 = x[0][i];
        // A lone shifter feeds silence to lanes 2 and 3, whose coefficients and memories are zero
        // too, so they stay silent.
        const float in1 = C == 2 ? x[C - 1][i] : 0.0f;
        F4 u{in0, in0, in1, in1};
        for (std::size_t q = 0; q < 4; ++q) {
            const F4 v = a[q] * (u - y1[q]) + x1[q];
            x1[q] = u;
            y1[q] = v;
            u = v;
        }
        // The first and second paths' outputs of each shifter, and the carriers, in lanes too.
        const F4 ua = __builtin_shuffle(u, I4{0, 2, 0, 2});
        const F4 ub = __builtin_shuffle(u, I4{1, 3, 1, 3});
        // The carrier is used before it is advanced, in the same order as the single-sample form.
        const F4 out = (ua * c4 - ub * s4) * mix4 + F4{in0, in1} * dry4;
        for (std::size_t k = 0; k < C; ++k) {
            x[k][i] = out[k];
            // The phase is tracked beside the rotating carriers because it is what the shifter
            // keeps. The next block derives fresh carriers from it, so rounding in the rotation
            // does not build up from block to block.
            phase[k] = frac(phase[k] + step[k]);
        }
        // Rotates the carrier by one step with the angle-sum formulas. The new cosine waits in c2
        // because the sine line still needs the old one. With a step of a quarter turn, cosine 1
        // and sine 0 become 0 and 1.
        const F4 c2 = c4 * cs4 - s4 * ss4;
        s4 = s4 * cs4 + c4 * ss4;
        c4 = c2;
    }
    for (std::size_t k = 0; k < C; ++k) {
        DrumFreqShifter& f = *sh[k];
        f.phase = phase[k];
        for (std::size_t q = 0; q < 4; ++q) {
            f.path_a[q].x1 = x1[q][2 * k];
            f.path_b[q].x1 = x1[q][2 * k + 1];
            f.path_a[q].y1 = y1[q][2 * k];
            f.path_b[q].y1 = y1[q][2 * k + 1];
        }
    }
}
}  // namespace

void DrumFreqShifter::process(float* x, std::size_t n) noexcept {
    if (mix <= 0.001f && std::fabs(shift) < 0.1f) return;
    shifter_block<1>({this}, {x}, n);
}

// Each side is tested on its own, so a bypassed side keeps its samples and state while the other
// runs alone. The sides may differ in shift, mix and sample rate, since each has its own lanes.
void process_pair(DrumFreqShifter& left, DrumFreqShifter& right, float* l, float* r, std::size_t n) noexcept {
    const bool on_l = !(left.mix <= 0.001f && std::fabs(left.shift) < 0.1f);
    const bool on_r = !(right.mix <= 0.001f && std::fabs(right.shift) < 0.1f);
    if (on_l && on_r) shifter_block<2>({&left, &right}, {l, r}, n);
    else if (on_l) left.process(l, n);
    else if (on_r) right.process(r, n);
}

namespace {
// Maps the sine from -1..1 to 0..1 and sweeps from 200 Hz up to 200 + 8000 * depth; at a depth of
// 1 that is 200 to 8200 Hz, with 4200 Hz at phase 0.
float phaser_coefficient(float lfo_phase, float depth, float sample_rate) noexcept {
    const float fc = 200.0f + 8000.0f * depth * (fast_sin(lfo_phase) + 1.0f) / 2.0f;
    // The cap keeps w below pi / 2, where the tangent on the next line would blow up.
    const float w = std::numbers::pi_v<float> * std::min(fc, 0.49f * sample_rate) / sample_rate;
    const float t = fast_sin(w) / fast_cos(w);
    // The all-pass coefficient, between -1 and 1 for a positive tangent; at a quarter of the
    // sample rate t is 1 and the coefficient 0.
    return (t - 1.0f) / (t + 1.0f);
}

// C phasers over their own blocks in one loop: each phaser's all-pass chain is one long
// dependency, and two of them side by side run in the time of one. The arithmetic of each is
// that of a phaser alone.
template <std::size_t C>
void phaser_block(const std::array<DrumPhaser*, C>& ph, const std::array<float*, C>& x, std::size_t n, float rate,
                  float depth, float feedback, float mix) noexcept {
    if (mix <= 0.001f) return;
    // One rate serves all the phasers in the call, so callers must pass phasers whose rates match.
    const float sr = ph[0]->sample_rate;
    const float inc = kTwoPi * rate / sr;
    constexpr std::size_t kSpan = 16;
    // The sides' all-pass memories in lanes: one vector step moves a section of both.
    std::array<F4, 6> x1{}, y1{};
    F4 last{};
    for (std::size_t c = 0; c < C; ++c) {
        last[c] = ph[c]->last;
        for (std::size_t i = 0; i < 6; ++i) {
            x1[i][c] = ph[c]->x1[i];
            y1[i][c] = ph[c]->y1[i];
        }
    }
    // The coefficient is computed only at the first and last sample of each span and drawn in a
    // straight line between, as the tangent is too costly for every sample.
    for (std::size_t t0 = 0; t0 < n; t0 += kSpan) {
        const std::size_t m = std::min(kSpan, n - t0);
        std::array<float, C> a0, da;
        for (std::size_t c = 0; c < C; ++c) {
            // The phase each sample of the span sees, unwrapped: the first after one increment.
            const float first = ph[c]->lfo_phase + inc;
            a0[c] = phaser_coefficient(first, depth, sr);
            // A span of 16 has 15 steps between its ends, hence m - 1. A span of one sample has no
            // step, and the test avoids a division by zero.
            const float a1 = m > 1 ? phaser_coefficient(first + static_cast<float>(m - 1) * inc, depth, sr) : a0[c];
            da[c] = m > 1 ? (a1 - a0[c]) / static_cast<float>(m - 1) : 0.0f;
        }
        F4 a_base{}, a_step{};
        for (std::size_t c = 0; c < C; ++c) {
            a_base[c] = a0[c];
            a_step[c] = da[c];
        }
        for (std::size_t k = 0; k < m; ++k) {
            F4 in{}, u{};
            for (std::size_t c = 0; c < C; ++c) {
                DrumPhaser& p = *ph[c];
                // Each phaser advances its own phase, so two sides started apart stay apart. It is
                // updated in the object directly, which is why the store after the loop leaves it
                // out.
                p.lfo_phase += inc;
                if (p.lfo_phase > kTwoPi) p.lfo_phase -= kTwoPi;
                in[c] = x[c][t0 + k];
            }
            const F4 a = a_base + a_step * static_cast<float>(k);
            // The chain's previous output returns at no more than 0.9 for a feedback up to 1, and
            // the clamp holds the input of the chain within ±2 whatever comes back.
            u = clamp4(in + 0.9f * feedback * last, splat(-2.0f), splat(2.0f));
            for (std::size_t i = 0; i < 6; ++i) {
                const F4 v = a * (u - y1[i]) + x1[i];
                x1[i] = u;
                y1[i] = v;
                u = v;
            }
            last = u;
            // A mix of 1 is an equal blend of dry and all-passed sound, where the two cancel most
            // deeply.
            const F4 out = u * mix / 2.0f + in * (1.0f - mix / 2.0f);
            for (std::size_t c = 0; c < C; ++c) x[c][t0 + k] = out[c];
        }
    }
    for (std::size_t c = 0; c < C; ++c) {
        DrumPhaser& p = *ph[c];
        p.last = last[c];
        for (std::size_t i = 0; i < 6; ++i) {
            p.x1[i] = x1[i][c];
            p.y1[i] = y1[i][c];
        }
    }
}

}  // namespace

void DrumPhaser::process(float* x, std::size_t n, float rate, float depth, float feedback, float mix) noexcept {
    phaser_block<1>({this}, {x}, n, rate, depth, feedback, mix);
}

void process_pair(DrumPhaser& left, DrumPhaser& right, float* l, float* r, std::size_t n, float rate, float depth,
                  float feedback, float mix) noexcept {
    // The lane loop reads a single sample rate, so sides that differ are run one after the other.
    if (left.sample_rate != right.sample_rate) {
        left.process(l, n, rate, depth, feedback, mix);
        right.process(r, n, rate, depth, feedback, mix);
        return;
    }
    phaser_block<2>({&left, &right}, {l, r}, n, rate, depth, feedback, mix);
}

// Works out the coefficient afresh for every sample, so its output can differ slightly from the
// block form, which interpolates it.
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
    // Smoothing factor for a time in seconds: after t the envelope still has 1/e of the way to go.
    // 2 ms at 48000 Hz is 96 samples, a factor of about 0.99.
    auto k = [sr](float t) { return std::exp(-1.0f / (t * sr)); };
    k_fast_rise = k(0.002f);
    k_fast_fall = k(0.015f);
    k_slow_rise = k(0.015f);
    k_slow_fall = k(0.05f);
}

// Follows the level with a fast and a slow envelope and sets the gain from their difference. With
// attack and sustain both near zero the envelopes are not updated either.
float DrumTransientShaper::process(float x) noexcept {
    if (std::fabs(attack) < 0.01f && std::fabs(sustain) < 0.01f) return x;
    const float a = std::fabs(x);
    // Each envelope picks its own factor by whether the level is above it, so one can be falling
    // while the other still rises.
    const float kf = a > fast ? k_fast_rise : k_fast_fall;
    const float ks = a > slow ? k_slow_rise : k_slow_fall;
    fast = a * (1.0f - kf) + fast * kf;
    slow = a * (1.0f - ks) + slow * ks;
    const float diff = fast - slow;
    // At an onset the fast envelope leads and attack acts; in the tail it drops below the slow one
    // and sustain acts. With attack at 1, fast 0.5 and slow 0.2 give a gain of 1.9; with sustain
    // at 1, a difference of -0.1 gives 1.3. Negative settings turn the same parts down.
    const float gain = diff > 0.0f ? 1.0f + 3.0f * attack * diff : 1.0f - 3.0f * sustain * diff;
    return x * gain;
}

void DrumTransientShaper::process(float* x, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) x[i] = process(x[i]);
}

void process_pair(DrumTransientShaper& left, DrumTransientShaper& right, float* l, float* r, std::size_t n) noexcept {
    auto idle = [](const DrumTransientShaper& t) { return std::fabs(t.attack) < 0.01f && std::fabs(t.sustain) < 0.01f; };
    // The lane loop has no bypass, so if either side is idle both take the single path, where the
    // idle one returns its input and keeps its envelopes.
    if (idle(left) || idle(right)) {
        left.process(l, n);
        right.process(r, n);
        return;
    }
    const F4 kfr{left.k_fast_rise, right.k_fast_rise}, kff{left.k_fast_fall, right.k_fast_fall};
    const F4 ksr{left.k_slow_rise, right.k_slow_rise}, ksf{left.k_slow_fall, right.k_slow_fall};
    const F4 attack{left.attack, right.attack}, sustain{left.sustain, right.sustain};
    F4 fast{left.fast, right.fast}, slow{left.slow, right.slow};
    for (std::size_t i = 0; i < n; ++i) {
        const F4 x{l[i], r[i]};
        const F4 a = abs4(x);
        // The choice is made lane by lane, so one side can rise while the other falls.
        const F4 kf = a > fast ? kfr : kff;
        const F4 ks = a > slow ? ksr : ksf;
        fast = a * (1.0f - kf) + fast * kf;
        slow = a * (1.0f - ks) + slow * ks;
        const F4 diff = fast - slow;
        const F4 gain = diff > 0.0f ? 1.0f + 3.0f * attack * diff : 1.0f - 3.0f * sustain * diff;
        const F4 y = x * gain;
        l[i] = y[0];
        r[i] = y[1];
    }
    // Only the envelopes change in the loop, so they are all that goes back.
    left.fast = fast[0];
    right.fast = fast[1];
    left.slow = slow[0];
    right.slow = slow[1];
}

}  // namespace plix::synths::zirka::dsp
