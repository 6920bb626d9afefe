#pragma once
// The per-frame stages of a bass-synth voice that run on every frame of every voice, defined
// here so that the voice's frame loop is one body the compiler sees whole: envelope steps, the
// oscillator section and the filter stage. The rarer paths (the oversampled filter modes, the
// distortion and post drive) stay out of line in dsp.cpp.

#include "synths/bass_synth/dsp.hpp"
#include "synths/envelope_curve.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::synths::bass_synth {

namespace stage_detail {
inline constexpr float pi = std::numbers::pi_v<float>;
}  // namespace stage_detail

// std::clamp on floats as a max then a min: the same value for every input (a NaN passes through
// both, as through std::clamp), but two instructions where std::clamp's chain of references
// compiles to compares and branches on every frame.
[[gnu::always_inline]] inline float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

inline float BassVoice::uniform01() {
    uint64_t& state = random_state;
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t r = state * 0x2545F4914F6CDD1Dull;
    return static_cast<float>(r >> 40) * (1.0f / 16777216.0f);
}

[[gnu::always_inline]] inline float BassEnvelope::step() {
    const float t = static_cast<float>(std::min(position, 1.0));
    switch (stage) {
        case 1:
            level = attack_level + (1.0f - attack_level) * envelope_curve_shape(t, attack_curve);
            position += rate;
            if (position >= 1.0) {
                level = 1.0f;
                stage = 2;
                position = 0.0;
                rate = 1.0 / decay_len;
            }
            break;
        case 2:
            level = 1.0f + (sustain - 1.0f) * envelope_curve_shape(t, decay_curve);
            position += rate;
            if (position >= 1.0) {
                level = sustain;
                stage = 3;
            }
            break;
        case 3: level = sustain; break;
        case 4:
            level = release_level * (1.0f - envelope_curve_shape(t, release_curve));
            position += rate;
            if (position >= 1.0 || level < 1e-4f) {
                level = 0.0f;
                stage = 0;
            }
            break;
        default: level = 0.0f; break;
    }
    return level;
}

namespace stage_detail {
// envelope_curve_shape at one fixed curve, its law picked once per segment: the straight and the
// squared laws (the defaults) spelled out as that function computes them, any other through it.
enum class CurveLaw { straight, falling_square, rising_square, other };
inline CurveLaw curve_law(float c) {
    if (std::fabs(c) < 0.01f) return CurveLaw::straight;
    if (c < 0.0f) return std::max(-c, 0.1f) == 2.0f ? CurveLaw::falling_square : CurveLaw::other;
    return std::max(c, 0.1f) == 2.0f ? CurveLaw::rising_square : CurveLaw::other;
}
template <CurveLaw law>
[[gnu::always_inline]] inline float shape_at(float t, float c) {
    if constexpr (law == CurveLaw::straight) {
        return t;
    } else if constexpr (law == CurveLaw::falling_square) {
        const float b = 1.0f - t;
        return 1.0f - b * b;
    } else if constexpr (law == CurveLaw::rising_square) {
        return t * t;
    } else {
        return envelope_curve_shape(t, c);
    }
}

// One segment's steps from levels[i] on, until `n` or the segment's end; returns the next index.
// The loop keeps the position in a local: written through the envelope, every store into
// `levels` might have moved it.
template <CurveLaw law>
inline size_t envelope_segment(BassEnvelope& e, float* levels, size_t i, size_t n) {
    double position = e.position;
    const double rate = e.rate;
    float level = e.level;
    switch (e.stage) {
        case 1: {
            const float from = e.attack_level, c = e.attack_curve;
            for (; i < n; ++i) {
                const float t = static_cast<float>(std::min(position, 1.0));
                level = from + (1.0f - from) * shape_at<law>(t, c);
                position += rate;
                if (position >= 1.0) {
                    e.level = levels[i] = 1.0f;
                    e.stage = 2;
                    e.position = 0.0;
                    e.rate = 1.0 / e.decay_len;
                    return i + 1;
                }
                levels[i] = level;
            }
            break;
        }
        case 2: {
            const float sustain = e.sustain, c = e.decay_curve;
            for (; i < n; ++i) {
                const float t = static_cast<float>(std::min(position, 1.0));
                level = 1.0f + (sustain - 1.0f) * shape_at<law>(t, c);
                position += rate;
                if (position >= 1.0) {
                    e.level = levels[i] = sustain;
                    e.stage = 3;
                    e.position = position;
                    return i + 1;
                }
                levels[i] = level;
            }
            break;
        }
        default: {  // the release
            const float from = e.release_level, c = e.release_curve;
            for (; i < n; ++i) {
                const float t = static_cast<float>(std::min(position, 1.0));
                level = from * (1.0f - shape_at<law>(t, c));
                position += rate;
                if (position >= 1.0 || level < 1e-4f) {
                    e.level = levels[i] = 0.0f;
                    e.stage = 0;
                    e.position = position;
                    return i + 1;
                }
                levels[i] = level;
            }
            break;
        }
    }
    e.level = level;
    e.position = position;
    return i;
}
}  // namespace stage_detail

