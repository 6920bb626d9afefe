#include "commands/slot_cleanup.hpp"

#include "commands/areas/modulation_rack.hpp"
#include "commands/engine_command.hpp"
#include "commands/spent_commands.hpp"

#include "mixbus/mix_bus.hpp"
#include "model/track.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace plix::commands {

namespace {

using mixbus::ModulationRack;

RouteKind route_kind_of(ChainKind kind) {
    switch (kind) {
        case ChainKind::TrackFx: return RouteKind::FxParam;
        case ChainKind::TrackMidiFx: return RouteKind::MidiFxParam;
        case ChainKind::Master: return RouteKind::MasterFxParam;
        case ChainKind::ReturnBus: return RouteKind::ReturnFxParam;
    }
    return RouteKind::FxParam;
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
    // A held effect's number is its key's, not a place.
    return n > removed && n < parked_slot_base ? n - 1 : n;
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
    return route_kind(r.target) == route_kind_of(kind) && (kind != ChainKind::ReturnBus || r.target.return_index == bus);
}

// What leaves a list here is moved into a spent message, so that its storage is freed on the
// collector's thread; without the spent ring it is destroyed in place.
void retire(SpentCommands* spent, cmd::RemoveModulator&& message) {
    if (spent) spent->retire(EngineCommand(std::move(message)));
}
void retire(SpentCommands* spent, ModulatorSlot&& slot) {
    cmd::RemoveModulator m;
    m.removed_slot.emplace(std::move(slot));
    retire(spent, std::move(m));
}
void retire(SpentCommands* spent, model::ModulatorData&& record) {
    cmd::RemoveModulator m;
    m.removed_record.emplace(std::move(record));
    retire(spent, std::move(m));
}
void retire(SpentCommands* spent, model::ModRoutingData&& routing) {
    // A routing owns only its type text; that leaves inside an empty record.
    cmd::RemoveModulator m;
    m.removed_record.emplace();
    std::swap(m.removed_record->name, routing.target_type);
    retire(spent, std::move(m));
}

// Removes the elements `gone` picks, keeping the order of the rest. Elements change places by
// swapping, so no storage is given up inside the list; what goes is moved out to `leave`.
template <class T, class Gone, class Leave>
void remove_keeping_storage(std::vector<T>& list, Gone&& gone, Leave&& leave) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (gone(list[i])) continue;
        if (kept != i) std::swap(list[kept], list[i]);
        ++kept;
    }
    while (list.size() > kept) {
        leave(std::move(list.back()));
        list.pop_back();
    }
}

// Routes into the chain lose the removed slot and follow the ones after it (a route is plain
// data: erasing one frees nothing).
void drop_removed_slot_routes(std::vector<ModulatorSlot>& slots, ChainKind kind, uint64_t bus, uint64_t removed) {
    for (auto& slot : slots) {
        auto& routes = slot.routes;
        routes.erase(std::remove_if(routes.begin(), routes.end(),
                                    [&](ModRoute& r) {
                                        if (!route_into(r, kind, bus)) return false;
                                        auto n = after_removal(r.target.slot, removed);
                                        if (!n) return true;
                                        r.target.slot = *n;
                                        return false;
                                    }),
                     routes.end());
    }
}

// The modulators that belong to the removed slot go; the others of that kind follow.
void drop_removed_slot_modulators(std::vector<ModulatorSlot>& slots, ChainKind kind, uint64_t removed,
                                  SpentCommands* spent) {
    remove_keeping_storage(
        slots,
        [&](const ModulatorSlot& s) {
            uint64_t n = 0;
            return owned_by_chain(s.owner, kind, &n) && n == removed;
        },
        [&](ModulatorSlot&& s) { retire(spent, std::move(s)); });
    for (auto& s : slots) {
        uint64_t n = 0;
        if (owned_by_chain(s.owner, kind, &n)) set_owner_slot(s.owner, *after_removal(n, removed));
    }
}

void move_slot_routes(std::vector<ModulatorSlot>& slots, ChainKind kind, uint64_t bus, uint64_t from, uint64_t to) {
    for (auto& s : slots)
        for (auto& r : s.routes)
            if (route_into(r, kind, bus)) r.target.slot = after_move(r.target.slot, from, to);
}

