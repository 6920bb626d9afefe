#include "commands/midi_fx_chain_commands.hpp"

#include "commands/handler_support.hpp"
#include "commands/modulation_rack_commands.hpp"
#include "commands/slot_cleanup.hpp"

#include <algorithm>

namespace plix::commands {

namespace {

// A chain's entries are reserved for this many when the chain is made.
constexpr size_t max_midi_effects = 32;

mixbus::MidiFxChain* chain_of(EngineContext& ctx, uint64_t track, bool create) {
    auto* bus = full_mix_bus(ctx);
    if (!bus) return nullptr;
    if (create && track < core::max_command_tracks && track >= bus->midi_fx_chains.size()) bus->sync_tracks(track + 1);
    return track < bus->midi_fx_chains.size() ? &bus->midi_fx_chains[track] : nullptr;
}

model::MidiFxSlotData* record_of(EngineContext& ctx, uint64_t track, uint64_t slot) {
    auto* t = ctx.track(track);
    return t && slot < t->midi_fx.size() ? &t->midi_fx[slot] : nullptr;
}

// The note-offs that end an effect's held notes join the track's events of this block. The
// chain's second buffer is free between blocks and serves as the scratch list (its room is
// reserved when the chain is made).
void release_into_block(EngineContext& ctx, uint64_t track, mixbus::MidiFxChain& chain) {
    auto& events = ctx.mixer_buffers.events;
    if (track < events.size())
        for (const auto& e : chain.buffer_b) events[track].push_back(core::BlockEvent{e.note, e.velocity, 0, e.offset, 0});
    chain.buffer_b.clear();
}

// An effect made by the sender, with its parameters read back; get_params allocates, so this is
// the sender's work where it can be, and the one place a handler reads them.
midi_fx::MidiFxChainEntry entry_of(nodes::MidiEffectPtr effect, model::MidiFxType kind, bool bypassed) {
    midi_fx::MidiFxChainEntry e;
    e.fx_type = std::move(kind);
    e.bypassed = bypassed;
    if (effect) e.base_params = effect->get_params();
    e.mod_params = e.base_params;
    e.effect = std::move(effect);
    return e;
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

cmd::AddMidiEffect prepare_add_midi_effect(model::MidiFxType fx_type, uint64_t track, nodes::MidiEffectPtr effect) {
    cmd::AddMidiEffect c{fx_type, track, nullptr};
    if (!effect) return c;
    auto entry = entry_of(std::move(effect), fx_type, false);
    const size_t room = std::max(entry.base_params.size(), midi_fx::kParamRoom);
    entry.base_params.reserve(room);
    entry.mod_params.reserve(room);
    // The record starts without values (the effect's own start state stands for them); its room
    // lets the first parameter change copy the effect's values in on the audio thread.
    c.record = model::MidiFxSlotData{std::move(fx_type), false, {}};
    c.record->parameters.reserve(room);
    c.entry = std::move(entry);
    c.record_room.reserve(max_midi_effects);
    return c;
}

void handle(EngineContext& ctx, cmd::AddMidiEffect& c) {
    auto* chain = chain_of(ctx, c.track, true);
    if (!chain) return;
    auto* t = ctx.track(c.track);
    if (c.entry && c.record) {
        if (!c.entry->effect) return;
        chain->make_room();
        if (chain->entries.size() == chain->entries.capacity()) return;
        if (t) {
            auto& records = t->midi_fx;
            if (records.size() == records.capacity()) {
                // The full list moves into the sender's storage; without room nothing is added.
                if (c.record_room.capacity() <= records.size()) return;
                for (auto& r : records) c.record_room.push_back(std::move(r));
                records.swap(c.record_room);
            }
            records.push_back(std::move(*c.record));
        }
        midi_fx::add_entry(*chain, std::move(*c.entry));
        return;
    }
    if (!c.effect) return;
    chain->make_room();
    auto entry = entry_of(std::move(c.effect), c.fx_type, false);
    if (t) t->midi_fx.push_back(model::MidiFxSlotData{std::move(c.fx_type), false, {}});
    midi_fx::add_entry(*chain, std::move(entry));
}

void handle(EngineContext& ctx, cmd::RemoveMidiEffect& c) {
    auto* chain = chain_of(ctx, c.track, false);
    if (!chain) return;
    midi_fx::MidiFxChainEntry removed;
    chain->buffer_b.clear();
    if (!midi_fx::remove_entry(*chain, c.slot, chain->buffer_b, removed)) return;
    release_into_block(ctx, c.track, *chain);
    // The effect leaves with the message.
    c.effect_out = std::move(removed.effect);
    if (auto* t = ctx.track(c.track); t && c.slot < t->midi_fx.size())
        t->midi_fx.erase(t->midi_fx.begin() + static_cast<std::ptrdiff_t>(c.slot));
    // As for an audio effect: the modulators the slot owned go, in the rack and in the track's
    // records, and the later slots' owners and routes move up with their effects.
    if (auto* bus = full_mix_bus(ctx))
        remove_effect_slot_references(*bus, ctx.project.tracks, ChainKind::TrackMidiFx, c.track, c.slot,
                                      ctx.links.spent.get());
}

void handle(EngineContext& ctx, cmd::SetMidiEffectParam& c) {
    auto* chain = chain_of(ctx, c.track, false);
    if (!chain || !midi_fx::set_param(*chain, c.slot, c.param, c.value)) return;
    if (auto* rec = record_of(ctx, c.track, c.slot)) rec->parameters = chain->entries[c.slot].base_params;
}

void handle(EngineContext& ctx, cmd::SetMidiEffectBypassed& c) {
    auto* chain = chain_of(ctx, c.track, false);
    if (!chain) return;
    chain->buffer_b.clear();
    if (!midi_fx::set_bypass(*chain, c.slot, c.bypassed, chain->buffer_b)) return;
    release_into_block(ctx, c.track, *chain);
    if (auto* rec = record_of(ctx, c.track, c.slot)) rec->bypassed = c.bypassed;
}

void handle(EngineContext& ctx, cmd::MoveMidiEffect& c) {
    auto* chain = chain_of(ctx, c.track, false);
    if (!chain) return;
    const size_t n = chain->entries.size();
    if (!(c.from < n && c.to < n && c.from != c.to)) return;
    move_entry(chain->entries, c.from, c.to);
    if (auto* t = ctx.track(c.track); t && c.from < t->midi_fx.size() && c.to < t->midi_fx.size())
        move_entry(t->midi_fx, c.from, c.to);
    follow_move(ctx, c.track, c.from, c.to);
}

void handle(EngineContext& ctx, cmd::SetMidiEffectChain& c) {
    auto* chain = chain_of(ctx, c.track, true);
    if (!chain) return;
    // Entries were made by the sender; the old ones go back into the message and leave with it.
    chain->buffer_b.clear();
    midi_fx::replace_entries(*chain, c.entries, chain->buffer_b);
    release_into_block(ctx, c.track, *chain);
    if (auto* t = ctx.track(c.track)) exchange_into(t->midi_fx, c.slots);
}

}  // namespace plix::commands
