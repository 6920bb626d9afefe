/*
 * Keeps the slot numbers stored in modulation racks in step with edits to effect chains, and
 * brings the engine's racks in line with a changed record. The renumbering functions only rewrite
 * records and send nothing. For the master and the return buses, the list from `racks_of` goes
 * through `follow_shared_move` or `follow_shared_remove`, which correct owners and routings rack
 * by rack. `send_rack_change` works apart from that: it matches two states of one rack by
 * modulator id and sends the commands that lead from the first to the second.
 */
#include "document/modulation_racks.hpp"
#include "document/engine_send.hpp"

#include "commands/areas/effect_chain.hpp"
#include "commands/engine_command.hpp"
#include "nodes/modulator_source.hpp"
#include "project_convert/modulation_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace plix::document {

namespace {

using K = model::LiveModTarget::Kind;

// Where slot `i` ends up when one effect is taken out at `from` and put back at `to`. From 1 to 3:
// 1 becomes 3, 2 becomes 1, 3 becomes 2, while 0 and 4 stay.
std::uint64_t remap_move(std::uint64_t i, std::uint64_t from, std::uint64_t to) {
    if (i == from) return to;
    if (from < to && i > from && i <= to) return i - 1;
    if (from > to && i >= to && i < from) return i + 1;
    return i;
}

// Which owner and routing kinds a chain's slots are referred to by.
bool owner_of_chain(model::ModulatorOwner& o, EditedChain chain, std::uint64_t** slot) {
    if (chain == EditedChain::TrackMidiFx) {
        if (auto* m = std::get_if<model::OwnerMidiFx>(&o)) return *slot = &m->slot, true;
        return false;
    }
    // Track, return and master effects share this owner kind, so the owner alone does not tell
    // whose chain is meant; the caller must pick the right rack first. `slot` is written only when
    // the result is true.
    if (auto* f = std::get_if<model::OwnerFx>(&o)) return *slot = &f->slot, true;
    return false;
}

// `bus` counts for return buses alone; for the other chains it is ignored.
bool routing_of_chain(const model::LiveModTarget& t, EditedChain chain, std::uint64_t bus) {
    switch (chain) {
        case EditedChain::TrackFx: return t.kind == K::FxParam;
        case EditedChain::TrackMidiFx: return t.kind == K::MidiFxParam;
        case EditedChain::Master: return t.kind == K::MasterFxParam;
        case EditedChain::ReturnBus: return t.kind == K::ReturnFxParam && t.return_index == bus;
    }
    return false;
}

// A held master effect's number is its key's, not a place: removals never shift it.
bool shifts(std::uint64_t n, std::uint64_t removed) { return n > removed && n < commands::parked_slot_base; }


// Null when no modulator has the id. The pointer goes into `rack`, so it holds only while that
// vector is unchanged.
const model::LiveModulator* find_modulator(const std::vector<model::LiveModulator>& rack, const Uuid& id) {
    const auto it = std::find_if(rack.begin(), rack.end(), [&](const model::LiveModulator& m) { return m.id == id; });
    return it == rack.end() ? nullptr : &*it;
}

// The same source on the same device: what its own commands can bring in line.
bool same_source(const model::LiveModulator& a, const model::LiveModulator& b) {
    return a.owner == b.owner && a.source_kind == b.source_kind && a.name == b.name && a.script_path == b.script_path;
}

// The engine must hold exactly `first` routings of this modulator beforehand, so that each one
// added lands at the place `k` that the enabling command names.
void send_routings_from(const commands::RackLocation& rack, const model::LiveModulator& m, std::size_t first,
                        commands::CommandSender& tx) {
    for (std::size_t k = first; k < m.routings.size(); ++k) {
        const auto& r = m.routings[k];
        send(tx, commands::cmd::AddModRouting{rack, project_convert::engine_target(r.target), m.id, r.amount});
        // The add command carries no enabled flag, so a routing that is off needs this second
        // command.
        if (!r.enabled) send(tx, commands::cmd::SetModRoutingEnabled{rack, m.id, k, false});
    }
}

// Brings one modulator the engine holds as `was` in line with `to`, both of the same source.
void send_modulator_change(const commands::RackLocation& rack, const model::LiveModulator& was,
                           const model::LiveModulator& to, commands::CommandSender& tx) {
    // Values past the end of the old list count as changed, which also keeps `was.params[p]`
    // within range.
    for (std::size_t p = 0; p < to.params.size(); ++p)
        if (p >= was.params.size() || was.params[p] != to.params[p])
            send(tx, commands::cmd::SetModulatorParam{rack, to.id, static_cast<std::uint32_t>(p), to.params[p]});
    if (to.handmade_table && to.handmade_table != was.handmade_table)
        send(tx, commands::cmd::SetModulatorTable{rack, *to.handmade_table, to.id});
    // A hand-drawn LFO (shape 6) whose record goes back to no table plays the engine's own sine
    // again, which the engine holds no more once a table came.
    if (!to.handmade_table && was.handmade_table && to.source_kind == model::ModSourceKind::Lfo && !to.params.empty() &&
        std::lround(to.params[0]) == 6) {
        const auto sine = nodes::LfoState::sine_table();
        send(tx, commands::cmd::SetModulatorTable{rack, std::vector<float>(sine.begin(), sine.end()), to.id});
    }
    if (to.enabled != was.enabled) send(tx, commands::cmd::SetModulatorEnabled{rack, to.id, to.enabled});
    // One routing taken out, the others as they were: the engine moves those after it up itself.
    if (to.routings.size() + 1 == was.routings.size()) {
        // With routings A, B, C going to A, C, the first difference is at 1 and the rest matches
        // from old place 2, so a single removal at 1 is enough. If any other routing changed as
        // well, the general way below takes over.
        std::size_t k = 0;
        while (k < to.routings.size() && was.routings[k] == to.routings[k]) ++k;
        if (std::equal(to.routings.begin() + static_cast<std::ptrdiff_t>(k), to.routings.end(),
                       was.routings.begin() + static_cast<std::ptrdiff_t>(k + 1))) {
            send(tx, commands::cmd::RemoveModRouting{rack, to.id, k});
            return;
        }
    }
    // The engine knows a routing by its place: those after the first that differs go, from the
    // last, and the rest come anew in order.
    std::size_t same = 0;
    // Only targets are compared here; amounts and enabled flags of this leading run are put right
    // in place further down. Targets A, B, C going to A, D give 1: places 2 and 1 are removed,
    // then D is added at 1.
    while (same < was.routings.size() && same < to.routings.size() &&
           was.routings[same].target == to.routings[same].target)
        ++same;
    // `k` runs one above the place it removes, so the unsigned count never passes below zero.
    for (std::size_t k = was.routings.size(); k > same; --k)
        send(tx, commands::cmd::RemoveModRouting{rack, to.id, k - 1});
    for (std::size_t k = 0; k < same; ++k) {
        const auto& a = was.routings[k];
        const auto& b = to.routings[k];
        if (a.amount != b.amount) send(tx, commands::cmd::SetModRoutingAmount{rack, to.id, k, b.amount});
        if (a.enabled != b.enabled) send(tx, commands::cmd::SetModRoutingEnabled{rack, to.id, k, b.enabled});
    }
    send_routings_from(rack, to, same, tx);
}

}  // namespace

