#pragma once
// An effect chain's edit as a chain view hands it over: the chain as one click of the view leaves
// it (an effect added, removed, moved or switched). The view neither writes the chain nor tells the
// engine: the document does both and records the step. A chain that no document holds (one a check
// builds by itself) is written and its engine told by the same commands, with no step.

#include "commands/areas/effect_chain.hpp"
#include "commands/command_channel.hpp"
#include "model/fx_slots.hpp"

#include <cstddef>
#include <functional>
#include <vector>

namespace plix::document {

// Takes the chain as the edit leaves it; false when nothing was made of it (the chain is gone, or
// stays as it is).
using ChainHandover = std::function<bool(std::vector<model::FxSlotData> after)>;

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

struct EditTarget;

// The master's chain (`place.master_fx`) becomes `after` by a chain view's click, the engine told
// as `write_chain` tells it, and every rack's references to the chain's slots follow as the engine's
// chain moves them. The history's rule for putting the master's chain back, which holds the plug-ins
// that leave it for a later step, is not this one: a click's removal takes the effect out. False
// when the project has no master chain here.
bool write_master_chain(EditTarget& place, std::vector<model::FxSlotData> after);

}  // namespace plix::document
