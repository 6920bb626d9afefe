#include "commands/effect_chain_commands.hpp"

#include "builtin_fx/factory.hpp"

#include "commands/engine_command.hpp"
#include "commands/engine_parts.hpp"
#include "commands/handler_support.hpp"
#include "commands/slot_cleanup.hpp"

#include <algorithm>

namespace plix::commands {

static_assert(mixbus::kParkedMasterRoom == max_parked_master_effects, "the bus holds what a sender may park");

namespace {

using mixbus::EffectChain;
using mixbus::MixBus;

// One chain as a command addresses it.
struct ChainRef {
    MixBus* bus = nullptr;
    EffectChain* chain = nullptr;
    ChainKind kind = ChainKind::TrackFx;
    uint64_t index = 0;
    explicit operator bool() const { return chain != nullptr; }
};

// A track's chain; `create` makes chains up to the track exist (adding and replacing a chain).
ChainRef track_chain(EngineContext& ctx, uint64_t track, bool create) {
    auto* bus = concrete_bus(ctx);
    if (!bus || track >= core::max_command_tracks) return {};
    if (create) bus->sync_tracks(track + 1);
    if (track >= bus->track_fx_chains.size()) return {};
    return {bus, &bus->track_fx_chains[track], ChainKind::TrackFx, track};
}

ChainRef return_chain(EngineContext& ctx, uint64_t index) {
    auto* bus = concrete_bus(ctx);
    if (!bus || index >= bus->return_buses.size()) return {};
    return {bus, &bus->return_buses[index].chain, ChainKind::ReturnBus, index};
}

ChainRef master_chain(EngineContext& ctx) {
    auto* bus = concrete_bus(ctx);
    if (!bus) return {};
    return {bus, &bus->master_chain, ChainKind::Master, 0};
}

ChainRef target_chain(EngineContext& ctx, const EffectChainTarget& target) {
    switch (target.kind) {
        case EffectChainTarget::Kind::Track: return track_chain(ctx, target.index, false);
        case EffectChainTarget::Kind::ReturnBus: return return_chain(ctx, target.index);
        case EffectChainTarget::Kind::Master: return master_chain(ctx);
    }
    return {};
}

nodes::EffectNode* effect_at(const ChainRef& ref, uint64_t slot) {
    if (!ref || slot >= ref.chain->effects.size()) return nullptr;
    return ref.chain->effects[slot].get();
}

nodes::EffectNodePtr create_builtin(model::FxKind kind, float sample_rate) {
    return builtin_fx::create(builtin_fx::FxKind{kind}, sample_rate);
}

// The effect's range record enters the mix bus with it: the one prepared by the sender when it
// fits this effect, else one read here.
void adopt(const ChainRef& ref, const nodes::EffectNode& fx, mixbus::EffectRangesPtr ranges) {
    if (!ranges || ranges->instance_id != fx.instance_id) ranges = mixbus::EffectRanges::of(fx);
    ref.bus->adopt_ranges(std::move(ranges));
}

// Makes the chain's list able to take one more effect without allocating here: a full list moves
// into the storage the sender gave, the old storage leaving with the message.
void grow_for_one(EngineContext& ctx, std::vector<nodes::EffectNodePtr>& effects, std::vector<nodes::EffectNodePtr>* room) {
    if (effects.size() != effects.capacity()) return;
    if (room && room->capacity() > effects.size()) {
        room->clear();
        for (auto& e : effects) room->push_back(std::move(e));
        effects.swap(*room);
    } else {
        // A node sent without room (built by hand rather than through the prepared
        // commands): the list moves to larger storage made here, and the old storage leaves
        // for the collector.
        auto old = std::make_unique<std::vector<nodes::EffectNodePtr>>();
        old->swap(effects);
        effects.reserve(2 * old->capacity() + 8);
        for (auto& e : *old) effects.push_back(std::move(e));
        rt::retire(ctx.links.gc_tx, std::move(old));
    }
}

void append(EngineContext& ctx, const ChainRef& ref, nodes::EffectNodePtr fx, mixbus::EffectRangesPtr ranges = nullptr,
            std::vector<nodes::EffectNodePtr>* room = nullptr) {
    if (!fx) return;
    if (!ref || ref.chain->effects.size() >= max_chain_effects) {
        retire_effect(ctx, std::move(fx));
        return;
    }
    grow_for_one(ctx, ref.chain->effects, room);
    adopt(ref, *fx, std::move(ranges));
    ref.chain->effects.push_back(std::move(fx));
    const uint64_t slot = ref.chain->effects.size() - 1;
    span_routes_into_slots(*ref.bus, ref.kind, ref.index, slot, slot + 1);
}

// Puts `fx` into an existing slot; the effect that stood there leaves for the collector.
void put_at(EngineContext& ctx, const ChainRef& ref, uint64_t slot, nodes::EffectNodePtr fx,
            mixbus::EffectRangesPtr ranges = nullptr) {
    if (!fx) return;
    if (!ref || slot >= ref.chain->effects.size()) {
        retire_effect(ctx, std::move(fx));
        return;
    }
    adopt(ref, *fx, std::move(ranges));
    std::swap(ref.chain->effects[slot], fx);
    retire_effect(ctx, std::move(fx));
    span_routes_into_slots(*ref.bus, ref.kind, ref.index, slot, slot + 1);
}

void add_node(EngineContext& ctx, const ChainRef& ref, nodes::EffectNodePtr fx, std::optional<uint64_t> slot,
              mixbus::EffectRangesPtr ranges, std::vector<nodes::EffectNodePtr>* room = nullptr) {
    if (!fx) return;
    if (slot) {
        put_at(ctx, ref, *slot, std::move(fx), std::move(ranges));
        return;
    }
    fx->open_editor();  // a freshly loaded plug-in shows its editor
    append(ctx, ref, std::move(fx), std::move(ranges), room);
}

void add_prepared(EngineContext& ctx, const ChainRef& ref, PreparedEffect& p) {
    append(ctx, ref, std::move(p.effect), std::move(p.ranges), &p.room);
}

void remove(EngineContext& ctx, const ChainRef& ref, uint64_t slot) {
    if (!ref || slot >= ref.chain->effects.size()) return;
    auto& effects = ref.chain->effects;
    nodes::EffectNodePtr gone = std::move(effects[slot]);
    effects.erase(effects.begin() + static_cast<std::ptrdiff_t>(slot));
    retire_effect(ctx, std::move(gone));
    if (ref.kind == ChainKind::TrackFx && ref.index < ref.bus->sidechain_sources.size()) {
        auto& sources = ref.bus->sidechain_sources[ref.index];
        if (slot < sources.size()) sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(slot));
    }
    remove_effect_slot_references(*ref.bus, ctx.project.tracks, ref.kind, ref.index, slot, ctx.links.spent.get());
}

template <class T>
void move_within(std::vector<T>& list, uint64_t from, uint64_t to) {
    if (from >= list.size() || to >= list.size() || from == to) return;
    auto first = list.begin();
    if (from < to) std::rotate(first + from, first + from + 1, first + to + 1);
    else std::rotate(first + to, first + from, first + from + 1);
}

void move(EngineContext& ctx, const ChainRef& ref, uint64_t from, uint64_t to) {
    if (!ref) return;
    const size_t n = ref.chain->effects.size();
    if (from >= n || to >= n || from == to) return;
    move_within(ref.chain->effects, from, to);
    if (ref.kind == ChainKind::TrackFx && ref.index < ref.bus->sidechain_sources.size())
        move_within(ref.bus->sidechain_sources[ref.index], from, to);
    remap_modulation_slots(*ref.bus, ctx.project.tracks, ref.kind, ref.index, from, to);
}

// A panel edits one saved value as a reload would set it. The effect takes the value straight
// in: reading the whole state back and loading it again would build and free its lists on the
// audio thread. Each effect ignores an index it does not have.
void set_value(const ChainRef& ref, uint64_t slot, uint64_t index, float value) {
    if (auto* fx = effect_at(ref, slot)) fx->set_value(static_cast<std::size_t>(index), value);
}

void load_state(const ChainRef& ref, uint64_t slot, const nodes::EffectState& state) {
    if (auto* fx = effect_at(ref, slot)) fx->load_state(state);
}

void set_enabled(const ChainRef& ref, uint64_t slot, bool enabled) {
    if (auto* fx = effect_at(ref, slot)) fx->set_bypassed(!enabled);
}

void open_editor(const ChainRef& ref, uint64_t slot) {
    if (auto* fx = effect_at(ref, slot)) fx->open_editor();
}

// The new chain arrives built; every effect of the old one leaves for the collector and the old
// storage goes back into the message.
template <class C>
void replace_chain(EngineContext& ctx, const ChainRef& ref, C& c) {
    if (!ref) return;
    auto& effects = ref.chain->effects;
    for (auto& fx : effects) retire_effect(ctx, std::move(fx));
    effects.clear();
    auto& incoming = c.prepared;
    if (incoming.size() > max_chain_effects) return;
    // A chain keeps its room for later additions when the sender's list is the smaller.
    if (incoming.capacity() >= effects.capacity()) {
        effects.swap(incoming);
    } else {
        for (auto& fx : incoming) effects.push_back(std::move(fx));
        incoming.clear();
    }
    for (size_t i = 0; i < effects.size(); ++i) {
        if (!effects[i]) continue;
        adopt(ref, *effects[i], i < c.prepared_ranges.size() ? std::move(c.prepared_ranges[i]) : nullptr);
    }
    // Slots the sender could not fill leave no gap.
    effects.erase(std::remove(effects.begin(), effects.end(), nullptr), effects.end());
    span_routes_into_slots(*ref.bus, ref.kind, ref.index, 0, effects.size());
}

template <class F>
void with_track_chain(EngineContext& ctx, uint64_t track, F&& f) {
    if (auto ref = track_chain(ctx, track, false)) f(ref);
}

}  // namespace

