#pragma once
// The step editor's view state of one pattern: selection, cell sizes, draw mode and the
// generator settings of the module panel. It lives in the shared UI memory for the run, one
// record per clip (and per drum pad), and is never saved.

#include "base/uuid.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace plix::piano_roll::step_seq_view {

struct SeqUiState {
    // First point of a line in Line mode: the step and the height of the press in it (0 bottom).
    std::optional<std::pair<std::uint64_t, float>> line_anchor;
    std::optional<std::uint64_t> chain_last_cycle;
    std::set<std::uint64_t> selected_steps;
    std::uint64_t euclid_steps = 16;
    std::uint64_t euclid_pulses = 4;
    std::uint64_t euclid_rotation = 0;
    std::uint64_t shape_kind = 0;
    std::uint64_t generator_mode = 0;
    float step_width = 30.0f;
    float lane_height = 100.0f;
    float shape_cycles = 1.0f;
    float shape_phase = 0.0f;
    float shape_skew = 0.0f;
    float shape_depth = 1.0f;
    bool shape_bipolar = false;
    bool mute_lock = false;
    bool controls_visible = true;
    bool generator_live = false;
    std::uint8_t shape_smooth = 0;
    std::uint8_t shape_quantize = 0;
    std::uint8_t shape_levels = 4;
    std::uint8_t draw_mode = 0;  // 0 Paint, 1 Line
    std::uint8_t mute_chance = 25;
    std::uint8_t euclid_target = 0;

    bool operator==(const SeqUiState&) const = default;
};

inline constexpr float kMinStepWidth = 15, kMaxStepWidth = 80, kMinLaneHeight = 40, kMaxLaneHeight = 200;

// The record stored under a key made of a text, the clip's track's identity and its slot (and a
// pad index for a drum pad's own pattern), or the default when none was stored.
SeqUiState read_seq_ui_state(std::string_view key, const Uuid& track, std::uint64_t clip,
                             std::optional<std::uint64_t> pad = std::nullopt);
void write_seq_ui_state(const SeqUiState& state, std::string_view key, const Uuid& track, std::uint64_t clip,
                        std::optional<std::uint64_t> pad = std::nullopt);

}  // namespace plix::piano_roll::step_seq_view
