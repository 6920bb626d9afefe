#pragma once
// The resonant body of the bowed and blown instruments (violin, reed): N band-pass resonators of
// unit peak gain, each weighted per channel, summed with some of the dry voice sum, DC-blocked,
// and blended with the dry sum by the wet share. The owner tunes the bands and weights once per
// change; `Flush` keeps the resonators' states from decaying into denormals.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace plix::synths::physical {

template <size_t N>
class StereoBody {
public:
    std::array<float, N> left{}, right{};  // each band's weight per channel
    float wet = 0.0f;

    explicit StereoBody(float dc_pole) : dc_pole_(dc_pole) {}

    // Tunes band k to `freq` (held below 0.45 of the rate; a NaN stays), its width set by
    // `divisor` (alpha = sin w / divisor). Answers the frequency it took.
    double tune_band(size_t k, double freq, double divisor, double rate) {
        if (!std::isnan(freq)) freq = std::min(freq, 0.45 * rate);
        const double w = 2.0 * std::numbers::pi * freq / rate;
        const double alpha = std::sin(w) / divisor;
        b0_[k] = static_cast<float>(alpha / (1.0 + alpha));
        a1_[k] = static_cast<float>(-2.0 * std::cos(w) / (1.0 + alpha));
        a2_[k] = static_cast<float>((1.0 - alpha) / (1.0 + alpha));
        return freq;
    }

    void clear() {
        s1_.fill(0.0f);
        s2_.fill(0.0f);
        in_l_ = out_l_ = in_r_ = out_r_ = 0.0f;
    }

    // One frame: the bands carry `body_gain` of their sum and the dry sum `dry_gain` into the
    // DC blocker.
    template <class Flush>
    void process(float x, float body_gain, float dry_gain, float& l_out, float& r_out, Flush flush) {
        float l = 0.0f, r = 0.0f;
        for (size_t k = 0; k < N; ++k) {
            const float y = b0_[k] * x + s1_[k];
            s1_[k] = flush(s2_[k] - a1_[k] * y);
            s2_[k] = flush(-b0_[k] * x - a2_[k] * y);
            l += left[k] * y;
            r += right[k] * y;
        }
        l = body_gain * l + dry_gain * x;
        r = body_gain * r + dry_gain * x;
        out_l_ = dc_pole_ * out_l_ + (l - in_l_);
        in_l_ = l;
        out_r_ = dc_pole_ * out_r_ + (r - in_r_);
        in_r_ = r;
        l_out = wet * out_l_ + (1.0f - wet) * x;
        r_out = wet * out_r_ + (1.0f - wet) * x;
    }

private:
    std::array<float, N> b0_{}, a1_{}, a2_{}, s1_{}, s2_{};
    float dc_pole_;
    float in_l_ = 0, out_l_ = 0, in_r_ = 0, out_r_ = 0;
};

}  // namespace plix::synths::physical
