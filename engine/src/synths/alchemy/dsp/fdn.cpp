/*
 * Diffuses a mono sample, then feeds it to a tap line for early reflections and to eight
 * recirculating delay lines for the tail. Within a tick the lines are read, damped and mixed
 * through the matrix before the result plus new input is written back. set_sample_rate() derives
 * the lengths and ends in clear(), so it cuts off a sounding tail, while set_damping() replaces
 * just the coefficients and lets the tail ring. feedback and mix are read on each tick and are not
 * limited here.
 */
#include "synths/alchemy/dsp/fdn.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace plix::synths::alchemy {

namespace {
constexpr std::array<float, 8> kModRate{0.53f, 0.71f, 0.89f, 1.13f, 1.31f, 1.57f, 1.79f, 1.97f};
constexpr std::array<float, 6> kTapSeconds{0.011f, 0.019f, 0.027f, 0.041f, 0.053f, 0.067f};
// Zeroes denormals, which a decaying loop would otherwise keep circulating at a high cost on many
// processors. NaN passes through.
float flush(float v) { return std::fabs(v) < FLT_MIN ? 0.0f : v; }
}  // namespace

Fdn::Fdn()
    : diffuser1_(kDiffuser1, 0.0f), diffuser2_(kDiffuser2, 0.0f), tap_line_(kTapLine, 0.0f) {
    // Must come before set_sample_rate(), whose clear() fills the lines but does not size them.
    for (std::size_t k = 0; k < kLines; ++k) lines_[k].assign(kCapacity[k], 0.0f);
    set_sample_rate(48000.0f);
}

void Fdn::set_sample_rate(float sr) {
    sr = std::clamp(sr, 8000.0f, 192000.0f);
    sample_rate_ = sr;
    const float f = std::clamp(sr / 48000.0f, 0.25f, 4.0f);
    for (std::size_t k = 0; k < kLines; ++k)
        delay_[k] = std::min(std::max(kBase[k] * f, 16.0f), static_cast<float>(kCapacity[k]) - 8.0f - mod_depth_);
    mod_depth_ = 4.0f * f;
    l1_ = static_cast<std::size_t>(std::clamp(std::floor(0.0051f * sr), 4.0f, 983.0f));
    l2_ = static_cast<std::size_t>(std::clamp(std::floor(0.0079f * sr), 4.0f, 1520.0f));
    for (std::size_t n = 0; n < 6; ++n)
        taps_[n] = static_cast<std::size_t>(std::clamp(std::floor(kTapSeconds[n] * sr), 1.0f, 12871.0f));
    compute_damping();
    clear();
}

void Fdn::set_damping(float d) {
    damping_ = d;
    compute_damping();
}

void Fdn::compute_damping() {
    const double sr = sample_rate_;
    // Damping 0 gives 16 kHz, 0.5 about 4.4 kHz and 1 gives 1.2 kHz. The outer limit keeps the
    // corner below half the rate: at 8 kHz it stops at 3.6 kHz.
    const double fc = std::min(0.45 * sr, std::max(100.0, 16000.0 * std::pow(0.075, static_cast<double>(damping_))));
    const double w = 2.0 * std::numbers::pi * fc / sr;
    // A Butterworth low-pass with unity gain at DC and no resonant peak, so the filter does not
    // raise the loop gain at any frequency.
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1.0 + alpha, c = std::cos(w);
    b0_ = static_cast<float>((1.0 - c) / 2.0 / a0);
    b2_ = b0_;
    b1_ = static_cast<float>((1.0 - c) / a0);
    a1_ = static_cast<float>(-2.0 * c / a0);
    a2_ = static_cast<float>((1.0 - alpha) / a0);
}

void Fdn::clear() {
    for (auto& l : lines_) std::fill(l.begin(), l.end(), 0.0f);
    write_.fill(0);
    // The phases start an eighth of a cycle apart so that the delays do not all swing together.
    for (std::size_t k = 0; k < kLines; ++k) mod_phase_[k] = static_cast<float>(k) / 8.0f;
    mod_offset_.fill(0.0f);
    mod_counter_ = 0;
    std::fill(diffuser1_.begin(), diffuser1_.end(), 0.0f);
    std::fill(diffuser2_.begin(), diffuser2_.end(), 0.0f);
    i1_ = i2_ = 0;
    std::fill(tap_line_.begin(), tap_line_.end(), 0.0f);
    tap_write_ = 0;
    for (auto& s : damp_state_) s = {0.0f, 0.0f};
    flush_counter_ = 0;
}

