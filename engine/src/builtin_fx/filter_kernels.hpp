/*
 * Computes single samples of several filter designs. The state-variable models solve their
 * feedback algebraically, pass the result through a waveshaper and hand it to detail::integrate,
 * which updates the state and yields low-, band- and high-pass taps for the mode to combine. The
 * ladder models and k35_step chain one-pole stages instead, and the comb and the sample and hold
 * work on a delay line and a held value. Callers own the state, must step it once per sample in
 * time order and must derive g from the rate at which they step.
 */
#pragma once
// The per-sample steps of the multi-model filter, one channel at a time: each takes its state
// record, the input sample and the settings, updates the state and returns the output. Shared by
// the filter effect and the synthesizers' voice filters, so their behaviour is fixed here for both.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plix::filter {

// The numbers are the values parameters carry and index kModeNames, so entries must not be
// reordered; the same goes for the models and curves with their name arrays.
enum class FilterMode : std::uint8_t { LP = 0, HP = 1, BP = 2, Notch = 3, AP = 4, Peak = 5 };
enum class FilterModel : std::uint8_t {
    Clean = 0, Ladder = 1, Diode = 2, Moog = 3, K35 = 4, OBXd = 5, Comb = 6, VintLad = 7, CutWrp = 8, ResWrp = 9, SampleHold = 10,
};
enum class FilterCurve : std::uint8_t { None = 0, Tanh = 1, Asym = 2, Soft = 3, Diode = 4, Fold = 5, Hyst = 6 };

inline constexpr std::size_t kModelCount = 11;
inline constexpr const char* kModelNames[kModelCount] = {"Clean", "Ladder", "Diode", "Moog", "K35", "OB-Xd",
                                                         "Comb", "VintLad", "CutWrp", "ResWrp", "S&H"};
inline constexpr const char* kModeNames[6] = {"LP", "HP", "BP", "Notch", "AP", "Peak"};
inline constexpr const char* kCurveNames[7] = {"None", "Tanh", "Asym", "Soft", "Diode", "Fold", "Hyst"};

// Below the smallest normal float a stored state becomes 0 (NaN is kept).
inline float flush(float v) { return std::fabs(v) < FLT_MIN ? 0.0f : v; }

// A bounded rational saturation: x - x^3/3 near zero, +-1.6617 at +-5 and beyond.
inline float soft_clip(float x) {
    // The bound comes from this clamp, since the fraction alone keeps growing by about 17/62 of x
    // for large inputs. At the limit, 5 * 560 / 1685 is 1.6617, so callers must not assume a
    // ceiling of 1.
    x = std::clamp(x, -5.0f, 5.0f);
    const float x2 = x * x;
    return x * (135.0f + 17.0f * x2) / (135.0f + 62.0f * x2);
}

inline bool finite(float v) { return std::isfinite(v); }

// The selectable waveshaper ("Curve").
inline float kernel_core(FilterCurve curve, float x, float gain) {
    // A non-finite input gives 0 so that it cannot lodge in a filter's state; the last line
    // catches the case where x * gain itself overflows.
    if (!finite(x)) return 0.0f;
    float y = x * gain;
    switch (curve) {
        // None still multiplies by the gain, so a caller that wants an untouched signal has to
        // bypass this function.
        case FilterCurve::None: break;
        case FilterCurve::Tanh: y = soft_clip(y); break;
        // The two halves level off at different heights, 1 above and -0.7 below, which makes the
        // shape asymmetric.
        case FilterCurve::Asym: y = y >= 0.0f ? 1.0f - std::exp(-1.5f * y) : -0.7f * (1.0f - std::exp(0.8f * y)); break;
        // The cubic reaches 1 - 1/3 = 2/3 at 1, exactly where the constant takes over, so there is
        // no step.
        case FilterCurve::Soft: y = std::fabs(y) <= 1.0f ? y - y * y * y / 3.0f : (y > 0.0f ? 0.6666667f : -0.6666667f); break;
        case FilterCurve::Diode: y = soft_clip(y >= 0.0f ? 2.0f * y : 0.8f * y); break;
        case FilterCurve::Fold:
            // Reflects the signal at +1 and -1: 2.5 becomes -0.5, and 3.5 becomes -1.5 and then
            // -0.5 in the same round. A full round takes up to 4 off the magnitude, so 16 rounds
            // cover moderate overshoot and the clamp below catches the rest. Infinity never
            // shrinks and is turned into 0.
            for (int i = 0; i < 16 && std::fabs(y) > 1.0f; ++i) {
                if (y > 1.0f) y = 2.0f - y;
                if (y < -1.0f) y = -2.0f - y;
            }
            y = std::isinf(y) ? 0.0f : std::clamp(y, -1.0f, 1.0f);
            break;
        case FilterCurve::Hyst:
            // The separate branch near zero also keeps y = 0 away from the division 1 / y below.
            if (std::fabs(y) < 0.001f) {
                y = (y / 3.0f) * 1.2f;
            } else {
                y = 1.2f * (soft_clip(0.333f * y) + 0.1f * (soft_clip(y) - std::clamp(1.0f / y, -1.0f, 1.0f)));
            }
            break;
    }
    return finite(y) ? y : 0.0f;
}