BuiltinEffectConstructor& builtin_effect_constructor() {
    static BuiltinEffectConstructor constructor = &create_builtin;
    return constructor;
}

PreparedEffect prepare_effect(model::FxKind kind, float sample_rate, const nodes::EffectState* state) {
    PreparedEffect p;
    auto ctor = builtin_effect_constructor();
    p.effect = ctor ? ctor(kind, sample_rate) : nullptr;
    if (!p.effect) return p;
    if (state) p.effect->load_state(*state);
    p.ranges = mixbus::EffectRanges::of(*p.effect);
    p.room.reserve(max_chain_effects);
    return p;
}

cmd::AddTrackEffect prepare_add_track_effect(model::FxKind kind, uint64_t track, float sample_rate) {
    return cmd::AddTrackEffect{kind, track, prepare_effect(kind, sample_rate)};
}

cmd::AddReturnBusEffect prepare_add_return_effect(model::FxKind kind, uint64_t bus, float sample_rate) {
    return cmd::AddReturnBusEffect{kind, bus, prepare_effect(kind, sample_rate)};
}

cmd::AddMasterEffect prepare_add_master_effect(model::FxKind kind, float sample_rate) {
    return cmd::AddMasterEffect{kind, prepare_effect(kind, sample_rate)};
}

cmd::ReplaceEffect prepare_replace_effect(EffectChainTarget target, model::FxKind kind, uint64_t slot, float sample_rate) {
    return cmd::ReplaceEffect{target, kind, slot, prepare_effect(kind, sample_rate)};
}

