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

namespace {
// One line's state in locals for a block: the line's float stores could otherwise be taken for
// stores to the delay's own float settings, which would then be read back every sample.
struct Line {
    float* buf;
    std::size_t length;
    std::size_t pos;
    float feedback, mix, d;

    float step(float x) noexcept {
        const float n = static_cast<float>(length);
        float q = static_cast<float>(pos) - d;
        if (q < 0.0f) q += n;
        auto i = static_cast<std::size_t>(q);
        const float f = q - static_cast<float>(i);
        if (i >= length) i -= length;
        const std::size_t j = i + 1 == length ? 0 : i + 1;
        const float wet = buf[i] * (1.0f - f) + buf[j] * f;
        buf[pos] = feedback * wet + x;
        pos = pos + 1 == length ? 0 : pos + 1;
        return wet * mix + x * (1.0f - mix);
    }
};
}  // namespace

float DrumDelay::step(float x, float d) noexcept {
    Line line{buf_.data(), length_, pos_, feedback, mix, d};
    const float y = line.step(x);
    pos_ = line.pos;
    return y;
}

// The time holds over a block: its delay in samples (a division) is worked out once.
void DrumDelay::process(float* x, std::size_t n) noexcept {
    Line line{buf_.data(), length_, pos_, feedback, mix, delay_samples()};
    for (std::size_t i = 0; i < n; ++i) x[i] = line.step(x[i]);
    pos_ = line.pos;
}

void DrumDelay::process_pair(DrumDelay& left, DrumDelay& right, float* l, float* r, std::size_t n) noexcept {
    Line a{left.buf_.data(), left.length_, left.pos_, left.feedback, left.mix, left.delay_samples()};
    Line b{right.buf_.data(), right.length_, right.pos_, right.feedback, right.mix, right.delay_samples()};
    for (std::size_t i = 0; i < n; ++i) {
        l[i] = a.step(l[i]);
        r[i] = b.step(r[i]);
    }
    left.pos_ = a.pos;
    right.pos_ = b.pos;
}

}  // namespace plix::synths::zirka::dsp