inline size_t BassEnvelope::run(float* levels, size_t n, bool until_idle) {
    using namespace stage_detail;
    size_t i = 0;
    while (i < n) {
        if (stage == 3 || stage == 0 || stage > 4) {
            // Sustain and idle hold their level (idle at 0) until something from outside moves them.
            level = stage == 3 ? sustain : 0.0f;
            if (stage == 0 && until_idle) {
                levels[i] = level;
                return i + 1;
            }
            for (; i < n; ++i) levels[i] = level;
            return i;
        }
        const float c = stage == 1 ? attack_curve : stage == 2 ? decay_curve : release_curve;
        switch (curve_law(c)) {
            case CurveLaw::straight: i = envelope_segment<CurveLaw::straight>(*this, levels, i, n); break;
            case CurveLaw::falling_square: i = envelope_segment<CurveLaw::falling_square>(*this, levels, i, n); break;
            case CurveLaw::rising_square: i = envelope_segment<CurveLaw::rising_square>(*this, levels, i, n); break;
            default: i = envelope_segment<CurveLaw::other>(*this, levels, i, n); break;
        }
        if (stage == 0 && until_idle) return i;
    }
    return i;
}

[[gnu::always_inline]] inline float advance(float& phase, float dt) {
    float p = phase + dt;
    if (p >= 1.0f) p -= 1.0f;
    phase = p;
    return p;
}

// The kernel shape number of a classic oscillator shape (SuperSaw is handled by its callers).
inline int kernel_shape(OscShape s) {
    switch (s) {
        case OscShape::Sine: return 0;
        case OscShape::Saw: return 1;
        case OscShape::Square: return 2;
        case OscShape::Triangle: return 3;
        case OscShape::Pulse: return 5;
        default: return 1;
    }
}

inline float dc_block(ChannelMemory& c, float x) {
    const float y = x - c.dc_x + 0.995f * c.dc_y;
    c.dc_x = x;
    c.dc_y = y;
    return y;
}

// One state-variable stage, the kernels' own arithmetic in the kernels' order.
[[gnu::always_inline]] inline float svf_step(const SvfCache& c, float& ic1, float& ic2, float x, float& bp) {
    const float t = x - ic2;
    bp = c.a1 * ic1 + c.a2 * t;
    const float lp = ic2 + c.a2 * ic1 + c.a3 * t;
    ic1 = 2.0f * bp - ic1;
    ic2 = 2.0f * lp - ic2;
    return lp;
}

// The state-variable modes (0..4) on both channels, bit for bit what the kernels' filter gives:
// the same coefficients (FilterCoefficients::prepare's formulas, worked out only when cutoff,
// resonance or rate moved) and the same steps, without the call, the mode switch and the
// coefficient record's checks on every channel of every frame.
[[gnu::always_inline]] inline void svf_stereo(BassVoice& v, int mode, float (&x)[2], float fc_in, float res, float drive, float sr) {
    SvfCache& c = v.svf;
    if (fc_in != c.cutoff || res != c.resonance || sr != c.sample_rate) {
        c.cutoff = fc_in;
        c.sample_rate = sr;
        const float fc = clampf(fc_in, 20.0f, 0.49f * sr);
        const float g = kernels::tan_below_half_pi(stage_detail::pi * fc / sr);
        // The filter envelope moves the cutoff on every frame, the resonance mostly holds: its
        // damping (a division) is worked out only when it moves.
        if (res != c.resonance) {
            c.resonance = res;
            c.k = 1.0f / (24.5f * res + 0.5f);
        }
        c.a1 = 1.0f / (1.0f + g * (g + c.k));
        c.a2 = g * c.a1;
        c.a3 = g * c.a2;
    }
    const bool driven = drive > 0.01f;
    const float gain = 4.0f * drive + 1.0f;
    for (int ch = 0; ch < 2; ++ch) {
        kernels::FilterMemory& m = v.channel[ch].filter;
        float in = x[ch];
        if (driven) in = kernels::saturate(in * gain);
        float bp = 0.0f;
        const float lp = svf_step(c, m.ic1[0], m.ic2[0], in, bp);
        switch (mode) {
            case 0: x[ch] = lp; break;
            case 1: {
                float bp2 = 0.0f;
                x[ch] = svf_step(c, m.ic1[1], m.ic2[1], lp, bp2);
                break;
            }
            case 2: x[ch] = in - c.k * bp - lp; break;
            case 3: x[ch] = bp; break;
            default: x[ch] = in - c.k * bp; break;
        }
    }
}

