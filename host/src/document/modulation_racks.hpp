#pragma once
// The modulation racks as a chain's edits leave them, and the engine told of a rack put back: the
// rules the chains' panels and the history both follow, so that a step taken back renumbers the
// slot references the way the engine's chain did when the edit was made.

#include "commands/areas/modulation_rack.hpp"
#include "commands/command_channel.hpp"
#include "document/edited_chain.hpp"
#include "model/modulation.hpp"
#include "project/project_state.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plix::document {

// The references of a rack into `chain`'s slots (`bus` the bus of a return bus's chain).
void remap_routings(std::vector<model::LiveModulator>& rack, EditedChain chain, std::uint64_t bus, std::uint64_t from,
                    std::uint64_t to);
void remove_routings(std::vector<model::LiveModulator>& rack, EditedChain chain, std::uint64_t bus, std::uint64_t slot);
void renumber_routings(std::vector<model::LiveModulator>& rack, EditedChain chain, std::uint64_t bus, std::uint64_t from,
                       std::uint64_t to, bool with_owners);
// A slot moved or removed: the routings into the chain follow, and with `with_owners` the
// modulators that belong to its slots (those of the removed one go with it).
void renumber_after_move(std::vector<model::LiveModulator>& rack, EditedChain chain, std::uint64_t bus,
                         std::uint64_t from, std::uint64_t to, bool with_owners);
void renumber_after_remove(std::vector<model::LiveModulator>& rack, EditedChain chain, std::uint64_t bus,
                           std::uint64_t slot, bool with_owners);

// One rack of the project: where the engine holds it (`at.kind` 0 a track's, 1 a return bus's, 2
// the master's) and whose it is by identity (a track's or a bus's; nil for the master's).
struct RackRef {
    commands::RackLocation at;
    Uuid owner;
    std::vector<model::LiveModulator>* rack = nullptr;
};
// Every rack of the project, the tracks' first, then the buses', then the master's (none when
// `master` is null).
std::vector<RackRef> racks_of(std::span<project::TrackState> tracks, std::span<project::ReturnBusState> buses,
                              std::vector<model::LiveModulator>* master);
// A slot of the master's chain or of the return bus `bus`'s moved or removed: the routings
// into it from every rack follow, and the modulators that belong to its slots in the chain's own
// rack (the master's, or that bus's).
void follow_shared_move(std::span<const RackRef> racks, EditedChain chain, std::uint64_t bus, std::uint64_t from,
                        std::uint64_t to);
void follow_shared_remove(std::span<const RackRef> racks, EditedChain chain, std::uint64_t bus, std::uint64_t slot);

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
