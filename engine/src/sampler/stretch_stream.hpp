#pragma once
// The streaming time-stretcher behind warped clips and warp-mode sampler voices, and the fixed
// pool they borrow from. Every stream is built before the first buffer; the audio thread only
// resets, configures and feeds them.

#include "model/sampler.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plix::sampler {

// Frames of one feed: the stream is built for blocks up to this size.
inline constexpr size_t stretch_block_frames = 512;

class StretchStream {
public:
    virtual ~StretchStream() = default;
    // Clears all state and applies the settings of `mode`; then pads the input so that the first
    // source frame comes out first (the start-up delay is dropped from the output).
    virtual void reset(model::WarpMode mode) = 0;
    virtual void set_pitch_scale(double scale) = 0;
    virtual void set_time_ratio(double ratio) = 0;  // output duration / input duration
    // Interleaved stereo input; `last` tells that nothing follows.
    virtual void process(const float* interleaved, size_t frames, bool last) = 0;
    // Frames ready to retrieve (after the start-up delay).
    virtual size_t available() const = 0;
    // Up to `frames` interleaved stereo frames into `out`; returns how many.
    virtual size_t retrieve(float* out, size_t frames) = 0;
    virtual uint32_t sample_rate() const = 0;
};

// A Rubber Band real-time stretcher for `sample_rate`. Allocates: call it off the audio thread.
std::unique_ptr<StretchStream> make_stretch_stream(uint32_t sample_rate);

// Streams made ahead of time and lent out on the audio thread without allocating.
class StretchPool {
public:
    StretchPool() = default;
    StretchPool(size_t count, uint32_t sample_rate);
    StretchStream* borrow();
    void give_back(StretchStream* stream);
    size_t free_count() const { return free_.size(); }

private:
    std::vector<std::unique_ptr<StretchStream>> streams_;
    std::vector<StretchStream*> free_;
};

}  // namespace plix::sampler
