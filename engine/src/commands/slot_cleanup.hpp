#pragma once
// Modulation follows effect slots: when a slot leaves a chain or moves within it, the modulators
// that belong to a slot and the routes that point at one are renumbered, and what belonged to or
// pointed at a removed slot goes. Both copies are kept in step: the racks of the mix bus and the
// modulator records of the project's tracks.

#include <cstdint>
#include <span>
#include <vector>

namespace plix::model {
struct Track;
}
namespace plix::mixbus {
class MixBus;
}  // namespace plix::mixbus

namespace plix::commands {

class SpentCommands;

// Which chain a slot number belongs to.
enum class ChainKind : uint64_t { TrackFx = 0, TrackMidiFx = 1, Master = 2, ReturnBus = 3 };

// After a slot was taken out of a chain: the owner rack's modulators of that slot are removed and
// the others renumbered, and the routes of every rack that can point into the chain, and the
// track records, follow. `index` is the track (track chains) or return bus; ignored for the master.
// What is taken out leaves in messages on `spent`, to be freed off the audio thread.
void remove_effect_slot_references(mixbus::MixBus& bus, std::vector<model::Track>& tracks, ChainKind kind,
                                   uint64_t index, uint64_t removed, SpentCommands* spent);

// After the effect at `from` came to answer to the number `to` (an effect held outside its chain,
// or one coming back into it): what belonged to or pointed at `from` follows it; no other slot
// moves. Slot numbers from `parked_slot_base` on are never shifted by a removal or a move.
void renumber_effect_slot(mixbus::MixBus& bus, std::vector<model::Track>& tracks, ChainKind kind, uint64_t index,
                          uint64_t from, uint64_t to);

// After the effect at `from` moved to `to`: the modulators that belong to the chain's slots and
// the routes into the chain follow the effects they belong to or drive.
void remap_modulation_slots(mixbus::MixBus& bus, std::vector<model::Track>& tracks, ChainKind kind, uint64_t index,
                            uint64_t from, uint64_t to);

// After effects came into the slots [first, last) of a chain: the routes into those slots take
// the span of the parameter they drive, as a routing added beside the effect takes it. A project
// sends its racks before the chains their routings drive, whose spans are not known then.
void span_routes_into_slots(mixbus::MixBus& bus, ChainKind kind, uint64_t index, uint64_t first, uint64_t last);

}  // namespace plix::commands
