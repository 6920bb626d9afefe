#pragma once
// Four floats in one SSE register, for the stereo stages that run left and right (or a
// shifter's two all-pass paths on each side) through the same arithmetic. Every lane takes the
// operations a scalar form would, in the same order, so a lane's values are bit for bit those of
// the scalar code: the speed comes from doing the sides at once, never from other arithmetic.

#include <cmath>
#include <cstdint>
#include <numbers>

#include "synths/zirka/dsp/fast_math.hpp"

namespace plix::synths::zirka::dsp {

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

inline F4 splat(float v) noexcept { return F4{v, v, v, v}; }

inline F4 abs4(F4 v) noexcept { return reinterpret_cast<F4>(reinterpret_cast<I4>(v) & 0x7fffffff); }

// clampf lane by lane: v < lo ? lo : (v > hi ? hi : v).
inline F4 clamp4(F4 v, F4 lo, F4 hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

// fast_tanh lane by lane, with the same clamp, polynomials and division.
inline F4 fast_tanh4(F4 x) noexcept {
    const F4 limit = splat(7.90531110763549805f);
    x = clamp4(x, -limit, limit);
    const F4 x2 = x * x;
    F4 p = splat(-2.76076847742355e-16f);
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 - 8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    F4 q = splat(1.19825839466702e-06f);
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;
    return x * p / q;
}

// fast_sin lane by lane: the same reduction (in double), polynomial and sign. A lane whose
// argument is beyond the reduction's range takes the scalar form, as fast_sin itself would.
inline F4 fast_sin4(F4 x) noexcept {
    using D2 = double __attribute__((vector_size(16)));
    constexpr float inv_pi = 1.0f / std::numbers::pi_v<float>;
    const F4 y = x * inv_pi + 0.0f;
    if (!(std::fabs(y[0]) < 32768.0f && std::fabs(y[1]) < 32768.0f && std::fabs(y[2]) < 32768.0f &&
          std::fabs(y[3]) < 32768.0f))
        return F4{fast_sin(x[0]), fast_sin(x[1]), fast_sin(x[2]), fast_sin(x[3])};
    constexpr float magic = 12582912.0f;
    const F4 k = (y + magic) - magic;
    const D2 xl{x[0], x[1]}, xh{x[2], x[3]};
    const D2 kl{k[0], k[1]}, kh{k[2], k[3]};
    const D2 rl = xl - (kl - 0.0) * std::numbers::pi;
    const D2 rh = xh - (kh - 0.0) * std::numbers::pi;
    const F4 r{static_cast<float>(rl[0]), static_cast<float>(rl[1]), static_cast<float>(rh[0]), static_cast<float>(rh[1])};
    const F4 r2 = r * r;
    F4 p = splat(-2.5052108e-8f);
    p = p * r2 + 2.7557319e-6f;
    p = p * r2 - 1.9841270e-4f;
    p = p * r2 + 8.3333333e-3f;
    p = p * r2 - 1.6666667e-1f;
    const F4 s = r + r * r2 * p;
    const I4 odd = (__builtin_convertvector(k, I4) & 1) << 31;
    return reinterpret_cast<F4>(reinterpret_cast<I4>(s) ^ odd);
}

}  // namespace plix::synths::zirka::dsp