// Coefficients of the state-variable filter for a cutoff and resonance at a rate.
struct SvfCoefficients {
    float fs = 0.0f;
    float cutoff = 0.0f;
    float resonance = 0.0f;
    float g = 0.0f;
    float k = 2.0f;
    float a = 0.0f;
    float k_plus_g = 2.0f;
};

// Fills c for kernels that take g, a and k_plus_g. Resonance is capped at 0.99, so k never drops
// below about 0.0404. The rate must be high enough that 0.49 * fs is at least 20, or the bounds
// given to std::clamp would be reversed.
inline void kernel_a(SvfCoefficients& c, float fs, float cutoff, float resonance) {
    c.fs = fs;
    const float r = std::clamp(resonance, 0.0f, 0.99f);
    const float fc = std::clamp(cutoff, 20.0f, 0.49f * fs);
    c.resonance = r;
    c.cutoff = fc;
    const double k = 1.0 / (24.5 * r + 0.5);
    // Works from the raw cutoff and bounds it again in double precision, so g does not inherit the
    // rounding of the stored fc.
    const double g = std::tan(3.14159265358979323846 * std::min(0.49 * fs, std::max(20.0, static_cast<double>(cutoff))) / fs);
    const double a = g / (1.0 + g * (g + k));
    c.g = static_cast<float>(g);
    c.a = static_cast<float>(a);
    c.k_plus_g = static_cast<float>(k + g);
    c.k = static_cast<float>(k);
}

struct SvfState {
    float s1 = 0.0f, s2 = 0.0f;
};
struct LadderState {
    std::array<float, 4> s{};
};
struct K35State {
    float s0 = 0.0f, s1 = 0.0f;
};
struct SampleHoldState {
    float held = 0.0f, phase = 0.0f;
};
// The comb's delay line: at least 5 cells.
struct CombLine {
    std::vector<float> buf;
    std::size_t w = 0;
    float damping = 0.0f;
    explicit CombLine(std::size_t cells = 16384) : buf(cells, 0.0f) {}
    void clear() {
        // Zeroes the cells without changing the size, so clearing allocates nothing.
        std::fill(buf.begin(), buf.end(), 0.0f);
        w = 0;
        damping = 0.0f;
    }
};

namespace detail {
struct SvfTaps {
    float lp, bp, hp;
};
// The two trapezoidal integrators after the (possibly shaped) input v'.
inline SvfTaps integrate(SvfState& st, float v, float shaped, float g) {
    st.s1 = flush(st.s1 + 2.0f * shaped);
    const float bp = st.s1 - shaped;
    const float w = g * bp;
    st.s2 = flush(st.s2 + 2.0f * w);
    const float lp = st.s2 - w;
    // A g close to zero would make the division blow up, so the high-pass is reported as 0.
    const float hp = std::fabs(g) <= 1e-10f ? 0.0f : v / g;
    return {lp, bp, hp};
}
inline float ladder_g(float g) {
    // Gain of a trapezoidal one-pole stage; g = 1 gives 0.5. The result stays below 1, and the
    // floor keeps it above 0.
    const float G = std::max(g, 1e-4f);
    return G / (1.0f + G);
}
}  // namespace detail

