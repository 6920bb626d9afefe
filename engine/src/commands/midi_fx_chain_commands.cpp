#include "commands/midi_fx_chain_commands.hpp"

#include "commands/handler_support.hpp"
#include "commands/modulation_rack_commands.hpp"

#include <algorithm>

namespace plix::commands {

namespace {

mixbus::MidiFxChain* chain_of(EngineContext& ctx, uint64_t track, bool create) {
    auto* bus = full_mix_bus(ctx);
    if (!bus) return nullptr;
    if (create && track < core::max_command_tracks && track >= bus->midi_fx_chains.size()) bus->sync_tracks(track + 1);
    return track < bus->midi_fx_chains.size() ? &bus->midi_fx_chains[track] : nullptr;
}

mixbus::MidiFxNode* node_of(EngineContext& ctx, uint64_t track, uint64_t slot) {
    auto* chain = chain_of(ctx, track, false);
    return chain && slot < chain->nodes.size() ? &chain->nodes[slot] : nullptr;
}

model::MidiFxSlotData* record_of(EngineContext& ctx, uint64_t track, uint64_t slot) {
    auto* t = ctx.track(track);
    return t && slot < t->midi_fx.size() ? &t->midi_fx[slot] : nullptr;
}

// Where the events that end an effect's held notes go: the track's events of this block.
std::vector<core::BlockEvent>* block_events(EngineContext& ctx, uint64_t track) {
    auto& events = ctx.mixer_buffers.events;
    return track < events.size() ? &events[track] : nullptr;
}

template <class T>
void move_entry(std::vector<T>& v, size_t from, size_t to) {
    if (from < to) std::rotate(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                               v.begin() + static_cast<std::ptrdiff_t>(to) + 1);
    else std::rotate(v.begin() + static_cast<std::ptrdiff_t>(to), v.begin() + static_cast<std::ptrdiff_t>(from),
                     v.begin() + static_cast<std::ptrdiff_t>(from) + 1);
}

// Routes of the track's rack into its MIDI effects follow an effect that moved from `from` to `to`.
void follow_move(EngineContext& ctx, uint64_t track, uint64_t from, uint64_t to) {
    auto* rack = editable_rack(ctx, RackLocation{0, track});
    if (!rack) return;
    for (auto& s : rack->slots())
        for (auto& r : s.routes) {
            if (route_kind(r.target) != RouteKind::MidiFxParam) continue;
            auto& slot = r.target.slot;
            if (slot == from) slot = to;
            else if (from < to && slot > from && slot <= to) --slot;
            else if (to < from && slot >= to && slot < from) ++slot;
        }
}

}  // namespace

void handle(EngineContext& ctx, cmd::AddMidiEffect& c) {
    auto* chain = chain_of(ctx, c.track, true);
    if (!chain || !c.effect) return;
    mixbus::MidiFxNode node;
    node.base_values = c.effect->params();
    node.working_values = node.base_values;
    auto* t = ctx.track(c.track);
    if (t) t->midi_fx.push_back(model::MidiFxSlotData{std::move(c.fx_type), false, node.base_values});
    node.effect = std::move(c.effect);
    chain->nodes.push_back(std::move(node));
}

void handle(EngineContext& ctx, cmd::RemoveMidiEffect& c) {
    auto* chain = chain_of(ctx, c.track, false);
    if (!chain || c.slot >= chain->nodes.size()) return;
    auto& node = chain->nodes[c.slot];
    if (node.effect)
        if (auto* events = block_events(ctx, c.track)) node.effect->reset_into(*events);
    chain->nodes.erase(chain->nodes.begin() + static_cast<std::ptrdiff_t>(c.slot));
    if (auto* t = ctx.track(c.track); t && c.slot < t->midi_fx.size())
        t->midi_fx.erase(t->midi_fx.begin() + static_cast<std::ptrdiff_t>(c.slot));
    if (auto* rack = editable_rack(ctx, RackLocation{0, c.track}))
        drop_routes_to_slot(rack->slots(), RouteKind::MidiFxParam, 0, c.slot);
}

void handle(EngineContext& ctx, cmd::SetMidiEffectParam& c) {
    auto* node = node_of(ctx, c.track, c.slot);
    if (!node || !node->effect) return;
    auto values = node->effect->params();
    if (c.param < values.size()) {
        values[c.param] = c.value;
        node->effect->set_param(values);
    }
    node->base_values = node->effect->params();
    if (auto* rec = record_of(ctx, c.track, c.slot)) rec->parameters = node->base_values;
}

void handle(EngineContext& ctx, cmd::SetMidiEffectBypassed& c) {
    auto* node = node_of(ctx, c.track, c.slot);
    if (!node) return;
    if (c.bypassed && !node->bypassed && node->effect)
        if (auto* events = block_events(ctx, c.track)) node->effect->flush_into(*events);
    node->bypassed = c.bypassed;
    if (auto* rec = record_of(ctx, c.track, c.slot)) rec->bypassed = c.bypassed;
}

void handle(EngineContext& ctx, cmd::MoveMidiEffect& c) {
    auto* chain = chain_of(ctx, c.track, false);
    if (!chain) return;
    const size_t n = chain->nodes.size();
    if (!(c.from < n && c.to < n && c.from != c.to)) return;
    move_entry(chain->nodes, c.from, c.to);
    if (auto* t = ctx.track(c.track); t && c.from < t->midi_fx.size() && c.to < t->midi_fx.size())
        move_entry(t->midi_fx, c.from, c.to);
    follow_move(ctx, c.track, c.from, c.to);
}

void handle(EngineContext& ctx, cmd::SetMidiEffectChain& c) {
    auto* chain = chain_of(ctx, c.track, true);
    if (!chain) return;
    // The old effects stay behind in the message's list of effects.
    std::vector<mixbus::MidiFxNode> nodes;
    nodes.reserve(c.slots.size());
    for (size_t i = 0; i < c.slots.size() && i < c.effects.size(); ++i) {
        if (!c.effects[i]) continue;
        mixbus::MidiFxNode node;
        node.bypassed = c.slots[i].bypassed;
        node.base_values = c.effects[i]->params();
        node.working_values = node.base_values;
        node.effect = std::move(c.effects[i]);
        nodes.push_back(std::move(node));
    }
    c.effects.clear();
    for (auto& old : chain->nodes) c.effects.push_back(std::move(old.effect));
    chain->nodes.swap(nodes);
    if (auto* t = ctx.track(c.track)) exchange_into(t->midi_fx, c.slots);
}

}  // namespace plix::commands
