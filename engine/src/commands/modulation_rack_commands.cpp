/*
 * Adds, removes and adjusts modulators and their routings in the racks of tracks, return buses and
 * the master. The prepare functions build slots and records with their room reserved, and the
 * handlers move these in, so that adding needs no allocation of its own. Handlers find the rack
 * through editable_rack and the modulator by its id, and a target that is not found makes the
 * command do nothing. A track's rack is mirrored by records in the project, which are added and
 * removed with the live slots. Before a routing to an instrument parameter is added, removed or
 * disabled, the parameter's plain value goes into the track's change log.
 */
#include "commands/modulation_rack_commands.hpp"

#include "base/log.hpp"
#include "commands/handler_support.hpp"
#include "sampler/sample_source.hpp"
#include "sampler/sampler_params.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace plix::commands {

namespace {

// The position in this list is the modulator's kind number, and the text is what a record stores
// as its source type. Reordering entries would give records the wrong type.
constexpr std::array<std::string_view, 15> kRecordKindNames = {
    "lfo",    "macro",   "adsr",    "random",  "step_seq", "marbles",  "markov",   "cellular",
    "granular", "tidal", "lorenz",  "orbital", "chladni",  "sidechain", "script"};
// Must stay the index of "script" in the list above.
constexpr size_t kScriptKind = 14;

enum : uint64_t { kTrackRack = 0, kReturnRack = 1, kMasterRack = 2 };

// These two kinds aim at the instrument itself, and their targets are the ones whose plain value
// is logged.
bool instrument_route(RouteKind k) { return k == RouteKind::SynthParam || k == RouteKind::PluginParam; }

// The rack scope and the routing target in their debug form: `Track(3)`, `Master`,
// `FxParam { slot_index: 1, param_index: 2 }`.
std::string location_text(const RackLocation& at) {
    return at.kind == kTrackRack ? fmt::format("Track({})", at.index)
           : at.kind == kReturnRack ? fmt::format("Return({})", at.index)
                                    : std::string("Master");
}

std::string target_text(const ModRouteTarget& t) {
    switch (route_kind(t)) {
        case RouteKind::SynthParam: return fmt::format("SynthParam {{ param_id: {} }}", t.param_id);
        case RouteKind::PluginParam: return fmt::format("PluginParam {{ param_id: {} }}", t.param_id);
        case RouteKind::FxParam: return fmt::format("FxParam {{ slot_index: {}, param_index: {} }}", t.slot, t.param);
        case RouteKind::MasterFxParam:
            return fmt::format("MasterFxParam {{ slot_index: {}, param_index: {} }}", t.slot, t.param);
        case RouteKind::ReturnFxParam:
            return fmt::format("ReturnFxParam {{ return_index: {}, slot_index: {}, param_index: {} }}", t.return_index,
                               t.slot, t.param);
        case RouteKind::MidiFxParam: return fmt::format("MidiFxParam {{ slot_index: {}, param_index: {} }}", t.slot, t.param);
        case RouteKind::TrackVolume: return "TrackVolume";
        case RouteKind::TrackPan: return "TrackPan";
        case RouteKind::ModulatorParam:
            return fmt::format("ModulatorParam {{ modulator_id: {}, param_id: {} }}", t.modulator.to_string(), t.param_id);
    }
    // Reached when route_kind gives none of the kinds above; the raw type number is then all there
    // is to print.
    return fmt::format("target type {}", t.type);
}

// The pointer leads into the rack's slot list, so it must not be kept across adding or removing a
// slot.
ModulatorSlot* find_slot(EditableRack& rack, const Uuid& id) {
    for (auto& s : rack.slots())
        if (s.uuid == id) return &s;
    return nullptr;
}

// Worked out afresh from the routes of the whole rack, disabled ones included. It has to run after
// a route or slot is added or removed, or the flag would disagree with the routes.
void refresh_flag(EditableRack& rack) {
    bool any = false;
    for (const auto& s : rack.slots())
        for (const auto& r : s.routes) any = any || route_kind(r.target) == RouteKind::ModulatorParam;
    rack.set_has_modulator_routes(any);
}

// The parameter's current plain value into the track's change log: an existing record for the id
// is overwritten, else one is appended while the list has room (a full list drops it).
void record_base_value(EngineContext& ctx, uint64_t track, uint32_t param_id) {
    // A sampler's settings are only lent to the modulation for a buffer and given back, so there
    // is nothing to put back; the track's node holds none of the sampler's values, and its value
    // of the id would set the sampler's parameter to it.
    if (track < ctx.project.tracks.size() && sampler::has_sample(ctx.project.tracks[track])) return;
    auto* instrument = track_instrument(ctx, track);
    if (!instrument || track >= ctx.param_change_log.size()) return;
    const double value = instrument->get_param(param_id);
    auto& log = ctx.param_change_log[track];
    for (auto& rec : log)
        if (rec.id == param_id) {
            // One record per parameter is enough: the latest value replaces the earlier one, which
            // also saves room in the bounded list.
            rec.value = value;
            return;
        }
    if (log.size() < log.capacity()) log.push_back(core::ParamChange{param_id, value, 0});
}

// Call it while the route is still in place, before it is erased or disabled. Routes to effects,
// volume, pan or other modulators log nothing, nor do routes of the return and master racks.
void restore_route(EngineContext& ctx, const RackLocation& at, const ModRoute& route) {
    if (at.kind == kTrackRack && instrument_route(route_kind(route.target))) record_base_value(ctx, at.index, route.target.param_id);
}

// Whether `from` can be reached from `start` by following modulator-to-modulator routes.
bool reaches(EditableRack& rack, const Uuid& start, const Uuid& from) {
    // Fixed arrays keep this walk free of allocation on the audio thread.
    std::array<Uuid, 64> stack{};
    std::array<Uuid, 64> visited{};
    size_t top = 0, seen = 0;
    // With A -> B and B -> C in place, a new routing C -> A asks whether C can be reached from A.
    // The walk takes A, then B, then C and answers true, so the routing is refused.
    stack[top++] = start;
    while (top > 0) {
        const Uuid at = stack[--top];
        if (at == from) return true;
        // A modulator already visited is not expanded again, so two paths that meet in it do not
        // repeat the work behind it.
        if (std::find(visited.begin(), visited.begin() + seen, at) != visited.begin() + seen) continue;
        if (seen < visited.size()) visited[seen++] = at;
        if (auto* slot = find_slot(rack, at))
            for (const auto& r : slot->routes)
                if (route_kind(r.target) == RouteKind::ModulatorParam && top < stack.size()) stack[top++] = r.target.modulator;
    }
    return false;
}

// A span of no more than 1e-10 in size counts as 1, and so does one that is not a number. The sign
// is kept: min 10 and max 4 give -6.
float span_or_one(double min, double max) {
    const double span = max - min;
    return std::fabs(span) > 1e-10 ? static_cast<float>(span) : 1.0f;
}

// An FxParam target names a slot of the rack's own track and so has a chain only in a track rack.
// Master and return targets name their chain themselves and can be used from other racks too.
const mixbus::EffectChain* chain_for(mixbus::MixBus& bus, const RackLocation& at, const ModRouteTarget& t) {
    switch (route_kind(t)) {
        case RouteKind::FxParam:
            return at.kind == kTrackRack && at.index < bus.track_fx_chains.size() ? &bus.track_fx_chains[at.index] : nullptr;
        case RouteKind::MasterFxParam: return &bus.master_chain;
        case RouteKind::ReturnFxParam:
            return t.return_index < bus.return_buses.size() ? &bus.return_buses[t.return_index].chain : nullptr;
        default: return nullptr;
    }
}

// The target's span, or none when the target cannot be modulated.
std::optional<float> target_range(EngineContext& ctx, EditableRack& rack, const RackLocation& at, const ModRouteTarget& t) {
    // The two answers differ in effect: none makes AddModRouting refuse the routing, while 1
    // stands in for a range that cannot be looked up and lets the routing through.
    switch (route_kind(t)) {
        case RouteKind::SynthParam:
        case RouteKind::PluginParam: {
            if (at.kind != kTrackRack) return 1.0f;
            // A track playing its built-in sampler lends the amounts to the sampler's settings,
            // so the span is the sampler parameter's, not that of whatever node the track holds.
            if (at.index < ctx.project.tracks.size() && sampler::has_sample(ctx.project.tracks[at.index])) {
                const auto b = sampler_params::bounds(t.param_id);
                return b ? span_or_one(b->first, b->second) : 1.0f;
            }
            auto* instrument = track_instrument(ctx, at.index);
            if (!instrument) return 1.0f;
            // Instrument parameters are matched by their index field, not by their place in the
            // list, so the ids may have gaps.
            for (const auto& d : instrument->parameters())
                if (d.index == t.param_id) return span_or_one(d.min, d.max);
            return 1.0f;
        }
        case RouteKind::FxParam:
        case RouteKind::MasterFxParam:
        case RouteKind::ReturnFxParam: {
            auto* bus = full_mix_bus(ctx);
            const auto* chain = bus ? chain_for(*bus, at, t) : nullptr;
            if (!chain || t.slot >= chain->effects.size() || !chain->effects[t.slot]) return 1.0f;
            const auto table = chain->effects[t.slot]->parameters();
            // Here the parameter number is the position in the effect's table, unlike the
            // instrument's lookup by index.
            return t.param < table.size() ? span_or_one(table[t.param].min, table[t.param].max) : 1.0f;
        }
        case RouteKind::MidiFxParam: {
            auto* bus = full_mix_bus(ctx);
            if (!bus || at.kind != kTrackRack || at.index >= bus->midi_fx_chains.size()) return std::nullopt;
            const auto& entries = bus->midi_fx_chains[at.index].entries;
            if (t.slot >= entries.size() || t.param >= entries[t.slot].base_params.size()) return std::nullopt;
            return 1.0f;
        }
        case RouteKind::TrackVolume:
        case RouteKind::TrackPan: return 1.0f;
        case RouteKind::ModulatorParam: {
            auto* target = find_slot(rack, t.modulator);
            // Only modulators of the same rack can be targets, as the search does not leave it.
            if (!target) return std::nullopt;
            std::optional<double> r;
            // A script brings its own parameter ranges, so the source is asked; for the built-in
            // kinds the rack answers by kind.
            if (target->source.kind() == nodes::script_modulator_kind) {
                if (auto p = target->source.param_range(t.param_id)) r = static_cast<double>(p->max) - p->min;
            } else {
                r = rack.modulatable_range(target->source.kind(), t.param_id);
            }
            if (!r) return std::nullopt;
            // The value is already a width, so it is measured from 0: 0.5 stays 0.5, and a width
            // of 0 becomes 1.
            return span_or_one(0.0, *r);
        }
    }
    return std::nullopt;
}

// Accepts a null rack so that callers can pass editable_rack's result straight in. The pointer
// holds only until the slot's routes change.
ModRoute* route_at(EditableRack* rack, const Uuid& id, uint64_t index) {
    if (!rack) return nullptr;
    auto* slot = find_slot(*rack, id);
    return slot && index < slot->routes.size() ? &slot->routes[index] : nullptr;
}

// A full record list moves into `room`; false when that has no more space either.
bool make_room(std::vector<model::ModulatorData>& records, std::vector<model::ModulatorData>& room) {
    if (records.size() < records.capacity()) return true;
    // The room must hold one more than the present records: 8 records in a full list need a
    // capacity of at least 9.
    if (room.capacity() <= records.size()) return false;
    room.clear();
    for (auto& r : records) room.push_back(std::move(r));
    // After the swap the old storage sits in `room`, which belongs to the message, so it is not
    // freed here.
    records.swap(room);
    return true;
}

// An empty slot means that preparation could not make the source, and the command then changes
// nothing. The checks come before the first change, so a refused modulator leaves both rack and
// records as they were.
void add_slot(EngineContext& ctx, const RackLocation& at, std::optional<ModulatorSlot>& slot,
              std::optional<model::ModulatorData>& record, std::vector<model::ModulatorData>& room) {
    if (!slot) return;
    auto* rack = editable_rack(ctx, at, true);
    if (!rack) return;
    if (rack->slots().size() >= modulator_room) {
        log::warn("[Modulation] Rejected modulator {} at {}: the rack holds {} modulators", slot->uuid.to_string(),
                  location_text(at), modulator_room);
        return;
    }
    // Records are kept for track racks only; for a return or master rack the live slot alone is
    // added.
    auto* track = at.kind == kTrackRack && record ? ctx.track(at.index) : nullptr;
    // The rack and the track's records stay in step: neither takes the modulator when the
    // records could only grow by allocating here.
    if (track && !make_room(track->modulation_rack, room)) return;
    rack->make_room();
    rack->slots().push_back(std::move(*slot));
    if (track) track->modulation_rack.push_back(std::move(*record));
}

}  // namespace

