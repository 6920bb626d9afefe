#pragma once
// The lane editors of the step sequencer: one lane of a pattern as a header row of lane-wide
// operations over a row of step cells that are painted, line-drawn, selected and muted with the
// pointer. Each editor returns whether it changed the pattern; none sends anything itself.

#include "model/step_sequencer.hpp"
#include "piano_roll/step_view_state.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace plix::piano_roll::step_seq_view {

// What every lane editor of one frame shares: the pattern's mutes, the clock and the view state.
struct LaneFrame {
    std::vector<bool>& muted;
    std::optional<double> playhead_beats;
    double step_beats = 0.25;
    SeqUiState& ui;
};

// The step at the playhead for a lane's order: floor(playhead / step length), negative and NaN
// counts as 0, saturated at the largest count; a step length of 0 holds the lane at its first
// count. None without a playhead.
std::optional<std::uint64_t> playing_step(model::LaneDirection direction, std::uint32_t loop_start,
                                          std::uint32_t loop_end, std::size_t step_count,
                                          std::optional<double> playhead_beats, double step_beats);

// How a byte lane shows its values.
enum class ByteLabel : std::uint8_t { Plain = 0, Pitch = 1, Bend = 3, Chord = 4, Roll = 5, Percent = 6 };

struct ByteLaneSetup {
    std::string label;
    std::uint8_t min = 0;
    std::uint8_t max = 127;
    ByteLabel display = ByteLabel::Plain;
    bool edits_mutes = false;  // the Velocity lane: painting 0 mutes, right click flips the mute
    // The Pitch lane's key and scale for its note names, and the notes it may take (ascending).
    std::optional<std::pair<std::uint8_t, model::Scale>> key_scale;
    const std::vector<std::uint8_t>* allowed_notes = nullptr;
};

// The largest loop end the lane headers offer: the step numbers go up to 256.
inline constexpr std::uint32_t kMaxLaneSteps = 256;

bool resize_step_lanes(model::SequencerLane<std::uint8_t>& lane, const ByteLaneSetup& setup, LaneFrame& frame);
bool lane_editor_i8(model::SequencerLane<std::int8_t>& lane, const char* label, std::int8_t min, std::int8_t max,
                    bool signed_display, LaneFrame& frame);
bool lane_editor_f32(model::SequencerLane<float>& lane, const char* label, float min, float max, LaneFrame& frame);
bool condition_lane(model::SequencerLane<model::StepCondition>& lane, LaneFrame& frame);
bool ratchet_lane(model::SequencerLane<model::RatchetSettings>& lane, LaneFrame& frame);
bool accent_lane(model::SequencerLane<bool>& lane, LaneFrame& frame);

// The operations behind the header buttons, for the keys and the tests.
// The values at the listed steps move one place among themselves (left: the first goes last).
void rotate_selected_values(std::vector<std::uint8_t>& steps, const std::set<std::uint64_t>& indices, bool left);
// The next condition of a click: Always, Pre, NotPre, Fill, NotFill, Coin, First, NotFirst,
// Iteration 1:2, Always; every click sets the numbers to 1:2.
model::StepCondition next_condition(const model::StepCondition& c);
// "---", "1:2", "PRE", ...
std::string condition_text(const model::StepCondition& c);
// The text of a byte value: note names with the octave of key / 12 - 2, chord names, percent.
std::string byte_value_label(std::uint8_t v, ByteLabel display,
                             std::optional<std::pair<std::uint8_t, model::Scale>> key_scale);

}  // namespace plix::piano_roll::step_seq_view