// "Clean", "Ladder" and "Diode": one SVF stage.
inline float kernel_b(SvfState& st, FilterMode mode, std::uint8_t character, FilterCurve curve, float x, float g, float a,
                      float k_plus_g, float J) {
    // The stage input with the feedback already solved; g, a and k_plus_g must come from the same
    // cutoff, resonance and rate, or this solution no longer fits the integrators.
    const float v = (x - k_plus_g * st.s1 - st.s2) * a;
    float shaped;
    switch (character) {
        case 0:
            if (curve == FilterCurve::None || J <= 0.01f) {
                shaped = v;
            } else {
                // The curve fades in with J: at 0.5 the output is half plain and half shaped at
                // gain 2.5, and from 1 upwards fully shaped. Without a curve or with J up to 0.01
                // the stage stays linear.
                const float m = std::min(J, 1.0f);
                shaped = m * kernel_core(curve, v, 3.0f * J + 1.0f) + (1.0f - m) * v;
            }
            break;
        case 1: {
            const float t = soft_clip((2.0f * J + 1.0f) * v);
            // Curves numbered 2 and up are blended in equal parts with the saturated signal. None
            // and Tanh both leave t alone, since this character already saturates.
            shaped = static_cast<std::uint8_t>(curve) >= 2 ? 0.5f * t + 0.5f * kernel_core(curve, t, J + 1.0f) : t;
            break;
        }
        case 2:
            if (curve != FilterCurve::None) {
                shaped = kernel_core(curve, v, 3.0f * J + 1.0f);
            } else if (!finite(v)) {
                shaped = 0.0f;
            } else {
                float u = (3.0f * J + 1.0f) * v;
                // Without a selected curve, positive swings are boosted and negative ones reduced
                // before clipping, the same shape as FilterCurve::Diode.
                u = u >= 0.0f ? 2.0f * u : 0.8f * u;
                shaped = soft_clip(u);
                if (!finite(shaped)) shaped = 0.0f;
            }
            break;
        default: shaped = kernel_core(curve, v, J + 1.0f); break;
    }
    const auto t = detail::integrate(st, v, shaped, g);
    switch (mode) {
        case FilterMode::LP: return t.lp;
        case FilterMode::HP: return t.hp;
        case FilterMode::BP: return t.bp;
        case FilterMode::Notch: return t.lp + t.hp;
        case FilterMode::AP: return t.lp - t.bp + t.hp;
        default: return t.lp - t.hp;
    }
}

namespace detail {
template <bool Saturating>
inline float ladder(LadderState& st, FilterMode mode, FilterCurve curve, float x, float g, float resonance, float J) {
    const float G = ladder_g(g);
    // Kept just under 4, the feedback at which a linear four-pole ladder oscillates by itself.
    const float k = 3.98f * resonance;
    auto& s = st.s;
    const float S = G * G * G * s[0] + G * G * s[1] + G * s[2] + s[3];
    // S estimates the output due to the stored states, and the divisor accounts for the input's
    // own trip through four stages, so the feedback needs no sample of delay. With G = 0.5 and
    // full resonance the divisor is 1 + 3.98 * 0.0625 = 1.249.
    const float u = (x - k * soft_clip(S)) / (1.0f + k * G * G * G * G);
    const float in = kernel_core(curve, u, 1.0f + J);
    // Applies to the inputs of the last three stages; the first one receives the signal that
    // kernel_core has already shaped.
    auto shape = [](float v) { return Saturating ? soft_clip(v) : v; };
    const float e0 = (in - s[0]) * G, y0 = s[0] + e0;
    const float e1 = (shape(y0) - s[1]) * G, y1 = s[1] + e1;
    const float e2 = (shape(y1) - s[2]) * G, y2 = s[2] + e2;
    const float e3 = (shape(y2) - s[3]) * G, y3 = s[3] + e3;
    // Each state ends at its old value plus twice the step, the trapezoidal update. It has to
    // follow the output computations, which use the old states.
    s[0] = flush(y0 + e0);
    s[1] = flush(y1 + e1);
    s[2] = flush(y2 + e2);
    s[3] = flush(y3 + e3);
    switch (mode) {
        case FilterMode::HP: return in - y3;
        case FilterMode::BP: return 2.0f * (y1 - y3);
        case FilterMode::Notch: return in - 2.0f * (y1 - y3);
        // AP and Peak have no mix of their own in the ladder and return the low-pass.
        default: return y3;
    }
}
}  // namespace detail