std::string_view modulator_record_kind_name(size_t kind) {
    return kind < kRecordKindNames.size() ? kRecordKindNames[kind] : std::string_view("unknown");
}

ModulatorSlot make_modulator_slot(Uuid modulator, model::ModulatorOwner owner, std::string name,
                                  nodes::ModulatorSource source) {
    ModulatorSlot slot;
    slot.uuid = modulator;
    slot.owner = std::move(owner);
    slot.name = std::move(name);
    // Reserved by whoever builds the slot. The storage moves along with the slot, so AddModRouting
    // can append up to this many routes without allocating.
    slot.routes.reserve(max_routes_per_modulator);
    slot.source = std::move(source);
    return slot;
}

cmd::AddModulator prepare_add_modulator(RackLocation rack, model::ModulatorOwner owner, std::string name,
                                        Uuid modulator, uint8_t kind, std::optional<std::uint64_t> seed) {
    cmd::AddModulator c{rack, owner, name, modulator, kind, std::nullopt, std::nullopt};
    auto source = nodes::ModulatorSource::from_type(kind, seed);
    // A kind that from_type does not know leaves slot and record empty, and the handler passes
    // over such a command.
    if (!source) return c;
    c.slot = make_modulator_slot(modulator, owner, name, std::move(source).value());
    model::ModulatorData record;
    record.owner = owner;
    record.id = modulator.to_string();
    record.source_type = std::string(modulator_record_kind_name(kind));
    record.name = std::move(name);
    c.record = std::move(record);
    // Storage for the case that the track's record list is full when the command arrives.
    c.record_room.reserve(modulator_room);
    return c;
}

