/*
 * Gates interleaved stereo audio in place: run() writes each frame to a ring, takes the delayed
 * frame back out, and measures the undelayed key (the sidechain or the input itself) to steer one
 * gain per channel. The key passes the optional filters, the peak or RMS detector and the stereo
 * link, then a five-phase state machine picks a target that the gain glides to. Parameters live in
 * p_ through store(), and the values derived from them must be refreshed afterwards, by
 * follow_stored() for loads or selectively in set_param(). derive_timing() ties those values to a
 * sample rate and runs again when a block arrives at another one.
 */
#include "builtin_fx/gate.hpp"

#include "builtin_fx/fast_gain.hpp"

#include <algorithm>
#include <cmath>

namespace plix::builtin_fx {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Clamp {
    float lo, hi;
};
// Per parameter: the clamp of set_param and load_state; switches are stored as 1 or 0.
constexpr std::array<Clamp, 16> kClamps{{{-80, 0}, {0, 20}, {0.1f, 200}, {0, 2000}, {2, 4000}, {-80, 0}, {1, 100}, {0, 12},
                                         {0, 1}, {0, 1}, {20, 2000}, {200, 20000}, {0, 1}, {0, 1}, {0, 10}, {0, 1}}};
// Stereo Link (9) and Mix (15) also span 0 to 1 but stay continuous, so they are left out here.
constexpr bool is_switch(std::size_t i) { return i == 8 || i == 12 || i == 13; }

// NaN fails the first comparison and comes out as `lo`, so a stored parameter is always a number.
float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

// The closed gate's expansion in dB for a detector level `u` dB under the threshold, with the
// soft knee `K` around it and the ratio `R`; never below the range's floor.
float expansion_db(float u, float K, float R, float floor_db) {
    float e;
    if (u <= -K / 2.0f) {
        // With a knee of 0 the first branch already takes every u <= 0, and the K > 0 test keeps
        // the division by K out of reach.
        e = 0.0f;
    } else if (K > 0.0f && u < K / 2.0f) {
        const float t = u + K / 2.0f;
        // The parabola meets both neighbours without a step. With R = 4 and K = 6, u = 0 gives -3
        // * 9 / 12 = -2.25 dB, and u = 3 would give -9 dB, the same as the straight line.
        e = -(R - 1.0f) * t * t / (2.0f * K);
    } else {
        e = -(R - 1.0f) * u;
    }
    return std::max(e, floor_db);
}

}  // namespace

// Transposed direct form II: two memories per channel `c`, with coefficients shared by both
// channels. s1 must be updated before s2, since it needs the previous s2.
float GateEffect::Biquad::step(std::size_t c, float x) {
    const float y = b0 * x + s1[c];
    s1[c] = flush_denormal(b1 * x - a1 * y + s2[c]);
    s2[c] = flush_denormal(b2 * x - a2 * y);
    return y;
}

GateEffect::GateEffect(float sample_rate) : ring_(2 * kRingFrames, 0.0f) { derive_timing(sample_rate); }

std::span<const nodes::ParamDescriptor> GateEffect::table() {
    // Ranges and defaults repeat kClamps and the initial values of p_, so the three must change
    // together. The rows are static, which keeps the returned span valid.
    static const std::vector<nodes::ParamDescriptor> rows = {
        {"Threshold", "dB", "Dynamics", 0, -80, 0, -40},      {"Hysteresis", "dB", "Dynamics", 1, 0, 20, 6},
        {"Attack", "ms", "Dynamics", 2, 0.1f, 200, 2},        {"Hold", "ms", "Dynamics", 3, 0, 2000, 50},
        {"Release", "ms", "Dynamics", 4, 2, 4000, 200},       {"Range", "dB", "Dynamics", 5, -80, 0, -60},
        {"Ratio", ":1", "Dynamics", 6, 1, 100, 100},          {"Knee", "dB", "Dynamics", 7, 0, 12, 0},
        {"Detection", "", "Detection", 8, 0, 1, 0},           {"Stereo Link", "", "Detection", 9, 0, 1, 1},
        {"HPF Freq", "Hz", "Key Filter", 10, 20, 2000, 100},  {"LPF Freq", "Hz", "Key Filter", 11, 200, 20000, 20000},
        {"HPF Enable", "", "Key Filter", 12, 0, 1, 0},        {"LPF Enable", "", "Key Filter", 13, 0, 1, 0},
        {"Lookahead", "ms", "Output", 14, 0, 10, 0},          {"Mix", "%", "Output", 15, 0, 1, 1},
    };
    return rows;
}

