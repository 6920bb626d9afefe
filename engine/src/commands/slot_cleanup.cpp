#include "commands/slot_cleanup.hpp"

#include "commands/areas/modulation_rack.hpp"

#include "mixbus/mix_bus.hpp"
#include "model/track.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace plix::commands {

namespace {

using mixbus::ModRoute;
using mixbus::ModulationRack;
using mixbus::RouteType;

RouteType route_type(ChainKind kind) {
    switch (kind) {
        case ChainKind::TrackFx: return RouteType::FxParam;
        case ChainKind::TrackMidiFx: return RouteType::MidiFxParam;
        case ChainKind::Master: return RouteType::MasterFxParam;
        case ChainKind::ReturnBus: return RouteType::ReturnFxParam;
    }
    return RouteType::FxParam;
}

std::string_view route_name(ChainKind kind) {
    switch (kind) {
        case ChainKind::TrackFx: return "fx_param";
        case ChainKind::TrackMidiFx: return "midi_fx_param";
        case ChainKind::Master: return "master_fx_param";
        case ChainKind::ReturnBus: return "return_fx_param";
    }
    return "fx_param";
}

// Slot numbers against a removed slot: gone, moved down, or kept.
std::optional<uint64_t> after_removal(uint64_t n, uint64_t removed) {
    if (n == removed) return std::nullopt;
    return n > removed ? n - 1 : n;
}

uint64_t after_move(uint64_t n, uint64_t from, uint64_t to) {
    if (n == from) return to;
    if (from < to && n > from && n <= to) return n - 1;
    if (from > to && n >= to && n < from) return n + 1;
    return n;
}

// The owner kind that belongs to a chain: MIDI-effect slots for the MIDI chain, effect slots else.
bool owned_by_chain(const model::ModulatorOwner& owner, ChainKind kind, uint64_t* slot) {
    if (kind == ChainKind::TrackMidiFx) {
        if (auto* o = std::get_if<model::OwnerMidiFx>(&owner)) return slot ? (*slot = o->slot, true) : true;
        return false;
    }
    if (auto* o = std::get_if<model::OwnerFx>(&owner)) return slot ? (*slot = o->slot, true) : true;
    return false;
}

void set_owner_slot(model::ModulatorOwner& owner, uint64_t slot) {
    if (auto* o = std::get_if<model::OwnerMidiFx>(&owner)) o->slot = slot;
    if (auto* o = std::get_if<model::OwnerFx>(&owner)) o->slot = slot;
}

bool route_into(const ModRoute& r, ChainKind kind, uint64_t bus) {
    return r.type == route_type(kind) && (kind != ChainKind::ReturnBus || r.return_index == bus);
}

bool route_into(const commands::ModRoute& r, ChainKind kind, uint64_t bus) {
    return r.target.type == static_cast<uint32_t>(route_type(kind)) &&
           (kind != ChainKind::ReturnBus || r.target.return_index == bus);
}

uint64_t& route_slot(ModRoute& r) { return r.slot; }
uint64_t& route_slot(commands::ModRoute& r) { return r.target.slot; }

// Routes into the chain lose the removed slot and follow the ones after it.
template <class Slot>
void drop_removed_slot_routes(std::vector<Slot>& slots, ChainKind kind, uint64_t bus, uint64_t removed) {
    for (auto& slot : slots) {
        auto& routes = slot.routes;
        routes.erase(std::remove_if(routes.begin(), routes.end(),
                                    [&](auto& r) {
                                        if (!route_into(r, kind, bus)) return false;
                                        auto n = after_removal(route_slot(r), removed);
                                        if (!n) return true;
                                        route_slot(r) = *n;
                                        return false;
                                    }),
                     routes.end());
    }
}

// The modulators that belong to the removed slot go; the others of that kind follow.
template <class Slot>
void drop_removed_slot_modulators(std::vector<Slot>& slots, ChainKind kind, uint64_t removed) {
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [&](const Slot& s) {
                                   uint64_t n = 0;
                                   return owned_by_chain(s.owner, kind, &n) && n == removed;
                               }),
                slots.end());
    for (auto& s : slots) {
        uint64_t n = 0;
        if (owned_by_chain(s.owner, kind, &n)) set_owner_slot(s.owner, *after_removal(n, removed));
    }
}

template <class Slot>
void move_slot_routes(std::vector<Slot>& slots, ChainKind kind, uint64_t bus, uint64_t from, uint64_t to) {
    for (auto& s : slots)
        for (auto& r : s.routes)
            if (route_into(r, kind, bus)) route_slot(r) = after_move(route_slot(r), from, to);
}

