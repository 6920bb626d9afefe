/*
 * Fills one block per side from the source chosen by `type`: white noise, pink noise, a
 * noise-excited comb or a stored sample. The first three draw from the same `rng_`, so the order
 * and number of draws per frame shape the later output, and stereo takes two draws where mono
 * takes one. Filter memories, comb lines and the sample position carry over between blocks, so
 * consecutive calls join without a break. An unknown type gives silence and leaves that state
 * untouched.
 */
#include "synths/zirka/dsp/noise.hpp"

#include <algorithm>
#include <cmath>

#include "synths/zirka/dsp/lanes.hpp"
#include "synths/zirka/dsp/xorshift.hpp"

namespace plix::synths::zirka::dsp {

namespace {

// Paul Kellet's refined pink filter; b[6] holds the previous sample's last term.
float pink(std::array<float, 7>& b, float w) noexcept {
    b[0] = 0.99886f * b[0] + 0.0555179f * w;
    b[1] = 0.99332f * b[1] + 0.0750759f * w;
    b[2] = 0.96900f * b[2] + 0.1538520f * w;
    b[3] = 0.86650f * b[3] + 0.3104856f * w;
    b[4] = 0.55000f * b[4] + 0.5329522f * w;
    b[5] = -0.7616f * b[5] - 0.0168980f * w;
    float p = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * w;
    b[6] = 0.115926f * w;
    return p * 0.11f;
}

// Two pink filters (left, right) with their memories in lanes, each with `pink`'s arithmetic;
// the white noise is drawn left first, as two calls of `pink` would draw it.
void pink_pair(std::array<float, 7>& bl, std::array<float, 7>& br, std::uint32_t& rng, Block& left,
               Block& right) noexcept {
    // Only lanes 0 and 1 carry a side; the other two start at zero and receive zero input, so they
    // stay zero.
    std::array<F4, 7> b;
    for (std::size_t k = 0; k < 7; ++k) b[k] = F4{bl[k], br[k]};
    for (std::size_t i = 0; i < kBlock; ++i) {
        const float wl = xorshift_bipolar(rng);
        const float wr = xorshift_bipolar(rng);
        const F4 w{wl, wr};
        b[0] = 0.99886f * b[0] + 0.0555179f * w;
        b[1] = 0.99332f * b[1] + 0.0750759f * w;
        b[2] = 0.96900f * b[2] + 0.1538520f * w;
        b[3] = 0.86650f * b[3] + 0.3104856f * w;
        b[4] = 0.55000f * b[4] + 0.5329522f * w;
        b[5] = -0.7616f * b[5] - 0.0168980f * w;
        const F4 p = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * w;
        b[6] = 0.115926f * w;
        const F4 y = p * 0.11f;
        left[i] = y[0];
        right[i] = y[1];
    }
    // The memories go back to the scalar arrays, so the next block continues from them, including
    // a mono block that runs `pink` on the left one.
    for (std::size_t k = 0; k < 7; ++k) {
        bl[k] = b[k][0];
        br[k] = b[k][1];
    }
}

// Linear interpolation `delay` samples behind `pos`. For pos 10 and delay 16.5, q is -6.5, wraps
// to 4089.5 and gives the mean of entries 4089 and 4090. One wrap is enough only while the delay
// stays below the buffer length.
float read_wrapped(const std::array<float, NoiseGenerator::kMetalLength>& buf, std::uint32_t pos, float delay) noexcept {
    constexpr float n = static_cast<float>(NoiseGenerator::kMetalLength);
    float q = static_cast<float>(pos) - delay;
    if (q < 0.0f) q += n;
    auto i = static_cast<std::size_t>(q);
    float f = q - static_cast<float>(i);
    // A tiny negative q plus 4096 can round to exactly 4096, which would index one past the end.
    if (i >= NoiseGenerator::kMetalLength) i -= NoiseGenerator::kMetalLength;
    std::size_t j = i + 1 == NoiseGenerator::kMetalLength ? 0 : i + 1;
    return buf[i] * (1.0f - f) + buf[j] * f;
}

}  // namespace

void NoiseGenerator::render(const NoiseInputs& in, Block& left, Block& right) noexcept {
    switch (in.type) {
        case 0:
            for (std::size_t i = 0; i < kBlock; ++i) {
                left[i] = xorshift_bipolar(rng_);
                right[i] = in.stereo ? xorshift_bipolar(rng_) : left[i];
            }
            return;
        case 1:
            if (in.stereo) {
                pink_pair(pink_l_, pink_r_, rng_, left, right);
                return;
            }
            for (std::size_t i = 0; i < kBlock; ++i) {
                left[i] = pink(pink_l_, xorshift_bipolar(rng_));
                right[i] = left[i];
            }
            return;
        case 2: render_metallic(in, left, right); return;
        case 3: render_sample(in, left, right); return;
        default: left.fill(0.0f); right.fill(0.0f); return;
    }
}

void NoiseGenerator::render_metallic(const NoiseInputs& in, Block& left, Block& right) noexcept {
    // Loop delay in samples: 48000 Hz with a tune of 3000 gives 16. The upper limit leaves room
    // for the 1 % longer right side, 4040 at most, inside the 4096-entry line.
    const float t = clampf(sample_rate_ / std::max(in.metal_tune, 1.0f), 2.0f, 4000.0f);
    const float tr = in.stereo ? t * 1.01f : t;
    // Low-pass step: damping 30 gives 0.35, and 100 gives 0, which freezes the filter memory.
    const float k = 0.5f * (1.0f - clampf(in.metal_damp / 100.0f, 0.0f, 1.0f));
    // Held below 1 so that the recirculating signal decays.
    const float g = std::min(std::max(in.metal_feedback / 100.0f, 0.0f), 0.999f);
    for (std::size_t i = 0; i < kBlock; ++i) {
        const float n = xorshift_bipolar(rng_);
        float read = read_wrapped(metal_l_, metal_pos_l_, t);
        metal_lp_l_ += (read - metal_lp_l_) * k;
        float y = clampf(g * metal_lp_l_ + n, -1.0f, 1.0f);
        metal_l_[metal_pos_l_] = y;
        metal_pos_l_ = (metal_pos_l_ + 1) % kMetalLength;
        left[i] = y;

        // Mono reuses the left draw and delay, yet the right line keeps its own memory, so the
        // sides match only once their states do.
        const float nr = in.stereo ? xorshift_bipolar(rng_) : n;
        read = read_wrapped(metal_r_, metal_pos_r_, tr);
        metal_lp_r_ += (read - metal_lp_r_) * k;
        y = clampf(g * metal_lp_r_ + nr, -1.0f, 1.0f);
        metal_r_[metal_pos_r_] = y;
        metal_pos_r_ = (metal_pos_r_ + 1) % kMetalLength;
        right[i] = y;
    }
}

void NoiseGenerator::render_sample(const NoiseInputs& in, Block& left, Block& right) noexcept {
    if (!sample_ || sample_frames_ == 0) {
        left.fill(0.0f);
        right.fill(0.0f);
        return;
    }
    const auto n = static_cast<double>(sample_frames_);
    // Frames advanced per output sample: a 44100 Hz sample at 48000 Hz, pitched up 12, steps
    // 1.8375.
    const float rate = (sample_rate_of_sample_ / sample_rate_) * std::exp2(in.sample_pitch / 12.0f);
    // Out-of-range percentages are held inside the sample, so that no read leaves it.
    const double start = std::clamp(std::floor(static_cast<double>(in.sample_start) / 100.0 * n), 0.0, n);
    const double length = std::max(std::floor(static_cast<double>(in.sample_length) / 100.0 * n), 0.0);
    // With 1000 frames, start 50 and length 100, the window is 500 to 1000 rather than 1500.
    const double end = std::min(start + length, n);
    for (std::size_t i = 0; i < kBlock; ++i) {
        const double r = start + static_cast<double>(position_);
        float v = 0.0f;
        if (r >= 0.0 && r < end) {
            auto a = static_cast<std::size_t>(r);
            const float f = static_cast<float>(r - static_cast<double>(a));
            // At the last frame the neighbour is that frame itself, so interpolation stays inside
            // the data.
            const std::size_t b = std::min(a + 1, sample_frames_ - 1);
            v = sample_[a] * (1.0f - f) + sample_[b] * f;
        }
        left[i] = v;
        right[i] = v;
        // Advances past the window too, so the output stays silent after the end until
        // `restart_sample` or a window change brings the position back inside.
        position_ += rate;
    }
}

}  // namespace plix::synths::zirka::dsp
