/*
 * Mixes a signal with a copy of itself read from a circular line at a delay that a sine keeps
 * moving. Each sample is written first, then the phase advances, then the line is read between two
 * neighbouring samples. The single-sample and block forms share the line, write position and
 * phase, so calls to them can be mixed on one stream.
 */
#include "synths/zirka/dsp/chorus.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "synths/zirka/dsp/capacity.hpp"
#include "synths/zirka/dsp/fast_math.hpp"

namespace plix::synths::zirka::dsp {

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// At 48000 Hz this is 4800 samples, well over the 1200 that the longest sweep (25 ms at a depth of
// 1) reaches back.
std::size_t chorus_length(float sr) {
    return std::max<std::size_t>(1, static_cast<std::size_t>(0.1 * static_cast<double>(capacity_rate(sr))));
}
}  // namespace

// Storage is taken for the highest rate at once, so set_sample_rate only moves length_ and never
// allocates.
DrumChorus::DrumChorus(float sample_rate)
    : buf_(chorus_length(kMaxSampleRate), 0.0f), length_(chorus_length(sample_rate)), sample_rate_(sample_rate) {}

void DrumChorus::set_sample_rate(float sr) noexcept {
    sample_rate_ = sr;
    const std::size_t n = chorus_length(sr);
    // Samples past the old length may hold sound from an earlier, longer setting, so they are
    // silenced before they can be read.
    if (n > length_) std::fill(buf_.begin() + static_cast<std::ptrdiff_t>(length_), buf_.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
    length_ = n;
    if (pos_ >= length_) pos_ = 0;
}

void DrumChorus::reset(float lfo_phase) noexcept {
    std::fill(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(length_), 0.0f);
    pos_ = 0;
    lfo_phase_ = lfo_phase;
}

float DrumChorus::process(float x, float rate, float depth, float mix) noexcept {
    // The bypass leaves the line and the phase where they were; they resume from there when the
    // mix rises again.
    if (mix <= 0.001f) return x;
    buf_[pos_] = x;
    lfo_phase_ += kTwoPi * rate / sample_rate_;
    if (lfo_phase_ > kTwoPi) lfo_phase_ -= kTwoPi;
    const float d = std::max((20.0f + 5.0f * depth * fast_sin(lfo_phase_)) * sample_rate_ / 1000.0f, 1.0f);
    last_delay_ = d;
    const float n = static_cast<float>(length_);
    // Reads d samples behind the write position, wrapped: position 100 with a delay of 960 in a
    // line of 4800 gives -860, then 3940.
    float q = static_cast<float>(pos_) - d;
    while (q < 0.0f) q += n;
    while (q >= n) q -= n;
    auto i = static_cast<std::size_t>(q);
    if (i >= length_) i = 0;
    const float f = q - static_cast<float>(i);
    const std::size_t j = i + 1 == length_ ? 0 : i + 1;
    const float wet = buf_[i] * (1.0f - f) + buf_[j] * f;
    pos_ = pos_ + 1 == length_ ? 0 : pos_ + 1;
    // A mix of 1 is half dry and half wet.
    return x * (1.0f - mix / 2.0f) + wet * mix / 2.0f;
}

void DrumChorus::process(float* x, std::size_t n, float rate, float depth, float mix) noexcept {
    if (mix <= 0.001f) return;
    const float inc = kTwoPi * rate / sample_rate_;
    const float ms = sample_rate_ / 1000.0f;
    auto delay_at = [&](float phase) { return std::max((20.0f + 5.0f * depth * fast_sin(phase)) * ms, 1.0f); };
    const float len = static_cast<float>(length_);
    constexpr std::size_t kSpan = 16;
    // The line's position, phase and length in locals: the line's stores could otherwise be
    // taken for stores to them, and they would be read back from memory every sample.
    float* const buf = buf_.data();
    const std::size_t length = length_;
    std::size_t pos = pos_;
    float phase = lfo_phase_;
    // Starting from the stored delay lets an empty block write it back unchanged.
    float d = last_delay_;
    for (std::size_t t0 = 0; t0 < n; t0 += kSpan) {
        const std::size_t m = std::min(kSpan, n - t0);
        const float first = phase + inc;  // the phase the span's first sample sees, unwrapped
        const float d0 = delay_at(first);
        // Taken from the unwrapped phase, so a span that crosses the end of a turn still runs
        // straight from d0 to the delay of its last sample.
        const float d1 = m > 1 ? delay_at(first + static_cast<float>(m - 1) * inc) : d0;
        const float dd = m > 1 ? (d1 - d0) / static_cast<float>(m - 1) : 0.0f;
        for (std::size_t k = 0; k < m; ++k) {
            float& io = x[t0 + k];
            buf[pos] = io;
            phase += inc;
            if (phase > kTwoPi) phase -= kTwoPi;
            d = d0 + dd * static_cast<float>(k);
            float q = static_cast<float>(pos) - d;
            while (q < 0.0f) q += len;
            while (q >= len) q -= len;
            auto i = static_cast<std::size_t>(static_cast<std::uint32_t>(q));
            if (i >= length) i = 0;
            const float f = q - static_cast<float>(i);
            const std::size_t j = i + 1 == length ? 0 : i + 1;
            const float wet = buf[i] * (1.0f - f) + buf[j] * f;
            pos = pos + 1 == length ? 0 : pos + 1;
            io = io * (1.0f - mix / 2.0f) + wet * mix / 2.0f;
        }
    }
    pos_ = pos;
    lfo_phase_ = phase;
    last_delay_ = d;
}

}  // namespace plix::synths::zirka::dsp