// The modulators the rack evaluates live on its editable side when it has one; the rack's own
// list is kept in step for racks without it.
template <class F>
void edit_rack_slots(ModulationRack& rack, F&& f) {
    if (auto* editable = dynamic_cast<EditableRack*>(&rack)) {
        auto& slots = editable->slots();
        f(slots);
        bool modulator_routes = false;
        for (const auto& s : slots)
            for (const auto& r : s.routes) modulator_routes |= route_kind(r.target) == RouteKind::ModulatorParam;
        editable->set_has_modulator_routes(modulator_routes);
    }
    f(rack.slots);
    rack.refresh_modulator_route_flag();
}

bool record_into(const model::ModRoutingData& r, ChainKind kind, uint64_t bus) {
    return r.target_type == route_name(kind) && (kind != ChainKind::ReturnBus || r.return_index == bus);
}

ModulationRack* owner_rack(mixbus::MixBus& bus, ChainKind kind, uint64_t index) {
    switch (kind) {
        case ChainKind::TrackFx:
        case ChainKind::TrackMidiFx: return index < bus.track_racks.size() ? bus.track_racks[index].get() : nullptr;
        case ChainKind::Master: return bus.master_rack.get();
        case ChainKind::ReturnBus: return index < bus.return_racks.size() ? bus.return_racks[index].get() : nullptr;
    }
    return nullptr;
}

// The racks whose routes can point into the chain: the owner track's for track chains, every
// rack for the master and return-bus chains.
template <class F>
void for_each_route_rack(mixbus::MixBus& bus, ChainKind kind, uint64_t index, F&& f) {
    if (kind == ChainKind::TrackFx || kind == ChainKind::TrackMidiFx) {
        if (auto* rack = owner_rack(bus, kind, index)) f(*rack);
        return;
    }
    for (auto& rack : bus.track_racks)
        if (rack) f(*rack);
    if (bus.master_rack) f(*bus.master_rack);
    for (auto& rack : bus.return_racks)
        if (rack) f(*rack);
}

// The project records whose routings can point into the chain.
template <class F>
void for_each_record_rack(std::vector<model::Track>& tracks, ChainKind kind, uint64_t index, F&& f) {
    if (kind == ChainKind::TrackFx || kind == ChainKind::TrackMidiFx) {
        if (index < tracks.size()) f(tracks[index].modulation_rack);
        return;
    }
    for (auto& t : tracks) f(t.modulation_rack);
}

}  // namespace

void remove_slot_routes(ChainKind kind, uint64_t return_bus, uint64_t removed, std::vector<mixbus::ModulatorSlot>& slots) {
    drop_removed_slot_routes(slots, kind, return_bus, removed);
}

void remove_effect_slot_references(mixbus::MixBus& bus, std::vector<model::Track>& tracks, ChainKind kind,
                                   uint64_t index, uint64_t removed) {
    // 1. The owner rack's modulators of the removed slot go; the others of that kind follow.
    if (auto* rack = owner_rack(bus, kind, index))
        edit_rack_slots(*rack, [&](auto& slots) { drop_removed_slot_modulators(slots, kind, removed); });
    // 2. Routes into the chain.
    for_each_route_rack(bus, kind, index, [&](ModulationRack& rack) {
        edit_rack_slots(rack, [&](auto& slots) { drop_removed_slot_routes(slots, kind, index, removed); });
    });
    // 3. The project's records, the same way.
    const bool track_chain = kind == ChainKind::TrackFx || kind == ChainKind::TrackMidiFx;
    for_each_record_rack(tracks, kind, index, [&](std::vector<model::ModulatorData>& records) {
        if (track_chain) {
            records.erase(std::remove_if(records.begin(), records.end(),
                                         [&](const model::ModulatorData& m) {
                                             uint64_t n = 0;
                                             return owned_by_chain(m.owner, kind, &n) && n == removed;
                                         }),
                          records.end());
        }
        for (auto& m : records) {
            uint64_t n = 0;
            if (track_chain && owned_by_chain(m.owner, kind, &n)) set_owner_slot(m.owner, *after_removal(n, removed));
            auto& routings = m.routings;
            routings.erase(std::remove_if(routings.begin(), routings.end(),
                                          [&](model::ModRoutingData& r) {
                                              if (!record_into(r, kind, index)) return false;
                                              auto k = after_removal(r.slot_index, removed);
                                              if (!k) return true;
                                              r.slot_index = *k;
                                              return false;
                                          }),
                           routings.end());
        }
    });
}

void remap_modulation_slots(mixbus::MixBus& bus, std::vector<model::Track>& tracks, ChainKind kind, uint64_t index,
                            uint64_t from, uint64_t to) {
    if (from == to) return;
    for_each_route_rack(bus, kind, index, [&](ModulationRack& rack) {
        edit_rack_slots(rack, [&](auto& slots) { move_slot_routes(slots, kind, index, from, to); });
    });
    for_each_record_rack(tracks, kind, index, [&](std::vector<model::ModulatorData>& records) {
        for (auto& m : records)
            for (auto& r : m.routings)
                if (record_into(r, kind, index)) r.slot_index = after_move(r.slot_index, from, to);
    });
}

}  // namespace plix::commands
