#pragma once
// Halfband resampling by two, one channel: an interpolator (zero-stuffing with gain 2) and a
// decimator over a linear-phase halfband FIR of 4K + 3 taps. Only the K + 1 distinct taps at odd
// offsets from the centre are stored (outermost first); the centre tap is 0.5 and the other even
// offsets are zero, so each output costs K + 1 multiplies.
//
// An interpolator and a decimator of the same taps delay the signal by (2K + 1) - phase / 2
// frames of the lower rate, where `phase` (0 or 1) is which of each pair of higher-rate samples
// the decimator is centred on. Phase 0 gives a whole number of frames.

#include <array>
#include <cstddef>

namespace plix::builtin_fx {

template <std::size_t K>
using HalfbandTaps = std::array<float, K + 1>;

// A history of the newest N values, newest first, readable as one contiguous run.
template <std::size_t N>
class History {
public:
    void push(float x) {
        pos_ = pos_ == 0 ? N - 1 : pos_ - 1;
        buf_[pos_] = x;
        buf_[pos_ + N] = x;
    }
    // view()[j] is the value pushed j pushes ago.
    const float* view() const { return buf_.data() + pos_; }
    void clear() {
        buf_.fill(0.0f);
        pos_ = 0;
    }

private:
    std::array<float, 2 * N> buf_{};
    std::size_t pos_ = 0;
};

template <std::size_t K>
inline float halfband_sum(const HalfbandTaps<K>& taps, const float* x) {
    float acc = 0.0f;
    for (std::size_t j = 0; j <= K; ++j) acc += taps[j] * (x[j] + x[2 * K + 1 - j]);
    return acc;
}

template <std::size_t K>
class HalfbandUp {
public:
    // One input sample in, two output samples out, earlier first.
    void push(const HalfbandTaps<K>& taps, float x, float& first, float& second) {
        in_.push(x);
        const float* h = in_.view();
        first = 2.0f * halfband_sum<K>(taps, h);
        second = h[K];
    }
    void clear() { in_.clear(); }

private:
    History<2 * K + 2> in_;
};

template <std::size_t K, int Phase>
class HalfbandDown {
    static_assert(Phase == 0 || Phase == 1);

public:
    // Two input samples in (earlier, later), one output sample out.
    float push(const HalfbandTaps<K>& taps, float earlier, float later) {
        if constexpr (Phase == 0) {
            taps_side_.push(earlier);
            centre_side_.push(later);
            // The centre is the later sample of the frame K + 1 frames back.
            return halfband_sum<K>(taps, taps_side_.view()) + 0.5f * centre_side_.view()[K + 1];
        } else {
            taps_side_.push(later);
            centre_side_.push(earlier);
            return halfband_sum<K>(taps, taps_side_.view()) + 0.5f * centre_side_.view()[K];
        }
    }
    void clear() {
        taps_side_.clear();
        centre_side_.clear();
    }

private:
    History<2 * K + 2> taps_side_;
    History<K + 2> centre_side_;
};

template <std::size_t K, int Phase>
constexpr std::size_t halfband_pair_latency() {
    static_assert(Phase == 0, "only phase 0 delays by whole frames");
    return 2 * K + 1;
}

}  // namespace plix::builtin_fx
