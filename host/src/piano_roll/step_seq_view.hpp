#pragma once
// The step sequencer's view: its keyboard shortcuts, the bank chain that follows playback, the
// controls row and the body with the editor of the active lane. It edits the pattern in place and
// reports whether it changed; the clip editor panel sends and records the change.

#include "model/clip.hpp"
#include "model/step_sequencer.hpp"
#include "piano_roll/step_module_panel.hpp"
#include "piano_roll/step_view_state.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace plix::piano_roll::step_seq_view {

struct StepViewInputs {
    model::StepSequencerData& pattern;
    std::uint64_t& selected_lane;
    std::optional<double> playhead_beats;  // since the clip's start, while it plays
    SeqUiState& ui;
    std::optional<model::PatternBankData>* banks = nullptr;
    const std::vector<std::uint8_t>* allowed_notes = nullptr;  // the notes the Pitch lane may take
    // The module panel's parameter learning: on while the next touched parameter is to become a
    // modulation target (the view keeps its own flag when null), the parameter touched last and
    // the instrument's parameters.
    bool* learn_mode = nullptr;
    std::optional<std::int32_t> last_touched_param = std::nullopt;
    std::span<const LearnableParam> learnable_params = {};
};

// The notes the Pitch lane may take: those of the pattern's scale on its root key, ascending;
// none for Chromatic, where every note is the scale's.
std::vector<std::uint8_t> pitch_lane_notes(const model::StepSequencerData& pattern);

// One frame of the view; true when the pattern changed.
bool handle_shortcuts(StepViewInputs& in);

// The body: the module panel (while the controls are shown) and the editor of the active lane;
// raises `changed`.
void draw_body(StepViewInputs& in, bool& changed);

// The byte lanes by lane index (Pitch, Velocity, Probability, Bend, Chord, Roll, Rnd Trigger,
// the active modulation target's lane, Slide), or null, and each one's value range.
model::SequencerLane<std::uint8_t>* byte_lane(model::StepSequencerData& pattern, std::uint64_t lane);
std::uint8_t byte_lane_max(std::uint64_t lane);

// Values of the selected steps of a byte lane move one place among themselves.
void rotate_selected_steps(model::StepSequencerData& pattern, std::uint64_t lane, const std::set<std::uint64_t>& steps, bool left);
// New random values within the lane's range for the selected steps of a byte lane.
void randomize_selected_steps(model::StepSequencerData& pattern, std::uint64_t lane, const std::set<std::uint64_t>& steps);
// The loop range of the lane in reverse order (Pitch, Velocity, Gate, Probability, Octave,
// modulation target, Nudge, Slide; the others stay).
void reverse_lane(model::StepSequencerData& pattern, std::uint64_t lane);
// Every step of the loop becomes max - value (127 for Pitch, Velocity, modulation and Slide, 100
// for Probability), values above the maximum counting as the maximum.
void invert_lane(model::StepSequencerData& pattern, std::uint64_t lane);

}  // namespace plix::piano_roll::step_seq_view