namespace {

template <class C>
C with_prepared_chain(C c, float sample_rate) {
    c.prepared.reserve(std::max<size_t>(c.slots.size(), 8));
    c.prepared_ranges.reserve(c.slots.size());
    for (const auto& r : c.slots) {
        if (c.prepared.size() == max_chain_effects) break;
        auto p = prepare_effect(r.kind, sample_rate, &r.state);
        if (!p.effect) continue;
        c.prepared.push_back(std::move(p.effect));
        c.prepared_ranges.push_back(std::move(p.ranges));
    }
    return c;
}

}  // namespace

cmd::SetTrackEffectChain prepare_track_effect_chain(std::vector<EffectSlotRecord> slots, uint64_t track, float sample_rate) {
    return with_prepared_chain(cmd::SetTrackEffectChain{std::move(slots), track}, sample_rate);
}

cmd::SetReturnBusEffectChain prepare_return_effect_chain(std::vector<EffectSlotRecord> slots, uint64_t bus, float sample_rate) {
    return with_prepared_chain(cmd::SetReturnBusEffectChain{std::move(slots), bus}, sample_rate);
}

cmd::SetMasterEffectChain prepare_master_effect_chain(std::vector<EffectSlotRecord> slots, float sample_rate) {
    return with_prepared_chain(cmd::SetMasterEffectChain{std::move(slots)}, sample_rate);
}

