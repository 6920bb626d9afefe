#pragma once
// The step of an edit of a track's chains and rack as a panel leaves them: every panel that adds,
// removes, moves or switches an effect, a MIDI effect, a modulator or a routing records it by the
// same rule, and the history takes it back by the rules the engine's chains follow.

#include "document/edit_target.hpp"
#include "document/edited_chain.hpp"
#include "document/modulation_racks.hpp"
#include "document/undo_history.hpp"
#include "model/fx_slots.hpp"
#include "model/midi_fx_slots.hpp"
#include "model/modulation.hpp"
#include "project/project_state.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plix::document {

// An effect came, went, moved or was switched on or off: what a chain's step records (a value
// turned is a step of that value).
bool chain_reshaped(const std::vector<model::FxSlotData>& before, const std::vector<model::FxSlotData>& after);
bool midi_chain_reshaped(const std::vector<model::MidiFxSlotData>& before, const std::vector<model::MidiFxSlotData>& after);

// The step of what an edit did to the track's chains and rack, from what they held before it;
// none when it reshaped none of them. A removed effect's modulators and the routings to it go with
// it, as the engine's chain takes them, so that its undo brings them back.
std::optional<action::RecordChange> chain_step(const project::TrackState& track,
                                               const std::vector<model::FxSlotData>& fx_before,
                                               const std::vector<model::MidiFxSlotData>& midi_before,
                                               const std::vector<model::LiveModulator>& rack_before);

// The same for the master's chain or the return bus `bus`'s (`bus_index` its row),
// whose effects every rack of the project may drive: `racks` are those racks as the edit left them
// and `racks_before` copies of them from before it, in the same order. A removed effect takes its
// own modulators and every rack's routings to it along.
std::optional<action::RecordChange> shared_chain_step(EditedChain chain, const Uuid& bus, std::uint64_t bus_index,
                                                      const std::vector<model::FxSlotData>& fx_before,
                                                      const std::vector<model::FxSlotData>& fx_after,
                                                      std::span<const RackRef> racks,
                                                      const std::vector<std::vector<model::LiveModulator>>& racks_before);

// The edit that makes the effect chain `chain` names `after`, as one click of a chain view leaves
// it: a track's chain by `owner` the track's identity, a return bus's by the bus's, the master's.
// An effect removed takes its own modulators and every rack's routings to it along, as the engine's
// chain takes them, so that the edit's undo brings them back. None when the chain is gone (or is a
// MIDI-effect chain) or `after` is what it holds.
std::optional<action::RecordChange> chain_view_edit(EditTarget& target, EditedChain chain, const Uuid& owner,
                                                    std::vector<model::FxSlotData> after);
// The same for the track's MIDI-effect chain: an effect removed takes its own modulators and the
// routings to it along. None when `after` is what the chain holds.
std::optional<action::RecordChange> midi_chain_view_edit(const project::TrackState& track,
                                                         std::vector<model::MidiFxSlotData> after);

}  // namespace plix::document