cmd::AddScriptModulator prepare_add_script_modulator(RackLocation rack, model::ModulatorOwner owner, std::string name,
                                                     Uuid modulator, std::string path,
                                                     Result<std::unique_ptr<nodes::ScriptModulatorBody>> body) {
    cmd::AddScriptModulator c{rack, owner, {}, path, modulator, std::nullopt, std::nullopt};
    // Filled before the slot is made, because the slot takes the owner and the name by move.
    model::ModulatorData record;
    record.owner = owner;
    record.id = modulator.to_string();
    record.name = name;
    record.source_type = std::string(modulator_record_kind_name(kScriptKind));
    record.script_path = path;
    std::unique_ptr<nodes::ScriptModulatorBody> built;
    // A failed load and a load that gave a null body are treated alike: the modulator is still
    // added, and the log tells the two apart.
    if (body && *body) built = std::move(body).value();
    else log::warn("[ScriptModulator] Failed to load '{}': {}", path, body ? std::string("no script body") : body.error());
    // Without a body the source renders silence: the modulator keeps its place, its path and its
    // routings, and moves nothing until the script loads.
    c.slot = make_modulator_slot(modulator, std::move(owner), std::move(name),
                                 nodes::ModulatorSource::from_script(path, std::move(built)));
    c.record = std::move(record);
    c.record_room.reserve(modulator_room);
    return c;
}

