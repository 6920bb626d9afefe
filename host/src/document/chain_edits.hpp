#pragma once
// Chain edits of the effect-chain views: an effect moved or removed, a return bus removed, a
// master effect given another number. The views make the change in their chain and the engine's;
// what names the slots elsewhere in the project (automation lanes, modulation routings, learned
// controls) is renumbered by the frame, which takes these from the document.

#include "base/uuid.hpp"
#include "document/edited_chain.hpp"

#include <cstdint>
#include <variant>
#include <vector>

namespace plix::document {

// The track of a track's chain goes by `track`; `index` is the bus of a return bus's chain (the
// buses keep their rows while a track goes).
namespace chain_edit {
struct MoveSlot {
    EditedChain chain = EditedChain::TrackFx;
    std::uint64_t index = 0;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    Uuid track = {};
};
struct RemoveSlot {
    EditedChain chain = EditedChain::TrackFx;
    std::uint64_t index = 0;
    std::uint64_t slot = 0;
    Uuid track = {};
};
struct RemoveReturnBus {
    std::uint64_t bus = 0;
};
// The effect at `from` now answers to `to`, no other slot moving: a master effect held outside
// the chain (its references wait at its key's number, see commands::parked_slot) or one put back.
struct RenumberSlot {
    EditedChain chain = EditedChain::TrackFx;
    std::uint64_t index = 0;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    Uuid track = {};
};
}  // namespace chain_edit
using ChainEdit =
    std::variant<chain_edit::MoveSlot, chain_edit::RemoveSlot, chain_edit::RemoveReturnBus, chain_edit::RenumberSlot>;
// A frame's chain edits, oldest first.
using ChainEdits = std::vector<ChainEdit>;

}  // namespace plix::document
