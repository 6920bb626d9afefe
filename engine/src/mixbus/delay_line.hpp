#pragma once
// One second of interleaved stereo delay for plug-in delay compensation. Allocated when its track
// appears (off the steady state); processing never allocates.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plix::mixbus {

class DelayLine {
public:
    DelayLine() = default;
    explicit DelayLine(std::uint32_t sample_rate) : buffer_(2 * static_cast<std::size_t>(sample_rate), 0.0f) {}

    std::size_t capacity_frames() const { return buffer_.size() / 2; }

    // Delays the block in place by `delay` frames, held to one frame less than the line holds.
    void process(float* stereo, std::size_t frames, std::uint32_t delay);
    void clear();

private:
    std::vector<float> buffer_;
    std::size_t write_ = 0;  // in frames
};

}  // namespace plix::mixbus
