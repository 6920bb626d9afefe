#pragma once
// The ring buffer every waveguide here is built from: strings, bores and bows. A read of delay 0
// returns the newest sample written; loops read first and write afterwards in each frame.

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
    float read_linear(float delay) const;
    // Four-point cubic of the Catmull-Rom kind; the delay is kept within [1, size - 2].
    float read_cubic(float delay) const;

    size_t size() const { return buf_.size(); }
    size_t write_pos() const { return write_pos_; }
    void set_write_pos(size_t pos) { write_pos_ = pos % buf_.size(); }
    float& operator[](size_t index) { return buf_[index]; }
    float operator[](size_t index) const { return buf_[index]; }
    // The sample `k` steps older than the newest one.
    float at_delay(size_t k) const { return buf_[index_of(k)]; }

private:
    size_t index_of(size_t k) const {
        const size_t n = buf_.size();
        const size_t last = write_pos_ == 0 ? n - 1 : write_pos_ - 1;
        return (last + n - (k % n)) % n;
    }

    std::vector<float> buf_;
    size_t write_pos_ = 0;
};

}  // namespace plix::dsp::waveguide
