#pragma once
// Replacing the master effect chain as a whole (a recalled comparison slot, a loaded chain
// preset, the undo of either), in the interface's list and in the engine's, so that the two stay
// equal position by position.
//
// What stays keeps its node: an effect of the old chain with the same name and plug-in path as
// one of the new chain (matched in order) is moved to its new place and, when built in, given
// the new values, instead of being destroyed and made again. So a plug-in insert present in both
// chains keeps its instance and its state, and the automation, modulation and MIDI-learn
// references that name it follow the moves; removal notices go out only for effects that are
// really gone.

#include "commands/command_channel.hpp"
#include "model/fx_slots.hpp"

#include <string>
#include <vector>

namespace plix::master_chain {

// Replaces `chain` by `next`, telling the engine through `tx` (built-in effects that are new are
// built here at `sample_rate`). A plug-in or script slot of `next` that has no live instance in
// `chain` cannot be made from its record here and is left out; the paths of those left out are
// returned, each also logged.
std::vector<std::string> apply(std::vector<model::FxSlotData>& chain, std::vector<model::FxSlotData> next,
                               commands::CommandSender& tx, float sample_rate);

// A slot whose effect is a loaded file (plug-in or script) rather than a built-in kind.
bool is_file_effect(const model::FxSlotData& slot);

}  // namespace plix::master_chain