// For use once an effect has left its chain, so that routings keep pointing at the effects they
// were made for. `return_index` matters only for ReturnFxParam, where the same slot number occurs
// on several buses.
void drop_routes_to_slot(std::span<ModulatorSlot> slots, RouteKind kind, uint64_t return_index, uint64_t removed_slot) {
    for (auto& s : slots) {
        auto& routes = s.routes;
        routes.erase(std::remove_if(routes.begin(), routes.end(),
                                    [&](ModRoute& r) {
                                        if (route_kind(r.target) != kind) return false;
                                        if (kind == RouteKind::ReturnFxParam && r.target.return_index != return_index)
                                            return false;
                                        if (r.target.slot == removed_slot) return true;
                                        // With slot 2 removed, a route to slot 3 now means slot 2,
                                        // a route to slot 1 stays, and one to slot 2 was dropped
                                        // just above.
                                        if (r.target.slot > removed_slot) --r.target.slot;
                                        return false;
                                    }),
                     routes.end());
    }
}

void drop_routes_to_return_bus(std::span<ModulatorSlot> slots, uint64_t removed_bus) {
    for (auto& s : slots) {
        auto& routes = s.routes;
        routes.erase(std::remove_if(routes.begin(), routes.end(),
                                    [&](ModRoute& r) {
                                        if (route_kind(r.target) != RouteKind::ReturnFxParam) return false;
                                        if (r.target.return_index == removed_bus) return true;
                                        // With bus 1 removed, a route to bus 3 becomes one to bus
                                        // 2. Its slot and parameter stay, since the bus's chain is
                                        // unchanged.
                                        if (r.target.return_index > removed_bus) --r.target.return_index;
                                        return false;
                                    }),
                     routes.end());
    }
}

