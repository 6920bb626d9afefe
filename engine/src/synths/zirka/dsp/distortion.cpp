#include "synths/zirka/dsp/distortion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "synths/zirka/dsp/xorshift.hpp"
#include "synths/zirka/dsp/fast_math.hpp"
#include "synths/zirka/dsp/lanes.hpp"

namespace plix::synths::zirka::dsp {

namespace {

template <std::uint8_t Algo>
inline float curve(float x, float a) noexcept {
    constexpr float two_over_pi = 2.0f / std::numbers::pi_v<float>;
    float d = x * (40.0f * a + 1.0f);
    if constexpr (Algo == 0) return two_over_pi * std::atan(d);
    else if constexpr (Algo == 1) return clampf(fast_tanh(d) + 0.05f * d * std::fabs(d), -1.0f, 1.0f);
    else if constexpr (Algo == 2) {
        // From an exponent of 1 on the power is at least 2 (exactly 2 at 1), and the clamp gives
        // the limit: driven hard, most samples get there, and need no power.
        if (d >= 0.0f) {
            const float e = 1.5f * d;
            return e >= 1.0f ? -1.0f : clampf(1.0f - std::exp2(e), -1.0f, 1.0f);
        }
        const float e = -0.8f * d;
        return e >= 1.0f ? 1.0f : clampf(std::exp2(e) - 1.0f, -1.0f, 1.0f);
    }
    else if constexpr (Algo == 3) {
        const float f = x * (200.0f * a + 1.0f);
        return f / (1.0f + std::fabs(f));
    } else if constexpr (Algo == 4) return std::min(std::fabs(d), 1.0f);
    else if constexpr (Algo == 5) return d > 0.0f ? two_over_pi * std::atan(d) : 0.0f;
    else if constexpr (Algo == 6) {
        const float m = std::fabs(d);
        if (m < 0.3f) return d;
        return std::copysign(0.3f + (m - 0.3f) / (m - 0.3f + 1.0f), d);
    } else {
        // Reflection at ±1; a value far out would take long to walk back, so whole periods
        // of 4 are removed first (the reflection has period 4).
        if (!std::isfinite(d)) return 0.0f;
        // d - 4 trunc(d / 4) is exact here, as fmod is, without its cost.
        if (std::fabs(d) > 5.0f)
            d = std::fabs(d) < 2.0e9f ? d - 4.0f * static_cast<float>(static_cast<std::int32_t>(d * 0.25f)) : std::fmod(d, 4.0f);
        while (d > 1.0f || d < -1.0f) {
            if (d > 1.0f) d = 2.0f - d;
            if (d < -1.0f) d = -2.0f - d;
        }
        return d;
    }
}

// The algorithm is fixed per block: each is its own loop, with the curve inlined.
template <std::uint8_t Algo>
void shape(Block& buf, float amount, DrumDistortion& d) noexcept {
    for (float& x : buf) {
        const float s = curve<Algo>(x, amount);
        if constexpr (Algo == 2 || Algo == 5) {
            const float y = s - d.prev_in + d.r * d.prev_out;
            d.prev_in = s;
            d.prev_out = y;
            x = y;
        } else {
            x = s;
        }
    }
}

// Both sides at once: the curve per sample, then the DC blocker of the asymmetric curves with the
// two sides in lanes, so that neither recursion waits for the other; each lane is `shape`'s.
template <std::uint8_t Algo>
void shape_pair(Block& l, Block& r, float amount, DrumDistortion& dl, DrumDistortion& dr) noexcept {
    if constexpr (Algo == 2 || Algo == 5) {
        const F4 k{dl.r, dr.r};
        F4 prev_in{dl.prev_in, dr.prev_in}, prev_out{dl.prev_out, dr.prev_out};
        for (std::size_t i = 0; i < kBlock; ++i) {
            const F4 s{curve<Algo>(l[i], amount), curve<Algo>(r[i], amount)};
            const F4 y = s - prev_in + k * prev_out;
            prev_in = s;
            prev_out = y;
            l[i] = y[0];
            r[i] = y[1];
        }
        dl.prev_in = prev_in[0];
        dr.prev_in = prev_in[1];
        dl.prev_out = prev_out[0];
        dr.prev_out = prev_out[1];
    } else {
        for (std::size_t i = 0; i < kBlock; ++i) {
            l[i] = curve<Algo>(l[i], amount);
            r[i] = curve<Algo>(r[i], amount);
        }
    }
}

}  // namespace

void DrumDistortion::process_pair(DrumDistortion& dl, DrumDistortion& dr, Block& l, Block& r, std::uint8_t algo,
                                  float amount) noexcept {
    if (amount <= 0.001f) return;
    switch (algo) {
        case 0: shape_pair<0>(l, r, amount, dl, dr); break;
        case 1: shape_pair<1>(l, r, amount, dl, dr); break;
        case 2: shape_pair<2>(l, r, amount, dl, dr); break;
        case 3: shape_pair<3>(l, r, amount, dl, dr); break;
        case 4: shape_pair<4>(l, r, amount, dl, dr); break;
        case 5: shape_pair<5>(l, r, amount, dl, dr); break;
        case 6: shape_pair<6>(l, r, amount, dl, dr); break;
        default: shape_pair<7>(l, r, amount, dl, dr); break;
    }
}

float distortion_curve(std::uint8_t algo, float x, float a) noexcept {
    switch (algo) {
        case 0: return curve<0>(x, a);
        case 1: return curve<1>(x, a);
        case 2: return curve<2>(x, a);
        case 3: return curve<3>(x, a);
        case 4: return curve<4>(x, a);
        case 5: return curve<5>(x, a);
        case 6: return curve<6>(x, a);
        default: return curve<7>(x, a);
    }
}

void DrumDistortion::process(Block& buf, std::uint8_t algo, float amount) noexcept {
    if (amount <= 0.001f) return;
    switch (algo) {
        case 0: shape<0>(buf, amount, *this); break;
        case 1: shape<1>(buf, amount, *this); break;
        case 2: shape<2>(buf, amount, *this); break;
        case 3: shape<3>(buf, amount, *this); break;
        case 4: shape<4>(buf, amount, *this); break;
        case 5: shape<5>(buf, amount, *this); break;
        case 6: shape<6>(buf, amount, *this); break;
        default: shape<7>(buf, amount, *this); break;
    }
}

}  // namespace plix::synths::zirka::dsp
