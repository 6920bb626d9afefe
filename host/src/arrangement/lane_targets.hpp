#pragma once
// What the lane chooser makes of the engine's list of a track's automatable targets: the
// categories in display order, the new lane for a chosen target, its id, and the marking of a
// lane that belongs to one launcher slot.

#include "commands/areas/effect_chain.hpp"
#include "commands/areas/queries.hpp"
#include "model/automation.hpp"
#include "project/project_state.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace plix::arrangement {

inline constexpr const char* kMidiCcCategory = "MIDI CC";

// "FX: {}" with the effect name (the engine's group) for an insert effect's target, else its group.
std::string category_key(const commands::AutomatableParam& param);
// Each key once in order of first appearance, "Track" first when present, and "MIDI CC" second
// after "Track", else first.
std::vector<std::string> lane_categories(const std::vector<commands::AutomatableParam>& params);

// The lane id of a track-wide lane by its target.
std::uint32_t track_lane_param_id(const model::AutomTarget& target);
// The lane id of a lane chosen from the per-clip section (before it is marked with its slot).
std::uint32_t clip_lane_param_id(const model::AutomTarget& target);


// A new, visible lane for the target; `track` gives an instrument parameter's stored value.
model::AutomationLane lane_for_param(const commands::AutomatableParam& param, bool per_clip,
                                     const project::TrackState* track);
// "CC{} – {}", 0..127 around 64.
model::AutomationLane midi_cc_lane(std::uint8_t cc);
// The lane belongs to slot `slot`: scoped, its id and name marked with the slot.
void scope_lane_to_slot(model::AutomationLane& lane, std::uint64_t slot);

}  // namespace plix::arrangement
