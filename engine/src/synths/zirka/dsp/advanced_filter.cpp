/*
 * Filters audio through the model picked by model: a biquad, an acid ladder, a second ladder, a
 * state-variable filter or a feedback comb. set copies the public parameters into the fields of
 * the model in use, so it must run after a change to them or to model; the processing itself reads
 * only model, drive and drive_type directly. The ladders and the state-variable filter run two
 * half-steps per sample and decimate the pair. All models write prev_in_, and the oversampled ones
 * share the decimator ring. process_pair handles a stereo pair, computing matching ladders side by
 * side.
 */
#include "synths/zirka/dsp/advanced_filter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#include "synths/zirka/dsp/xorshift.hpp"
#include "synths/zirka/dsp/fast_math.hpp"
#include "synths/zirka/dsp/lanes.hpp"

namespace plix::synths::zirka::dsp {

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Coefficient of a one-pole low-pass at the doubled rate: 1000 Hz at 96000 gives 1 - exp(-0.0654),
// about 0.063. The clamp holds the cutoff just under half that rate.
float acid_coefficient(float cutoff, float os_rate) noexcept {
    return 1.0f - std::exp(-kTwoPi * clampf(cutoff / os_rate, 0.0f, 0.49f));
}
}  // namespace

AdvancedFilter::AdvancedFilter(float sample_rate)
    : comb_(kCombLength, 0.0f), sample_rate_(sample_rate), os_rate_(2.0f * sample_rate),
      biquad_(DrumBiquad::make(sample_rate)) {
    acid_g_ = acid_coefficient(acid_cutoff_, os_rate_);
}

// Only the acid coefficient and the biquad hold values derived from the rate. The ladder,
// state-variable and comb code work from the stored rates as they run.
void AdvancedFilter::set_sample_rate(float sr) noexcept {
    sample_rate_ = sr;
    os_rate_ = 2.0f * sr;
    acid_g_ = acid_coefficient(acid_cutoff_, os_rate_);
    biquad_.sample_rate = sr;
    biquad_.update();
}

void AdvancedFilter::set() noexcept {
    const float r = clampf(resonance, 0.0f, 1.0f);
    switch (model) {
        case 0:
        case 5:
            biquad_.type = mode;
            biquad_.freq = cutoff;
            // r = 0.5 gives a Q of 5.707 in model 0 and 3.207 in model 5; with r = 0 both rest at
            // 0.707.
            biquad_.q = std::max((model == 0 ? 20.0f : 10.0f) * r * r + 0.707f, 0.01f);
            biquad_.gain_db = 0.0f;
            biquad_.update();
            break;
        case 1:
            acid_cutoff_ = cutoff;
            acid_res_ = r;
            acid_drive_ = drive;
            acid_g_ = acid_coefficient(acid_cutoff_, os_rate_);
            break;
        case 2:
        case 3:
            ladder_cutoff_ = cutoff;
            ladder_k_ = clampf(4.0f * r, 0.0f, 4.0f);
            ladder_drive_ = drive;
            break;
        case 4:
            svf_tap_ = mode;
            svf_cutoff_ = cutoff;
            svf_k2_ = clampf(2.0f * r, 0.0f, 2.0f);
            svf_drive_ = drive;
            break;
        default:
            comb_freq_ = clampf(cutoff, 20.0f, 10000.0f);
            // Stays below 1 even at full resonance, so the comb's echoes die away instead of
            // building up.
            comb_feedback_ = 0.99f * r;
            comb_drive_ = drive;
            comb_positive_ = mode == 0;
            break;
    }
}

// Halves the rate: a and b are the two half-steps of one output sample. The weights add up to 1,
// so a steady level passes unchanged. Slots 1 and 5 are not in the sum but must be kept, because
// the value put in slot 5 reaches the centre, slot 3, on the next call. The output therefore lags
// by three half-steps.
float AdvancedFilter::decimate(float a, float b) noexcept {
    // The last seven samples at twice the rate, oldest first.
    auto& h = ring_;
    for (std::size_t k = 0; k < 5; ++k) h[k] = h[k + 2];
    h[5] = a;
    h[6] = b;
    return 0.06291427f * (h[0] + h[6]) + 0.18708573f * (h[2] + h[4]) + 0.5f * h[3];
}

