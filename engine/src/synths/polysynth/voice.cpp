// The signal path of one PolySynth voice: glide, drift, LFOs, envelopes, the two oscillators, sub
// and noise, warmth, distortion, filter, post drive, amplitude and panning, each run as one step
// over a chunk of frames so that its settings are read once and its loop stays tight.
#include "synths/polysynth/voice.hpp"

#include "base/random.hpp"
#include "synths/envelope_curve.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace plix::synths::polysynth {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr float quarter_pi = std::numbers::pi_v<float> / 4.0f;

float curve_shape(float x, float c) { return envelope_curve_shape(x, c); }

float bipolar_random(PolyVoice& v) { return 2.0f * v.uniform01() - 1.0f; }

// The LFO's phase and, for the random shapes, its held values move whether or not it is heard.
// The phase wraps before the shape reads it: read unwrapped, the smooth random would jump to its
// new target for the one sample of the wrap.
[[gnu::always_inline]] inline void lfo_advance(PolyVoice& v, int i, const LfoSettings& l, float increment) {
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
}

float lfo_value(PolyVoice& v, int i, const LfoSettings& l, float increment) {
    lfo_advance(v, i, l, increment);
    if (l.depth == 0.0f) return 0.0f;
    const double p = v.lfo_phase[i];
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

namespace {

// Envelope::next, inlined into the block loops.
[[gnu::always_inline]] inline float envelope_step(Envelope& e) {
    auto& position = e.position;
    auto& level = e.level;
    auto& stage = e.stage;
    const auto& curves = e.curves;
    using enum Envelope::Stage;
    const auto x = static_cast<float>(std::min(position, 1.0));
    switch (stage) {
        case Attack:
            level = curve_shape(x, curves[0]);
            position += e.rate;
            if (position >= 1.0) {
                level = 1.0f;
                stage = Decay;
                position = 0.0;
                e.rate = 1.0 / e.decay_len;
            }
            break;
        case Decay:
            level = 1.0f + (e.sustain - 1.0f) * curve_shape(x, curves[1]);
            position += e.rate;
            if (position >= 1.0) {
                level = e.sustain;
                stage = Sustain;
            }
            break;
        case Sustain:
            level = e.sustain;
            break;
        case Release:
            level = e.release_start * (1.0f - curve_shape(x, curves[2]));
            position += e.rate;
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

}  // namespace

float Envelope::next() { return envelope_step(*this); }

namespace {

// Calls `body` with the bend of envelope_curve_shape for the curve `c` as a function of x alone,
// so that a segment's loop chooses its bend once instead of every sample. Each form does the
// operations envelope_curve_shape does for that curve.
template <class Body>
size_t with_bend(float c, Body&& body) {
    if (std::fabs(c) < 0.01f) return body([](float x) { return x; });
    if (c < 0.0f) {
        const float e = std::max(-c, 0.1f);
        if (e == 2.0f) return body([](float x) { const float b = 1.0f - x; return 1.0f - b * b; });
        if (e == 3.0f) return body([](float x) { const float b = 1.0f - x; return 1.0f - b * b * b; });
        if (e == 1.0f) return body([](float x) { return 1.0f - (1.0f - x); });
        return body([e](float x) { return 1.0f - std::pow(1.0f - x, e); });
    }
    const float e = std::max(c, 0.1f);
    if (e == 2.0f) return body([](float x) { return x * x; });
    if (e == 3.0f) return body([](float x) { return x * x * x; });
    if (e == 1.0f) return body([](float x) { return x; });
    return body([e](float x) { return std::pow(x, e); });
}

// The samples of one stage (attack, decay or release) into `out`, up to and including the one
// that moves the envelope on; returns how many. The same steps as envelope_step.
template <int Stage, class Bend>
size_t segment_of(Envelope& e, Bend bend, float* out, size_t frames) {
    using enum Envelope::Stage;
    double position = e.position;
    const double rate = e.rate;
    const float sustain = e.sustain, start = e.release_start;
    float level = e.level;
    for (size_t n = 0; n < frames; ++n) {
        const auto x = static_cast<float>(std::min(position, 1.0));
        if constexpr (Stage == Attack) {
            level = bend(x);
            position += rate;
            if (position >= 1.0) {
                e.level = out[n] = 1.0f;
                e.stage = Decay;
                e.position = 0.0;
                e.rate = 1.0 / e.decay_len;
                return n + 1;
            }
        } else if constexpr (Stage == Decay) {
            level = 1.0f + (sustain - 1.0f) * bend(x);
            position += rate;
            if (position >= 1.0) {
                e.level = out[n] = sustain;
                e.stage = Sustain;
                e.position = position;
                return n + 1;
            }
        } else {
            level = start * (1.0f - bend(x));
            position += rate;
            if (position >= 1.0 || level < 1e-4f) {
                e.level = out[n] = 0.0f;
                e.stage = Idle;
                e.position = position;
                return n + 1;
            }
        }
        out[n] = level;
    }
    e.level = level;
    e.position = position;
    return frames;
}

size_t segment(Envelope& e, float* out, size_t frames) {
    using enum Envelope::Stage;
    switch (e.stage) {
        case Attack:
            return with_bend(e.curves[0], [&](auto bend) { return segment_of<Attack>(e, bend, out, frames); });
        case Decay:
            return with_bend(e.curves[1], [&](auto bend) { return segment_of<Decay>(e, bend, out, frames); });
        default:
            return with_bend(e.curves[2], [&](auto bend) { return segment_of<Release>(e, bend, out, frames); });
    }
}

}  // namespace

// Both loops run a stage at a time on a copy held in registers: the stores into `out` could
// otherwise alias the envelope's own fields and force them through memory every sample.
size_t Envelope::run(float* out, size_t frames) {
    Envelope e = *this;
    size_t n = 0;
    while (n < frames) {
        if (e.stage == Sustain) {
            // Held: next() would return the sustain level unchanged.
            e.level = e.sustain;
            std::fill(out + n, out + frames, e.sustain);
            n = frames;
            break;
        }
        if (e.stage == Idle) {
            e.level = 0.0f;
            break;
        }
        n += segment(e, out + n, frames - n);
        if (e.stage == Idle) {
            --n;  // the sample that ends the envelope is not stored
            break;
        }
    }
    *this = e;
    return n;
}

void Envelope::fill(float* out, size_t frames) {
    Envelope e = *this;
    size_t n = 0;
    while (n < frames && e.stage != Sustain && e.stage != Idle) n += segment(e, out + n, frames - n);
    if (n < frames) {
        e.level = e.stage == Sustain ? e.sustain : 0.0f;
        std::fill(out + n, out + frames, e.level);
    }
    *this = e;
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
    // The rounded angle of hard right lies just past pi/2, where the cosine turns negative: the
    // left side would keep a trace of the sound in reverse phase.
    k.pan_cos = std::max(std::cos(theta), 0.0f);
    k.pan_sin = std::sin(theta);
    return k;
}

void PolyVoice::release() {
    amp.release();
    filt.release();
    mod.release();
}

namespace {

constexpr size_t chunk_frames = VoiceChunk::frames;

// Four frames in one register, for the steps that do the same to every frame: the operations of
// the frame-by-frame form in the same order per lane, so the samples do not change.
using f4 = float __attribute__((vector_size(16)));
f4 load4(const float* p) {
    f4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store4(float* p, const f4& v) { std::memcpy(p, &v, sizeof v); }
// std::clamp's comparisons, lane by lane.
f4 clamp4(const f4& v, float lo, float hi) {
    const f4 l = f4{} + lo, h = f4{} + hi;
    return v < lo ? l : (hi < v ? h : v);
}

// drift_factor on four frames.
f4 drift_factor4(const f4& drift) {
    const f4 y = drift * (3.0f / 1200.0f * std::numbers::ln2_v<float>);
    return 1.0f + y * (1.0f + y * (0.5f + y * (1.0f / 6.0f)));
}

constexpr float no_modulation[chunk_frames] = {};

// The per-frame values of the steps that move the voice's pitch or draw its random numbers. They
// run first, frame by frame in the order the draws were always made; everything after them draws
// nothing and runs a step at a time over the chunk.
struct ControlFrames {
    float f[chunk_frames];      // the base frequency after glide, drift and bend
    float fp[chunk_frames];     // times the LFOs' pitch factor, as both oscillators take it
    float noise[chunk_frames];  // the noise sample already scaled, 0 when the noise is off
    float lfo[8][chunk_frames];
    bool modulated = false;  // false: no LFO reaches anything, lfo[] is not written
    const float* mod(int target) const { return modulated ? lfo[target] : no_modulation; }
};

void control_frames(PolyVoice& v, size_t stepped, size_t sounding, const PolySynthSettings& s,
                    const BlockConstants& k, ControlFrames& out) {
    const LfoSettings* lfos[2] = {&s.lfo1, &s.lfo2};
    out.modulated = s.lfo1.depth != 0.0f || s.lfo2.depth != 0.0f;
    const float sr = k.sample_rate;
    // 1-3: glide, drift, base frequency, on locals (the stores into `out` could alias the voice's
    // fields), written back when the chunk is done.
    float current = v.current_freq, drift = v.drift, drift_target = v.drift_target;
    double drift_phase = v.drift_phase;
    uint32_t glide_left = v.glide_left;
    const float glide_factor = v.glide_factor, target = v.target_freq;
    // The glide and the drift are recurrences, stepped frame by frame; the frequency they give is
    // worked out for the whole chunk afterwards, four frames at a time.
    float currents[chunk_frames], drifts[chunk_frames];
    auto base_frequency = [&](size_t n) {
        if (glide_left > 0) {
            current *= glide_factor;
            if (--glide_left == 0) current = target;
        }
        drift_phase += k.drift_phase_step;
        if (drift_phase >= 1.0) {
            drift_phase -= 1.0;
            drift_target = bipolar_random(v);
        }
        drift += (drift_target - drift) * k.drift_smoothing;
        currents[n] = current;
        drifts[n] = drift;
    };
    auto write_back = [&] {
        v.current_freq = current;
        v.drift = drift;
        v.drift_target = drift_target;
        v.drift_phase = drift_phase;
        v.glide_left = glide_left;
        const float top = 0.45f * sr;
        size_t n = 0;
        for (; n + 4 <= stepped; n += 4)
            store4(out.f + n, clamp4(load4(currents + n) * k.bend * drift_factor4(load4(drifts + n)), 10.0f, top));
        for (; n < stepped; ++n) out.f[n] = std::clamp(currents[n] * k.bend * drift_factor(drifts[n]), 10.0f, top);
    };
    if (!out.modulated) {
        // No LFO is heard: their phases still move, the pitch factor is 1 and the noise level
        // stands for the chunk.
        const float z = std::clamp(s.noise_level + 0.0f, 0.0f, 1.5f);
        const bool noisy = z > 0.001f;
        if (!noisy && s.lfo1.shape < 4 && s.lfo2.shape < 4) {
            // Only the drift draws: the LFOs' phases just move, on locals.
            double p0 = v.lfo_phase[0], p1 = v.lfo_phase[1];
            const double step0 = k.lfo_increment[0], step1 = k.lfo_increment[1];
            for (size_t n = 0; n < stepped; ++n) {
                base_frequency(n);
                p0 += step0;
                if (p0 >= 1.0) p0 -= std::floor(p0);
                p1 += step1;
                if (p1 >= 1.0) p1 -= std::floor(p1);
            }
            v.lfo_phase[0] = p0;
            v.lfo_phase[1] = p1;
            std::fill_n(out.noise, sounding, 0.0f);
            write_back();
            std::copy_n(out.f, stepped, out.fp);
            return;
        }
        for (size_t n = 0; n < stepped; ++n) {
            base_frequency(n);
            lfo_advance(v, 0, s.lfo1, k.lfo_increment[0]);
            lfo_advance(v, 1, s.lfo2, k.lfo_increment[1]);
            if (noisy && n < sounding) out.noise[n] = z * bipolar_random(v);
        }
        if (!noisy) std::fill_n(out.noise, sounding, 0.0f);
        write_back();
        std::copy_n(out.f, stepped, out.fp);
        return;
    }
    float pitches[chunk_frames];
    for (size_t n = 0; n < stepped; ++n) {
        base_frequency(n);

        // 4-5: LFOs and their destinations.
        float m[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 2; ++i) {
            const float y = lfo_value(v, i, *lfos[i], k.lfo_increment[i]);
            if (y == 0.0f) continue;  // adds nothing anywhere
            for (unsigned bits = lfos[i]->targets; bits != 0; bits &= bits - 1) m[std::countr_zero(bits)] += y;
        }
        pitches[n] = m[1] == 0.0f ? 1.0f : std::exp2(12.0f * m[1] / 12.0f);
        for (int t = 0; t < 8; ++t) out.lfo[t][n] = m[t];

        // 10: noise, drawn only for the frames that sound.
        if (n < sounding) {
            const float z = std::clamp(s.noise_level + m[7], 0.0f, 1.5f);
            out.noise[n] = z > 0.001f ? z * bipolar_random(v) : 0.0f;
        }
    }
    write_back();
    for (size_t n = 0; n < stepped; ++n) out.fp[n] = out.f[n] * pitches[n];
}

// 7: oscillator 2 (mono) of one frame, for the path where oscillator 1 can reset it.
float osc2_frame(PolyVoice& v, const PolySynthSettings& s, float f2, float sr) {
    const int model = s.osc2_model;
    if (model >= 6)
        return braids_osc::render(static_cast<uint8_t>(model), v.osc2_macro, f2, sr, s.osc2_timbre, s.osc2_color);
    if (model == 4) {
        float o2 = 0.0f;
        for (int i = 0; i < 7; ++i) {
            const float dt = std::clamp(v.supersaw_ratio[i] * f2 / sr, 0.0f, 0.5f);
            o2 += kernels::classic_osc(1, advance_phase(v.osc2_saw_phases[i], dt), dt, 0.5f);
        }
        return o2 / 7.0f;
    }
    const float dt = std::clamp(f2 / sr, 0.0f, 0.5f);
    return kernels::classic_osc(model, advance_phase(v.osc2_phase, dt), dt, std::clamp(s.osc2_pwm, 0.01f, 0.99f));
}

// The phases first (each depends on the one before), then the shape over the run.
void osc2_classic(int shape, float& phase, const float* fp, size_t frames, float ratio, float sr, float pw,
                  float* o2) {
    float p = phase, ps[chunk_frames], dts[chunk_frames];
    size_t n = 0;
    for (; n + 4 <= frames; n += 4) store4(dts + n, clamp4(load4(fp + n) * ratio / sr, 0.0f, 0.5f));
    for (; n < frames; ++n) dts[n] = std::clamp(fp[n] * ratio / sr, 0.0f, 0.5f);
    for (n = 0; n < frames; ++n) ps[n] = advance_phase(p, dts[n]);
    phase = p;
    kernels::classic_osc_block(shape, ps, dts, frames, pw, o2);
}

// 7: oscillator 2 over the chunk, its model chosen once.
void osc2_frames(PolyVoice& v, const PolySynthSettings& s, const BlockConstants& k, const float* fp, size_t frames,
                 float* o2) {
    const float sr = k.sample_rate, ratio = k.osc2_ratio;
    const int model = s.osc2_model;
    if (model >= 6 || model == 4) {
        for (size_t n = 0; n < frames; ++n) o2[n] = osc2_frame(v, s, fp[n] * ratio, sr);
        return;
    }
    osc2_classic(model, v.osc2_phase, fp, frames, ratio, sr, std::clamp(s.osc2_pwm, 0.01f, 0.99f), o2);
}

// 8: oscillator 1's frequency of one frame.
float osc1_frequency(const PolySynthSettings& s, const BlockConstants& k, float fp, float o2) {
    float f1 = fp * k.osc1_ratio;
    if (s.mix_mode == 1) f1 = std::max(f1 * (2.0f * s.osc_mix * o2 + 1.0f), 0.01f * f1);
    return f1;
}

// 7-8: both oscillators, oscillator 1 (stereo with unison) after oscillator 2. With hard sync a
// wrap of oscillator 1 restarts oscillator 2, so that case keeps them frame by frame.
void oscillator_frames(PolyVoice& v, const PolySynthSettings& s, const BlockConstants& k, const float* fp,
                       size_t frames, float* o2, float* l1, float* r1) {
    const float sr = k.sample_rate;
    const int model = s.osc1_model;
    const bool supersaw = model == 4;
    const int shape = supersaw ? 1 : model;
    const int voices = supersaw ? std::max<int>(7, s.unison_voices) : s.unison_voices;
    const float pw = supersaw ? 0.5f : std::clamp(s.osc1_pwm, 0.01f, 0.99f);
    if (s.osc2_sync && model < 6) {
        for (size_t n = 0; n < frames; ++n) {
            o2[n] = osc2_frame(v, s, fp[n] * k.osc2_ratio, sr);
            const auto u = kernels::unison_osc(shape, voices, osc1_frequency(s, k, fp[n], o2[n]), s.unison_detune,
                                               s.unison_spread, pw, sr, std::span<float, 8>(v.osc1_phases), v.unison);
            l1[n] = u.left;
            r1[n] = u.right;
            if (u.wrapped) v.osc2_phase = 0.0f;
        }
        return;
    }
    osc2_frames(v, s, k, fp, frames, o2);
    float f1[chunk_frames];
    size_t done = 0;
    if (s.mix_mode != 1)
        for (; done + 4 <= frames; done += 4) store4(f1 + done, load4(fp + done) * k.osc1_ratio);
    for (size_t n = done; n < frames; ++n) f1[n] = osc1_frequency(s, k, fp[n], o2[n]);
    if (model >= 6) {
        for (size_t n = 0; n < frames; ++n)
            l1[n] = r1[n] = braids_osc::render(static_cast<uint8_t>(model), v.osc1_macro, f1[n], sr, s.osc1_timbre,
                                               s.osc1_color);
        return;
    }
    kernels::unison_block(shape, voices, f1, frames, s.unison_detune, s.unison_spread, pw, sr,
                          std::span<float, 8>(v.osc1_phases), v.unison, l1, r1);
}

// 9-13: sub and noise, the oscillator mix, warmth, distortion and its DC blocker, into the chunk.
// The settings and memories are read into locals first: the chunk's stores could otherwise alias
// them and force a reload every frame.
void shape_frames(PolyVoice& v, const PolySynthSettings& s, const BlockConstants& k, const ControlFrames& c,
                  const float* o2, const float* l1, const float* r1, size_t frames, VoiceChunk& chunk) {
    const float sr = k.sample_rate;
    const float* sub_mod = c.mod(6);
    const float w = s.warmth, mix = s.osc_mix, sub_level = s.sub_level, amount = s.dist_amount;
    const bool warm = w > 0.001f, distorted = amount >= 0.001f, sub_on = s.sub_enable;
    const bool dc_block = amount > 0.001f && (s.dist_type == 5 || s.dist_type == 7 || s.dist_type == 8);
    const int dist_type = static_cast<int>(s.dist_type);
    const uint32_t mix_mode = s.mix_mode;
    const float sub_octave = s.sub_two_octaves ? 0.25f : 0.5f;
    const int sub_shape = s.sub_square ? 2 : 0;
    size_t n = 0;
    if (!sub_on && mix_mode == 0 && !warm && !distorted && !dc_block) {
        // The blend alone, four frames at a time.
        const float keep = 1.0f - mix;
        for (; n + 4 <= frames; n += 4) {
            const f4 extra = 0.0f + load4(c.noise + n), o = load4(o2 + n);
            store4(chunk.left + n, load4(l1 + n) * keep + o * mix + extra);
            store4(chunk.right + n, load4(r1 + n) * keep + o * mix + extra);
        }
    }
    float sub_phase = v.sub_phase;
    float dc_x[2] = {v.dc_x[0], v.dc_x[1]}, dc_y[2] = {v.dc_y[0], v.dc_y[1]};
    for (; n < frames; ++n) {
        float extra = 0.0f;
        const float sub = std::clamp(sub_level + sub_mod[n], 0.0f, 1.5f);
        if (sub > 0.001f && sub_on) {
            const float fs = std::max(sub_octave * c.f[n], 10.0f);
            const float dt = std::clamp(fs / sr, 0.0f, 0.5f);
            extra += sub * kernels::classic_osc(sub_shape, advance_phase(sub_phase, dt), dt, 0.5f);
        }
        // extra is +0 or non-zero here, so adding the silent noise's +0 leaves it as it was.
        extra += c.noise[n];

        float x[2] = {l1[n], r1[n]};
        for (float& y : x) {
            if (mix_mode == 0)
                y = y * (1.0f - mix) + o2[n] * mix;
            else if (mix_mode != 1)  // ring
                y = y * o2[n];
            y += extra;
        }
        for (int ch = 0; ch < 2; ++ch) {
            if (warm) {
                float p = x[ch] * (4.0f * w + 1.0f);
                p = 0.2f * w * p * p + p;
                x[ch] = kernels::saturate(p) * w + x[ch] * (1.0f - w);
            }
            if (distorted) x[ch] = kernels::distort(dist_type, x[ch], amount);
            if (dc_block) {
                const float y = x[ch] - dc_x[ch] + 0.995f * dc_y[ch];
                dc_x[ch] = x[ch];
                dc_y[ch] = y;
                x[ch] = y;
            }
        }
        chunk.left[n] = x[0];
        chunk.right[n] = x[1];
    }
    v.sub_phase = sub_phase;
    for (int ch = 0; ch < 2; ++ch) v.dc_x[ch] = dc_x[ch], v.dc_y[ch] = dc_y[ch];
}

// 14: the filter's coefficients over the chunk (and for the ladder and the 303 the driven input);
// the filters themselves run later for several voices at once. The exponential factor is
// recomputed only when its exponent moves; the state-variable modes and the ladder take their
// coefficients for the whole chunk side by side.
void filter_frames(PolyVoice& v, const PolySynthSettings& s, const BlockConstants& k, const ControlFrames& c,
                   const float* ef, const float* o2, size_t frames, VoiceChunk& chunk) {
    const float sr = k.sample_rate;
    const float* cutoff_mod = c.mod(0);
    const float* res_mod = c.mod(3);
    const float* drive_mod = c.mod(4);
    const float velocity_term = 3.0f * v.velocity * s.velocity_to_filter;
    const bool fm = s.filter_fm > 0.001f;
    const int mode = static_cast<int>(s.filter_mode);
    float cutoffs[chunk_frames], resonances[chunk_frames], drives[chunk_frames];
    size_t n = 0;
    if (!c.modulated && !fm) {
        // Only the envelope and the pitch move the cutoff: four frames at a time.
        const float exponent = 2.0f * 0.0f + velocity_term;
        if (exponent != v.cutoff_exponent) {
            v.cutoff_exponent = exponent;
            v.cutoff_factor = std::exp2(exponent);
        }
        const float base = s.cutoff * v.cutoff_factor, track = s.key_track, depth = s.env_depth;
        const float res = std::clamp(s.resonance + 0.0f, 0.0f, 1.0f);
        const float drv = std::clamp(s.filter_drive + 0.0f, 0.0f, 1.0f);
        for (; n + 4 <= frames; n += 4) {
            const f4 cutoff = base + (load4(c.f + n) - 261.63f) * track + load4(ef + n) * depth * 10000.0f;
            store4(cutoffs + n, clamp4(cutoff, 20.0f, 20000.0f));
            store4(resonances + n, f4{} + res);
            store4(drives + n, f4{} + drv);
        }
    }
    for (; n < frames; ++n) {
        const float exponent = 2.0f * cutoff_mod[n] + velocity_term;
        if (exponent != v.cutoff_exponent) {
            v.cutoff_exponent = exponent;
            v.cutoff_factor = std::exp2(exponent);
        }
        float cutoff = std::clamp(s.cutoff * v.cutoff_factor + (c.f[n] - 261.63f) * s.key_track +
                                      ef[n] * s.env_depth * 10000.0f,
                                  20.0f, 20000.0f);
        if (fm) cutoff = std::clamp(cutoff * (4.0f * s.filter_fm * o2[n] + 1.0f), 20.0f, 20000.0f);
        cutoffs[n] = cutoff;
        resonances[n] = std::clamp(s.resonance + res_mod[n], 0.0f, 1.0f);
        drives[n] = std::clamp(s.filter_drive + drive_mod[n], 0.0f, 1.0f);
    }
    if (mode <= 4) {
        kernels::svf_coefficients(cutoffs, resonances, frames, sr, chunk.svf);
        std::copy_n(drives, frames, chunk.drive);
        // The voice's cached coefficients stand for the last frame, as if prepared frame by frame.
        v.coefficients.prepare(mode, cutoffs[frames - 1], resonances[frames - 1], drives[frames - 1], sr);
        return;
    }
    kernels::FilterCoefficients& co = v.coefficients;
    if (mode == 5) {
        kernels::ladder_coefficients(cutoffs, resonances, frames, sr, chunk.g, chunk.k);
        for (size_t n = 0; n < frames; ++n)
            if (drives[n] > 0.01f) {
                chunk.left[n] = kernels::saturate(chunk.left[n] * (3.0f * drives[n] + 1.0f));
                chunk.right[n] = kernels::saturate(chunk.right[n] * (3.0f * drives[n] + 1.0f));
            }
        co.prepare(mode, cutoffs[frames - 1], resonances[frames - 1], drives[frames - 1], sr);
        return;
    }
    if (mode == 6) {
        for (size_t n = 0; n < frames; ++n) {
            co.prepare(mode, cutoffs[n], resonances[n], drives[n], sr);
            if (co.drive > 0.01f) {
                chunk.left[n] = kernels::saturate(chunk.left[n] * (3.0f * co.drive + 1.0f));
                chunk.right[n] = kernels::saturate(chunk.right[n] * (3.0f * co.drive + 1.0f));
            }
            chunk.g[n] = co.u303;
            chunk.k[n] = kernels::tb303_feedback(co, s.accent);
        }
        return;
    }
    for (size_t n = 0; n < frames; ++n) {
        co.prepare(mode, cutoffs[n], resonances[n], drives[n], sr);
        kernels::filter_stereo(co, v.filter[0], v.filter[1], chunk.left[n], chunk.right[n], s.accent);
    }
}

// 16-17: amplitude and pan as they stand at each frame.
void gain_frames(const PolyVoice& v, const PolySynthSettings& s, const BlockConstants& k, const ControlFrames& c,
                 const float* ea, size_t frames, VoiceChunk& chunk) {
    const float* volume_mod = c.mod(2);
    const float* pan_mod = c.mod(5);
    size_t n = 0;
    if (!c.modulated) {
        const float volume = std::max(1.0f + 0.0f, 0.0f), master = s.master_volume, velocity = v.velocity;
        for (; n + 4 <= frames; n += 4) {
            store4(chunk.gain + n, load4(ea + n) * velocity * volume * master);
            store4(chunk.pan_cos + n, f4{} + k.pan_cos);
            store4(chunk.pan_sin + n, f4{} + k.pan_sin);
        }
    }
    for (; n < frames; ++n) {
        chunk.gain[n] = ea[n] * v.velocity * std::max(1.0f + volume_mod[n], 0.0f) * s.master_volume;
        float pc = k.pan_cos, ps = k.pan_sin;
        if (pan_mod[n] != 0.0f) {
            const float theta = (std::clamp(s.master_pan + pan_mod[n], -1.0f, 1.0f) + 1.0f) * quarter_pi;
            pc = std::max(std::cos(theta), 0.0f);
            ps = std::sin(theta);
        }
        chunk.pan_cos[n] = pc;
        chunk.pan_sin[n] = ps;
    }
}

}  // namespace

size_t PolyVoice::render_source(VoiceChunk& chunk, size_t frames, const PolySynthSettings& s,
                                const BlockConstants& k) {
    if (!active) return 0;
    frames = std::min(frames, chunk_frames);
    if (s.osc2_model == 4 && supersaw_detune != s.unison_detune) {
        supersaw_detune = s.unison_detune;
        for (int i = 0; i < 7; ++i)
            supersaw_ratio[i] = std::exp2((2.0f * static_cast<float>(i) / 6.0f - 1.0f) * s.unison_detune / 1200.0f);
    }
    // 6: envelopes. The voice ends with its amplitude envelope: the frame that ends it still moves
    // the glide, drift, LFOs and filter envelope, and sounds nothing. The modulation envelope
    // reaches no destination; it is started and released with the note but not stepped, which
    // nothing can hear.
    float ea[chunk_frames], ef[chunk_frames];
    const size_t sounding = amp.run(ea, frames);
    const size_t stepped = sounding < frames ? sounding + 1 : frames;
    filt.fill(ef, stepped);
    ControlFrames control;
    control_frames(*this, stepped, sounding, s, k, control);
    if (sounding < frames) active = false;
    if (sounding == 0) return 0;

    float o2[chunk_frames], l1[chunk_frames], r1[chunk_frames];
    oscillator_frames(*this, s, k, control.fp, sounding, o2, l1, r1);
    shape_frames(*this, s, k, control, o2, l1, r1, sounding, chunk);
    filter_frames(*this, s, k, control, ef, o2, sounding, chunk);
    gain_frames(*this, s, k, control, ea, sounding, chunk);
    return sounding;
}

namespace {

template <bool Driven>
void finish_frames(const VoiceChunk& chunk, size_t frames, float* out, float d, float width, float gain_left,
                   float gain_right) {
    size_t n = 0;
    if constexpr (!Driven) {
        using i4 = int __attribute__((vector_size(16)));
        for (; n + 4 <= frames; n += 4) {
            const f4 gain = load4(chunk.gain + n);
            const f4 x0 = load4(chunk.left + n) * gain, x1 = load4(chunk.right + n) * gain;
            const f4 mid = (x0 + x1) * 0.5f, side = (x0 - x1) * 0.5f * width;
            const f4 l = load4(chunk.pan_cos + n) * (mid + side) * gain_left;
            const f4 r = load4(chunk.pan_sin + n) * (mid - side) * gain_right;
            store4(out + 2 * n, load4(out + 2 * n) + __builtin_shuffle(l, r, i4{0, 4, 1, 5}));
            store4(out + 2 * n + 4, load4(out + 2 * n + 4) + __builtin_shuffle(l, r, i4{2, 6, 3, 7}));
        }
    }
    for (; n < frames; ++n) {
        float x[2] = {chunk.left[n], chunk.right[n]};
        // 15-16: post drive and amplitude.
        for (float& v : x) {
            if constexpr (Driven) v = kernels::saturate(v * (3.0f * d + 1.0f)) / (0.5f * d + 1.0f);
            v *= chunk.gain[n];
        }
        // 17-18: master pan and width, then the note's own pan and volume.
        const float mid = (x[0] + x[1]) * 0.5f, side = (x[0] - x[1]) * 0.5f * width;
        out[2 * n] += chunk.pan_cos[n] * (mid + side) * gain_left;
        out[2 * n + 1] += chunk.pan_sin[n] * (mid - side) * gain_right;
    }
}

}  // namespace

void PolyVoice::finish(const VoiceChunk& chunk, size_t frames, std::span<float> out, const PolySynthSettings& s) const {
    const float d = s.post_drive;
    if (d > 0.001f)
        finish_frames<true>(chunk, frames, out.data(), d, s.stereo_width, note_gain_left, note_gain_right);
    else
        finish_frames<false>(chunk, frames, out.data(), d, s.stereo_width, note_gain_left, note_gain_right);
}

void state_variable_voices(std::span<PolyVoice* const> voices, std::span<VoiceChunk* const> chunks,
                           std::span<const size_t> frames, int mode) {
    std::array<kernels::SvfVoice, voice_count> runs;
    const size_t n = std::min(voices.size(), voice_count);
    for (size_t v = 0; v < n; ++v) {
        VoiceChunk& c = *chunks[v];
        runs[v] = {&voices[v]->filter[0], &voices[v]->filter[1], c.left, c.right, &c.svf, c.drive, frames[v]};
    }
    kernels::svf_voices(mode, std::span(runs.data(), n));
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
