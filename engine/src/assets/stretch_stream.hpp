#pragma once
// The streaming time-stretcher behind warped clips and warp-mode sampler voices, and the fixed
// pool they borrow from. Every stream is built off the audio thread, before the first buffer or
// while the project comes to need it; the audio thread only takes, resets, configures and feeds
// them.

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

struct SamplerInstance;

// Streams made off the audio thread for an engine that makes them as its project comes to need
// them: for the clip voices of warped clips, each with the room of its voice's output queue, and
// for the pool the sampler voices borrow from; and the built-in samplers of tracks that came to
// play one. What the engine does not take leaves with the record for the garbage-collection
// thread.
struct StretchDelivery {
    StretchDelivery();
    ~StretchDelivery();
    StretchDelivery(const StretchDelivery&) = delete;
    StretchDelivery& operator=(const StretchDelivery&) = delete;

    std::vector<std::unique_ptr<StretchStream>> clip_streams;
    std::vector<std::vector<float>> clip_queues;  // one reserved queue for each clip stream
    std::vector<std::unique_ptr<StretchStream>> sampler_streams;
    std::vector<std::unique_ptr<SamplerInstance>> samplers;
    bool empty() const { return clip_streams.empty() && sampler_streams.empty() && samplers.empty(); }
};

// Reserved room of a clip voice's interleaved output queue.
inline constexpr size_t clip_queue_room = 1 << 16;

// `clip_streams` streams for clip voices (each with its queue) and `sampler_streams` for the
// sampler pool, all at `sample_rate`. Allocates: off the audio thread.
std::unique_ptr<StretchDelivery> make_stretch_delivery(size_t clip_streams, size_t sampler_streams,
                                                       uint32_t sample_rate);

// Adds `count` built-in samplers for tracks to `delivery`. Defined beside the sampler, whose type
// this folder only names (the delivery's own making and unmaking are there too). Allocates: off
// the audio thread.
void add_samplers(StretchDelivery& delivery, size_t count);

// Streams made ahead of time and lent out on the audio thread without allocating. The pool has
// room for `capacity` streams; `made` of them are built with it, the others may join later.
class StretchPool {
public:
    StretchPool() = default;
    StretchPool(size_t count, uint32_t sample_rate) : StretchPool(count, sample_rate, count) {}
    StretchPool(size_t capacity, uint32_t sample_rate, size_t made);
    StretchStream* borrow();
    void give_back(StretchStream* stream);
    size_t free_count() const { return free_.size(); }
    size_t size() const { return streams_.size(); }
    size_t capacity() const { return free_.capacity(); }
    // Audio thread: takes the streams of `more` the pool has room for, lent out from now on;
    // allocates nothing (the room was reserved).
    void take(std::vector<std::unique_ptr<StretchStream>>& more);

private:
    std::vector<std::unique_ptr<StretchStream>> streams_;
    std::vector<StretchStream*> free_;
};

}  // namespace plix::sampler