void remap_routings(std::vector<model::LiveModulator>& rack, EditedChain chain, std::uint64_t bus, std::uint64_t from,
                    std::uint64_t to) {
    for (auto& m : rack)
        for (auto& r : m.routings)
            if (routing_of_chain(r.target, chain, bus)) r.target.slot_index = remap_move(r.target.slot_index, from, to);
}

// Routings to the removed slot must go before the others shift: otherwise one at slot + 1 would
// take the removed number and be erased too. Removing 2 leaves 1 alone and turns 3 into 2.
void remove_routings(std::vector<model::LiveModulator>& rack, EditedChain chain, std::uint64_t bus, std::uint64_t slot) {
    for (auto& m : rack) {
        std::erase_if(m.routings, [&](const model::LiveModRouting& r) {
            return routing_of_chain(r.target, chain, bus) && r.target.slot_index == slot;
        });
        for (auto& r : m.routings)
            if (routing_of_chain(r.target, chain, bus) && shifts(r.target.slot_index, slot)) --r.target.slot_index;
    }
}

// Gives one effect another number while all other slots keep theirs, unlike a move, which shifts
// those between.
void renumber_routings(std::vector<model::LiveModulator>& rack, EditedChain chain, std::uint64_t bus, std::uint64_t from,
                       std::uint64_t to, bool with_owners) {
    for (auto& m : rack) {
        std::uint64_t* slot = nullptr;
        if (with_owners && owner_of_chain(m.owner, chain, &slot) && *slot == from) *slot = to;
        for (auto& r : m.routings)
            if (routing_of_chain(r.target, chain, bus) && r.target.slot_index == from) r.target.slot_index = to;
    }
}

void renumber_after_move(std::vector<model::LiveModulator>& rack, EditedChain chain, std::uint64_t bus, std::uint64_t from,
                         std::uint64_t to, bool with_owners) {
    if (from == to) return;
    if (with_owners)
        for (auto& m : rack) {
            std::uint64_t* slot = nullptr;
            if (owner_of_chain(m.owner, chain, &slot)) *slot = remap_move(*slot, from, to);
        }
    remap_routings(rack, chain, bus, from, to);
}

