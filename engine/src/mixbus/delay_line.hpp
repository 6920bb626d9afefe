#pragma once
// One second of interleaved stereo delay for plug-in delay compensation. Allocated when its track
// appears (off the steady state); processing never allocates. Most tracks are never held back:
// their line holds no memory until it first delays something.

#include "rt/zeroed_array.hpp"

#include <cstddef>
#include <cstdint>

namespace plix::mixbus {

class DelayLine {
public:
    DelayLine() = default;
    explicit DelayLine(std::uint32_t sample_rate) : buffer_(2 * static_cast<std::size_t>(sample_rate)) {}

    std::size_t capacity_frames() const { return buffer_.size() / 2; }

    // Delays the block in place by `delay` frames, held to one frame less than the line holds.
    void process(float* stereo, std::size_t frames, std::uint32_t delay);
    void clear();

private:
    rt::ZeroedArray<float> buffer_;
    std::size_t write_ = 0;  // in frames
    bool written_ = false;   // since it was made or cleared: a clean line needs no clearing
};

}  // namespace plix::mixbus
