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
    attack_level = level;
}

void BassEnvelope::release() {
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
    r.osc1 = std::exp2((p.osc1_fine / 100.0f + p.osc1_semi + 12.0f * p.osc1_octave) / 12.0f);
    r.osc2 = std::exp2((p.osc2_fine / 100.0f + p.osc2_semi + 12.0f * p.osc2_octave) / 12.0f);
    r.sub = std::exp2(static_cast<float>(p.sub_octave));
    for (int k = 0; k < 7; ++k)
        r.supersaw[k] = std::exp2((2.0f * static_cast<float>(k) / 6.0f - 1.0f) * p.unison_detune / 1200.0f);
    return r;
}

float distortion_curve(DistType type, float x, float a) {
    const float A = a * a;
    switch (type) {
        case DistType::SoftClip: {
            const float y = std::clamp((6.0f * A + 1.0f) * x, -1.0f, 1.0f);
            return 1.5f * (y - y * y * y / 3.0f);
        }
        case DistType::HardClip: return std::clamp((10.0f * A + 1.0f) * x, -1.0f, 1.0f);
        case DistType::Foldback: {
            float y = (8.0f * A + 1.0f) * x;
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
        case DistType::Rectify: return a * std::min(std::fabs((4.0f * A + 1.0f) * x), 1.0f) + (1.0f - a) * x;
        case DistType::HalfRect: {
            const float y = (4.0f * A + 1.0f) * x;
            return a * (y > 0.0f ? std::atan(y) * 2.0f / pi : 0.0f) + (1.0f - a) * x;
        }
        case DistType::Diode: {
            const float y = (8.0f * A + 1.0f) * x;
            const float m = std::fabs(y);
            if (m < 0.3f) return y;
            return std::copysign(0.3f + (m - 0.3f) / (m - 0.3f + 1.0f), y);
        }
    }
    return x;
}

void filter_other_modes(BassVoice& v, int kmode, float (&x)[2], float fc, float r, float kernel_drive, float accent,
                        bool asym, float sr) {
    v.coefficients.prepare(kmode, fc, r, kernel_drive, sr);
    const auto& co = v.coefficients;
    if (kmode == 9) v.channel[0].comb_written = v.channel[1].comb_written = true;
    for (int c = 0; c < 2; ++c) {
        ChannelMemory& m = v.channel[c];
        if (kmode == 5 || kmode == 6) {
            float a = 0.5f * (m.filter_prev + x[c]);
            float b = x[c];
            if (kernel_drive > 0.01f) {
                a = saturate(a * (3.0f * kernel_drive + 1.0f));
                b = saturate(b * (3.0f * kernel_drive + 1.0f));
            }
            const float o1 = kmode == 5 ? kernels::ladder_pass(co, m.filter, a) : kernels::tb303_pass(co, m.filter, a, accent);
            const float o2 = kmode == 5 ? kernels::ladder_pass(co, m.filter, b) : kernels::tb303_pass(co, m.filter, b, accent);
            m.filter_prev = x[c];
            x[c] = kernels::decimate_2x(m.filter.decim_in, m.filter.decim_out, o1, o2);
        } else {
            x[c] = kernels::filter_sample(co, m.filter, x[c], accent);
        }
        if (asym) x[c] = dc_block(m, x[c]);
    }
}

Stereo distortion_and_post_drive(BassVoice& v, float (&x)[2], const SynthParams& p) {
    const float a = p.dist_amount;
    if (a > 0.001f) {
        const bool blocked = p.dist_type == DistType::Tube || p.dist_type == DistType::Rectify ||
                             p.dist_type == DistType::HalfRect;
        for (int c = 0; c < 2; ++c) {
            ChannelMemory& m = v.channel[c];
            const float mid = 0.5f * (m.dist_prev + x[c]);
            const float o1 = distortion_curve(p.dist_type, mid, a);
            const float o2 = distortion_curve(p.dist_type, x[c], a);
            m.dist_prev = x[c];
            x[c] = kernels::decimate_2x(m.dist_in, m.dist_out, o1, o2);
            if (blocked) x[c] = dc_block(m, x[c]);
        }
    }
    const float pd = p.filter_post_drive;
    if (pd > 0.001f)
        for (float& c : x) c = saturate((3.0f * pd + 1.0f) * c) / (1.0f + 0.5f * pd);
    return {x[0], x[1]};
}

}  // namespace plix::synths::bass_synth