namespace {

// An appended node may find its chain full: the storage it moves into travels with the node.
// A node that takes an existing slot needs none.
std::vector<nodes::EffectNodePtr> chain_room(std::optional<uint64_t> slot) {
    std::vector<nodes::EffectNodePtr> room;
    if (!slot) room.reserve(max_chain_effects);
    return room;
}

}  // namespace

cmd::AddTrackEffectNode prepared_track_effect(nodes::EffectNodePtr fx, uint64_t track, std::optional<uint64_t> slot) {
    auto ranges = fx ? mixbus::EffectRanges::of(*fx) : nullptr;
    return cmd::AddTrackEffectNode{std::move(fx), track, slot, std::move(ranges), chain_room(slot)};
}

cmd::AddReturnBusEffectNode prepared_return_effect(nodes::EffectNodePtr fx, uint64_t bus, std::optional<uint64_t> slot) {
    auto ranges = fx ? mixbus::EffectRanges::of(*fx) : nullptr;
    return cmd::AddReturnBusEffectNode{std::move(fx), bus, slot, std::move(ranges), chain_room(slot)};
}

cmd::UnparkMasterEffect prepare_unpark_master_effect(uint64_t key, uint64_t slot) {
    cmd::UnparkMasterEffect c{key, slot, false, {}};
    c.room.reserve(max_chain_effects);
    return c;
}

cmd::AddMasterEffectNode prepared_master_effect(nodes::EffectNodePtr fx, std::optional<uint64_t> slot) {
    auto ranges = fx ? mixbus::EffectRanges::of(*fx) : nullptr;
    return cmd::AddMasterEffectNode{std::move(fx), slot, std::move(ranges), chain_room(slot)};
}

// ---- commands by chain ----

EngineCommand remove_effect_command(EffectChainTarget t, uint64_t slot) {
    switch (t.kind) {
        case EffectChainTarget::Kind::Track: return cmd::RemoveTrackEffect{t.index, slot};
        case EffectChainTarget::Kind::ReturnBus: return cmd::RemoveReturnBusEffect{t.index, slot};
        case EffectChainTarget::Kind::Master: break;
    }
    return cmd::RemoveMasterEffect{slot};
}

EngineCommand move_effect_command(EffectChainTarget t, uint64_t from, uint64_t to) {
    switch (t.kind) {
        case EffectChainTarget::Kind::Track: return cmd::MoveTrackEffect{t.index, from, to};
        case EffectChainTarget::Kind::ReturnBus: return cmd::MoveReturnBusEffect{t.index, from, to};
        case EffectChainTarget::Kind::Master: break;
    }
    return cmd::MoveMasterEffect{from, to};
}

EngineCommand effect_enabled_command(EffectChainTarget t, uint64_t slot, bool enabled) {
    switch (t.kind) {
        case EffectChainTarget::Kind::Track: return cmd::SetTrackEffectEnabled{t.index, slot, enabled};
        case EffectChainTarget::Kind::ReturnBus: return cmd::SetReturnBusEffectEnabled{t.index, slot, enabled};
        case EffectChainTarget::Kind::Master: break;
    }
    return cmd::SetMasterEffectEnabled{slot, enabled};
}

EngineCommand effect_param_command(EffectChainTarget t, uint64_t slot, uint64_t param, float value) {
    switch (t.kind) {
        case EffectChainTarget::Kind::Track: return cmd::SetTrackEffectParam{t.index, slot, param, value};
        case EffectChainTarget::Kind::ReturnBus: return cmd::SetReturnBusEffectParam{t.index, slot, param, value};
        case EffectChainTarget::Kind::Master: break;
    }
    return cmd::SetMasterEffectParam{slot, param, value};
}

