#include "synths/zirka/dsp/delay.hpp"

#include <algorithm>
#include <cmath>

#include "synths/zirka/dsp/capacity.hpp"

namespace plix::synths::zirka::dsp {

namespace {
std::size_t delay_length(float sr) {
    return static_cast<std::size_t>(static_cast<double>(DrumDelay::kMaxTimeMs) / 1000.0 * capacity_rate(sr)) + 1;
}
}  // namespace

DrumDelay::DrumDelay(float sample_rate)
    : buf_(delay_length(kMaxSampleRate), 0.0f), length_(std::max<std::size_t>(2, delay_length(sample_rate))),
      sample_rate_(sample_rate) {}

void DrumDelay::set_sample_rate(float sr) noexcept {
    sample_rate_ = sr;
    length_ = std::max<std::size_t>(2, delay_length(sr));
    std::fill(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(length_), 0.0f);
    pos_ = 0;
}

float DrumDelay::delay_samples() const noexcept {
    return std::clamp(time_ms * sample_rate_ / 1000.0f, 1.0f, static_cast<float>(length_ - 1));
}

float DrumDelay::process(float x) noexcept { return step(x, delay_samples()); }

float DrumDelay::step(float x, float d) noexcept {
    const float n = static_cast<float>(length_);
    float q = static_cast<float>(pos_) - d;
    if (q < 0.0f) q += n;
    auto i = static_cast<std::size_t>(q);
    const float f = q - static_cast<float>(i);
    if (i >= length_) i -= length_;
    const std::size_t j = i + 1 == length_ ? 0 : i + 1;
    const float wet = buf_[i] * (1.0f - f) + buf_[j] * f;
    buf_[pos_] = feedback * wet + x;
    pos_ = pos_ + 1 == length_ ? 0 : pos_ + 1;
    return wet * mix + x * (1.0f - mix);
}

// The time holds over a block: its delay in samples (a division) is worked out once.
void DrumDelay::process(float* x, std::size_t n) noexcept {
    const float d = delay_samples();
    for (std::size_t i = 0; i < n; ++i) x[i] = step(x[i], d);
}

void DrumDelay::process_pair(DrumDelay& left, DrumDelay& right, float* l, float* r, std::size_t n) noexcept {
    const float dl = left.delay_samples(), dr = right.delay_samples();
    for (std::size_t i = 0; i < n; ++i) {
        l[i] = left.step(l[i], dl);
        r[i] = right.step(r[i], dr);
    }
}

}  // namespace plix::synths::zirka::dsp
