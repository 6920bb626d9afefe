/*
 * Sets up and colours the sound of one voice: it configures and triggers envelopes, empties the
 * voice's memories for a new note, turns tuning settings into frequency ratios, and runs the
 * heavier filter modes and the distortion. A two-channel frame in x is filtered in place by
 * filter_other_modes, then passes to distortion_and_post_drive, which returns the stereo result.
 * The ladder, the 303 and the distortion run at twice the sample rate by adding a midpoint before
 * each input, so they rely on the previous input kept in each ChannelMemory. New envelope lengths
 * count from the next start() or release(), which derive their rate from them.
 */
#include "synths/bass_synth/dsp.hpp"
#include "synths/envelope_curve.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::synths::bass_synth {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
using kernels::saturate;

}  // namespace

float envelope_shape(float t, float c) { return envelope_curve_shape(t, c); }

void BassEnvelope::configure(float attack_ms, float decay_ms, float sustain_level, float release_ms, float attack_c,
                             float decay_c, float release_c, float sr) {
    // The floor is 48 samples at 48 kHz. It also keeps the lengths above zero, since start() and
    // release() divide by them.
    const double floor = 0.001 * sr;
    attack_len = std::max(static_cast<double>(attack_ms) * sr / 1000.0, floor);
    decay_len = std::max(static_cast<double>(decay_ms) * sr / 1000.0, floor);
    release_len = std::max(static_cast<double>(release_ms) * sr / 1000.0, floor);
    sustain = std::clamp(sustain_level, 0.0f, 1.0f);
    attack_curve = attack_c;
    decay_curve = decay_c;
    release_curve = release_c;
}

void BassEnvelope::start() {
    stage = 1;
    position = 0.0;
    rate = 1.0 / attack_len;
    // The attack sets out from the level reached so far, so a retrigger in mid-note need not drop
    // to zero first.
    attack_level = level;
}

void BassEnvelope::release() {
    // An idle envelope has nothing to release. One that is already releasing begins its release
    // again from its present level.
    if (stage == 0) return;
    release_level = level;
    stage = 4;
    position = 0.0;
    rate = 1.0 / release_len;
}

void ChannelMemory::clear() {
    // The comb line is written only by the comb mode; a line it never touched since the last
    // clear is still all zero, and clearing 4800 samples per channel on every note is skipped.
    if (comb_written) {
        filter.clear();
        comb_written = false;
    } else {
        // A fresh FilterMemory would lose the span onto this channel's comb line, so the span is
        // carried across the reset.
        const std::span<float> line = filter.comb;
        filter = kernels::FilterMemory{};
        filter.comb = line;
    }
    filter_prev = 0.0f;
    std::fill(std::begin(dist_in), std::end(dist_in), 0.0f);
    std::fill(std::begin(dist_out), std::end(dist_out), 0.0f);
    dist_prev = 0.0f;
    dc_x = dc_y = 0.0f;
}

void BassVoice::release() {
    amp.release();
    filt.release();
    mod.release();
}

void BassVoice::reset_sound(bool random_phase) {
    // With random phases this takes 17 draws from the voice's own sequence. Changing their number
    // or order changes every later random value of the voice.
    auto phase = [&] { return random_phase ? uniform01() : 0.0f; };
    for (float& p : unison_phases) p = phase();
    osc2_phase = phase();
    for (float& p : saw_phases) p = phase();
    sub_phase = phase();
    channel[0].clear();
    channel[1].clear();
}