// "Moog": four saturating stages with feedback.
inline float kernel_c(LadderState& st, FilterMode mode, FilterCurve curve, float x, float g, float resonance, float J) {
    return detail::ladder<true>(st, mode, curve, x, g, resonance, J);
}
// "VintLad": four linear stages with saturating feedback.
inline float kernel_e(LadderState& st, FilterMode mode, FilterCurve curve, float x, float g, float resonance, float J) {
    return detail::ladder<false>(st, mode, curve, x, g, resonance, J);
}

inline float k35_step(K35State& st, FilterMode mode, FilterCurve curve, float x, float g, float resonance, float J) {
    const float G = detail::ladder_g(g);
    const float k = 1.98f * resonance;
    const float f = soft_clip(k * (G * st.s0 + st.s1));
    const float u = (x - f) / (1.0f + k * G * G);
    const float in = kernel_core(curve, u, J + 1.0f);
    const float e0 = (in - st.s0) * G, y0 = st.s0 + e0;
    const float e1 = (y0 - st.s1) * G, y1 = st.s1 + e1;
    st.s0 = flush(y0 + e0);
    st.s1 = flush(y1 + e1);
    switch (mode) {
        // With two equal one-pole low-passes, in - 2 * y0 + y1 is two one-pole high-passes in a
        // row, y0 - y1 is one of each, and the notch mix cancels at the cutoff. AP and Peak return
        // the low-pass.
        case FilterMode::HP: return in - 2.0f * y0 + y1;
        case FilterMode::BP: return y0 - y1;
        case FilterMode::Notch: return in - 2.0f * (y0 - y1);
        default: return y1;
    }
}

inline float obxd_step(SvfState& st, FilterMode mode, float x, float g, float a, float k_plus_g, float I) {
    const float v = (x - k_plus_g * st.s1 - st.s2) * a;
    const auto t = detail::integrate(st, v, soft_clip(v), g);
    switch (mode) {
        case FilterMode::LP: return (1.0f - I) * t.lp + I * t.bp;
        case FilterMode::HP: return (1.0f - I) * t.hp + I * t.bp;
        case FilterMode::BP: return t.bp;
        case FilterMode::Notch: return (1.0f - I) * (t.lp + t.hp) + I * t.bp;
        case FilterMode::AP: return t.lp + t.hp;
        default: return 2.0f * t.bp;
    }
}

namespace detail {
inline float warp_damping(float resonance) { return 1.0f / std::max(0.55f + 0.45f * (1.0f - resonance), 0.01f); }
inline float warp_out(FilterMode mode, const SvfTaps& t, float peak_scale) {
    switch (mode) {
        case FilterMode::LP: return t.lp;
        case FilterMode::HP: return t.hp;
        case FilterMode::BP: return t.bp;
        case FilterMode::Notch: return t.lp + t.hp;
        case FilterMode::AP: return t.lp - t.bp;
        // Scaling the band-pass by the damping gives it a gain of 1 at the cutoff while the filter
        // is linear.
        default: return peak_scale * t.bp;
    }
}
}  // namespace detail

