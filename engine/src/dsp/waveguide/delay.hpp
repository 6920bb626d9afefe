#pragma once
// The ring buffer every waveguide here is built from: strings, bores and bows. A read of delay 0
// returns the newest sample written; loops read first and write afterwards in each frame.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plix::dsp::waveguide {

class DelayLine {
public:
    explicit DelayLine(size_t size);

    void clear();
    void write(float x) {
        buf_[write_pos_] = x;
        if (++write_pos_ == buf_.size()) write_pos_ = 0;
    }
    float read_linear(float delay) const {
        const float top = static_cast<float>(buf_.size() - 1);
        const float d = std::isnan(delay) ? 0.0f : std::clamp(delay, 0.0f, top);
        const auto i = static_cast<size_t>(d);
        const size_t idx0 = index_of(i);
        const size_t idx1 = idx0 == 0 ? buf_.size() - 1 : idx0 - 1;
        return buf_[idx0] + (buf_[idx1] - buf_[idx0]) * (d - static_cast<float>(i));
    }
    // Four-point cubic of the Catmull-Rom kind; the delay is kept within [1, size - 2].
    float read_cubic(float delay) const {
        const size_t n = buf_.size();
        const float d = std::isnan(delay) ? 1.0f : std::clamp(delay, 1.0f, static_cast<float>(n - 2));
        const auto i = static_cast<size_t>(d);
        const float t = d - static_cast<float>(i);
        // From newer to older: delays i - 1, i, i + 1 and i + 2 (at most n - 1).
        const size_t at = index_of(i - 1);
        const size_t a1 = at == 0 ? n - 1 : at - 1;
        const size_t a2 = a1 == 0 ? n - 1 : a1 - 1;
        const size_t a3 = i + 2 <= n - 1 ? (a2 == 0 ? n - 1 : a2 - 1) : a2;
        const float ym1 = buf_[at], y0 = buf_[a1], y1 = buf_[a2], y2 = buf_[a3];
        const float c1 = 0.5f * (y1 - ym1);
        const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
        return ((c3 * t + c2) * t + c1) * t + y0;
    }

    // A fixed fractional read worked out once: the four cubic weights, or the two linear ones,
    // of a delay that stays the same for many frames.
    struct Tap {
        size_t whole = 0;  // the delay of the first sample read
        std::array<float, 4> weight{};
        bool cubic = false;
    };
    Tap linear_tap(float delay) const;
    Tap cubic_tap(float delay) const;
    float read(const Tap& tap) const {
        const size_t n = buf_.size();
        size_t at = index_of(tap.whole);
        if (!tap.cubic) {
            const size_t older = at == 0 ? n - 1 : at - 1;
            return buf_[at] * tap.weight[0] + buf_[older] * tap.weight[1];
        }
        float sum = 0.0f;
        for (size_t k = 0; k < 4; ++k) {
            sum += buf_[at] * tap.weight[k];
            at = at == 0 ? n - 1 : at - 1;
        }
        return sum;
    }

    size_t size() const { return buf_.size(); }
    size_t write_pos() const { return write_pos_; }
    void set_write_pos(size_t pos) { write_pos_ = pos % buf_.size(); }
    float& operator[](size_t index) { return buf_[index]; }
    float operator[](size_t index) const { return buf_[index]; }
    // The sample `k` steps older than the newest one.
    float at_delay(size_t k) const { return buf_[index_of(k)]; }

private:
    // k below size(): one compare instead of a division, for the per-frame reads.
    size_t index_of(size_t k) const {
        const size_t n = buf_.size();
        if (k >= n) k %= n;
        const size_t last = write_pos_ == 0 ? n - 1 : write_pos_ - 1;
        return last >= k ? last - k : last + n - k;
    }

    std::vector<float> buf_;
    size_t write_pos_ = 0;
};

}  // namespace plix::dsp::waveguide