void GateEffect::derive_timing(float rate) {
    const double sr = rate;
    // The RMS coefficient is the share of the new value taken per sample, while attack and release
    // are the share of the old gain kept. A 2 ms attack at 48 kHz keeps exp(-1/96), about 0.9896.
    rms_coef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.02 * sr)));
    attack_coef_ = static_cast<float>(std::exp(-1.0 / (p_[2] * 0.001 * sr)));
    release_coef_ = static_cast<float>(std::exp(-1.0 / (p_[4] * 0.001 * sr)));
    // Clamped before the cast, because converting a double outside the 32-bit range is undefined.
    hold_samples_ = static_cast<std::uint32_t>(std::clamp(std::round(p_[3] * 0.001 * sr), 0.0, 4294967295.0));
    // A delay of 1920 would wrap round to the frame just written and mean no delay at all, so 1919
    // is the longest. 10 ms at 192 kHz would be 1920 and is cut.
    lookahead_len_ = static_cast<std::size_t>(std::min(std::round(p_[14] * 0.001 * sr), 1919.0));
    coef_rate_ = rate;
    rate_ = rate;
    // A negative corner makes the next run() design both key filters afresh and clear their
    // memories.
    last_hpf_hz_ = last_lpf_hz_ = -1.0f;
}

void GateEffect::close_all() {
    for (auto& c : ch_) {
        c.phase = Phase::Closed;
        c.gain = range_gain_;
        c.hold_left = 0;
    }
}

void GateEffect::set_bypassed(bool bypassed) {
    bypassed_ = bypassed;
    // The gate resumes from the range's floor and has to open again through the attack.
    if (!bypassed) close_all();
}

