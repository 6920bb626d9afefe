#pragma once
// Turns the CC lanes of a playing session clip into controller events for one audio block.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/cc_lane.hpp"

namespace plix::model {

struct Clip;

struct CcEvent {
    std::uint32_t frame_offset = 0;  // frame within the block
    std::uint8_t controller = 0;
    std::uint8_t value = 0;  // 0..127

    bool operator==(const CcEvent&) const = default;
};

// Frames between two events of one lane.
inline constexpr std::uint32_t kCcEventSpacing = 128;

// A per-track event list with storage fixed off the audio thread: appending never allocates.
// Events that do not fit are counted in `dropped` so that the owner can size it better.
class CcEventList {
public:
    CcEventList() = default;
    explicit CcEventList(std::size_t capacity) { events_.reserve(capacity); }

    // Off the audio thread.
    void reserve(std::size_t capacity) { events_.reserve(capacity); }

    bool push(const CcEvent& e) noexcept {
        if (events_.size() == events_.capacity()) {
            ++dropped_;
            return false;
        }
        events_.push_back(e);  // within capacity: no allocation
        return true;
    }
    void clear() noexcept {
        events_.clear();
        dropped_ = 0;
    }

    std::span<const CcEvent> events() const noexcept { return events_; }
    std::size_t size() const noexcept { return events_.size(); }
    std::size_t capacity() const noexcept { return events_.capacity(); }
    std::size_t dropped() const noexcept { return dropped_; }

private:
    std::vector<CcEvent> events_;
    std::size_t dropped_ = 0;
};

// Events one lane emits in a block of `block_frames` frames.
constexpr std::size_t cc_events_per_lane(std::uint32_t block_frames) noexcept {
    return (static_cast<std::size_t>(block_frames) + kCcEventSpacing - 1) / kCcEventSpacing;
}

// Appends the block's events of `clip` to lists[track]: every enabled lane with points emits its
// value every 128 frames from frame 0, lane after lane. `clip_beat` is the clip's beat at the
// block's first frame; positions wrap at the clip's loop length. Never allocates.
void render_cc_lanes(std::size_t track, const Clip& clip, std::span<CcEventList> lists,
                     std::uint32_t block_frames, double clip_beat, float samples_per_beat) noexcept;

// Deep copy of a lane list.
std::vector<MidiCCLane> clone_cc_lanes(const std::vector<MidiCCLane>& lanes);

}  // namespace plix::model
