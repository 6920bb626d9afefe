/*
 * Makes oscillator samples: tick computes one from the macro model or from a phase-driven classic
 * shape and removes its DC offset, and run fills a block, with a faster path for the plain sine.
 * Both work on the same phase, sync accumulator and DC blocker values, so calls can be mixed. The
 * fast path repeats tick's arithmetic, so a change to either has to be made in both.
 */
#include "synths/zirka/osc_layer.hpp"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <numbers>

#include "synths/zirka/dsp/xorshift.hpp"
#include "synths/zirka/dsp/fast_math.hpp"
#include "synths/zirka/dsp/lanes.hpp"

namespace plix::synths::zirka {

namespace {
// Smooths a jump at phase 0 over one sample on each side, and needs dt above zero. It rises from
// -1 at t = 0 to 0 at t = dt, and from 0 at 1 - dt to 1 at the wrap. A saw at p = 0 becomes -1 -
// (-1) = 0, the middle of its jump.
float blep(float t, float dt) noexcept {
    if (t < dt) {
        const float u = t / dt;
        return 2.0f * u - u * u - 1.0f;
    }
    if (t > 1.0f - dt) {
        const float u = (t - 1.0f) / dt;
        return u * u + 2.0f * u + 1.0f;
    }
    return 0.0f;
}
float wrap01(float v) noexcept {
    // The phases land in [0, 2) all but always; there one subtraction is exact and equals fmod,
    // which costs a library call per sample and layer.
    if (v >= 0.0f && v < 2.0f) return v >= 1.0f ? v - 1.0f : v;
    float f = std::fmod(v, 1.0f);
    if (f < 0.0f) f += 1.0f;
    return f;
}
}  // namespace

void OscLayer::restart() noexcept {
    phase_ = 0.0f;
    sync_acc_ = 0.0f;
    dc_prev_in_ = 0.0f;
    dc_prev_out_ = 0.0f;
    macro_ = braids_osc::MacroOscState{};
    noise_ = 2654435769u;
}

float OscLayer::tick(float freq, float pulse_width, float offset) noexcept {
    float s;
    if (model >= 6) {
        s = braids_osc::render(model, macro_, std::max(freq, 0.1f), sample_rate_, timbre, color);
    } else {
        // The floor also catches an offset that pulls the sum below zero, so the phase only moves
        // forward and blep does not divide by zero.
        const float inc = std::max(freq + offset, 0.1f) / sample_rate_;
        sync_acc_ += inc;
        float start = phase_;
        if (sync_acc_ >= 1.0f) {
            sync_acc_ -= 1.0f;
            start = 0.0f;
        }
        phase_ = wrap01(start + inc);
        const float p = phase_;
        switch (wave) {
            case 0: s = dsp::fast_sin(2.0f * std::numbers::pi_v<float> * p); break;
            case 1: s = p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f); break;
            case 2: {
                const float w = std::clamp(pulse_width, 0.01f, 0.99f);
                const float naive = p < w ? 1.0f : -1.0f;
                // The falling edge sits at p = w, so the phase is shifted to bring it to 0: with w
                // = 0.25, p = 0.25 gives wrap01(1), which is 0.
                s = naive + blep(p, inc) - blep(wrap01(1.0f - w + p), inc);
                break;
            }
            case 3: s = 2.0f * p - 1.0f - blep(p, inc); break;
            default: s = dsp::xorshift_bipolar(noise_); break;
        }
    }
    // A constant input fades by the factor 0.995 per sample, halving in about 138 samples.
    const float y = (s - dc_prev_in_) + 0.995f * dc_prev_out_;
    dc_prev_in_ = s;
    dc_prev_out_ = y;
    return y;
}

void OscLayer::run(const float* freq, float scale, float* out, std::size_t n) noexcept {
    // The vector loop writes four floats at a time, so an n that is not a multiple of 4 would run
    // past the end of out.
    if (model >= 6 || wave != 0 || n % 4 != 0) {
        for (std::size_t i = 0; i < n; ++i) out[i] = tick(freq[i] * scale, 0.5f, 0.0f);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float inc = std::max(freq[i] * scale + 0.0f, 0.1f) / sample_rate_;
        sync_acc_ += inc;
        float start = phase_;
        if (sync_acc_ >= 1.0f) {
            sync_acc_ -= 1.0f;
            start = 0.0f;
        }
        phase_ = wrap01(start + inc);
        out[i] = 2.0f * std::numbers::pi_v<float> * phase_;
    }
    for (std::size_t i = 0; i < n; i += 4) {
        dsp::F4 v;
        std::memcpy(&v, out + i, sizeof v);
        v = dsp::fast_sin4(v);
        std::memcpy(out + i, &v, sizeof v);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float s = out[i];
        const float y = (s - dc_prev_in_) + 0.995f * dc_prev_out_;
        dc_prev_in_ = s;
        dc_prev_out_ = y;
        out[i] = y;
    }
}

}  // namespace plix::synths::zirka
