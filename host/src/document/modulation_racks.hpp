#pragma once
// The modulation racks as a chain's edits leave them, and the engine told of a rack put back: the
// rules the chains' panels and the history both follow, so that a step taken back renumbers the
// slot references the way the engine's chain did when the edit was made.

#include "commands/areas/modulation_rack.hpp"
#include "commands/command_channel.hpp"
#include "model/modulation.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace plix::document {

// The chains whose slots a rack refers to: 0 a track's effects, 1 its MIDI effects, 2 the
// master's effects, 3 a return bus's effects (`bus` the bus).
void remap_routings(std::vector<model::LiveModulator>& rack, std::uint8_t chain, std::uint64_t bus, std::uint64_t from,
                    std::uint64_t to);
void remove_routings(std::vector<model::LiveModulator>& rack, std::uint8_t chain, std::uint64_t bus, std::uint64_t slot);
void renumber_routings(std::vector<model::LiveModulator>& rack, std::uint8_t chain, std::uint64_t bus, std::uint64_t from,
                       std::uint64_t to, bool with_owners);
// A slot moved or removed: the routings into the chain follow, and with `with_owners` the
// modulators that belong to its slots (those of the removed one go with it).
void renumber_after_move(std::vector<model::LiveModulator>& rack, std::uint8_t chain, std::uint64_t bus,
                         std::uint64_t from, std::uint64_t to, bool with_owners);
void renumber_after_remove(std::vector<model::LiveModulator>& rack, std::uint8_t chain, std::uint64_t bus,
                           std::uint64_t slot, bool with_owners);

// A modulator came, went, was renamed or switched, or one of its routings came, went or was
// switched: an edit of the rack's shape, a step of its own (a turned value is a step of that value).
bool rack_reshaped(const std::vector<model::LiveModulator>& before, const std::vector<model::LiveModulator>& after);

// Tells the engine's rack at `rack`, which holds `was`, to hold `to`: a modulator that went is
// removed, one that came is added whole (from `seed`'s share by its id when given), and one whose
// routings changed keeps those they begin with alike and gets the rest anew. A modulator that
// belongs to another device or is of another kind comes anew.
void send_rack_change(const commands::RackLocation& rack, const std::vector<model::LiveModulator>& was,
                      const std::vector<model::LiveModulator>& to, commands::CommandSender& tx,
                      std::optional<std::uint64_t> seed);

}  // namespace plix::document