EngineCommand open_effect_editor_command(EffectChainTarget t, uint64_t slot) {
    switch (t.kind) {
        case EffectChainTarget::Kind::Track: return cmd::OpenTrackEffectEditor{t.index, slot};
        case EffectChainTarget::Kind::ReturnBus: return cmd::OpenReturnBusEffectEditor{t.index, slot};
        case EffectChainTarget::Kind::Master: break;
    }
    return cmd::OpenMasterEffectEditor{slot};
}

// ---- track chains ----

void handle(EngineContext& ctx, cmd::AddTrackEffect& c) {
    if (auto ref = track_chain(ctx, c.track, true)) add_prepared(ctx, ref, c.prepared);
}

void handle(EngineContext& ctx, cmd::AddTrackEffectNode& c) {
    std::optional<uint64_t> row = c.track;
    if (!c.track_id.is_nil()) {
        const size_t found = track_row(ctx, c.track_id);
        row = found < ctx.project.tracks.size() ? std::optional<uint64_t>(found) : std::nullopt;
    }
    auto ref = row ? track_chain(ctx, *row, true) : ChainRef{};
    if (!ref) return retire_effect(ctx, std::move(c.effect));
    add_node(ctx, ref, std::move(c.effect), c.slot, std::move(c.ranges), &c.room);
}

void handle(EngineContext& ctx, cmd::RemoveTrackEffect& c) {
    with_track_chain(ctx, c.track, [&](const ChainRef& ref) { remove(ctx, ref, c.slot); });
}

void handle(EngineContext& ctx, cmd::SetTrackEffectParam& c) {
    with_track_chain(ctx, c.track, [&](const ChainRef& ref) { set_value(ref, c.slot, c.param, c.value); });
}

void handle(EngineContext& ctx, cmd::LoadTrackEffectState& c) {
    with_track_chain(ctx, c.track, [&](const ChainRef& ref) { load_state(ref, c.slot, c.state); });
}

void handle(EngineContext& ctx, cmd::SetTrackEffectEnabled& c) {
    with_track_chain(ctx, c.track, [&](const ChainRef& ref) { set_enabled(ref, c.slot, c.enabled); });
}

void handle(EngineContext& ctx, cmd::MoveTrackEffect& c) {
    with_track_chain(ctx, c.track, [&](const ChainRef& ref) { move(ctx, ref, c.from, c.to); });
}

void handle(EngineContext& ctx, cmd::SetTrackEffectChain& c) {
    if (auto ref = track_chain(ctx, c.track, true)) replace_chain(ctx, ref, c);
}

void handle(EngineContext& ctx, cmd::GetEffectStates& c) {
    // Everything is written into the asker's list within the room it made: a state is read into
    // its values, a plug-in's saved bytes are moved out of the insert.
    if (auto ref = target_chain(ctx, c.target)) {
        const size_t n = std::min(ref.chain->effects.size(), c.answer.size());
        for (size_t s = 0; s < n; ++s) {
            auto& a = c.answer[s];
            const auto& fx = ref.chain->effects[s];
            if (!fx) continue;
            a.filled = true;
            a.stand_in = fx->stands_in();
            a.no_state = fx->keeps_no_state();
            a.values.resize(a.values.capacity());
            const size_t count = fx->read_state(a.values);
            a.values.resize(count <= a.values.size() ? count : 0);
            if (a.saved.empty()) (void)fx->take_saved_state(a.saved);
        }
    }
    // An asker that gave up leaves the list in the message, which is destroyed off this thread.
    if (!c.reply.receiver_gone()) (void)c.reply.send(std::move(c.answer));
}

void handle(EngineContext& ctx, cmd::OpenTrackEffectEditor& c) {
    with_track_chain(ctx, c.track, [&](const ChainRef& ref) { open_editor(ref, c.slot); });
}

// ---- return-bus chains ----

void handle(EngineContext& ctx, cmd::AddReturnBusEffect& c) {
    if (auto ref = return_chain(ctx, c.return_bus)) add_prepared(ctx, ref, c.prepared);
}

void handle(EngineContext& ctx, cmd::AddReturnBusEffectNode& c) {
    auto ref = return_chain(ctx, c.return_bus);
    if (!ref) return retire_effect(ctx, std::move(c.effect));
    add_node(ctx, ref, std::move(c.effect), c.slot, std::move(c.ranges), &c.room);
}

