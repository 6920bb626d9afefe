// The per-sample path of one PolySynth voice: glide, drift, LFOs, envelopes, the two
// oscillators, sub and noise, warmth, distortion, filter, post drive, amplitude and panning.
#include "synths/polysynth/voice.hpp"

#include "base/random.hpp"
#include "synths/envelope_curve.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace plix::synths::polysynth {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr float quarter_pi = std::numbers::pi_v<float> / 4.0f;

float curve_shape(float x, float c) { return envelope_curve_shape(x, c); }

float bipolar_random(PolyVoice& v) { return 2.0f * v.uniform01() - 1.0f; }

float lfo_value(PolyVoice& v, int i, const LfoSettings& l, float increment) {
    double& p = v.lfo_phase[i];
    p += increment;
    if (p >= 1.0) {
        p -= std::floor(p);
        if (l.shape == 4) v.lfo_held[i] = bipolar_random(v);
        if (l.shape == 5) {
            v.lfo_prev[i] = v.lfo_held[i];
            v.lfo_held[i] = bipolar_random(v);
        }
    }
    if (l.depth == 0.0f) return 0.0f;  // the phase and held values still move
    const auto q = static_cast<float>(p);
    float y;
    switch (l.shape) {
        case 1: y = q < 0.5f ? 4.0f * q - 1.0f : 3.0f - 4.0f * q; break;
        case 2: y = 2.0f * q - 1.0f; break;
        case 3: y = q < 0.5f ? 1.0f : -1.0f; break;
        case 4: y = v.lfo_held[i]; break;
        case 5: y = v.lfo_prev[i] + (v.lfo_held[i] - v.lfo_prev[i]) * (3.0f * q * q - 2.0f * q * q * q); break;
        default: y = std::sin(two_pi * q); break;
    }
    return y * l.depth;
}

// 2^(3·drift/1200) for a drift in [-1, 1]: the exponent stays within ±1/400, where the series up
// to its cubic term agrees with exp2 to well inside float rounding (the next term is below
// 4e-13), without a library call per voice and sample.
float drift_factor(float drift) {
    const float y = drift * (3.0f / 1200.0f * std::numbers::ln2_v<float>);
    return 1.0f + y * (1.0f + y * (0.5f + y * (1.0f / 6.0f)));
}

float advance_phase(float& p, float dt) {
    p += dt;
    if (p >= 1.0f) p -= 1.0f;
    return p;
}

}  // namespace

void Envelope::start(const EnvelopeSettings& s, float sr) {
    const double least = 0.001 * sr;
    attack_len = std::max(s.attack_ms * sr / 1000.0, least);
    decay_len = std::max(s.decay_ms * sr / 1000.0, least);
    release_len = std::max(s.release_ms * sr / 1000.0, least);
    sustain = std::clamp(s.sustain, 0.0f, 1.0f);
    curves[0] = s.attack_curve;
    curves[1] = s.decay_curve;
    curves[2] = s.release_curve;
    stage = Attack;
    position = 0.0;
    rate = 1.0 / attack_len;
}

void Envelope::release() {
    if (stage == Idle) return;
    release_start = level;
    stage = Release;
    position = 0.0;
    rate = 1.0 / release_len;
}

float Envelope::next() {
    const auto x = static_cast<float>(std::min(position, 1.0));
    switch (stage) {
        case Attack:
            level = curve_shape(x, curves[0]);
            position += rate;
            if (position >= 1.0) {
                level = 1.0f;
                stage = Decay;
                position = 0.0;
                rate = 1.0 / decay_len;
            }
            break;
        case Decay:
            level = 1.0f + (sustain - 1.0f) * curve_shape(x, curves[1]);
            position += rate;
            if (position >= 1.0) {
                level = sustain;
                stage = Sustain;
            }
            break;
        case Sustain:
            level = sustain;
            break;
        case Release:
            level = release_start * (1.0f - curve_shape(x, curves[2]));
            position += rate;
            if (position >= 1.0 || level < 1e-4f) {
                stage = Idle;
                level = 0.0f;
            }
            break;
        default:
            level = 0.0f;
            break;
    }
    return level;
}

