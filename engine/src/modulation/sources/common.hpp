#pragma once
// What the modulation source kinds share: the per-source generator and its seeding, the audio
// thread's shared generator, parameter conversions, polarity and the zero snap.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace plix::modulation {

inline std::uint32_t xorshift32(std::uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}
// Uniform in [0, 1) from the 24 high bits after one step.
inline float next_uniform(std::uint32_t& s) { return static_cast<float>(xorshift32(s) >> 8) * (1.0f / 16777216.0f); }

inline std::uint32_t seed_hash(std::uint32_t s) {
    std::uint32_t h = s + 0x9E3779B9u;
    h ^= 0x9E37u;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h == 0 ? 1u : h;
}

// A generator state from the wall clock's sub-second nanoseconds, for seed 0: `mix` XORed in, or
// `fallback` when the clock reads before the epoch. Never 0 (xorshift would stay at 0).
std::uint32_t clock_seed(std::uint32_t mix, std::uint32_t fallback);

// The audio thread's shared generator, uniform in [0, 1).
float shared_uniform();
inline float shared_bipolar() { return 2.0f * shared_uniform() - 1.0f; }

inline float zero_snap(float v) { return std::fabs(v) < 1e-15f ? 0.0f : v; }
inline float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }
inline float clamp_to(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

// clamp(v, 0, 255) truncated towards zero; not-a-number gives 0.
inline std::uint8_t to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<std::uint8_t>(v);
}
// Converted with saturation to an unsigned integer.
inline std::uint32_t to_count(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967040.0f) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}
inline std::uint32_t to_division(float v) { return std::min<std::uint32_t>(to_count(v), 11); }
inline std::uint8_t to_choice(float v, std::uint8_t max) { return std::min(to_byte(v), max); }

// 0 bipolar, 1 unipolar positive, 2 unipolar negative.
inline float apply_polarity(float y, std::uint8_t polarity) {
    if (polarity == 1) return (y + 1.0f) * 0.5f;
    if (polarity == 2) return (y - 1.0f) * 0.5f;
    return y;
}

// Seeds that reseed the generator on a change: s != 0 hashes, 0 takes the clock.
inline bool reseed(std::uint8_t& seed, std::uint32_t& rng, float v, std::uint32_t mix, std::uint32_t fallback) {
    const std::uint8_t s = to_byte(v);
    if (s == seed) return false;
    seed = s;
    rng = s != 0 ? seed_hash(s) : clock_seed(mix, fallback);
    return true;
}

inline double cycles_per_second(double tempo_bpm, double beats) { return tempo_bpm / 60.0 / beats; }

}  // namespace plix::modulation
