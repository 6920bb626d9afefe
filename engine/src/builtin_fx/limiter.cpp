#include "builtin_fx/limiter.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plix::builtin_fx {

namespace limiter {

namespace {

// Interpolation phases between stored samples; column k weighs the sample k frames old.
constexpr float kPhases[3][12] = {
    {-0.0017f, 0.007f, -0.0212f, 0.0536f, -0.128f, 0.6338f, 0.6338f, -0.128f, 0.0536f, -0.0212f, 0.007f, -0.0017f},
    {-0.0024f, 0.011f, -0.037f, 0.1089f, -0.3276f, 0.9963f, 0.3276f, -0.1089f, 0.037f, -0.011f, 0.0024f, -0.0004f},
    {-0.0004f, 0.0024f, -0.011f, 0.037f, -0.1089f, 0.3276f, 0.9963f, -0.3276f, 0.1089f, -0.037f, 0.011f, -0.0024f},
};

#if defined(__SSE2__)
// The phases' weights, each spread over four lanes, so that the loop below reads them as memory
// operands instead of spreading them anew for every product.
struct alignas(16) SpreadPhases {
    float w[3][12][4];
};
constexpr SpreadPhases spread_phases() {
    SpreadPhases out{};
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 12; ++k)
            for (int lane = 0; lane < 4; ++lane) out.w[p][k][lane] = kPhases[p][k];
    return out;
}
constexpr SpreadPhases kSpread = spread_phases();
#endif

// The largest interpolated magnitude between each frame and the one before, for `count` frames
// of one channel: `xs` holds the 11 frames before the first one, then the frames themselves.
// Each phase sums its terms oldest-last in the same order for every frame, so that four frames at
// a time give the same values as one at a time; the three phases share each load.
void inter_sample_peaks(const float* xs, std::size_t count, float* peaks) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (; i + 4 <= count; i += 4) {
        __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps();
#pragma GCC unroll 12
        for (std::size_t k = 0; k < 12; ++k) {
            const __m128 x = _mm_loadu_ps(xs + 11 + i - k);
            a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(kSpread.w[0][k]), x));
            a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(kSpread.w[1][k]), x));
            a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_load_ps(kSpread.w[2][k]), x));
        }
        __m128 peak = _mm_setzero_ps();
        for (const __m128 acc : {a0, a1, a2}) peak = _mm_max_ps(_mm_and_ps(acc, magnitude), peak);
        _mm_storeu_ps(peaks + i, peak);
    }
#endif
    for (; i < count; ++i) {
        float peak = 0.0f;
        for (const auto& phase : kPhases) {
            float acc = 0.0f;
            for (std::size_t k = 0; k < 12; ++k) acc += phase[k] * xs[11 + i - k];
            peak = std::max(peak, std::fabs(acc));
        }
        peaks[i] = peak;
    }
}

float target_gain(const LimiterState& s, float w) {
    if (w <= 0.0f) return 1.0f;
    if (s.knee_db <= 0.001f) return w <= s.ceiling_lin ? 1.0f : s.ceiling_lin / w;
    const float over = 20.0f * std::log10(w) - s.ceiling_db;
    const float k = s.knee_db;
    if (over <= -k / 2.0f) return 1.0f;
    if (over >= k / 2.0f) return s.ceiling_lin / w;
    const float t = k / 2.0f + over;
    return std::exp2((t * t / (2.0f * k)) * -0.166096f);
}

}  // namespace

LimiterState LimiterState::with_ceiling(float ceiling_db) {
    LimiterState s;
    s.ceiling_db = ceiling_db;
    s.ceiling_lin = std::pow(10.0f, ceiling_db / 20.0f);
    return s;
}

void LimiterState::clear_running() {
    delay_l.fill(0.0f);
    delay_r.fill(0.0f);
    delay_pos = 0;
    sample_clock = 0;
    window_head = window_len = 0;
    hist_l.fill(0.0f);
    hist_r.fill(0.0f);
    hist_pos = 0;
    hold_left = 0;
    gain = 1.0f;
}