void GateEffect::run(std::span<float> buffer, std::span<const float> sidechain, std::size_t frames, float rate) {
    if (bypassed_) return;
    if (std::fabs(coef_rate_ - rate) > 0.5f) derive_timing(rate);
    auto design = [&](Biquad& f, float hz, bool high) {
        // The corner stays below half the sample rate: 20000 Hz at 32 kHz becomes 15360 Hz. The
        // alpha below gives a Q of 1/sqrt(2), a Butterworth response.
        const double w0 = 2.0 * kPi * std::clamp(static_cast<double>(hz), 1.0, 0.48 * rate) / rate;
        const double alpha = std::sin(w0) / std::sqrt(2.0), cw = std::cos(w0), a0 = 1.0 + alpha;
        const double b0 = (high ? (1.0 + cw) : (1.0 - cw)) / 2.0 / a0;
        f.b0 = f.b2 = static_cast<float>(b0);
        f.b1 = static_cast<float>((high ? -(1.0 + cw) : (1.0 - cw)) / a0);
        f.a1 = static_cast<float>(-2.0 * cw / a0);
        f.a2 = static_cast<float>((1.0 - alpha) / a0);
    };
    // Every change of a key filter's corner is taken, however small, and the filter runs on from
    // its past: what the key hears follows the corner's value alone, not the values before it nor
    // the calls a lane's moves fell in. Only the first design at a rate starts the filter anew.
    auto follow = [&](Biquad& f, float& last, float hz, bool high) {
        if (last == hz) return;
        const bool first = last < 0.0f;
        design(f, hz, high);
        if (first) {
            f.s1.fill(0.0f);
            f.s2.fill(0.0f);
        }
        last = hz;
    };
    // Followed even while switched off, so the coefficients are ready when a switch turns on.
    follow(hpf_, last_hpf_hz_, p_[10], true);
    follow(lpf_, last_lpf_hz_, p_[11], false);
    const float L = clampf(p_[9], 0.0f, 1.0f), W = clampf(p_[15], 0.0f, 1.0f);
    const float T = p_[0], T_close = p_[0] - p_[1];
    const float floor_db = range_gain_ > 1e-20f ? 20.0f * std::log10(range_gain_) : -400.0f;
    const float K = p_[7], R = p_[6];
    const bool rms = p_[8] > 0.5f, hpf_on = p_[12] > 0.5f, lpf_on = p_[13] > 0.5f;
    float* p = buffer.data();
    for (std::size_t i = 0; i < frames; ++i) {
        const float x[2] = {p[2 * i], p[2 * i + 1]};
        ring_[2 * write_pos_] = x[0];
        ring_[2 * write_pos_ + 1] = x[1];
        // The current frame is already written, so a look-ahead of 0 reads it back. Adding
        // kRingFrames first keeps the unsigned difference from wrapping: position 0 with 480
        // frames reads 1440.
        const std::size_t read = (write_pos_ + kRingFrames - lookahead_len_) % kRingFrames;
        const float y[2] = {ring_[2 * read], ring_[2 * read + 1]};
        write_pos_ = (write_pos_ + 1) % kRingFrames;
        float k[2] = {x[0], x[1]};
        // A sidechain that is empty or shorter than the block falls back to the input, frame by
        // frame.
        if (sidechain.size() > 2 * i + 1) {
            k[0] = sidechain[2 * i];
            k[1] = sidechain[2 * i + 1];
        }
        float level[2];
        for (std::size_t c = 0; c < 2; ++c) {
            if (hpf_on) k[c] = hpf_.step(c, k[c]);
            if (lpf_on) k[c] = lpf_.step(c, k[c]);
            if (rms) {
                mean_square_[c] = flush_denormal(mean_square_[c] + rms_coef_ * (k[c] * k[c] - mean_square_[c]));
                const float v = std::sqrt(std::max(mean_square_[c], 0.0f));
                level[c] = v > 1e-10f ? 20.0f * std::log10(v) : -200.0f;
            } else {
                const float m = std::fabs(k[c]);
                level[c] = m > 1e-10f ? 20.0f * std::log10(m) : -200.0f;
            }
        }
        const float M = std::fmax(level[0], level[1]);
        for (std::size_t c = 0; c < 2; ++c) {
            // Link blends each channel's level towards the louder one. At 0.5, levels of -20 and
            // -60 dB become -20 and -40.
            const float d = level[c] + (M - level[c]) * L;
            const float X = fast_db_to_gain(expansion_db(T - d, K, R, floor_db));
            Channel& ch = ch_[c];
            float target = X;
            // Each case may replace the default target X, the expansion curve's gain, with 1.
            // Rising above T opens from any phase, while closing goes through Holding.
            switch (ch.phase) {
                case Phase::Closed:
                    if (d > T) {
                        ch.phase = Phase::Opening;
                        target = 1.0f;
                    }
                    break;
                case Phase::Opening:
                    // The glide only approaches 1, so it is snapped there when close enough. The
                    // key is not consulted in this phase: an opening once begun runs to its end.
                    if (ch.gain >= 0.9999f) {
                        ch.gain = 1.0f;
                        ch.phase = Phase::Open;
                    } else {
                        target = 1.0f;
                    }
                    break;
                case Phase::Open:
                    if (!(d > T)) {
                        ch.hold_left = hold_samples_;
                        ch.phase = Phase::Holding;
                        target = 1.0f;
                    }
                    break;
                case Phase::Holding:
                    if (d > T) {
                        ch.phase = Phase::Open;
                    } else if (d <= T_close || ch.hold_left == 0) {
                        ch.phase = Phase::Closing;
                    } else {
                        --ch.hold_left;
                        target = 1.0f;
                    }
                    break;
                case Phase::Closing:
                    if (d > T) {
                        ch.phase = Phase::Opening;
                        target = 1.0f;
                    } else if (ch.gain <= range_gain_ + 1e-6f) {
                        ch.gain = range_gain_;
                        ch.phase = Phase::Closed;
                    }
                    break;
            }
            const float coef = ch.gain < target ? attack_coef_ : release_coef_;
            ch.gain = flush_denormal(ch.gain * coef + target * (1.0f - coef));
            const float G = clampf(ch.gain, range_gain_, 1.0f);
            p[2 * i + c] = y[c] * G * W + y[c] * (1.0f - W);
        }
    }
}

