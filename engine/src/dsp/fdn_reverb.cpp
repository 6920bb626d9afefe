#include "dsp/fdn_reverb.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::dsp {

namespace {

constexpr uint32_t base_tank[8] = {1733, 1907, 2087, 2281, 2477, 2689, 2903, 3119};
constexpr float mod_rates[8] = {0.31f, 0.47f, 0.59f, 0.73f, 0.89f, 1.07f, 1.23f, 1.41f};
constexpr uint32_t base_allpass[4] = {211, 373, 563, 761};
constexpr uint32_t allpass_offset = 41;
constexpr uint32_t base_early = 1100;
constexpr uint32_t taps_left[6] = {89, 227, 371, 557, 733, 1009};
constexpr uint32_t taps_right[6] = {113, 251, 397, 593, 769, 1051};
constexpr float tap_gains[6] = {0.85f, 0.72f, 0.6f, 0.45f, 0.35f, 0.22f};
constexpr float smallest_normal = 1.17549435e-38f;

uint32_t scaled(double r, uint32_t base) {
    const double v = r * base;
    return v > 0.0 ? static_cast<uint32_t>(v) : 0u;
}

}  // namespace

void FdnReverb::Ring::resize(uint32_t n) {
    length = std::clamp<uint32_t>(n, 1, static_cast<uint32_t>(data.size()));
    index = 0;
    std::fill(data.begin(), data.begin() + length, 0.0f);
}

void FdnReverb::Ring::clear() {
    std::fill(data.begin(), data.begin() + length, 0.0f);
    index = 0;
}

FdnReverb::FdnReverb(float capacity_rate) {
    const double r = std::max(1.0, capacity_rate / 48000.0);
    for (int k = 0; k < tank_lines; ++k) {
        tank_[k].ring.data.assign(scaled(r, base_tank[k]) + 16 + 1, 0.0f);
        tank_[k].ring.resize(base_tank[k] + 16);
        tank_[k].delay = base_tank[k];
        tank_[k].phase = k / 8.0;
        tank_[k].rate = mod_rates[k];
    }
    for (int j = 0; j < 4; ++j) {
        diff_left_[j].data.assign(scaled(r, base_allpass[j]) + 1, 0.0f);
        diff_left_[j].resize(base_allpass[j]);
        diff_right_[j].data.assign(scaled(r, base_allpass[j]) + scaled(r, allpass_offset) + 1, 0.0f);
        diff_right_[j].resize(base_allpass[j] + allpass_offset);
    }
    const auto pre = static_cast<size_t>(std::max(1.0, 0.2 * std::max(48000.0f, capacity_rate)));
    pre_left_.assign(pre, 0.0f);
    pre_right_.assign(pre, 0.0f);
    pre_len_ = static_cast<uint32_t>(0.2 * 48000.0);
    early_left_.assign(scaled(r, base_early) + 1, 0.0f);
    early_right_.assign(early_left_.size(), 0.0f);
    early_len_ = base_early;
}

void FdnReverb::set_room_size(float v) { room_size_ = std::clamp(v, 0.0f, 1.0f); }
void FdnReverb::set_width(float v) { width_ = std::clamp(v, 0.0f, 1.0f); }
void FdnReverb::set_mix(float v) { mix_ = std::clamp(v, 0.0f, 1.0f); }

void FdnReverb::set_damping(float v) {
    v = std::clamp(v, 0.0f, 1.0f);
    // Only the coefficients follow (every block); the lines keep ringing, so automated damping
    // neither cuts the tail nor reallocates.
    if (std::fabs(v - damping_) > 0.001f) damping_ = v;
}

void FdnReverb::set_pre_delay_ms(float v) {
    v = std::clamp(v, 0.0f, 200.0f);
    // A new read distance into the existing pre-delay line: no rebuild, no silence.
    if (std::fabs(v - pre_delay_ms_) > 0.1f) {
        pre_delay_ms_ = v;
        pre_delay_pending_ = true;
    }
}