// The modulators a rack evaluates live on its editable side; a rack without one takes no edits.
template <class F>
void edit_rack_slots(ModulationRack& rack, F&& f) {
    auto* editable = dynamic_cast<EditableRack*>(&rack);
    if (!editable) return;
    auto& slots = editable->slots();
    f(slots);
    bool modulator_routes = false;
    for (const auto& s : slots)
        for (const auto& r : s.routes) modulator_routes |= route_kind(r.target) == RouteKind::ModulatorParam;
    editable->set_has_modulator_routes(modulator_routes);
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

void remove_effect_slot_references(mixbus::MixBus& bus, std::vector<model::Track>& tracks, ChainKind kind,
                                   uint64_t index, uint64_t removed, SpentCommands* spent) {
    // 1. The owner rack's modulators of the removed slot go; the others of that kind follow.
    if (auto* rack = owner_rack(bus, kind, index))
        edit_rack_slots(*rack, [&](auto& slots) { drop_removed_slot_modulators(slots, kind, removed, spent); });
    // 2. Routes into the chain.
    for_each_route_rack(bus, kind, index, [&](ModulationRack& rack) {
        edit_rack_slots(rack, [&](auto& slots) { drop_removed_slot_routes(slots, kind, index, removed); });
    });
    // 3. The project's records, the same way.
    const bool track_chain = kind == ChainKind::TrackFx || kind == ChainKind::TrackMidiFx;
    for_each_record_rack(tracks, kind, index, [&](std::vector<model::ModulatorData>& records) {
        if (track_chain) {
            remove_keeping_storage(
                records,
                [&](const model::ModulatorData& m) {
                    uint64_t n = 0;
                    return owned_by_chain(m.owner, kind, &n) && n == removed;
                },
                [&](model::ModulatorData&& m) { retire(spent, std::move(m)); });
        }
        for (auto& m : records) {
            uint64_t n = 0;
            if (track_chain && owned_by_chain(m.owner, kind, &n)) set_owner_slot(m.owner, *after_removal(n, removed));
            remove_keeping_storage(
                m.routings,
                [&](model::ModRoutingData& r) {
                    if (!record_into(r, kind, index)) return false;
                    auto k = after_removal(r.slot_index, removed);
                    if (!k) return true;
                    r.slot_index = *k;
                    return false;
                },
                [&](model::ModRoutingData&& r) { retire(spent, std::move(r)); });
        }
    });
}

void renumber_effect_slot(mixbus::MixBus& bus, std::vector<model::Track>& tracks, ChainKind kind, uint64_t index,
                          uint64_t from, uint64_t to) {
    if (from == to) return;
    const auto follow = [&](uint64_t n) { return n == from ? to : n; };
    if (auto* rack = owner_rack(bus, kind, index))
        edit_rack_slots(*rack, [&](auto& slots) {
            for (auto& s : slots) {
                uint64_t n = 0;
                if (owned_by_chain(s.owner, kind, &n)) set_owner_slot(s.owner, follow(n));
            }
        });
    for_each_route_rack(bus, kind, index, [&](ModulationRack& rack) {
        edit_rack_slots(rack, [&](auto& slots) {
            for (auto& s : slots)
                for (auto& r : s.routes)
                    if (route_into(r, kind, index)) r.target.slot = follow(r.target.slot);
        });
    });
    const bool track_chain = kind == ChainKind::TrackFx || kind == ChainKind::TrackMidiFx;
    for_each_record_rack(tracks, kind, index, [&](std::vector<model::ModulatorData>& records) {
        for (auto& m : records) {
            uint64_t n = 0;
            if (track_chain && owned_by_chain(m.owner, kind, &n)) set_owner_slot(m.owner, follow(n));
            for (auto& r : m.routings)
                if (record_into(r, kind, index)) r.slot_index = follow(r.slot_index);
        }
    });
}

void remap_modulation_slots(mixbus::MixBus& bus, std::vector<model::Track>& tracks, ChainKind kind, uint64_t index,
                            uint64_t from, uint64_t to) {
    if (from == to) return;
    // The modulators that belong to a slot follow it as a removal's survivors do.
    if (auto* rack = owner_rack(bus, kind, index))
        edit_rack_slots(*rack, [&](auto& slots) {
            for (auto& s : slots) {
                uint64_t n = 0;
                if (owned_by_chain(s.owner, kind, &n)) set_owner_slot(s.owner, after_move(n, from, to));
            }
        });
    for_each_route_rack(bus, kind, index, [&](ModulationRack& rack) {
        edit_rack_slots(rack, [&](auto& slots) { move_slot_routes(slots, kind, index, from, to); });
    });
    const bool track_chain = kind == ChainKind::TrackFx || kind == ChainKind::TrackMidiFx;
    for_each_record_rack(tracks, kind, index, [&](std::vector<model::ModulatorData>& records) {
        for (auto& m : records) {
            uint64_t n = 0;
            if (track_chain && owned_by_chain(m.owner, kind, &n)) set_owner_slot(m.owner, after_move(n, from, to));
            for (auto& r : m.routings)
                if (record_into(r, kind, index)) r.slot_index = after_move(r.slot_index, from, to);
        }
    });
}

void span_routes_into_slots(mixbus::MixBus& bus, ChainKind kind, uint64_t index, uint64_t first, uint64_t last) {
    if (kind == ChainKind::TrackMidiFx) return;  // routes into MIDI effects take no span, as when added
    const mixbus::EffectChain* chain = nullptr;
    switch (kind) {
        case ChainKind::TrackFx:
            if (index < bus.track_fx_chains.size()) chain = &bus.track_fx_chains[index];
            break;
        case ChainKind::Master: chain = &bus.master_chain; break;
        case ChainKind::ReturnBus:
            if (index < bus.return_buses.size()) chain = &bus.return_buses[index].chain;
            break;
        case ChainKind::TrackMidiFx: break;
    }
    if (!chain) return;
    last = std::min<uint64_t>(last, chain->effects.size());
    if (first >= last) return;
    for_each_route_rack(bus, kind, index, [&](ModulationRack& rack) {
        edit_rack_slots(rack, [&](auto& slots) {
            for (auto& s : slots)
                for (auto& r : s.routes) {
                    if (!route_into(r, kind, index) || r.target.slot < first || r.target.slot >= last) continue;
                    const auto& fx = chain->effects[r.target.slot];
                    if (!fx) continue;
                    const auto table = fx->parameters();
                    if (r.target.param >= table.size()) continue;
                    const double span = static_cast<double>(table[r.target.param].max) - table[r.target.param].min;
                    r.range = std::fabs(span) > 1e-10 ? static_cast<float>(span) : 1.0f;
                }
        });
    });
}

}  // namespace plix::commands