// Clears the audio and detector history only; parameters, coefficients, look-ahead and bypass
// stay.
void GateEffect::reset() {
    close_all();
    mean_square_.fill(0.0f);
    for (Biquad* f : {&hpf_, &lpf_}) {
        f->s1.fill(0.0f);
        f->s2.fill(0.0f);
    }
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    write_pos_ = 0;
}

nodes::EffectState GateEffect::get_state() const {
    nodes::EffectState st{FxKind{model::FxKind::Gate}, {}, bypassed_};
    st.values.reserve(16);
    for (std::size_t i = 0; i < 16; ++i) st.values.push_back(get_param(i));
    return st;
}

float GateEffect::steady_output_db(std::span<const float> values, float in_db) {
    // A temporary gate applies the same clamps and defaults as a load, and values missing from the
    // list keep their defaults. The rate does not affect the result. With the defaults, -41 dB is
    // 1 dB under, asks for -99 dB, stops at the -60 dB floor and gives about -101 dB.
    GateEffect g(48000.0f);
    const std::size_t n = std::min<std::size_t>(values.size(), 16);
    for (std::size_t i = 0; i < n; ++i) g.store(i, values[i]);
    g.follow_stored();
    const float* p = g.p_.data();
    const float W = clampf(p[15], 0.0f, 1.0f);
    float G = 1.0f;
    if (!(in_db > p[0])) {
        const float floor_db = g.range_gain_ > 1e-20f ? 20.0f * std::log10(g.range_gain_) : -400.0f;
        G = clampf(fast_db_to_gain(expansion_db(p[0] - in_db, p[7], p[6], floor_db)), g.range_gain_, 1.0f);
    }
    const float gain = G * W + (1.0f - W);
    return gain > 0.0f ? in_db + 20.0f * std::log10(gain) : -760.0f;
}

// The index must be below 16, which the callers ensure. Only p_ changes here, so derived values
// stay stale until the caller refreshes them.
void GateEffect::store(std::size_t index, float value) {
    const Clamp c = kClamps[index];
    p_[index] = is_switch(index) ? (value > 0.5f ? 1.0f : 0.0f) : clampf(value, c.lo, c.hi);
}

void GateEffect::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    const std::size_t n = std::min<std::size_t>(state.values.size(), 16);
    // A list shorter than 16 leaves the remaining parameters at their current values.
    for (std::size_t i = 0; i < n; ++i) store(i, state.values[i]);
    follow_stored();
}

void GateEffect::set_value(std::size_t index, float value) {
    if (index >= 16) return;
    store(index, value);
    follow_stored();
}

void GateEffect::follow_stored() {
    range_gain_ = std::pow(10.0f, p_[5] / 20.0f);
    // A raised floor lifts the gains at once; after a lowered one they glide down with the
    // release.
    for (auto& c : ch_) c.gain = std::max(c.gain, range_gain_);
    // The timing values, look-ahead included, follow at once for the rate last used, so the
    // latency reported before the next block is the one that block will have.
    derive_timing(rate_);
}

// Unlike set_value(), refreshes only what this index feeds, so the key filters keep running
// through automation.
void GateEffect::set_param(std::size_t index, float value) {
    if (index >= 16) return;
    store(index, value);
    const double sr = coef_rate_;
    switch (index) {
        case 5:
            range_gain_ = std::pow(10.0f, p_[5] / 20.0f);
            for (auto& c : ch_) c.gain = std::max(c.gain, range_gain_);
            break;
        case 2: attack_coef_ = static_cast<float>(std::exp(-1.0 / (p_[2] * 0.001 * sr))); break;
        case 4: release_coef_ = static_cast<float>(std::exp(-1.0 / (p_[4] * 0.001 * sr))); break;
        case 3: hold_samples_ = static_cast<std::uint32_t>(std::clamp(std::round(p_[3] * 0.001 * sr), 0.0, 4294967295.0)); break;
        case 14: lookahead_len_ = static_cast<std::size_t>(std::min(std::round(p_[14] * 0.001 * sr), 1919.0)); break;
        // The other parameters need nothing derived here, as run() reads them from p_ at the start
        // of each block.
        default: break;
    }
}

float GateEffect::get_param(std::size_t index) const { return index < 16 ? p_[index] : 0.0f; }

}  // namespace plix::builtin_fx
