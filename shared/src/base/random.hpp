#pragma once
// Reproducible generators for pattern operations: wyrand (the whole state is one 64-bit word)
// and the SplitMix64 finaliser used to derive seeds from data. Header-only and allocation-free,
// so the audio thread may use them.

#include <bit>
#include <cstdint>

namespace plix {

// The SplitMix64 finaliser (mixes one word; no state).
constexpr std::uint64_t splitmix64_mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// SplitMix64 generator: adds the golden-ratio increment, then mixes.
class SplitMix64 {
public:
    constexpr explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    constexpr std::uint64_t next_u64() {
        state_ += 0x9e3779b97f4a7c15ULL;
        return splitmix64_mix(state_);
    }
    constexpr std::uint64_t state() const { return state_; }

private:
    std::uint64_t state_;
};

class WyRand {
public:
    constexpr explicit WyRand(std::uint64_t seed) : state_(seed) {}

    constexpr std::uint64_t state() const { return state_; }
    constexpr void set_state(std::uint64_t s) { state_ = s; }

    // s += 0x2d358dccaa6c78a5; output = lo ^ hi of the exact 128-bit product s * (s ^ 0x8bb8...).
    constexpr std::uint64_t next_u64() {
        state_ += 0x2d358dccaa6c78a5ULL;
        unsigned __int128 p = static_cast<unsigned __int128>(state_) *
                              static_cast<unsigned __int128>(state_ ^ 0x8bb84b93962eacc9ULL);
        return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
    }

    constexpr std::uint32_t next_u32() { return static_cast<std::uint32_t>(next_u64()); }

    // Unbiased integer below n (1 <= n <= 2^32) by multiply-high with rejection on 32-bit draws.
    constexpr std::uint32_t below_u32(std::uint64_t n) {
        std::uint64_t m = static_cast<std::uint64_t>(next_u32()) * n;
        auto low = static_cast<std::uint32_t>(m);
        if (low < n) {
            std::uint64_t threshold = ((std::uint64_t{1} << 32) - n) % n;
            while (low < threshold) {
                m = static_cast<std::uint64_t>(next_u32()) * n;
                low = static_cast<std::uint32_t>(m);
            }
        }
        return static_cast<std::uint32_t>(m >> 32);
    }

    // lo + below(hi - lo + 1), for lo < hi.
    constexpr std::int64_t in_range(std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(below_u32(static_cast<std::uint64_t>(hi - lo) + 1));
    }

    // Float in [0, 1) from 23 bits of a 32-bit draw placed under the exponent of 1.0.
    float next_f32() {
        std::uint32_t r = next_u32();
        return std::bit_cast<float>((r >> 9) | 0x3f800000u) - 1.0f;
    }

    // Unbiased index below n (n >= 1) on full 64-bit draws: high half of word * n, redrawn
    // while the low half is below 2^64 mod n.
    constexpr std::uint64_t below_u64(std::uint64_t n) {
        std::uint64_t threshold = (0 - n) % n;
        for (;;) {
            unsigned __int128 m = static_cast<unsigned __int128>(next_u64()) * n;
            if (static_cast<std::uint64_t>(m) >= threshold) return static_cast<std::uint64_t>(m >> 64);
        }
    }

private:
    std::uint64_t state_;
};

// A value in [0, 1) that depends only on the seed and a step's identity (a, b): what a step
// draws comes out the same in every buffer and every conversion that looks at it.
inline float stable_unit(std::uint64_t seed, std::uint64_t a, std::uint64_t b) noexcept {
    WyRand r(seed ^ splitmix64_mix(a * 0x9e3779b97f4a7c15ull + b + 1));
    return r.next_f32();
}

}  // namespace plix
