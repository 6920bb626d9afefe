#pragma once
// An effect chain's edit as a chain view hands it over: the chain as one click of the view leaves
// it (an effect added, removed, moved or switched). The view neither writes the chain nor tells the
// engine: the document does both and records the step. A chain that no document holds (one a check
// builds by itself) is written and its engine told by the same commands, with no step.

#include "commands/areas/effect_chain.hpp"
#include "commands/command_channel.hpp"
#include "model/fx_slots.hpp"
#include "model/midi_fx_slots.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::document {

// Takes the chain as the edit leaves it; false when nothing was made of it (the chain is gone, or
// stays as it is).
using ChainHandover = std::function<bool(std::vector<model::FxSlotData> after)>;
// The same for a track's MIDI-effect chain.
using MidiChainHandover = std::function<bool(std::vector<model::MidiFxSlotData> after)>;

// `chain` becomes `after`, and the engine's chain at `target` hears of it as a step put back tells
// it: one effect added, removed, moved or switched by its own command, so that the others keep their
// nodes; any other change sends the chain whole. A built-in effect added is built at `sample_rate`.
void write_chain(commands::EffectChainTarget target, std::vector<model::FxSlotData>& chain,
                 std::vector<model::FxSlotData> after, commands::CommandSender& tx, float sample_rate);

// The effect at `slot` leaves `chain`, and the engine's chain at `target` drops that very slot, by
// the command a step put back removes one with (a chain compared whole cannot tell which of two
// equal effects went, and the engine's are different nodes). Nothing happens past the chain's end.
void remove_chain_slot(commands::EffectChainTarget target, std::vector<model::FxSlotData>& chain, std::size_t slot,
                       commands::CommandSender& tx);

// The effect at `index` of the chain at `target`, whose record is `slot`, becomes `fx_type` playing
// `values` in its place (the reverb's switch between its kinds): the engine's chain is given an
// effect of that kind built at `sample_rate` from those values and the slot's bypass in place of
// the one there, the others keeping their nodes, and `impulse` with it when the kind plays one. A
// kind the engine does not build leaves the slot and the engine as they are.
void write_effect_kind(commands::EffectChainTarget target, model::FxSlotData& slot, std::uint64_t index,
                       std::string fx_type, std::vector<float> values,
                       const std::shared_ptr<const std::vector<float>>& impulse, commands::CommandSender& tx,
                       float sample_rate);

// The convolution reverb at `index` of the chain at `target`, whose record is `slot`, plays
// `impulse`, loaded from `path` (the slot's saved `ir_path`, none when it has no file): the engine is
// given the response, or, when there is none (fewer than two samples), an effect of the slot's kind
// built at `sample_rate` from its values in place of the one there, which plays no response.
void write_impulse_response(commands::EffectChainTarget target, model::FxSlotData& slot, std::uint64_t index,
                            std::optional<std::string> path, const std::shared_ptr<const std::vector<float>>& impulse,
                            commands::CommandSender& tx, float sample_rate);

// The key input of the effect at `index` of the chain of the track at `track`, whose record is
// `slot`, listens to `source` from now on, and the engine is told.
void write_sidechain_source(model::FxSlotData& slot, std::uint64_t track, std::uint64_t index,
                            model::SidechainSource source, commands::CommandSender& tx);

// The MIDI-effect chain `chain` of the track at `track` (its place; `track_id` its identity, which
// with the project's `seed` seeds an effect's random draws as a load seeds them) becomes `after`,
// the engine told as a step put back tells it: one effect added, removed, moved or switched by its
// own command, so that the others keep their nodes and a removed or bypassed one lets go of the
// notes it holds; any other change sends the chain whole.
void write_midi_chain(std::uint64_t track, std::vector<model::MidiFxSlotData>& chain, std::vector<model::MidiFxSlotData> after,
                      commands::CommandSender& tx, std::uint64_t seed, std::string_view track_id);

struct EditTarget;

// The master's chain (`place.master_fx`) becomes `after` by a chain view's click, the engine told
// as `write_chain` tells it, and every rack's references to the chain's slots follow as the engine's
// chain moves them. The history's rule for putting the master's chain back, which holds the plug-ins
// that leave it for a later step, is not this one: a click's removal takes the effect out. False
// when the project has no master chain here.
bool write_master_chain(EditTarget& place, std::vector<model::FxSlotData> after);

}  // namespace plix::document
