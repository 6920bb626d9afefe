#pragma once
// The scratch deck's saved state and its compact binary encoding (version 2; version 1 stored
// the position curves in 0..1 and is upgraded as it is read).

#include "base/result.hpp"
#include "model/scratch.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::synths::scratch_deck {

inline constexpr size_t slot_count = 12;
inline constexpr uint32_t state_version = 2;

struct ScratchDeckState {
    std::optional<float> opaque_value;  // kept and written back, never read
    std::string opaque_text;            // likewise
    double anchor_s = 0.0;
    double range_s = 0.25;
    float gain_db = 0.0f;
    float intensity = 1.0f;
    float length_beats = 1.0f;
    float release_ms = 30.0f;
    std::array<std::optional<model::ScratchCurveSpec>, slot_count> slots;
    std::vector<model::ScratchCurveSpec> gesture_library;  // kept and written back
    uint8_t active_slot = 0;
    uint32_t play_mode = 0;
    float surface_db = -std::numeric_limits<float>::infinity();
    float anti_alias = 0.5f;
    float live_mix = 0.0f;
    uint32_t version = state_version;

    // A new deck's state, with the default gestures in the slots.
    static ScratchDeckState make_default();
    bool operator==(const ScratchDeckState&) const = default;
};

std::vector<uint8_t> encode_state(const ScratchDeckState& state);
// Fails on truncated data, a bad tag byte, an id that is not 16 bytes, text that is not UTF-8,
// an interpolation above 2 or a play mode above 1.
Result<ScratchDeckState> decode_state(std::span<const uint8_t> bytes);

}  // namespace plix::synths::scratch_deck