BlockConstants block_constants(const PolySynthSettings& s, float sr) {
    BlockConstants k;
    k.sample_rate = sr;
    k.drift_phase_step = 0.2 / sr;
    k.drift_smoothing = 0.2f / sr;
    k.lfo_increment[0] = s.lfo1.rate_hz / sr;
    k.lfo_increment[1] = s.lfo2.rate_hz / sr;
    k.bend = std::exp2(s.pitch_bend * s.pitch_bend_range / 12.0f);
    k.osc1_ratio = std::exp2((s.osc1_fine / 100.0f + s.osc1_semi + 12.0f * s.osc1_octave) / 12.0f);
    k.osc2_ratio = std::exp2((s.osc2_fine / 100.0f + s.osc2_semi + 12.0f * s.osc2_octave) / 12.0f);
    const float theta = (std::clamp(s.master_pan, -1.0f, 1.0f) + 1.0f) * quarter_pi;
    k.pan_cos = std::cos(theta);
    k.pan_sin = std::sin(theta);
    return k;
}

void PolyVoice::release() {
    amp.release();
    filt.release();
    mod.release();
}

size_t PolyVoice::render_source(VoiceChunk& chunk, size_t frames, const PolySynthSettings& s,
                                const BlockConstants& k) {
    const float sr = k.sample_rate;
    const int osc1_model = s.osc1_model, osc2_model = s.osc2_model;
    if (osc2_model == 4 && supersaw_detune != s.unison_detune) {
        supersaw_detune = s.unison_detune;
        for (int i = 0; i < 7; ++i)
            supersaw_ratio[i] = std::exp2((2.0f * static_cast<float>(i) / 6.0f - 1.0f) * s.unison_detune / 1200.0f);
    }
    const LfoSettings* lfos[2] = {&s.lfo1, &s.lfo2};
    const bool dc_block = s.dist_amount > 0.001f && (s.dist_type == 5 || s.dist_type == 7 || s.dist_type == 8);

    // The ladder and the 303 run later for several voices at once; they get the driven input and
    // their coefficients per frame.
    const bool in_step = s.filter_mode == 5 || s.filter_mode == 6;
    // The state-variable modes take their coefficients for the whole run after the loop, side by
    // side, then filter frame by frame.
    const bool svf = s.filter_mode <= 4;
    float cutoffs[VoiceChunk::frames], resonances[VoiceChunk::frames], drives[VoiceChunk::frames];
    size_t n = 0;
    for (; n < frames && active; ++n) {
        // 1-3: glide, drift, base frequency.
        if (glide_left > 0) {
            current_freq *= glide_factor;
            if (--glide_left == 0) current_freq = target_freq;
        }
        drift_phase += k.drift_phase_step;
        if (drift_phase >= 1.0) {
            drift_phase -= 1.0;
            drift_target = bipolar_random(*this);
        }
        drift += (drift_target - drift) * k.drift_smoothing;
        const float f = std::clamp(current_freq * k.bend * drift_factor(drift), 10.0f, 0.45f * sr);

        // 4-5: LFOs and their destinations.
        float m[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 2; ++i) {
            const float v = lfo_value(*this, i, *lfos[i], k.lfo_increment[i]);
            if (v == 0.0f) continue;  // adds nothing anywhere
            for (unsigned bits = lfos[i]->targets; bits != 0; bits &= bits - 1) m[std::countr_zero(bits)] += v;
        }
        const float cutoff_mod = 2.0f * m[0];
        const float pitch = m[1] == 0.0f ? 1.0f : std::exp2(12.0f * m[1] / 12.0f);

        // 6: envelopes; the voice ends with its amplitude envelope.
        const float ea = amp.next();
        const float ef = filt.next();
        // The modulation envelope reaches no destination; it is started and released with the
        // note but not stepped, which nothing can hear.
        if (amp.stage == Envelope::Idle) {
            active = false;
            break;
        }

        // 7: oscillator 2 (mono).
        const float f2 = f * pitch * k.osc2_ratio;
        float o2;
        if (osc2_model >= 6) {
            o2 = braids_osc::render(static_cast<uint8_t>(osc2_model), osc2_macro, f2, sr, s.osc2_timbre, s.osc2_color);
        } else if (osc2_model == 4) {
            o2 = 0.0f;
            for (int i = 0; i < 7; ++i) {
                const float dt = std::clamp(supersaw_ratio[i] * f2 / sr, 0.0f, 0.5f);
                o2 += kernels::classic_osc(1, advance_phase(osc2_saw_phases[i], dt), dt, 0.5f);
            }
            o2 /= 7.0f;
        } else {
            const float dt = std::clamp(f2 / sr, 0.0f, 0.5f);
            o2 = kernels::classic_osc(osc2_model, advance_phase(osc2_phase, dt), dt,
                                      std::clamp(s.osc2_pwm, 0.01f, 0.99f));
        }

        // 8: oscillator 1 (stereo with unison).
        float f1 = f * pitch * k.osc1_ratio;
        if (s.mix_mode == 1) f1 = std::max(f1 * (2.0f * s.osc_mix * o2 + 1.0f), 0.01f * f1);
        float l1, r1;
        if (osc1_model >= 6) {
            l1 = r1 = braids_osc::render(static_cast<uint8_t>(osc1_model), osc1_macro, f1, sr, s.osc1_timbre,
                                         s.osc1_color);
        } else {
            const bool supersaw = osc1_model == 4;
            const auto u = kernels::unison_osc(supersaw ? 1 : osc1_model,
                                               supersaw ? std::max<int>(7, s.unison_voices) : s.unison_voices, f1,
                                               s.unison_detune, s.unison_spread,
                                               supersaw ? 0.5f : std::clamp(s.osc1_pwm, 0.01f, 0.99f), sr,
                                               std::span<float, 8>(osc1_phases), unison);
            l1 = u.left;
            r1 = u.right;
            if (u.wrapped && s.osc2_sync) osc2_phase = 0.0f;
        }

        // 9-10: sub and noise.
        float extra = 0.0f;
        const float sub = std::clamp(s.sub_level + m[6], 0.0f, 1.5f);
        if (sub > 0.001f && s.sub_enable) {
            const float fs = std::max((s.sub_two_octaves ? 0.25f : 0.5f) * f, 10.0f);
            const float dt = std::clamp(fs / sr, 0.0f, 0.5f);
            extra += sub * kernels::classic_osc(s.sub_square ? 2 : 0, advance_phase(sub_phase, dt), dt, 0.5f);
        }
        const float z = std::clamp(s.noise_level + m[7], 0.0f, 1.5f);
        if (z > 0.001f) extra += z * bipolar_random(*this);

        // 11: oscillator mix.
        float x[2];
        const float o1[2] = {l1, r1};
        for (int c = 0; c < 2; ++c) {
            if (s.mix_mode == 0)
                x[c] = o1[c] * (1.0f - s.osc_mix) + o2 * s.osc_mix;
            else if (s.mix_mode == 1)
                x[c] = o1[c];
            else
                x[c] = o1[c] * o2;
            x[c] += extra;
        }

        // 12-13: warmth, distortion with its DC blocker.
        const float w = s.warmth;
        for (int c = 0; c < 2; ++c) {
            if (w > 0.001f) {
                float p = x[c] * (4.0f * w + 1.0f);
                p = 0.2f * w * p * p + p;
                x[c] = kernels::saturate(p) * w + x[c] * (1.0f - w);
            }
            x[c] = kernels::distort(static_cast<int>(s.dist_type), x[c], s.dist_amount);
            if (dc_block) {
                const float y = x[c] - dc_x[c] + 0.995f * dc_y[c];
                dc_x[c] = x[c];
                dc_y[c] = y;
                x[c] = y;
            }
        }

        // 14: filter; the exponential factor is recomputed only when its exponent moves.
        const float exponent = cutoff_mod + 3.0f * velocity * s.velocity_to_filter;
        if (exponent != cutoff_exponent) {
            cutoff_exponent = exponent;
            cutoff_factor = std::exp2(exponent);
        }
        float cutoff = std::clamp(s.cutoff * cutoff_factor + (f - 261.63f) * s.key_track + ef * s.env_depth * 10000.0f,
                                  20.0f, 20000.0f);
        if (s.filter_fm > 0.001f) cutoff = std::clamp(cutoff * (4.0f * s.filter_fm * o2 + 1.0f), 20.0f, 20000.0f);
        const float res = std::clamp(s.resonance + m[3], 0.0f, 1.0f);
        const float drv = std::clamp(s.filter_drive + m[4], 0.0f, 1.0f);
        if (svf) {
            cutoffs[n] = cutoff;
            resonances[n] = res;
            drives[n] = drv;
        } else {
            coefficients.prepare(static_cast<int>(s.filter_mode), cutoff, res, drv, sr);
            if (in_step) {
                for (float& v : x)
                    if (coefficients.drive > 0.01f) v = kernels::saturate(v * (3.0f * coefficients.drive + 1.0f));
                const bool ladder = s.filter_mode == 5;
                chunk.g[n] = ladder ? coefficients.ladder_g : coefficients.u303;
                chunk.k[n] = ladder ? coefficients.ladder_k : kernels::tb303_feedback(coefficients, s.accent);
            } else {
                kernels::filter_stereo(coefficients, filter[0], filter[1], x[0], x[1], s.accent);
            }
        }
        chunk.left[n] = x[0];
        chunk.right[n] = x[1];

        // 16-17: amplitude and pan as they stand at this frame.
        chunk.gain[n] = ea * velocity * std::max(1.0f + m[2], 0.0f) * s.master_volume;
        float pc = k.pan_cos, ps = k.pan_sin;
        if (m[5] != 0.0f) {
            const float theta = (std::clamp(s.master_pan + m[5], -1.0f, 1.0f) + 1.0f) * quarter_pi;
            pc = std::cos(theta);
            ps = std::sin(theta);
        }
        chunk.pan_cos[n] = pc;
        chunk.pan_sin[n] = ps;
    }
    if (svf && n > 0) {
        kernels::SvfCoefficientBlock block;
        kernels::svf_coefficients(cutoffs, resonances, n, sr, block);
        kernels::FilterCoefficients c;
        c.mode = static_cast<int>(s.filter_mode);
        for (size_t f = 0; f < n; ++f) {
            c.drive = drives[f];
            c.k = block.k[f];
            c.a1 = block.a1[f];
            c.a2 = block.a2[f];
            c.a3 = block.a3[f];
            kernels::filter_stereo(c, filter[0], filter[1], chunk.left[f], chunk.right[f], s.accent);
        }
        // The voice's cached coefficients stand for the last frame, as if prepared frame by frame.
        coefficients.prepare(c.mode, cutoffs[n - 1], resonances[n - 1], drives[n - 1], sr);
    }
    return n;
}