void handle(EngineContext& ctx, cmd::RemoveReturnBusEffect& c) { remove(ctx, return_chain(ctx, c.return_bus), c.slot); }

void handle(EngineContext& ctx, cmd::SetReturnBusEffectParam& c) {
    set_value(return_chain(ctx, c.return_bus), c.slot, c.param, c.value);
}

void handle(EngineContext& ctx, cmd::LoadReturnBusEffectState& c) {
    load_state(return_chain(ctx, c.return_bus), c.slot, c.state);
}

void handle(EngineContext& ctx, cmd::SetReturnBusEffectEnabled& c) {
    set_enabled(return_chain(ctx, c.return_bus), c.slot, c.enabled);
}

void handle(EngineContext& ctx, cmd::MoveReturnBusEffect& c) { move(ctx, return_chain(ctx, c.return_bus), c.from, c.to); }

void handle(EngineContext& ctx, cmd::SetReturnBusEffectChain& c) {
    replace_chain(ctx, return_chain(ctx, c.return_bus), c);
}

void handle(EngineContext& ctx, cmd::OpenReturnBusEffectEditor& c) { open_editor(return_chain(ctx, c.return_bus), c.slot); }

// ---- the master chain ----

void handle(EngineContext& ctx, cmd::AddMasterEffect& c) {
    if (auto ref = master_chain(ctx)) add_prepared(ctx, ref, c.prepared);
}

void handle(EngineContext& ctx, cmd::AddMasterEffectNode& c) {
    auto ref = master_chain(ctx);
    if (!ref) return retire_effect(ctx, std::move(c.effect));
    add_node(ctx, ref, std::move(c.effect), c.slot, std::move(c.ranges), &c.room);
}

void handle(EngineContext& ctx, cmd::RemoveMasterEffect& c) { remove(ctx, master_chain(ctx), c.slot); }

void handle(EngineContext& ctx, cmd::SetMasterEffectParam& c) { set_value(master_chain(ctx), c.slot, c.param, c.value); }

void handle(EngineContext& ctx, cmd::LoadMasterEffectState& c) { load_state(master_chain(ctx), c.slot, c.state); }

void handle(EngineContext& ctx, cmd::SetMasterEffectEnabled& c) { set_enabled(master_chain(ctx), c.slot, c.enabled); }

void handle(EngineContext& ctx, cmd::MoveMasterEffect& c) { move(ctx, master_chain(ctx), c.from, c.to); }

void handle(EngineContext& ctx, cmd::SetMasterEffectChain& c) {
    // A whole new chain (a project load, a restart) leaves nothing to come back: held effects go.
    if (auto* bus = concrete_bus(ctx)) {
        for (auto& p : bus->parked_master) retire_effect(ctx, std::move(p.effect));
        bus->parked_master.clear();
    }
    replace_chain(ctx, master_chain(ctx), c);
}

void handle(EngineContext& ctx, cmd::ParkMasterEffect& c) {
    auto ref = master_chain(ctx);
    if (!ref || c.slot >= ref.chain->effects.size() || c.key >= parked_slot_base) return;
    auto& parked = ref.bus->parked_master;
    // The first holding of a key wins; without room the effect leaves as a removal would.
    const bool known = std::any_of(parked.begin(), parked.end(), [&](const mixbus::ParkedEffect& p) { return p.key == c.key; });
    if (known || parked.size() >= parked.capacity()) return remove(ctx, ref, c.slot);
    // To the end first, so that every other slot's references shift as a removal shifts them,
    // then off the end, its own references following it to its key's number.
    auto& effects = ref.chain->effects;
    const uint64_t last = effects.size() - 1;
    move(ctx, ref, c.slot, last);
    parked.push_back({c.key, std::move(effects.back())});
    effects.pop_back();
    renumber_effect_slot(*ref.bus, ctx.project.tracks, ChainKind::Master, 0, last, parked_slot(c.key));
}