void process(LimiterState& s, float* buffer, std::size_t length, std::size_t frames, float rate) {
    frames = std::min(frames, length / 2);
    if (std::fabs(rate - s.coef_rate) > 1.0f) {
        s.attack_coef = static_cast<float>(std::exp(-1.0 / (0.0001 * rate)));
        s.coef_rate = rate;
    }
    const float rel = static_cast<float>(std::exp(-1.0 / (static_cast<double>(rate) * (s.release_ms * 0.001))));
    constexpr std::size_t kChunk = 128;
    std::array<float, 11 + kChunk> xs_l, xs_r;
    std::array<float, kChunk> isp_l, isp_r;
    // The running state in locals for the frame loop: stores into the buffer could otherwise
    // alias the state and make the compiler reload it after every frame.
    std::size_t delay_pos = s.delay_pos, head = s.window_head, len = s.window_len;
    std::uint64_t t = s.sample_clock, hold_left = s.hold_left;
    const std::uint64_t hold_len = s.hold_len;
    float gain = s.gain;
    const float attack = s.attack_coef, ceiling = s.ceiling_lin;
    for (std::size_t start = 0; start < frames; start += kChunk) {
        const std::size_t count = std::min(kChunk, frames - start);
        for (std::size_t j = 0; j < 11; ++j) {
            xs_l[10 - j] = s.hist_l[(s.hist_pos + 11 - j) % 12];
            xs_r[10 - j] = s.hist_r[(s.hist_pos + 11 - j) % 12];
        }
        for (std::size_t i = 0; i < count; ++i) {
            xs_l[11 + i] = buffer[2 * (start + i)];
            xs_r[11 + i] = buffer[2 * (start + i) + 1];
        }
        // The history keeps the chunk's last twelve frames for the next chunk's estimate.
        for (std::size_t f = count > 12 ? count - 12 : 0; f < count; ++f) {
            s.hist_l[(s.hist_pos + f) % 12] = xs_l[11 + f];
            s.hist_r[(s.hist_pos + f) % 12] = xs_r[11 + f];
        }
        s.hist_pos = (s.hist_pos + count) % 12;
        inter_sample_peaks(xs_l.data(), count, isp_l.data());
        inter_sample_peaks(xs_r.data(), count, isp_r.data());
        for (std::size_t f = 0; f < count; ++f) {
            const std::size_t i = start + f;
            const float xl = xs_l[11 + f], xr = xs_r[11 + f];
            s.delay_l[delay_pos] = xl;
            s.delay_r[delay_pos] = xr;
            const float p = std::max({std::fabs(xl), std::fabs(xr), isp_l[f], isp_r[f]});

            // The window maximum over the frames still in the delay line, this one included. An entry
            // leaves once its frame has left the delay line: from the first frame on, not only once
            // the line has filled.
            while (len > 0 && s.peak_window[head].time + 64 <= t) {
                head = (head + 1) % 64;
                --len;
            }
            while (len > 0 && s.peak_window[(head + len - 1) % 64].value <= p) --len;
            s.peak_window[(head + len) % 64] = {p, t};
            ++len;
            const float w = s.peak_window[head].value;

            const float gt = target_gain(s, w);
            if (gain > gt) {
                gain = gain * attack + gt * (1.0f - attack);
                hold_left = hold_len;
            } else if (hold_left > 0) {
                --hold_left;
            } else {
                gain = gain * rel + gt * (1.0f - rel);
            }

            delay_pos = (delay_pos + 1) % 64;
            const float yl = s.delay_l[delay_pos], yr = s.delay_r[delay_pos];
            // The attack glides; where it has not reached the frame's own need when the frame leaves
            // the delay (a peak in the very first frames, high sample rates), the frame is scaled to
            // the ceiling so that no sample passes above it.
            float g = gain;
            const float peak_out = std::max(std::fabs(yl), std::fabs(yr));
            if (peak_out * g > ceiling) g = ceiling / peak_out;
            buffer[2 * i] = g * yl;
            buffer[2 * i + 1] = g * yr;
            ++t;
        }
    }
    s.delay_pos = delay_pos;
    s.window_head = head;
    s.window_len = len;
    s.sample_clock = t;
    s.hold_left = hold_left;
    s.gain = gain;
}

}  // namespace limiter

std::span<const nodes::ParamDescriptor> LimiterEffect::table() {
    static const std::vector<nodes::ParamDescriptor> rows = {
        {"Ceiling", "dB", "Dynamics", 0, -24.0f, 0.0f, limiter::LimiterState{}.ceiling_db},
        {"Release", "ms", "Dynamics", 1, 1.0f, 1000.0f, limiter::LimiterState{}.release_ms},
    };
    return rows;
}

namespace {
constexpr float kMaxKneeDb = 6.0f;
}  // namespace

std::span<const nodes::ParamDescriptor> LimiterEffect::value_table() {
    static const std::vector<nodes::ParamDescriptor> rows = [] {
        std::vector<nodes::ParamDescriptor> r(table().begin(), table().end());
        r.push_back({"Knee", "dB", "Dynamics", 2, 0.0f, kMaxKneeDb, limiter::LimiterState{}.knee_db});
        return r;
    }();
    return rows;
}

nodes::EffectState LimiterEffect::get_state() const {
    return nodes::state_read_whole(*this, FxKind{model::FxKind::Limiter}, bypassed_);
}

std::size_t LimiterEffect::read_state(std::span<float> out) const {
    return nodes::write_state_values(out, {state_.ceiling_db, state_.release_ms, state_.knee_db});
}

namespace {
float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }
}  // namespace

// A saved list holds the ceiling to -12 dB and the release to 10 ms, narrower than automation.
void LimiterEffect::set_value(std::size_t index, float value) {
    switch (index) {
        case 0:
            state_.ceiling_db = clampf(value, -12.0f, 0.0f);
            state_.ceiling_lin = std::pow(10.0f, state_.ceiling_db / 20.0f);
            break;
        case 1: state_.release_ms = clampf(value, 10.0f, 1000.0f); break;
        case 2: state_.knee_db = clampf(value, 0.0f, kMaxKneeDb); break;
        default: break;
    }
}

void LimiterEffect::load_state(const nodes::EffectState& st) {
    bypassed_ = st.bypassed;
    if (st.values.size() < 3) return;
    for (std::size_t i = 0; i < 3; ++i) set_value(i, st.values[i]);
}

void LimiterEffect::set_param(std::size_t index, float value) {
    switch (index) {
        case 0:
            state_.ceiling_db = clampf(value, -24.0f, 0.0f);
            state_.ceiling_lin = std::pow(10.0f, state_.ceiling_db / 20.0f);
            break;
        case 1: state_.release_ms = clampf(value, 1.0f, 1000.0f); break;
        case 2: state_.knee_db = clampf(value, 0.0f, kMaxKneeDb); break;
        default: break;
    }
}

float LimiterEffect::get_param(std::size_t index) const {
    switch (index) {
        case 0: return state_.ceiling_db;
        case 1: return state_.release_ms;
        case 2: return state_.knee_db;
        default: return 0.0f;
    }
}

}  // namespace plix::builtin_fx