void PolyVoice::finish(const VoiceChunk& chunk, size_t frames, std::span<float> out, const PolySynthSettings& s) const {
    const float d = s.post_drive;
    for (size_t n = 0; n < frames; ++n) {
        float x[2] = {chunk.left[n], chunk.right[n]};
        // 15-16: post drive and amplitude.
        for (float& v : x) {
            if (d > 0.001f) v = kernels::saturate(v * (3.0f * d + 1.0f)) / (0.5f * d + 1.0f);
            v *= chunk.gain[n];
        }
        // 17-18: master pan and width, then the note's own pan and volume.
        const float mid = (x[0] + x[1]) * 0.5f, side = (x[0] - x[1]) * 0.5f * s.stereo_width;
        out[2 * n] += chunk.pan_cos[n] * (mid + side) * note_gain_left;
        out[2 * n + 1] += chunk.pan_sin[n] * (mid - side) * note_gain_right;
    }
}

void tb303_voices(std::span<PolyVoice* const> voices, std::span<VoiceChunk* const> chunks,
                  std::span<const size_t> frames, float accent) {
    kernels::FilterMemory* lanes[2 * voice_count];
    const float* u[2 * voice_count];
    const float* fb[2 * voice_count];
    float* x[2 * voice_count];
    const size_t n = std::min(voices.size(), voice_count);
    size_t common = n > 0 ? frames[0] : 0;
    for (size_t v = 0; v < n; ++v) {
        VoiceChunk& c = *chunks[v];
        lanes[2 * v] = &voices[v]->filter[0];
        lanes[2 * v + 1] = &voices[v]->filter[1];
        u[2 * v] = u[2 * v + 1] = c.g;
        fb[2 * v] = fb[2 * v + 1] = c.k;
        x[2 * v] = c.left;
        x[2 * v + 1] = c.right;
        common = std::min(common, frames[v]);
    }
    kernels::tb303_block(std::span(lanes, 2 * n), u, fb, x, common, accent);
    // The frames a voice has beyond the others'.
    for (size_t v = 0; v < n; ++v) {
        if (frames[v] == common) continue;
        const float* uv[2] = {u[2 * v] + common, u[2 * v] + common};
        const float* fv[2] = {fb[2 * v] + common, fb[2 * v] + common};
        float* xv[2] = {x[2 * v] + common, x[2 * v + 1] + common};
        kernels::tb303_block(std::span(lanes + 2 * v, 2), uv, fv, xv, frames[v] - common, accent);
    }
}