void handle(EngineContext& ctx, cmd::UnparkMasterEffect& c) {
    auto ref = master_chain(ctx);
    if (!ref) return;
    auto& parked = ref.bus->parked_master;
    auto it = std::find_if(parked.begin(), parked.end(), [&](const mixbus::ParkedEffect& p) { return p.key == c.key; });
    if (it == parked.end()) return;
    nodes::EffectNodePtr fx = std::move(it->effect);
    parked.erase(it);  // moves the later entries down; frees nothing
    auto& effects = ref.chain->effects;
    if (c.drop || !fx || effects.size() >= max_chain_effects) {
        retire_effect(ctx, std::move(fx));
        remove_effect_slot_references(*ref.bus, ctx.project.tracks, ChainKind::Master, 0, parked_slot(c.key),
                                      ctx.links.spent.get());
        return;
    }
    // Its range record stayed in the bus while it was held: it goes back in as it is.
    grow_for_one(ctx, effects, &c.room);
    effects.push_back(std::move(fx));
    const uint64_t last = effects.size() - 1;
    renumber_effect_slot(*ref.bus, ctx.project.tracks, ChainKind::Master, 0, parked_slot(c.key), last);
    move(ctx, ref, last, std::min<uint64_t>(c.slot, last));
}

void handle(EngineContext& ctx, cmd::OpenMasterEffectEditor& c) { open_editor(master_chain(ctx), c.slot); }

// ---- any chain ----

void handle(EngineContext& ctx, cmd::ReplaceEffect& c) {
    auto ref = target_chain(ctx, c.target);
    if (!effect_at(ref, c.slot)) return;
    put_at(ctx, ref, c.slot, std::move(c.prepared.effect), std::move(c.prepared.ranges));
}

void handle(EngineContext& ctx, cmd::SetEffectImpulseResponse& c) {
    auto* fx = effect_at(target_chain(ctx, c.target), c.slot);
    if (!fx) return;
    // Anything but the convolution reverb lets name and data go with the message.
    if (auto* reverb = fx->as<ImpulseResponseTarget>()) reverb->set_impulse_response(std::move(c.name), std::move(c.impulse));
}

cmd::SetEffectSidechainSource prepare_set_effect_sidechain_source(model::SidechainSource source, uint64_t track,
                                                                  uint64_t slot) {
    cmd::SetEffectSidechainSource c{std::move(source), track, slot};
    c.room.reserve(std::min<uint64_t>(std::max<uint64_t>(slot + 1, 16), max_chain_effects));
    return c;
}

void handle(EngineContext& ctx, cmd::SetEffectSidechainSource& c) {
    if (const auto* own = std::get_if<model::SidechainTrack>(&c.source); own && own->index == c.track) return;
    auto* bus = concrete_bus(ctx);
    // Indices from the user interface never make the lists grow past what a chain can hold.
    if (!bus || c.track >= core::max_command_tracks || c.slot >= max_chain_effects) return;
    auto& lists = bus->sidechain_sources;
    if (lists.size() <= c.track) lists.resize(c.track + 1);
    auto& list = lists[c.track];
    if (list.capacity() <= c.slot) {
        // The list moves into storage that holds the slot: the sender's, else storage made here
        // for a command built by hand, the old storage leaving for the collector either way.
        if (c.room.capacity() > c.slot) {
            c.room.assign(list.begin(), list.end());
            list.swap(c.room);
        } else {
            auto old = std::make_unique<std::vector<model::SidechainSource>>();
            old->swap(list);
            list.reserve(std::min<uint64_t>(std::max<uint64_t>(c.slot + 1, 2 * old->capacity()), max_chain_effects));
            list.assign(old->begin(), old->end());
            rt::retire(ctx.links.gc_tx, std::move(old));
        }
    }
    if (list.size() <= c.slot) list.resize(c.slot + 1, model::SidechainNone{});
    list[c.slot] = c.source;
}

void handle(EngineContext& ctx, cmd::AcquireAnalyzerTap& c) {
    if (auto* bus = concrete_bus(ctx)) bus->acquire_analyser({c.kind, c.owner, c.slot});
}

void handle(EngineContext& ctx, cmd::ReleaseAnalyzerTap& c) {
    if (auto* bus = concrete_bus(ctx)) bus->release_analyser({c.kind, c.owner, c.slot});
}

}  // namespace plix::commands
