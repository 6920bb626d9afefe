/*
 * Runs the block through a ring of stereo frames, storing each input frame before reading the
 * delayed one, so a delay of 0 returns the input.
 */
#include "mixbus/delay_line.hpp"

#include <algorithm>

namespace plix::mixbus {

void DelayLine::process(float* stereo, std::size_t frames, std::uint32_t delay) {
    const std::size_t cap = capacity_frames();
    if (cap == 0) return;
    // A delay of `cap` would read the frame just written, as no delay at all.
    const std::size_t d = std::min<std::size_t>(delay, cap - 1);
    float* line = buffer_.data();
    written_ = written_ || frames > 0;
    // With cap 48000, write_ 10 and d 100, reading starts at 47910.
    std::size_t read = write_ >= d ? write_ - d : write_ + cap - d;
    for (std::size_t i = 0; i < frames; ++i) {
        line[2 * write_] = stereo[2 * i];
        line[2 * write_ + 1] = stereo[2 * i + 1];
        stereo[2 * i] = line[2 * read];
        stereo[2 * i + 1] = line[2 * read + 1];
        if (++write_ == cap) write_ = 0;
        if (++read == cap) read = 0;
    }
}

void DelayLine::clear() {
    // Otherwise frames from before the clear would sound again.
    if (written_) buffer_.fill_zero();
    written_ = false;
    write_ = 0;
}

}  // namespace plix::mixbus