template <std::uint8_t Model>
inline float AdvancedFilter::run(float x) noexcept {
    // The pre-drive feeds the biquad models and the two ladders only; the others skip its cost.
    float c = x;
    constexpr bool predriven = Model == 0 || Model == 2 || Model == 3 || Model == 5;
    if (predriven && drive > 0.0f) {
        // Drive 0 skips this and leaves the sample unshaped; drive 1 multiplies it by 5 ahead of
        // the curve. The ladders then apply their own gain E as well, so drive acts on them twice.
        const float e = (4.0f * drive + 1.0f) * x;
        switch (drive_type) {
            case 1: c = fast_sin((8.0f * drive + 1.0f) * x); break;
            // Negative input comes out at half height, which makes the curve lopsided: at drive 1,
            // an input of 1 ends near 1 and an input of -1 near -0.5.
            case 2: c = fast_tanh(e) * (e <= 0.0f ? 0.5f : 1.0f); break;
            default: c = fast_tanh(e); break;
        }
    }
    if constexpr (Model == 0 || Model == 5) {
            // The biquad does not read this, but an oversampled model selected later takes its
            // first midpoint from it.
            prev_in_ = c;
            return biquad_.process(c);
    } else if constexpr (Model == 1) {
            const float g = acid_g_;
            const float G = 3.0f * acid_drive_ + 1.0f;
            const float q = 17.0f * acid_res_;
            auto& y = acid_;
            // The first half-step takes the midpoint between the last sample and this one, the
            // second takes this one. The feedback is y[3] as the previous half-step left it,
            // clipped to 4 either way; at full resonance q is 17, so clipping starts once y[3]
            // passes about 0.235. The 1e-25 keeps a fading loop out of the subnormal range.
            float s = fast_tanh(G * (prev_in_ + x) / 2.0f - (clampf(q * y[3], -4.0f, 4.0f) + 1e-25f));
            y[0] += (s - y[0]) * g;
            // Each stage follows the value just updated by the stage before it, so the order of
            // these lines shapes the response.
            y[1] += (y[0] - y[1]) * g;
            y[2] += (y[1] - y[2]) * g;
            y[3] += (y[2] - y[3]) * g;
            const float first = y[3];
            s = fast_tanh(G * x - (clampf(q * y[3], -4.0f, 4.0f) + 1e-25f));
            y[0] += (s - y[0]) * g;
            y[1] += (y[0] - y[1]) * g;
            y[2] += (y[1] - y[2]) * g;
            y[3] += (y[2] - y[3]) * g;
            prev_in_ = x;
            return decimate(first, y[3]);
    } else if constexpr (Model == 2 || Model == 3) {
            const float m = clampf(ladder_cutoff_ / os_rate_, 0.0f, 0.49f);
            const float g = 0.9892f * m - 0.4342945f * m * m + 0.1381f * m * m * m - 0.0202f * m * m * m * m;
            const float F = 4.0f * ladder_k_ * (1.0029f + 0.0526f * g - 0.0926f * g * g + 0.0218f * g * g * g);
            const float E = 2.0f * ladder_drive_ + 1.0f;
            auto& y = ladder_;
            auto stages = [&](float s) {
                float u = s;
                for (auto& m_ : y) {
                    // With steady input a stage settles where u = m_ + 0.3 * tanh(m_). A small
                    // signal therefore leaves each stage at about 1/1.3 of its level, and all four
                    // at about 0.35.
                    m_ = m_ + g * (u - 0.3f * fast_tanh(m_) - m_);
                    u = m_;
                }
            };
            // The argument is worked out before stages changes y, so the feedback uses y[3] and
            // y[0] from the previous half-step.
            stages(fast_tanh(E * (prev_in_ + c) / 2.0f - (y[3] + 1e-25f - g * y[0]) * F));
            const float first = y[3];
            stages(fast_tanh(E * c - (y[3] + 1e-25f - g * y[0]) * F));
            prev_in_ = c;
            return decimate(first, y[3]);
    } else if constexpr (Model == 4) {
            const float w = kTwoPi * clampf(svf_cutoff_ / os_rate_, 0.001f, 0.49f);
            // D is the damping: 2 without resonance, and about 0.025 at full resonance, where
            // svf_k2_ is 2.
            const float D = 1.0f / (20.0f * svf_k2_ + 0.5f);
            const float E = 2.0f * svf_drive_ + 1.0f;
            auto half = [&](float u) {
                const float hp = E * u - svf_lp_ - D * svf_bp_ + 1e-25f;
                const float b = svf_bp_ + w * hp;
                // The low-pass integrates the new b, not the old svf_bp_. Both states are held
                // within 4 either way, so a high cutoff with strong resonance cannot make them
                // grow without bound.
                svf_lp_ = clampf(svf_lp_ + w * b, -4.0f, 4.0f);
                svf_bp_ = clampf(b, -4.0f, 4.0f);
                return svf_tap_ == 1 ? hp : (svf_tap_ == 2 ? svf_bp_ : svf_lp_);
            };
            const float a = half((prev_in_ + x) / 2.0f);
            const float b = half(x);
            prev_in_ = x;
            return decimate(a, b);
    } else {
            prev_in_ = x;
            float h = fast_tanh((10.0f * comb_drive_ + 1.0f) * x);
            const float n = static_cast<float>(kCombLength);
            // The comb runs at the plain rate, without half-steps. 48000 / 440 gives d = 109.09,
            // read between the samples 109 and 110 back. The lower limit of 1 keeps the read
            // behind the slot about to be written, and the upper one keeps it inside the buffer.
            const float d = std::min(std::max(sample_rate_ / comb_freq_, 1.0f), n - 1.0f);
            float q = static_cast<float>(comb_pos_) - d;
            if (q < 0.0f) q += n;
            auto i = static_cast<std::size_t>(q);
            // A tiny negative q plus n can round to n itself, one past the last slot.
            if (i >= kCombLength) i -= kCombLength;
            const float f = q - std::floor(q);
            const std::size_t j = i + 1 == kCombLength ? 0 : i + 1;
            const float read = comb_[i] * (1.0f - f) + comb_[j] * f;
            // The stored value is limited to 2 either way, and the halving on return brings the
            // output within 1.
            h = clampf(h + (read + 1e-25f) * (comb_positive_ ? comb_feedback_ : -comb_feedback_), -2.0f, 2.0f);
            comb_[comb_pos_] = h;
            comb_pos_ = comb_pos_ + 1 == kCombLength ? 0 : comb_pos_ + 1;
            return 0.5f * h;
    }
}

