#pragma once
// What an audio back end drives. The engine implements these over its per-buffer callback and its
// lock-free MIDI rings; every member runs on the back end's audio thread and must not block,
// allocate or make system calls.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace plix::backend {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;
using SharedU64 = std::shared_ptr<std::atomic<uint64_t>>;

class BlockProcessor {
public:
    virtual ~BlockProcessor() = default;
    // `output` is interleaved with the back end's channel count; `input` is interleaved stereo
    // when the back end delivers input (JACK only), else empty. Every output sample is written.
    virtual void process_block(std::span<const float> input, std::span<float> output) noexcept = 0;
};

class MidiBridge {
public:
    virtual ~MidiBridge() = default;
    // Next short message of the render cycle's MIDI output; false when there is none.
    virtual bool pop_midi_out(std::array<uint8_t, 3>& message) noexcept = 0;
    // A packed input message (status in bits 0-7, data bytes above, length in bits 24-31);
    // false when the ring is full and the event is dropped.
    virtual bool push_midi_in(uint32_t packed) noexcept = 0;
};

}  // namespace plix::backend