PatchRatios patch_ratios(const SynthParams& p) {
    PatchRatios r;
    r.bend = std::exp2(p.pitch_bend * p.pitch_bend_range / 12.0f);
    // Fine tuning is in cents, so dividing by 100 brings it to semitones. Octave -1 with 7
    // semitones gives (7 - 12) / 12 octaves, a ratio of about 0.749.
    r.osc1 = std::exp2((p.osc1_fine / 100.0f + p.osc1_semi + 12.0f * p.osc1_octave) / 12.0f);
    r.osc2 = std::exp2((p.osc2_fine / 100.0f + p.osc2_semi + 12.0f * p.osc2_octave) / 12.0f);
    r.sub = std::exp2(static_cast<float>(p.sub_octave));
    // The seven saws spread evenly from minus to plus the detune in cents: at 30 they sit at -30,
    // -20, -10, 0, 10, 20 and 30.
    for (int k = 0; k < 7; ++k)
        r.supersaw[k] = std::exp2((2.0f * static_cast<float>(k) / 6.0f - 1.0f) * p.unison_detune / 1200.0f);
    return r;
}

float distortion_curve(DistType type, float x, float a) {
    // Squaring the amount makes low settings act gently. At 0 the input gain of each curve is 1;
    // at 1 the hard clip's is 11.
    const float A = a * a;
    switch (type) {
        case DistType::SoftClip: {
            // The clamp comes first because the cubic turns back beyond 1. At y = 1 it gives 1.5 *
            // (1 - 1/3) = 1 with zero slope, so the limit is met without a corner.
            const float y = std::clamp((6.0f * A + 1.0f) * x, -1.0f, 1.0f);
            return 1.5f * (y - y * y * y / 3.0f);
        }
        case DistType::HardClip: return std::clamp((10.0f * A + 1.0f) * x, -1.0f, 1.0f);
        case DistType::Foldback: {
            float y = (8.0f * A + 1.0f) * x;
            // Each fold mirrors y at the nearer limit and shortens it by 2: 9 becomes -7, 5, -3,
            // then 1. Eight folds bring back magnitudes up to 17, and the cap bounds the work for
            // huge input.
            for (int i = 0; i < 8 && std::fabs(y) > 1.0f; ++i) y = y > 1.0f ? 2.0f - y : -2.0f - y;
            return y;
        }
        case DistType::ArcTan: return std::atan((10.0f * A + 1.0f) * x) * 2.0f / pi;
        case DistType::Tape: {
            const float y = (6.0f * A + 1.0f) * x;
            return std::clamp(std::tanh(y) + 0.05f * std::fabs(y) * y, -1.0f, 1.0f);
        }
        case DistType::Tube: {
            const float y = (8.0f * A + 1.0f) * x;
            return y >= 0.0f ? std::clamp(1.0f - std::exp2(1.5f * y), -1.0f, 1.0f)
                             : std::clamp(std::exp2(-0.8f * y) - 1.0f, -1.0f, 1.0f);
        }
        case DistType::Fuzz: {
            const float y = (20.0f * A + 1.0f) * x;
            return y / (std::fabs(y) + 1.0f);
        }
        // Here and in HalfRect the plain amount also crossfades with the dry signal, so a small
        // amount leaves most of x as it was.
        case DistType::Rectify: return a * std::min(std::fabs((4.0f * A + 1.0f) * x), 1.0f) + (1.0f - a) * x;
        case DistType::HalfRect: {
            const float y = (4.0f * A + 1.0f) * x;
            return a * (y > 0.0f ? std::atan(y) * 2.0f / pi : 0.0f) + (1.0f - a) * x;
        }
        case DistType::Diode: {
            const float y = (8.0f * A + 1.0f) * x;
            const float m = std::fabs(y);
            if (m < 0.3f) return y;
            // The knee starts at 0.3 with slope 1, so it joins the straight part smoothly, and it
            // approaches 1.3. A magnitude of 1.3 becomes 0.3 + 1 / 2 = 0.8.
            return std::copysign(0.3f + (m - 0.3f) / (m - 0.3f + 1.0f), y);
        }
    }
    return x;
}