float AdvancedFilter::process(float x) noexcept {
    switch (model) {
        case 0: return run<0>(x);
        case 1: return run<1>(x);
        case 2: return run<2>(x);
        case 3: return run<3>(x);
        case 4: return run<4>(x);
        case 5: return run<5>(x);
        default: return run<6>(x);
    }
}

void AdvancedFilter::process(float* x, std::size_t n) noexcept {
    // The tag's type carries the model as a compile-time value, so the switch is made once per
    // block and the loop holds only the chosen model's code.
    auto each = [&](auto model_tag) {
        constexpr std::uint8_t M = decltype(model_tag)::value;
        for (std::size_t i = 0; i < n; ++i) x[i] = run<M>(x[i]);
    };
    switch (model) {
        case 0: each(std::integral_constant<std::uint8_t, 0>{}); break;
        case 1: each(std::integral_constant<std::uint8_t, 1>{}); break;
        case 2: each(std::integral_constant<std::uint8_t, 2>{}); break;
        case 3: each(std::integral_constant<std::uint8_t, 3>{}); break;
        case 4: each(std::integral_constant<std::uint8_t, 4>{}); break;
        case 5: each(std::integral_constant<std::uint8_t, 5>{}); break;
        default: each(std::integral_constant<std::uint8_t, 6>{}); break;
    }
}
// Only the model has to match for the joint paths; cutoff, resonance and drive may differ between
// the sides. In the last loop the sides take turns sample by sample, each working on its own
// state.
void AdvancedFilter::process_pair(AdvancedFilter& left, AdvancedFilter& right, float* l, float* r,
                                  std::size_t n) noexcept {
    if (left.model != right.model) {
        left.process(l, n);
        right.process(r, n);
        return;
    }
    if (left.model == 2 || left.model == 3) {
        ladder_pair(left, right, l, r, n);
        return;
    }
    if (left.model == 1) {
        acid_pair(left, right, l, r, n);
        return;
    }
    auto each = [&](auto model_tag) {
        constexpr std::uint8_t M = decltype(model_tag)::value;
        for (std::size_t i = 0; i < n; ++i) {
            l[i] = left.run<M>(l[i]);
            r[i] = right.run<M>(r[i]);
        }
    };
    switch (left.model) {
        case 0: each(std::integral_constant<std::uint8_t, 0>{}); break;
        case 1: each(std::integral_constant<std::uint8_t, 1>{}); break;
        case 2: each(std::integral_constant<std::uint8_t, 2>{}); break;
        case 3: each(std::integral_constant<std::uint8_t, 3>{}); break;
        case 4: each(std::integral_constant<std::uint8_t, 4>{}); break;
        case 5: each(std::integral_constant<std::uint8_t, 5>{}); break;
        default: each(std::integral_constant<std::uint8_t, 6>{}); break;
    }
}