// An SVF whose cutoff rises with the input level.
inline float cut_warp_step(SvfState& st, FilterMode mode, FilterCurve curve, float x, float g, float resonance, float I, float J) {
    const float F = detail::warp_damping(resonance);
    // g changes with each sample, so a is worked out here instead of being passed in. For g =
    // 0.0655, I = 0.2 and |x| = 1 the factor is 1.8 and gw is 0.118; with I = 0 the level has no
    // influence. integrate has to receive gw as well, because it divides v by it.
    const float gw = std::clamp((1.0f + 4.0f * I * std::fabs(x)) * g, 1e-4f, 10.0f);
    const float a = gw / (1.0f + F * gw + gw * gw);
    const float v = (x - (F + gw) * st.s1 - st.s2) * a;
    const auto t = detail::integrate(st, v, kernel_core(curve, v, J + 1.0f), gw);
    return detail::warp_out(mode, t, F);
}

// An SVF whose damping rises with the input level.
inline float res_warp_step(SvfState& st, FilterMode mode, FilterCurve curve, float x, float g, float resonance, float I, float J) {
    const float F = detail::warp_damping(resonance);
    // Here g stays fixed and the damping moves. The clamp bounds it for loud input, and the same
    // kw must appear in both a and v for the solved feedback to hold.
    const float kw = std::clamp((1.0f + 4.0f * I * std::fabs(x)) * F, 0.01f, 40.0f);
    const float a = g / (1.0f + g * kw + g * g);
    const float v = (x - (g + kw) * st.s1 - st.s2) * a;
    const auto t = detail::integrate(st, v, kernel_core(curve, v, J + 1.0f), g);
    return detail::warp_out(mode, t, kw);
}

// "Comb": a feedback comb with damping and a cubic interpolated read.
inline float kernel_d(CombLine& line, bool negative, float x, float delay, float resonance) {
    const std::size_t n = line.buf.size();
    // At least 2, so the newest cell read, w - i + 1, has already been written; at most n - 3, so
    // the oldest of the four does not wrap past the write position.
    const float d = std::clamp(delay, 2.0f, static_cast<float>(n - 3));
    const float fl = std::floor(d);
    const std::size_t i = static_cast<std::size_t>(fl);
    const float t = d - fl;
    auto at = [&](std::size_t back_plus_n) { return line.buf[(line.w + back_plus_n) % n]; };
    // Indices taken modulo n: w - i + 1 and so on, kept unsigned by adding n.
    const float p0 = at(n - i + 1), p1 = at(n - i), p2 = at(2 * n - i - 1), p3 = at(2 * n - i - 2);
    const float c1 = 0.5f * (p2 - p0);
    const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c3 = 1.5f * (p1 - p2) + 0.5f * (p3 - p0);
    // A Catmull-Rom cubic, which returns p1 exactly at t = 0 and p2 at t = 1, so a gliding delay
    // passes from cell to cell without a jump.
    const float y = ((c3 * t + c2) * t + c1) * t + p1;
    // A one-pole low-pass in the feedback path; its coefficient runs from 0.3 to 0.7 with
    // resonance, so higher settings lose more treble on each trip.
    line.damping = flush(y + (0.4f * resonance + 0.3f) * (line.damping - y));
    const float sigma = negative ? -1.0f : 1.0f;
    // The clip bounds what is stored and the feedback stays at 0.99 or less, so the loop cannot
    // run away. Negative feedback moves the peaks from multiples of the cutoff to about halfway
    // between them.
    line.buf[line.w] = soft_clip(x + sigma * std::clamp(resonance, 0.0f, 0.99f) * line.damping);
    line.w = line.w + 1 == n ? 0 : line.w + 1;
    return 0.5f * (x + sigma * y);
}

// "S&H": holds the input for one period of the rate.
inline float sample_hold_step(SampleHoldState& st, float x, float rate, float fs) {
    st.phase += rate / fs;
    if (st.phase >= 1.0f) {
        // Removes whole periods rather than 1, so the phase also returns below 1 when the hold
        // rate exceeds fs. At 1000 Hz and 48 kHz a new value is taken about every 48 samples; from
        // a cleared state the output is 0 until the first one.
        st.phase -= std::floor(st.phase);
        st.held = x;
        return x;
    }
    return st.held;
}

}  // namespace plix::filter