[[gnu::always_inline]] inline OscOut oscillator_section(BassVoice& v, float F, float P, float sub_sum, float noise_sum, const SynthParams& p,
                          const PatchRatios& ratios, float m, float sr) {
    const float T1 = ratios.osc1;
    const float T2 = ratios.osc2;

    const float f2 = F * T2 * P;
    float o2 = 0.0f;
    // A classic second oscillator's value is worked out only where it is heard: blended in at a
    // mix above zero, in FM, ring modulation or the filter's FM. Its phase always moves.
    const bool classic2 = p.osc2_shape_idx < 6 && p.osc2_shape != OscShape::SuperSaw;
    float ph2 = 0.0f, dt2 = 0.0f;
    if (p.osc2_shape_idx >= 6) {
        o2 = braids_osc::render(p.osc2_shape_idx, v.osc2_macro, f2, sr, p.osc2_timbre, p.osc2_color);
    } else if (!classic2) {
        float sum = 0.0f;
        for (int k = 0; k < 7; ++k) {
            const float dt = clampf(ratios.supersaw[k] * f2 / sr, 0.0f, 0.5f);
            const float ph = advance(v.saw_phases[k], dt);
            sum += 2.0f * ph - 1.0f - kernels::polyblep(ph, dt);
        }
        o2 = sum / 7.0f;
    } else {
        dt2 = clampf(f2 / sr, 0.0f, 0.5f);
        v.osc2_increment = dt2;
        ph2 = advance(v.osc2_phase, dt2);
    }
    auto classic_value2 = [&] {
        return kernels::classic_osc(kernel_shape(p.osc2_shape), ph2, dt2, clampf(p.osc2_pw, 0.01f, 0.99f));
    };
    const bool blend = p.osc_mix_mode == OscMixMode::Blend;
    const bool heard2 = !blend || m != 0.0f || p.filter_fm_depth > 0.001f;
    if (classic2 && heard2) o2 = classic_value2();

    const float depth = p.osc_mix_mode == OscMixMode::FM ? 2.0f * m : 0.0f;
    float f1 = F * T1 * P;
    if (depth > 0.001f) f1 = std::max(f1 * (1.0f + depth * o2), 0.01f * f1);
    float l1 = 0.0f, r1 = 0.0f;
    if (p.osc1_shape_idx >= 6) {
        l1 = r1 = braids_osc::render(p.osc1_shape_idx, v.osc1_macro, f1, sr, p.osc1_timbre, p.osc1_color);
    } else {
        const bool super = p.osc1_shape == OscShape::SuperSaw;
        const int voices = super ? std::max<int>(p.unison_count, 7) : p.unison_count;
        const float w1 = super ? 0.5f : clampf(p.osc1_pw, 0.01f, 0.99f);
        const int shape1 = super ? 1 : kernel_shape(p.osc1_shape);
        bool wrapped = false;
        if (voices <= 1) {
            // The kernels' unison oscillator with one voice, without its call.
            const float dt = clampf(f1 / sr, 0.0f, 0.5f);
            float ph = v.unison_phases[0] + dt;
            if (ph >= 1.0f) {
                ph -= 1.0f;
                wrapped = true;
            }
            v.unison_phases[0] = ph;
            l1 = r1 = kernels::classic_osc(shape1, ph, dt, w1);
        } else {
            const auto s = kernels::unison_osc(shape1, voices, f1, p.unison_detune, p.unison_spread, w1, sr,
                                               v.unison_phases, v.unison_cache);
            l1 = s.left;
            r1 = s.right;
            wrapped = s.wrapped;
        }
        if (wrapped && p.osc2_sync) v.osc2_phase = 0.0f;
    }
    // Left out, the value would have entered as m * o2 = ±0: that changes l1 + (±0) only where
    // l1 is itself zero, so there it is worked out after all.
    if (classic2 && !heard2 && (l1 == 0.0f || r1 == 0.0f)) o2 = classic_value2();

    float sub = 0.0f;
    const float sub_level = clampf(p.sub_level + sub_sum, 0.0f, 1.5f);
    if (p.sub_enabled && sub_level > 0.001f) {
        const float dt = std::max(ratios.sub * F, 10.0f) / sr;
        const float ph = advance(v.sub_phase, dt);
        sub = sub_level * (p.sub_square ? kernels::classic_osc(2, ph, dt, 0.5f) : kernels::classic_osc(0, ph, dt, 0.5f));
    }
    const float noise_level = clampf(p.noise_level + noise_sum, 0.0f, 1.5f);
    const float noise = noise_level > 0.001f ? noise_level * v.uniform_bipolar() : 0.0f;

    OscOut out;
    switch (p.osc_mix_mode) {
        case OscMixMode::FM: out.left = l1, out.right = r1; break;
        case OscMixMode::RingMod: out.left = o2 * l1, out.right = o2 * r1; break;
        default:
            out.left = (1.0f - m) * l1 + m * o2;
            out.right = (1.0f - m) * r1 + m * o2;
            break;
    }
    out.left += sub + noise;
    out.right += sub + noise;
    const float w = p.osc_warmth;
    if (w > 0.001f) {
        for (float* x : {&out.left, &out.right}) {
            float u = (4.0f * w + 1.0f) * *x;
            u = u + 0.2f * w * u * u;
            *x = w * kernels::saturate(u) + (1.0f - w) * *x;
        }
    }
    out.o2 = o2;
    return out;
}

