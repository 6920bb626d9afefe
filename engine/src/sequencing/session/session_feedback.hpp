#pragma once
// The clip launcher's positions as the user interface sees them: written by the audio thread
// once per buffer, read at any time. Each cell is stored and loaded whole; no lock.

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

#include "engine_base/transport.hpp"

namespace plix::sequencing {

inline constexpr size_t feedback_tracks = core::published_tracks;

struct SessionFeedback {
    // A chain cell that holds no step: the chain is off, or has not launched yet.
    static constexpr uint32_t none = UINT32_MAX;
    SessionFeedback() {
        for (auto& c : chain) c.store(none, std::memory_order_relaxed);
    }
    // Track t's clip start beat, as the bits of the double.
    std::array<std::atomic<uint64_t>, feedback_tracks> clip_start{};
    // 0..N-1: track t's clip-chain position (while its chain is on); N..2N-1: the chain position
    // from which track t last launched; 2N: scene-chain position (while on); 2N+1: the
    // scene-chain position from which the scene chain last launched (N = feedback_tracks).
    std::array<std::atomic<uint32_t>, 2 * feedback_tracks + 2> chain{};

    static constexpr size_t chain_launched = feedback_tracks;
    static constexpr size_t scene_position = 2 * feedback_tracks;
    static constexpr size_t scene_launched = 2 * feedback_tracks + 1;

    double clip_start_beat(size_t track) const {
        return std::bit_cast<double>(clip_start[track].load(std::memory_order_relaxed));
    }
    uint32_t cell(size_t index) const { return chain[index].load(std::memory_order_relaxed); }
};

}  // namespace plix::sequencing