// Null stands for no full mix bus, an index past the racks, an unknown kind or a rack that is not
// an EditableRack. `create` concerns track racks alone and grows the bus no further than
// max_command_tracks.
EditableRack* editable_rack(EngineContext& ctx, const RackLocation& at, bool create) {
    auto* bus = full_mix_bus(ctx);
    if (!bus) return nullptr;
    mixbus::ModulationRack* rack = nullptr;
    switch (at.kind) {
        case kTrackRack:
            if (create && at.index < core::max_command_tracks && at.index >= bus->track_racks.size())
                bus->sync_tracks(at.index + 1);
            if (at.index < bus->track_racks.size()) rack = bus->track_racks[at.index].get();
            break;
        case kReturnRack:
            if (at.index < bus->return_racks.size()) rack = bus->return_racks[at.index].get();
            break;
        case kMasterRack: rack = bus->master_rack.get(); break;
        default: break;
    }
    return rack ? dynamic_cast<EditableRack*>(rack) : nullptr;
}

void handle(EngineContext& ctx, cmd::AddModulator& c) { add_slot(ctx, c.rack, c.slot, c.record, c.record_room); }

void handle(EngineContext& ctx, cmd::AddScriptModulator& c) { add_slot(ctx, c.rack, c.slot, c.record, c.record_room); }

void handle(EngineContext& ctx, cmd::RemoveModulator& c) {
    auto* rack = editable_rack(ctx, c.rack);
    if (!rack) return;
    auto& slots = rack->slots();
    auto it = std::find_if(slots.begin(), slots.end(), [&](const ModulatorSlot& s) { return s.uuid == c.modulator; });
    if (it == slots.end()) return;
    // Done first, while the slot still holds the routes that tell which parameters were being
    // moved.
    for (const auto& r : it->routes) restore_route(ctx, c.rack, r);
    // Rotating swaps the slots' storage instead of freeing any; the last one leaves whole.
    std::rotate(it, it + 1, slots.end());
    // The slot travels back in the message, so its routes and source are not freed in this
    // handler.
    c.removed_slot.emplace(std::move(slots.back()));
    slots.pop_back();
    refresh_flag(*rack);
    if (c.rack.kind == kTrackRack)
        if (auto* track = ctx.track(c.rack.index)) {
            // Records hold the id as text, so it is written out in the 36 characters of a UUID on
            // the stack, without making a string.
            char text[36];
            c.modulator.format_into(text);
            const std::string_view id(text, sizeof text);
            auto& records = track->modulation_rack;
            auto rec = std::find_if(records.begin(), records.end(), [&](const model::ModulatorData& m) { return m.id == id; });
            if (rec != records.end()) {
                // Rotating keeps the order of the other records, in step with the slots above.
                std::rotate(rec, rec + 1, records.end());
                c.removed_record.emplace(std::move(records.back()));
                records.pop_back();
            }
        }
}

void handle(EngineContext& ctx, cmd::SetModulatorParam& c) {
    if (auto* rack = editable_rack(ctx, c.rack))
        if (auto* slot = find_slot(*rack, c.modulator)) rack->set_source_param(*slot, c.param_id, c.value);
}

void handle(EngineContext& ctx, cmd::TriggerModulator& c) {
    if (auto* rack = editable_rack(ctx, c.rack))
        if (auto* slot = find_slot(*rack, c.modulator)) rack->trigger(*slot);
}

void handle(EngineContext& ctx, cmd::SetModulatorTable& c) {
    auto* rack = editable_rack(ctx, c.rack);
    auto* slot = rack ? find_slot(*rack, c.modulator) : nullptr;
    // Only an LFO has a table; for another source, or an empty table, the command does nothing.
    auto* lfo = slot ? std::get_if<nodes::LfoState>(&slot->source) : nullptr;
    if (!lfo || c.table.empty()) return;
    if (c.table.size() == lfo->table.size()) {
        std::copy(c.table.begin(), c.table.end(), lfo->table.begin());
        return;
    }
    // A table of another length (drawn into one read from a project) is played resampled, so
    // that what the editor shows is what sounds.
    const std::size_t n = c.table.size(), points = lfo->table.size();
    for (std::size_t i = 0; i < points; ++i) {
        // Four values into eight points: point 3 lies at 3 / 8 * 4 = 1.5, halfway between values 1
        // and 2.
        const double at = static_cast<double>(i) / static_cast<double>(points) * static_cast<double>(n);
        const auto lo = static_cast<std::size_t>(at);
        // Past the last value there is no next one, so it is held: point 7 of that example lies at
        // 3.5 and takes value 3 unchanged.
        const std::size_t hi = std::min(lo + 1, n - 1);
        const double t = at - static_cast<double>(lo);
        lfo->table[i] = static_cast<float>(c.table[lo] + (c.table[hi] - c.table[lo]) * t);
    }
}