namespace {

// Both channels of a voice side by side in one SSE register (lanes 0 and 1; 2 and 3 carry
// zeros): the same IEEE operations in the same order as the kernels' one-lane ladder and 303
// steps, so each lane's result equals ladder_pass or tb303_pass on that channel, at about half
// the instructions.
using f4 = float __attribute__((vector_size(16)));

[[gnu::always_inline]] inline f4 saturate4(f4 x) {
    const f4 x2 = x * x;
    const f4 r = x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
    const f4 one = f4{} + 1.0f;
    const f4 hi = x > 3.5f ? one : r;
    return x < -3.5f ? -one : hi;
}

// The feedback depends on the output being computed, so it is approached by iteration: one trip
// through the four stages guesses the output from the saved state, a second refines it to Y, and
// only the last trip, fed with Y, moves the states. The saturated states h stay fixed throughout.
[[gnu::always_inline]] inline f4 ladder_step2(f4 (&s)[4], f4 G, f4 k, f4 x) {
    f4 h[4];
    for (int j = 0; j < 4; ++j) h[j] = saturate4(s[j]);
    f4 t = saturate4(x - k * h[3]);
    t = saturate4((t - h[0]) * G + s[0]);
    t = saturate4((t - h[1]) * G + s[1]);
    t = saturate4((t - h[2]) * G + s[2]);
    t = saturate4((t - h[3]) * G + s[3]);
    t = saturate4(x - k * t);
    t = saturate4((t - h[0]) * G + s[0]);
    t = saturate4((t - h[1]) * G + s[1]);
    t = saturate4((t - h[2]) * G + s[2]);
    const f4 Y = saturate4((t - h[3]) * G + s[3]);
    f4 in = saturate4(x - k * Y);
    f4 out{};
    for (int j = 0; j < 4; ++j) {
        // A trapezoidal integrator: the output lies half way along the state's move. With s = 0,
        // in = 0.5 and G = 0.1, out is 0.05 and s becomes 0.1.
        const f4 d = (in - h[j]) * G;
        out = s[j] + d;
        s[j] = out + d;
        if (j < 3) in = saturate4(out);
    }
    return out;
}

[[gnu::always_inline]] inline f4 clamp4(f4 x, float lo, float hi) {
    const f4 l = f4{} + lo, h = f4{} + hi;
    return x < lo ? l : (hi < x ? h : x);
}

// The kernels' one-lane 303 step (tb303_pass) on both channels at once, the same operations in
// the same order.
[[gnu::always_inline]] inline f4 tb303_step2(f4 (&s)[4], float fb, float u, float out_gain, f4 x) {
    // Feedback comes from the last stage as the previous pass left it, so no iteration is needed.
    // The clamp bounds it at high resonance.
    f4 in = saturate4(x - clamp4(fb * s[3], -4.0f, 4.0f));
    for (int j = 0; j < 4; ++j) {
        const f4 d = in - s[j];
        // Both slopes, one picked: the sign of d follows the audio.
        const f4 up = saturate4(1.2f * d), down = 1.1f * saturate4(0.8f * d);
        // For small differences a stage rises with slope 1.2 and falls with 0.8 * 1.1 = 0.88. The
        // updated state feeds the next stage in the same pass.
        s[j] += (d >= 0.0f ? up : down) * u;
        in = s[j];
    }
    return clamp4(out_gain * s[3], -2.0f, 2.0f);
}

// The ladder (mode 5) or the 303 (mode 6): the two doubled-rate passes (the interpolated and
// the current input) on both channels at once; the decimator and the DC blocker per channel.
void oversampled_stereo(BassVoice& v, int kmode, const kernels::FilterCoefficients& co, float (&x)[2],
                        float kernel_drive, float accent, bool asym) {
    f4 a{}, b{};
    for (int c = 0; c < 2; ++c) {
        ChannelMemory& m = v.channel[c];
        float p = 0.5f * (m.filter_prev + x[c]);
        float q = x[c];
        if (kernel_drive > 0.01f) {
            p = saturate(p * (3.0f * kernel_drive + 1.0f));
            q = saturate(q * (3.0f * kernel_drive + 1.0f));
        }
        a[c] = p;
        b[c] = q;
    }
    f4 o1, o2;
    if (kmode == 5) {
        f4 s[4];
        for (int j = 0; j < 4; ++j) s[j] = f4{v.channel[0].filter.ladder[j], v.channel[1].filter.ladder[j], 0.0f, 0.0f};
        const f4 G = f4{} + co.ladder_g, K = f4{} + co.ladder_k;
        o1 = ladder_step2(s, G, K, a);
        o2 = ladder_step2(s, G, K, b);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 4; ++j) v.channel[c].filter.ladder[j] = s[j][c];
    } else {
        f4 s[4];
        for (int j = 0; j < 4; ++j) s[j] = f4{v.channel[0].filter.tb303[j], v.channel[1].filter.tb303[j], 0.0f, 0.0f};
        // Accent raises both resonance and level. With rho303 at 0.5 and full accent the feedback
        // is 0.9 * 17 = 15.3 and the output gain 1.5.
        const float fb = std::min(co.rho303 + 0.4f * accent, 1.0f) * 17.0f;
        const float out_gain = 0.5f * accent + 1.0f;
        o1 = tb303_step2(s, fb, co.u303, out_gain, a);
        o2 = tb303_step2(s, fb, co.u303, out_gain, b);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 4; ++j) v.channel[c].filter.tb303[j] = s[j][c];
    }
    for (int c = 0; c < 2; ++c) {
        ChannelMemory& m = v.channel[c];
        // The undriven input has to be kept before x is overwritten with the output, because the
        // next frame's midpoint is taken from it.
        m.filter_prev = x[c];
        x[c] = kernels::decimate_2x(m.filter.decim_in, m.filter.decim_out, o1[c], o2[c]);
        if (asym) x[c] = dc_block(m, x[c]);
    }
}

}  // namespace