// The two ladders of a stereo pair with left and right in lanes: the arithmetic of `run<2>` (and
// `run<3>`, the same code) lane by lane, so each side is bit for bit what it gives alone.
void AdvancedFilter::ladder_pair(AdvancedFilter& left, AdvancedFilter& right, float* l, float* r, std::size_t n) noexcept {
    // Lane 0 is left and lane 1 is right; the other two are computed but not stored. Settings and
    // state are loaded once here and written back after the loop, so left and right must be two
    // different filters, or one side's state would be lost.
    AdvancedFilter* side[2] = {&left, &right};
    F4 g{}, F{}, E{}, drive4{}, prev{};
    std::array<F4, 4> y{};
    std::array<F4, 7> h{};
    for (std::size_t k = 0; k < 2; ++k) {
        const AdvancedFilter& f = *side[k];
        const float m = clampf(f.ladder_cutoff_ / f.os_rate_, 0.0f, 0.49f);
        g[k] = 0.9892f * m - 0.4342945f * m * m + 0.1381f * m * m * m - 0.0202f * m * m * m * m;
        F[k] = 4.0f * f.ladder_k_ * (1.0029f + 0.0526f * g[k] - 0.0926f * g[k] * g[k] + 0.0218f * g[k] * g[k] * g[k]);
        E[k] = 2.0f * f.ladder_drive_ + 1.0f;
        drive4[k] = f.drive;
        prev[k] = f.prev_in_;
        for (std::size_t j = 0; j < 4; ++j) y[j][k] = f.ladder_[j];
        for (std::size_t j = 0; j < 7; ++j) h[j][k] = f.ring_[j];
    }
    // The pre-drive in lanes when both sides drive alike through a hyperbolic tangent; the sine
    // curve, or sides that differ, take each side's own scalar form.
    const bool lanes_drive = left.drive > 0.0f && right.drive > 0.0f && left.drive_type == right.drive_type &&
                             left.drive_type != 1;
    const bool halve_negative = left.drive_type == 2;
    auto stages = [&](F4 s) {
        F4 u = s;
        for (auto& m_ : y) {
            m_ = m_ + g * (u - 0.3f * fast_tanh4(m_) - m_);
            u = m_;
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        const F4 x{l[i], r[i], 0.0f, 0.0f};
        F4 c = x;
        if (lanes_drive) {
            const F4 e = (4.0f * drive4 + 1.0f) * x;
            const F4 t = fast_tanh4(e);
            c = halve_negative ? t * (e <= 0.0f ? splat(0.5f) : splat(1.0f)) : t;
        } else {
            for (std::size_t k = 0; k < 2; ++k) {
                const AdvancedFilter& f = *side[k];
                // c already holds x, so a side without drive passes unshaped, as in the scalar
                // code.
                if (f.drive <= 0.0f) continue;
                const float e = (4.0f * f.drive + 1.0f) * x[k];
                switch (f.drive_type) {
                    case 1: c[k] = fast_sin((8.0f * f.drive + 1.0f) * x[k]); break;
                    case 2: c[k] = fast_tanh(e) * (e <= 0.0f ? 0.5f : 1.0f); break;
                    default: c[k] = fast_tanh(e); break;
                }
            }
        }
        // The terms are grouped exactly as in the scalar ladder. Regrouping them would round
        // differently and break the match between a pair and a single filter.
        stages(fast_tanh4(E * (prev + c) / 2.0f - (y[3] + 1e-25f - g * y[0]) * F));
        const F4 first = y[3];
        stages(fast_tanh4(E * c - (y[3] + 1e-25f - g * y[0]) * F));
        prev = c;
        // The shift and weights of decimate, written out for lanes. A change to them has to be
        // made there, here and in acid_pair alike, or paired and single processing would differ.
        for (std::size_t k = 0; k < 5; ++k) h[k] = h[k + 2];
        h[5] = first;
        h[6] = y[3];
        const F4 out = 0.06291427f * (h[0] + h[6]) + 0.18708573f * (h[2] + h[4]) + 0.5f * h[3];
        l[i] = out[0];
        r[i] = out[1];
    }
    // Hands the state back so that the next block, paired or single, carries on from here without
    // a jump.
    for (std::size_t k = 0; k < 2; ++k) {
        AdvancedFilter& f = *side[k];
        f.prev_in_ = prev[k];
        for (std::size_t j = 0; j < 4; ++j) f.ladder_[j] = y[j][k];
        for (std::size_t j = 0; j < 7; ++j) f.ring_[j] = h[j][k];
    }
}

// The two acid ladders of a stereo pair with left and right in lanes, each lane `run<1>`'s
// arithmetic.
void AdvancedFilter::acid_pair(AdvancedFilter& left, AdvancedFilter& right, float* l, float* r, std::size_t n) noexcept {
    AdvancedFilter* side[2] = {&left, &right};
    F4 g{}, G{}, q{}, prev{};
    std::array<F4, 4> y{};
    std::array<F4, 7> h{};
    for (std::size_t k = 0; k < 2; ++k) {
        const AdvancedFilter& f = *side[k];
        // The coefficient is used as set or set_sample_rate left it. There is no pre-drive here:
        // this model's only drive is the gain G, which is 4 at full drive.
        g[k] = f.acid_g_;
        G[k] = 3.0f * f.acid_drive_ + 1.0f;
        q[k] = 17.0f * f.acid_res_;
        prev[k] = f.prev_in_;
        for (std::size_t j = 0; j < 4; ++j) y[j][k] = f.acid_[j];
        for (std::size_t j = 0; j < 7; ++j) h[j][k] = f.ring_[j];
    }
    const F4 lo = splat(-4.0f), hi = splat(4.0f);
    auto stages = [&](F4 s) {
        y[0] += (s - y[0]) * g;
        y[1] += (y[0] - y[1]) * g;
        y[2] += (y[1] - y[2]) * g;
        y[3] += (y[2] - y[3]) * g;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const F4 x{l[i], r[i], 0.0f, 0.0f};
        // Midpoint first, then the sample itself, as in the scalar version. Each feedback term is
        // read before stages moves y[3], so the second call already sees the result of the first.
        stages(fast_tanh4(G * (prev + x) / 2.0f - (clamp4(q * y[3], lo, hi) + 1e-25f)));
        const F4 first = y[3];
        stages(fast_tanh4(G * x - (clamp4(q * y[3], lo, hi) + 1e-25f)));
        prev = x;
        for (std::size_t k = 0; k < 5; ++k) h[k] = h[k + 2];
        h[5] = first;
        h[6] = y[3];
        const F4 out = 0.06291427f * (h[0] + h[6]) + 0.18708573f * (h[2] + h[4]) + 0.5f * h[3];
        l[i] = out[0];
        r[i] = out[1];
    }
    // Only the acid stages, the last input and the ring go back; the state of the other models is
    // left as it was.
    for (std::size_t k = 0; k < 2; ++k) {
        AdvancedFilter& f = *side[k];
        f.prev_in_ = prev[k];
        for (std::size_t j = 0; j < 4; ++j) f.acid_[j] = y[j][k];
        for (std::size_t j = 0; j < 7; ++j) f.ring_[j] = h[j][k];
    }
}

}  // namespace plix::synths::zirka::dsp