void handle(EngineContext& ctx, cmd::SetModulatorEnabled& c) {
    auto* rack = editable_rack(ctx, c.rack);
    auto* slot = rack ? find_slot(*rack, c.modulator) : nullptr;
    if (!slot) return;
    // Switching off puts the plain values in the log for the parameters this modulator was moving;
    // switching on needs nothing put back.
    if (!c.enabled)
        for (const auto& r : slot->routes) restore_route(ctx, c.rack, r);
    slot->enabled = c.enabled;
}

void handle(EngineContext& ctx, cmd::AddModRouting& c) {
    auto* rack = editable_rack(ctx, c.rack);
    if (!rack) return;
    // A routing that is already there, or one past the modulator's room, is no new routing: it is
    // passed over before anything is judged or logged.
    auto* slot = find_slot(*rack, c.modulator);
    if (!slot || slot->routes.size() >= max_routes_per_modulator) return;
    for (const auto& r : slot->routes)
        if (r.target == c.target) return;
    // Modulators that drive each other in a ring would have no first one to work out, so a routing
    // that closes a ring is refused, as is one from a modulator to itself.
    if (route_kind(c.target) == RouteKind::ModulatorParam &&
        (c.target.modulator == c.modulator || reaches(*rack, c.target.modulator, c.modulator))) {
        log::warn("[Modulation] Rejected routing {} -> {} at {}: would create a self-loop or cycle", c.modulator.to_string(),
                  target_text(c.target), location_text(c.rack));
        return;
    }
    const auto range = target_range(ctx, *rack, c.rack, c.target);
    if (!range) {
        log::warn("[Modulation] Rejected routing {} -> {} at {}: parameter not modulatable", c.modulator.to_string(),
                  target_text(c.target), location_text(c.rack));
        return;
    }
    if (c.rack.kind == kTrackRack && instrument_route(route_kind(c.target))) record_base_value(ctx, c.rack.index, c.target.param_id);
    // The amount is held to -1 to 1, so 1.5 becomes 1. The span is stored with the route, and
    // later changes of the amount leave it as it is.
    slot->routes.push_back(ModRoute{c.target, std::clamp(c.amount, -1.0f, 1.0f), *range, true});
    refresh_flag(*rack);
}

void handle(EngineContext& ctx, cmd::RemoveModRouting& c) {
    auto* rack = editable_rack(ctx, c.rack);
    auto* slot = rack ? find_slot(*rack, c.modulator) : nullptr;
    if (!slot || c.route >= slot->routes.size()) return;
    // Before the erase, as the route is passed by reference out of the list that is about to
    // change.
    restore_route(ctx, c.rack, slot->routes[c.route]);
    // The routes behind it move down by one, so a sender that counts routes by index must count
    // them anew after this command.
    slot->routes.erase(slot->routes.begin() + static_cast<std::ptrdiff_t>(c.route));
    // The route just removed may have been the rack's last one to another modulator.
    refresh_flag(*rack);
}

void handle(EngineContext& ctx, cmd::SetModRoutingAmount& c) {
    if (auto* r = route_at(editable_rack(ctx, c.rack), c.modulator, c.route)) {
        // Clamping would let a value that is not a number through, so it is turned into 0 first.
        const float a = std::isnan(c.amount) ? 0.0f : c.amount;
        r->amount = std::clamp(a, -1.0f, 1.0f);
    }
}

void handle(EngineContext& ctx, cmd::SetModRoutingEnabled& c) {
    auto* r = route_at(editable_rack(ctx, c.rack), c.modulator, c.route);
    if (!r) return;
    // The plain value is logged only on switching off; the route itself stays with its amount and
    // can be switched on again.
    if (!c.enabled) restore_route(ctx, c.rack, *r);
    r->enabled = c.enabled;
}

}  // namespace plix::commands
