#pragma once
// One piano string: two coupled polarisations, each a delay loop with a two-pole loss filter and
// a six-stage all-pass chain for the stiffness of the wire, excited by a sum of partials shaped
// like a hammer blow and heard at a pickup point along the string.

#include "dsp/waveguide/delay.hpp"

#include <array>
#include <cmath>
#include <cstdint>

namespace plix::dsp::waveguide {

struct LossFilter {
    float s1 = 0.0f;
    float c = 0.5f;
    float g = 0.9998f;
    float s2 = 0.0f;
    float d = 0.15f;
};

// The loss rule of a key: the filter's poles and gain for (f, H, T, note), and the decay time
// T' (seconds) of the fundamental. The gain is set so that the whole loop, poles included, loses
// 60 dB at the fundamental in T'; where the poles alone would lose more than that, they are
// drawn in until the loop's gain at 0 Hz stays below 1.
struct LossSetup {
    LossFilter filter;
    double decay_seconds = 0.0;
};
LossSetup piano_loss(float freq, float hi_damping, float decay, int note, float sample_rate);

class PianoString {
public:
    static constexpr size_t line_size = 8192;

    PianoString() : line_a_(line_size), line_b_(line_size) { retune(); }

    void set_frequency(float freq, int note, float inharmonicity, float hi_damping, float decay, float sample_rate);
    void excite(float amplitude, float hardness, float mass);
    float tick(float input);
    // Ticks several strings at once, each with its own input: the same steps as `tick`, with
    // their all-pass chains interleaved so that the strings' work overlaps.
    template <size_t N>
    static void tick_group(const std::array<PianoString*, N>& strings, const std::array<float, N>& input,
                           std::array<float, N>& out);
    // Ticks three strings `n` times without input, as `tick_group` does, and writes the sum of
    // their outputs for each frame to `out`. The six loops (two polarisations each) run side by
    // side in vector lanes, their states held in registers for the whole run. The strings must
    // have been ticked together until now (their flush counts agree); otherwise it ticks them
    // one frame at a time through `tick_group`.
    static void tick_three(const std::array<PianoString*, 3>& strings, size_t n, float* out);
    void damp(float release_damping);
    void clear();

    // The hammer adds its force at the strike tap of either line.
    void add_at_strike(float force_a, float force_b);

    float period() const { return period_; }
    float read_delay_a() const { return read_a_; }
    float strike_point_sample() const { return line_a_.read_linear(period_ * strike); }
    const LossFilter& loss_a() const { return loss_a_; }

    float mic = 0.2f;
    float strike = 0.12f;

private:
    void retune();

    DelayLine line_a_;
    std::array<float, 6> ap_state_a_{};
    std::array<float, 6> ap_coef_a_{};
    LossFilter loss_a_;
    float period_ = 100.0f;
    DelayLine line_b_;
    std::array<float, 6> ap_state_b_{};
    std::array<float, 6> ap_coef_b_{};
    LossFilter loss_b_;
    float period_b_ = 100.0f;
    uint32_t strike_index_ = 12;
    float coupling_ = 0.0003f;
    float sample_rate_ = 48000.0f;
    // The loops' read delays: the period less the write sample and the filters' phase delay.
    float read_a_ = 100.0f;
    float read_b_ = 100.0f;
    uint32_t flush_count_ = 0;
    DelayLine::Tap mic_tap_, loop_tap_a_, loop_tap_b_;
};

namespace piano_detail {
inline float flush(float v) { return std::fabs(v) > 1e-15f ? v : 0.0f; }
}  // namespace piano_detail

template <size_t N>
void PianoString::tick_group(const std::array<PianoString*, N>& s, const std::array<float, N>& x, std::array<float, N>& out) {
    using piano_detail::flush;
    std::array<float, N> va, vb, ya, yb;
    for (size_t n = 0; n < N; ++n) {
        PianoString& st = *s[n];
        out[n] = st.line_a_.read(st.mic_tap_) + 0.7f * st.line_b_.read(st.mic_tap_);
        ya[n] = st.line_a_.read(st.loop_tap_a_);
        yb[n] = st.line_b_.read(st.loop_tap_b_);
    }
    for (size_t n = 0; n < N; ++n) {
        PianoString& st = *s[n];
        LossFilter& la = st.loss_a_;
        la.s1 = flush(la.c * la.s1 + (1.0f - la.c) * (ya[n] + st.coupling_ * yb[n]));
        LossFilter& lb = st.loss_b_;
        lb.s1 = flush(lb.c * lb.s1 + (1.0f - lb.c) * (yb[n] + st.coupling_ * ya[n]));
        la.s2 = flush(la.d * la.s2 + (1.0f - la.d) * la.s1);
        lb.s2 = flush(lb.d * lb.s2 + (1.0f - lb.d) * lb.s1);
        va[n] = la.g * la.s2;
        vb[n] = lb.g * lb.s2;
    }
    for (size_t k = 0; k < 6; ++k) {
        for (size_t n = 0; n < N; ++n) {
            PianoString& st = *s[n];
            const float wa = va[n] - st.ap_coef_a_[k] * st.ap_state_a_[k];
            va[n] = st.ap_coef_a_[k] * wa + st.ap_state_a_[k];
            st.ap_state_a_[k] = wa;
            const float wb = vb[n] - st.ap_coef_b_[k] * st.ap_state_b_[k];
            vb[n] = st.ap_coef_b_[k] * wb + st.ap_state_b_[k];
            st.ap_state_b_[k] = wb;
        }
    }
    for (size_t n = 0; n < N; ++n) {
        PianoString& st = *s[n];
        st.line_a_.write(x[n] + va[n]);
        st.line_b_.write(vb[n]);
        // Near-zero all-pass states are dropped before they turn subnormal; one pass every 32
        // frames is soon enough, since a state falls far less than that in 32 frames.
        if ((++st.flush_count_ & 31) == 0)
            for (size_t k = 0; k < 6; ++k) {
                st.ap_state_a_[k] = flush(st.ap_state_a_[k]);
                st.ap_state_b_[k] = flush(st.ap_state_b_[k]);
            }
    }
}

}  // namespace plix::dsp::waveguide
