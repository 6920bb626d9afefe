#pragma once
// The clip launcher's positions as the user interface sees them: written by the audio thread
// once per buffer, read at any time. Each cell is stored and loaded whole; no lock.

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

namespace plix::sequencing {

inline constexpr size_t feedback_tracks = 32;

struct SessionFeedback {
    // Track t's clip start beat, as the bits of the double.
    std::array<std::atomic<uint64_t>, feedback_tracks> clip_start{};
    // 0..31: track t's clip-chain position (while its chain is on); 32..63: the chain position
    // from which track t last launched; 64: scene-chain position (while on); 65: the scene-chain
    // position from which the scene chain last launched.
    std::array<std::atomic<uint32_t>, 66> chain{};

    static constexpr size_t chain_launched = 32;
    static constexpr size_t scene_position = 64;
    static constexpr size_t scene_launched = 65;

    double clip_start_beat(size_t track) const {
        return std::bit_cast<double>(clip_start[track].load(std::memory_order_relaxed));
    }
    uint32_t cell(size_t index) const { return chain[index].load(std::memory_order_relaxed); }
};

}  // namespace plix::sequencing
