/*
 * Feeds each side of a block into its own feedback loop: a delayed sample is read between two
 * neighbours, low-passed, scaled, added to the input and written back. Both loops share one write
 * position and so advance together, while each keeps its own low-pass memory from block to block.
 */
#include "synths/zirka/dsp/snare_wire.hpp"

#include <algorithm>

#include "synths/zirka/dsp/xorshift.hpp"

namespace plix::synths::zirka::dsp {

namespace {
float read_wire(const std::array<float, SnareWire::kLength>& buf, std::uint32_t pos, float delay) noexcept {
    constexpr float n = static_cast<float>(SnareWire::kLength);
    float q = static_cast<float>(pos) - delay;
    if (q < 0.0f) q += n;
    auto i = static_cast<std::size_t>(q);
    // A tiny negative q can round up to exactly 2400 once the length is added; this folds it to
    // index 0.
    if (i >= SnareWire::kLength) i -= SnareWire::kLength;
    const float f = q - static_cast<float>(static_cast<std::size_t>(q));
    const std::size_t j = i + 1 == SnareWire::kLength ? 0 : i + 1;
    return buf[i] * (1.0f - f) + buf[j] * f;
}
}  // namespace

void SnareWire::process(Block& left, Block& right, float tune, float tension, float damping, float mix) noexcept {
    if (mix <= 0.001f) return;
    // One loop period in samples: 48000 Hz and a tune of 200 give 240.
    const float d = clampf(sample_rate_ / clampf(tune, 50.0f, 5000.0f), 2.0f, 2399.0f);
    // The right wire is a little longer; held inside the buffer, which the longest left wire
    // (2399 samples) would otherwise overrun by 17.
    const float dr = std::min(1.007f * d, 2399.0f);
    const float m = std::min(mix, 1.0f);
    const float c = clampf(damping, 0.0f, 0.99f);
    const float g = clampf(tension, 0.0f, 0.98f);
    for (std::size_t i = 0; i < kBlock; ++i) {
        const float rl = read_wire(wire_l_, pos_, d);
        const float rr = read_wire(wire_r_, pos_, dr);
        lp_l_ = rl * (1.0f - c) + lp_l_ * c;
        lp_r_ = rr * (1.0f - c) + lp_r_ * c;
        // The bound applies to what is stored, so it also limits what the loop feeds back.
        const float p = clampf(g * lp_l_ + left[i], -2.0f, 2.0f);
        const float q = clampf(g * lp_r_ + right[i], -2.0f, 2.0f);
        wire_l_[pos_] = p;
        wire_r_[pos_] = q;
        pos_ = (pos_ + 1) % kLength;
        left[i] = p * m * 0.5f + left[i] * (1.0f - m);
        right[i] = q * m * 0.5f + right[i] * (1.0f - m);
    }
}

}  // namespace plix::synths::zirka::dsp