std::array<uint32_t, FdnReverb::tank_lines> FdnReverb::tank_delays() const {
    std::array<uint32_t, tank_lines> out{};
    for (int k = 0; k < tank_lines; ++k) out[k] = tank_[k].delay;
    return out;
}

void FdnReverb::rebuild(float sr) {
    const double r = sr / 48000.0;
    ratio_ = static_cast<float>(r);
    for (int k = 0; k < tank_lines; ++k) {
        auto& line = tank_[k];
        const uint32_t cap = static_cast<uint32_t>(line.ring.data.size()) - 16;
        line.delay = std::min(scaled(r, base_tank[k]), cap);
        line.ring.resize(line.delay + 16);
    }
    for (int j = 0; j < 4; ++j) {
        diff_left_[j].resize(std::max(1u, scaled(r, base_allpass[j])));
        diff_right_[j].resize(std::max(1u, scaled(r, base_allpass[j]) + scaled(r, allpass_offset)));
    }
    const double s = 0.2 * sr;
    pre_len_ = std::clamp<uint32_t>(s > 1.0 ? static_cast<uint32_t>(s) : 1u, 1, static_cast<uint32_t>(pre_left_.size()));
    std::fill(pre_left_.begin(), pre_left_.begin() + pre_len_, 0.0f);
    std::fill(pre_right_.begin(), pre_right_.begin() + pre_len_, 0.0f);
    pre_write_left_ = pre_write_right_ = 0;
    update_pre_delay(sr);
    early_len_ = std::clamp<uint32_t>(std::max(1u, scaled(r, base_early)), 1, static_cast<uint32_t>(early_left_.size()));
    std::fill(early_left_.begin(), early_left_.begin() + early_len_, 0.0f);
    std::fill(early_right_.begin(), early_right_.begin() + early_len_, 0.0f);
    early_index_ = 0;
    rebuilt_rate_ = sr;
    rebuild_pending_ = false;
}

void FdnReverb::update_pre_delay(float sr) {
    const double d = pre_delay_ms_ * 0.001 * sr;
    pre_d_ = std::min(pre_len_ - 1, d > 0.0 ? static_cast<uint32_t>(d) : 0u);
    pre_delay_pending_ = false;
}

void FdnReverb::compute_damping(float sr) {
    const double fc = std::clamp((1.0 - damping_) * 19200.0 + 800.0, 100.0, std::max(100.0, 0.49 * sr));
    const double k = std::tan(std::numbers::pi * fc / sr);
    const double n = k * k + std::numbers::sqrt2 * k + 1.0;
    b0_ = static_cast<float>(k * k / n);
    b1_ = static_cast<float>(2.0 * k * k / n);
    b2_ = static_cast<float>(k * k / n);
    a1_ = static_cast<float>(2.0 * (k * k - 1.0) / n);
    a2_ = static_cast<float>((k * k - std::numbers::sqrt2 * k + 1.0) / n);
}

void FdnReverb::reset() {
    for (auto& line : tank_) {
        line.ring.clear();
        line.s1 = line.s2 = line.feedback = 0.0f;
    }
    for (auto* chain : {&diff_left_, &diff_right_})
        for (auto& ring : *chain) ring.clear();
    // Only the lengths in use: the storage beyond them is cleared when a rebuild takes it in.
    std::fill(pre_left_.begin(), pre_left_.begin() + pre_len_, 0.0f);
    std::fill(pre_right_.begin(), pre_right_.begin() + pre_len_, 0.0f);
    pre_write_left_ = pre_write_right_ = 0;
    std::fill(early_left_.begin(), early_left_.begin() + early_len_, 0.0f);
    std::fill(early_right_.begin(), early_right_.begin() + early_len_, 0.0f);
    early_index_ = 0;
}