// With `with_owners`, the modulators belonging to the removed slot leave the rack along with their
// routings. When `removed` is itself a held effect's number, references to it go but nothing
// shifts.
void renumber_after_remove(std::vector<model::LiveModulator>& rack, EditedChain chain, std::uint64_t bus,
                           std::uint64_t removed, bool with_owners) {
    if (with_owners) {
        std::erase_if(rack, [&](model::LiveModulator& m) {
            std::uint64_t* slot = nullptr;
            return owner_of_chain(m.owner, chain, &slot) && *slot == removed;
        });
        // Runs after the erase, so no owner still names the removed slot and the decrement cannot
        // be confused with it.
        for (auto& m : rack) {
            std::uint64_t* slot = nullptr;
            if (owner_of_chain(m.owner, chain, &slot) && shifts(*slot, removed)) --*slot;
        }
    }
    remove_routings(rack, chain, bus, removed);
}

std::vector<RackRef> racks_of(std::span<project::TrackState> tracks, std::span<project::ReturnBusState> buses,
                              std::vector<model::LiveModulator>* master) {
    // The entries point into the callers' records, so the list is good only until tracks, buses or
    // modulator vectors are moved or resized. Kind 0 is a track, 1 a return bus and 2 the master,
    // which has an empty id.
    std::vector<RackRef> out;
    out.reserve(tracks.size() + buses.size() + 1);
    for (std::size_t i = 0; i < tracks.size(); ++i) out.push_back({{0, i}, tracks[i].id, &tracks[i].modulators});
    for (std::size_t i = 0; i < buses.size(); ++i) out.push_back({{1, i}, buses[i].id, &buses[i].modulators});
    if (master) out.push_back({{2, 0}, {}, master});
    return out;
}

namespace {
// The rack whose modulators belong to the chain's slots.
bool owns_chain(const RackRef& r, EditedChain chain, std::uint64_t bus) {
    // Any chain but the master is taken for a return bus, so track chains must not come here.
    return chain == EditedChain::Master ? r.at.kind == 2 : r.at.kind == 1 && r.at.index == bus;
}
}  // namespace

void follow_shared_move(std::span<const RackRef> racks, EditedChain chain, std::uint64_t bus, std::uint64_t from,
                        std::uint64_t to) {
    // A rack anywhere may route to a shared chain, so all are visited, but owners change only in
    // the chain's own rack. When bus 1 is edited, bus 0's owner slots name bus 0's effects and
    // must stay.
    for (const auto& r : racks) renumber_after_move(*r.rack, chain, bus, from, to, owns_chain(r, chain, bus));
}

void follow_shared_remove(std::span<const RackRef> racks, EditedChain chain, std::uint64_t bus, std::uint64_t slot) {
    for (const auto& r : racks) renumber_after_remove(*r.rack, chain, bus, slot, owns_chain(r, chain, bus));
}

// Compares by position, so a changed order counts as reshaped. Parameter values, tables and
// routing amounts are left out: an amount going from 0.2 to 0.5 alone gives false.
bool rack_reshaped(const std::vector<model::LiveModulator>& before, const std::vector<model::LiveModulator>& after) {
    if (before.size() != after.size()) return true;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto& a = before[i];
        const auto& b = after[i];
        if (a.id != b.id || !same_source(a, b) || a.enabled != b.enabled || a.routings.size() != b.routings.size())
            return true;
        for (std::size_t k = 0; k < a.routings.size(); ++k)
            if (!(a.routings[k].target == b.routings[k].target) || a.routings[k].enabled != b.routings[k].enabled)
                return true;
    }
    return false;
}

void send_rack_change(const commands::RackLocation& rack, const std::vector<model::LiveModulator>& was,
                      const std::vector<model::LiveModulator>& to, commands::CommandSender& tx,
                      std::optional<std::uint64_t> seed) {
    std::vector<model::LiveModulator> anew;
    // Removals come first because a modulator whose source changed keeps its id: the old one must
    // be gone before the new one is added under it.
    for (const auto& m : was) {
        const auto* kept = find_modulator(to, m.id);
        if (!kept || !same_source(m, *kept)) send(tx, commands::cmd::RemoveModulator{rack, m.id, std::nullopt});
    }
    // From A, B to A, C: B was removed above, A is changed in place if its source is the same, and
    // C waits in `anew`. The seed goes only with those new ones.
    for (const auto& m : to) {
        const auto* held = find_modulator(was, m.id);
        if (held && same_source(*held, m)) send_modulator_change(rack, *held, m, tx);
        else anew.push_back(m);
    }
    // A modulator's routings to another modulator find it only once both are in the rack: the new
    // ones come in the rack's order, as a load gives them.
    project_convert::send_modulation_rack([&tx](commands::EngineCommand c) { (void)tx.try_send(std::move(c)); }, rack,
                                          anew, seed);
}

}  // namespace plix::document