[[gnu::always_inline]] inline Stereo filter_stage(BassVoice& v, Stereo in, const FilterInputs& k, const SynthParams& p, const Smoothed& s,
                    float sr) {
    // The exponent holds still once the filter envelope sustains: the factor is worked out again
    // only when it moves.
    const float exponent =
        7.0f * p.filter_env_depth * k.filter_env + k.cutoff_sum + 3.0f * p.filter_vel_sens * k.velocity + k.pressure;
    if (exponent != v.cutoff_exponent) {
        v.cutoff_exponent = exponent;
        v.cutoff_factor = kernels::exp2f_inline(exponent);
    }
    float fc = s.cutoff * v.cutoff_factor + (k.F - 261.63f) * p.filter_key_track;
    fc = clampf(fc, 20.0f, 20000.0f);
    float r = clampf(s.resonance + k.res_sum, 0.0f, 1.0f);
    const float d = clampf(s.drive + k.drive_sum, 0.0f, 1.0f);

    float x[2] = {in.left, in.right};
    float kernel_drive = d;
    const bool asym = p.drive_type == DriveType::Asym && d >= 0.01f;
    if (d >= 0.01f && p.drive_type != DriveType::Tanh) {
        kernel_drive = 0.0f;
        for (float& c : x) {
            if (p.drive_type == DriveType::Fold) {
                c = kernels::sinf_inline((4.0f * d + 1.0f) * c) / (1.0f + 0.5f * d);
            } else {
                const float y = (3.0f * d + 1.0f) * c;
                c = y >= 0.0f ? kernels::saturate(y) : 1.4f * kernels::saturate(0.6f * y);
            }
        }
    }
    if (p.filter_fm_depth > 0.001f) fc = clampf(fc * (1.0f + 4.0f * p.filter_fm_depth * k.o2), 20.0f, 20000.0f);
    if (p.filter_mode == FilterMode::Diode303 && p.accent > 0.001f) r = std::min(r + 0.3f * p.accent, 1.0f);

    const int mode = static_cast<int>(p.filter_mode);
    const int kmode = mode >= 0 && mode < kernels::filter_mode_count ? mode : 0;
    if (kmode <= 4) {
        svf_stereo(v, kmode, x, fc, r, kernel_drive, sr);
        if (asym)
            for (int c = 0; c < 2; ++c) x[c] = dc_block(v.channel[c], x[c]);
    } else {
        filter_other_modes(v, kmode, x, fc, r, kernel_drive, p.accent, asym, sr);
    }
    if (p.dist_amount > 0.001f || p.filter_post_drive > 0.001f) return distortion_and_post_drive(v, x, p.dist_type, p.dist_amount, p.filter_post_drive);
    return {x[0], x[1]};
}

}  // namespace plix::synths::bass_synth
