#pragma once
// The step sequencer's module panel: five boxes of controls beside the lane editor (pattern banks
// and chain, resolution and zoom; the active lane, the selected steps and the global clipboard;
// draw mode, mute lock and the active lane's settings; the lane's auto-randomize settings; the
// shape and Euclidean generators). It edits the pattern, the banks and the view state in place
// and raises `changed`; it sends nothing itself.

#include "model/clip.hpp"
#include "model/step_sequencer.hpp"
#include "piano_roll/step_view_state.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace plix::piano_roll::step_seq_view {

// A parameter of the track's instrument that can become a modulation target.
struct LearnableParam {
    std::string name;
    double min = 0.0;
    double max = 0.0;
    std::int32_t id = 0;
};

struct ModulePanelInputs {
    float s;               // the panel zoom the body read
    bool& changed;         // raised, never cleared
    model::StepSequencerData& pattern;
    SeqUiState& ui_state;
    std::optional<model::PatternBankData>* banks;  // null where the pattern has no banks (a drum pad)
    std::uint64_t& active_lane;
    bool& learn_mode;
    std::optional<std::int32_t> last_touched_param;
    std::span<const LearnableParam> learnable_params;
};

inline constexpr std::uint64_t kLaneCount = 16;
// "Pitch", "Velocity", ... "NoteLen", in lane order.
extern const char* const kLaneLabels[kLaneCount];

void module_panel(ModulePanelInputs& in);

}  // namespace plix::piano_roll::step_seq_view