namespace {

// One step back around a ring: the same index as (index + length - ago) % length for any
// `ago`, without the divisions, which were most of this reverb's cost (about ninety a frame).
inline uint32_t back(uint32_t index, uint32_t length, uint32_t ago) {
    if (ago >= length) ago %= length;
    return index >= ago ? index - ago : index + length - ago;
}

inline uint32_t forward(uint32_t index, uint32_t length) { return index + 1 == length ? 0 : index + 1; }

// sin(x) for the tank modulators' x in [0, 2 pi], inline, to within two units of the last place
// of a double of the library's sin: after the result's rounding to a float and the delay's sum
// (a float near the line length, whose unit in the last place is some ten thousand times larger
// than the sine's), the read positions are the library's (checked on 10^8 phases: not one
// differs). The eight calls a frame were a fifth of this reverb's time, and a call in each line
// kept the lines from overlapping.
inline double modulator_sine(double x) {
    // x - q pi/2 in two parts (the first with its low bits zero, so q times it is exact).
    constexpr double two_over_pi = 0.63661977236758134308;
    constexpr double pio2_hi = 1.57079632673412561417e+00;
    constexpr double pio2_lo = 6.07710050650619224932e-11;
    const int q = static_cast<int>(x * two_over_pi + 0.5);
    const double r = (x - q * pio2_hi) - q * pio2_lo;
    const double r2 = r * r;
    // Both series, then the quadrant's pick: no branch, so that a run of them vectorises.
    // cos r to r^16 (|r| <= pi/4: the next term is below 3e-18), sin r to r^15 (below 5e-17).
    const double c = 1.0 + r2 * (-1.0 / 2 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800 +
                     r2 * (1.0 / 479001600 + r2 * (-1.0 / 87178291200 + r2 * (1.0 / 20922789888000.0))))))));
    const double s = r + r * r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 + r2 * (-1.0 / 39916800 +
                     r2 * (1.0 / 6227020800.0 + r2 * (-1.0 / 1307674368000.0)))))));
    const double v = (q & 1) ? c : s;
    return (q & 2) ? -v : v;
}

}  // namespace