void ladder_voices(std::span<PolyVoice* const> voices, std::span<VoiceChunk* const> chunks,
                   std::span<const size_t> frames) {
    // Whole groups of four voices run in step over the frames they all have; the frames a voice
    // has beyond its group's, and the last one to three voices, are filtered a voice or two at a
    // time.
    const size_t grouped = std::min<size_t>(voices.size() / 4 * 4, voice_lanes / 2);
    if (grouped > 0) {
        kernels::FilterMemory* lanes[voice_lanes];
        const float* g[voice_lanes];
        const float* k[voice_lanes];
        float* x[voice_lanes];
        size_t common = frames[0];
        for (size_t v = 0; v < grouped; ++v) {
            VoiceChunk& c = *chunks[v];
            lanes[2 * v] = &voices[v]->filter[0];
            lanes[2 * v + 1] = &voices[v]->filter[1];
            g[2 * v] = g[2 * v + 1] = c.g;
            k[2 * v] = k[2 * v + 1] = c.k;
            x[2 * v] = c.left;
            x[2 * v + 1] = c.right;
            common = std::min(common, frames[v]);
        }
        kernels::ladder_block(std::span(lanes, 2 * grouped), g, k, x, common);
        for (size_t v = 0; v < grouped; ++v) {
            VoiceChunk& c = *chunks[v];
            for (size_t f = common; f < frames[v]; ++f)
                kernels::ladder_two(voices[v]->filter, c.g[f], c.k[f], c.left[f], c.right[f]);
        }
    }
    size_t i = grouped;
    for (; i + 2 <= voices.size(); i += 2) {
        PolyVoice& a = *voices[i];
        PolyVoice& b = *voices[i + 1];
        VoiceChunk& ca = *chunks[i];
        VoiceChunk& cb = *chunks[i + 1];
        const size_t n = std::min(frames[i], frames[i + 1]);
        for (size_t f = 0; f < n; ++f)
            kernels::ladder_quad(a.filter, b.filter, ca.g[f], ca.k[f], cb.g[f], cb.k[f], ca.left[f], ca.right[f],
                                 cb.left[f], cb.right[f]);
        for (size_t f = n; f < frames[i]; ++f) kernels::ladder_two(a.filter, ca.g[f], ca.k[f], ca.left[f], ca.right[f]);
        for (size_t f = n; f < frames[i + 1]; ++f)
            kernels::ladder_two(b.filter, cb.g[f], cb.k[f], cb.left[f], cb.right[f]);
    }
    for (; i < voices.size(); ++i) {
        VoiceChunk& c = *chunks[i];
        for (size_t f = 0; f < frames[i]; ++f) kernels::ladder_two(voices[i]->filter, c.g[f], c.k[f], c.left[f], c.right[f]);
    }
}

}  // namespace plix::synths::polysynth
