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
//
// A plug-in cannot be made again from its record here (the record holds its path and last known
// state, not the instance). So where the caller keeps a set of held effects, a plug-in or script
// insert that leaves the chain is not destroyed: the engine holds its node outside the chain and
// the set remembers it, and a later replacement that asks for that effect again puts the same
// node back, with its state and its references. Only what the caller lets go of for good
// (`drop_unclaimed`) is destroyed.

#include "commands/command_channel.hpp"
#include "document/chain_edits.hpp"
#include "model/fx_slots.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace plix::document::master_chain {

// A master effect the engine holds outside the chain under `key`, with the slot it filled when
// it left.
struct ParkedEffect {
    std::uint64_t key = 0;
    model::FxSlotData slot;
};
struct ParkedEffects {
    std::vector<ParkedEffect> held;  // oldest first
    std::uint64_t next_key = 1;
};

// Starts making a file effect again from its record (its path and last known state) for `slot`
// of the engine's master chain, where a stand-in that keeps the record already is.
using MakeFileEffect = std::function<void(const model::FxSlotData& record, std::uint64_t slot)>;

// Replaces `chain` by `next`, telling the engine through `tx` (built-in effects that are new are
// built here at `sample_rate`). With `parked`, file effects that leave are held there and file
// effects of `next` without a live instance come back from there; without it, those that leave
// are removed. A plug-in or script slot of `next` that has neither is made again from its record
// through `make` (an engine that held it is gone); without `make` it is left out. The paths of
// those left out are returned, each also logged. The moves and removals the engine's chain makes
// go to `notices` (the document's chain edits), by which the frame renumbers what names the
// master's slots; none: nobody hears of them.
std::vector<std::string> apply(std::vector<model::FxSlotData>& chain, std::vector<model::FxSlotData> next,
                               commands::CommandSender& tx, float sample_rate, ParkedEffects* parked = nullptr,
                               const MakeFileEffect* make = nullptr, ChainEdits* notices = nullptr);

// What the undo history replaces the master chain through: `apply` at `sample_rate`, holding and
// taking back file effects through `parked` (null: those that leave are removed), and making again
// through `make` a file effect that neither the chain nor `parked` holds (one removed outright);
// without `make` it is left out. `tx` and `parked` outlive it, and `notices` as for `apply`.
std::function<void(std::vector<model::FxSlotData>& chain, const std::vector<model::FxSlotData>& next)> replacer(
    commands::CommandSender& tx, float sample_rate, ParkedEffects* parked, MakeFileEffect make = nullptr,
    ChainEdits* notices = nullptr);

// Lets go for good (engine and references) of every held effect that no file effect of the
// chains in `keep` needs: each of their file effects claims a live one of `live` first, then a
// held one. The references of those let go go through `notices` as for `apply`.
void drop_unclaimed(ParkedEffects& parked, const std::vector<model::FxSlotData>& live,
                    std::initializer_list<const std::vector<model::FxSlotData>*> keep, commands::CommandSender& tx,
                    ChainEdits* notices = nullptr);

// A slot whose effect is a loaded file (plug-in or script) rather than a built-in kind.
bool is_file_effect(const model::FxSlotData& slot);

}  // namespace plix::document::master_chain