void FdnReverb::process(std::span<float> buf, size_t frames, float sr) {
    if (rebuild_pending_ || std::fabs(sr - rebuilt_rate_) > 1.0f) rebuild(sr);
    else if (pre_delay_pending_) update_pre_delay(sr);
    compute_damping(sr);
    const float g = freeze_ ? 0.9995f : 0.48f * room_size_ + 0.5f;
    const float c_in = freeze_ ? 0.0f : 0.25f;
    const float depth = 8.0f * (0.3f + 0.7f * room_size_);
    frames = std::min(frames, buf.size() / 2);
    uint32_t tl[6], tr[6];
    for (int j = 0; j < 6; ++j) {
        tl[j] = std::min(early_len_ - 1, scaled(ratio_, taps_left[j]));
        tr[j] = std::min(early_len_ - 1, scaled(ratio_, taps_right[j]));
    }
    // Each modulator's step: a float quotient added to its double phase.
    float step[tank_lines];
    for (int k = 0; k < tank_lines; ++k) step[k] = tank_[k].rate / sr;
    // Every index below stays inside its line (each is reset with its length), so one compare
    // replaces each wrap's division.
    auto pre_step = [&](std::vector<float>& line, uint32_t& w, float x) {
        const float out = pre_d_ == 0 ? x : line[w >= pre_d_ ? w - pre_d_ : w + pre_len_ - pre_d_];
        line[w] = x;
        w = forward(w, pre_len_);
        return out;
    };
    auto diffuse = [](std::array<Ring, 4>& chain, float x) {
        for (auto& st : chain) {
            const float v = st.data[st.index];
            st.data[st.index] = x + 0.5f * v;
            st.index = forward(st.index, st.length);
            x = v - x;
        }
        return x;
    };
    float* early_l = early_left_.data();
    float* early_r = early_right_.data();
    const uint32_t elen = early_len_;
    // The modulated read distances of a run of frames come first, line by line: they depend on
    // nothing but each line's phase, so they are computed side by side, away from the frame loop
    // whose lines feed each other.
    constexpr size_t run = 64;
    float distance[tank_lines][run];
    for (size_t first = 0; first < frames; first += run) {
        const size_t count = std::min(run, frames - first);
        for (int k = 0; k < tank_lines; ++k) {
            auto& line = tank_[k];
            double phases[run];
            double phase = line.phase;
            for (size_t i = 0; i < count; ++i) {
                phases[i] = phase;
                phase += step[k];
                if (phase >= 1.0) phase -= 1.0;
            }
            line.phase = phase;
            const float base = static_cast<float>(line.delay);
            for (size_t i = 0; i < count; ++i)
                distance[k][i] = base + depth * static_cast<float>(modulator_sine(2.0 * std::numbers::pi * phases[i]));
        }
        for (size_t i = first; i < first + count; ++i) {
            const float xl = buf[2 * i], xr = buf[2 * i + 1];
            const float pl = pre_step(pre_left_, pre_write_left_, xl);
            const float pr = pre_step(pre_right_, pre_write_right_, xr);
            const uint32_t e = early_index_;
            early_l[e] = pl;
            early_r[e] = pr;
            float el = 0.0f, er = 0.0f;
            for (int j = 0; j < 6; ++j) {
                el += tap_gains[j] * early_l[e >= tl[j] ? e - tl[j] : e + elen - tl[j]];
                er += tap_gains[j] * early_r[e >= tr[j] ? e - tr[j] : e + elen - tr[j]];
            }
            el *= 0.3f;
            er *= 0.3f;
            early_index_ = forward(e, elen);
            const float q = 0.5f * (diffuse(diff_left_, c_in * pl) + diffuse(diff_right_, c_in * pr));

            float o[tank_lines];
            for (int k = 0; k < tank_lines; ++k) {
                auto& line = tank_[k];
                auto& ring = line.ring;
                float* data = ring.data.data();
                const uint32_t len = ring.length, at = ring.index;
                data[at] = line.feedback;
                const float t = distance[k][i - first];
                const uint32_t n = t > 0.0f ? static_cast<uint32_t>(t) : 0u;
                const float u = t - static_cast<float>(n);
                const float yp = n == 0 ? data[at] : data[back(at, len, n - 1)];
                const float y0 = data[back(at, len, n)], y1 = data[back(at, len, n + 1)], y2 = data[back(at, len, n + 2)];
                const float c1 = 0.5f * (y1 - yp);
                const float c2 = yp - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
                const float c3 = 0.5f * (y2 - yp) + 1.5f * (y0 - y1);
                o[k] = y0 + u * (c1 + u * (c2 + u * c3));
                ring.index = forward(at, len);
            }
            float mu = 0.0f;
            for (float v : o) mu += v;
            mu *= 0.25f;
            for (int k = 0; k < tank_lines; ++k) {
                auto& line = tank_[k];
                const float y = (o[k] - mu) * g;
                const float z = b0_ * y + line.s1;
                line.s1 = b1_ * y - a1_ * z + line.s2;
                line.s2 = b2_ * y - a2_ * z;
                if (std::fabs(line.s1) < smallest_normal) line.s1 = 0.0f;
                if (std::fabs(line.s2) < smallest_normal) line.s2 = 0.0f;
                line.feedback = (k % 2 == 0) ? z + q : z - q;
            }
            const float wl = el + 0.5f * (o[0] - o[2] + o[4] - o[6]);
            const float wr = er + 0.5f * (o[1] - o[3] + o[5] - o[7]);
            const float mid = 0.5f * (wl + wr), side = 0.5f * (wl - wr) * width_;
            buf[2 * i] = (mid + side) * mix_ + xl * (1.0f - mix_);
            buf[2 * i + 1] = (mid - side) * mix_ + xr * (1.0f - mix_);
        }
    }
}

}  // namespace plix::dsp