void filter_other_modes(BassVoice& v, int kmode, float (&x)[2], float fc, float r, float kernel_drive, float accent,
                        bool asym, float sr) {
    v.coefficients.prepare(kmode, fc, r, kernel_drive, sr);
    const auto& co = v.coefficients;
    // The mark makes the next ChannelMemory::clear() empty the comb line. Without it, this note's
    // echoes would remain for a later one.
    if (kmode == 9) v.channel[0].comb_written = v.channel[1].comb_written = true;
    if (kmode == 5 || kmode == 6) {
        oversampled_stereo(v, kmode, co, x, kernel_drive, accent, asym);
        return;
    }
    for (int c = 0; c < 2; ++c) {
        ChannelMemory& m = v.channel[c];
        x[c] = kernels::filter_sample(co, m.filter, x[c], accent);
        if (asym) x[c] = dc_block(m, x[c]);
    }
}

Stereo distortion_and_post_drive(BassVoice& v, float (&x)[2], DistType type, float a, float pd) {
    if (a > 0.001f) {
        // These curves treat the two halves of the wave differently and so leave a constant
        // offset, which the DC blocker removes.
        const bool blocked = type == DistType::Tube || type == DistType::Rectify || type == DistType::HalfRect;
        for (int c = 0; c < 2; ++c) {
            ChannelMemory& m = v.channel[c];
            const float mid = 0.5f * (m.dist_prev + x[c]);
            const float o1 = distortion_curve(type, mid, a);
            const float o2 = distortion_curve(type, x[c], a);
            // Stored before x becomes the shaped output, as the next midpoint needs the input of
            // the curve.
            m.dist_prev = x[c];
            x[c] = kernels::decimate_2x(m.dist_in, m.dist_out, o1, o2);
            if (blocked) x[c] = dc_block(m, x[c]);
        }
    }
    // The division takes back part of the added level: at 1 the input gain is 4 and the result is
    // scaled by 1 / 1.5.
    if (pd > 0.001f)
        for (float& c : x) c = saturate((3.0f * pd + 1.0f) * c) / (1.0f + 0.5f * pd);
    return {x[0], x[1]};
}

}  // namespace plix::synths::bass_synth