std::pair<float, float> Fdn::tick(float x) {
    // Diffusers.
    auto allpass = [](std::vector<float>& buf, std::size_t& i, std::size_t len, float in) {
        const float v = buf[i];
        // The same 0.7 with opposite signs here and in the return value keeps the magnitude
        // response flat; changing just one would colour the sound.
        const float w = in + 0.7f * v;
        buf[i] = flush(w);
        i = i + 1 >= len ? 0 : i + 1;
        return v - 0.7f * w;
    };
    const float y1 = allpass(diffuser1_, i1_, l1_, x);
    const float y2 = allpass(diffuser2_, i2_, l2_, y1);

    // Early reflections.
    tap_line_[tap_write_] = y2;
    // Adding kTapLine first keeps the unsigned index from going below zero.
    auto tap = [&](std::size_t n) { return tap_line_[(tap_write_ + kTapLine - taps_[n]) % kTapLine]; };
    const float early_left = 0.55f * tap(0) + 0.36f * tap(2) + 0.22f * tap(4);
    const float early_right = 0.44f * tap(1) + 0.29f * tap(3) + 0.17f * tap(5);
    tap_write_ = tap_write_ + 1 == kTapLine ? 0 : tap_write_ + 1;

    // Delay modulation, every 16th sample.
    if (mod_counter_ == 0) {
        const float step = 16.0f / std::max(sample_rate_, 1.0f);
        for (std::size_t k = 0; k < kLines; ++k) {
            mod_phase_[k] += kModRate[k] * step;
            // One subtraction is enough: the largest step, 1.97 * 16 / 8000, is about 0.004
            // cycles.
            if (mod_phase_[k] >= 1.0f) mod_phase_[k] -= 1.0f;
            mod_offset_[k] = mod_depth_ * std::sin(2.0f * std::numbers::pi_v<float> * mod_phase_[k]);
        }
    }
    mod_counter_ = (mod_counter_ + 1) & 15u;

    // Modulated cubic reads through the damping filters.
    std::array<float, kLines> y{};
    for (std::size_t k = 0; k < kLines; ++k) {
        const auto& line = lines_[k];
        const std::size_t cap = kCapacity[k];
        const float capf = static_cast<float>(cap);
        // The read position lies within one length of the write position, where the remainder
        // is the value itself: the library call only for what lies further.
        float pos = static_cast<float>(write_[k]) - (delay_[k] + mod_offset_[k]);
        if (!(pos > -capf && pos < capf)) pos = std::fmod(pos, capf);
        // Write position 100 with a delay of 1187 gives -1087, which wraps to 3685 in a line of
        // 4772.
        if (pos < 0.0f) pos += capf;
        std::size_t i = static_cast<std::size_t>(pos);
        if (i >= cap) i = 0;
        const float t = pos - static_cast<float>(i);
        // The neighbours, wrapped without a division.
        const std::size_t im1 = i == 0 ? cap - 1 : i - 1, ip1 = i + 1 == cap ? 0 : i + 1, ip2 = ip1 + 1 == cap ? 0 : ip1 + 1;
        const float sm1 = line[im1], s0 = line[i], s1 = line[ip1], s2 = line[ip2];
        // A cubic through s0 at t = 0 and s1 at t = 1, with slopes taken from the outer
        // neighbours.
        const float c1 = 0.5f * (s1 - sm1);
        const float c2 = sm1 - 2.5f * s0 + 2.0f * s1 - 0.5f * s2;
        const float c3 = 1.5f * (s0 - s1) + 0.5f * (s2 - sm1);
        const float u = s0 + t * (c1 + t * (c2 + t * c3));
        auto& z = damp_state_[k];
        const float out = b0_ * u + z[0];
        // Uses the old z[1], so it must run before the next line replaces it.
        z[0] = b1_ * u - a1_ * out + z[1];
        z[1] = b2_ * u - a2_ * out;
        if (std::fabs(z[0]) < FLT_MIN && std::fabs(z[1]) < FLT_MIN) z = {0.0f, 0.0f};
        y[k] = out;
    }

    // Hadamard mixing: the fast transform of the Sylvester matrix.
    std::array<float, kLines> h = y;
    for (std::size_t len = 1; len < kLines; len <<= 1)
        for (std::size_t i = 0; i < kLines; i += 2 * len)
            for (std::size_t j = i; j < i + len; ++j) {
                const float a = h[j], b = h[j + len];
                h[j] = a + b;
                h[j + len] = a - b;
            }
    // 1 / sqrt(8) makes the mixing preserve energy. Without it each pass would multiply the energy
    // by eight and the loop would grow at ordinary feedback values.
    for (auto& v : h) v *= 0.3535534f;
    for (std::size_t k = 0; k < kLines; ++k) {
        lines_[k][write_[k]] = flush(feedback * h[k] + y2);
        write_[k] = write_[k] + 1 == kCapacity[k] ? 0 : write_[k] + 1;
    }

    if (++flush_counter_ == 64) {
        flush_counter_ = 0;
        for (auto& z : damp_state_)
            for (float& v : z)
                if (std::fabs(v) < 1e-9f) v = 0.0f;
    }

    // Even outputs go left and odd ones right, which makes the tail stereo.
    const float wet_left = 0.35f * early_left + 0.25f * (h[0] + h[2] + h[4] + h[6]);
    const float wet_right = 0.35f * early_right + 0.25f * (h[1] + h[3] + h[5] + h[7]);
    return {wet_left * mix + x * (1.0f - mix), wet_right * mix + x * (1.0f - mix)};
}

}  // namespace plix::synths::alchemy
