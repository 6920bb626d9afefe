#pragma once
// Lookups the command areas share: a track's instrument through the instrument table, the
// concrete mix bus behind the render cycle's mix stage, and the retirement of effects that leave
// a chain (to the garbage-collection thread, with their parameter ranges).

#include "commands/engine_context.hpp"
#include "mixbus/mix_bus.hpp"

namespace plix::commands {

// The track's instrument: the track has an entry in track_node_index and the slot holds one.
inline nodes::InstrumentNode* instrument_of(EngineContext& ctx, uint64_t track) {
    if (track >= ctx.track_node_index.size()) return nullptr;
    return ctx.rt_pool.node(ctx.track_node_index[track]);
}

// The engine's mix bus; null when the render cycle runs with another mix stage.
inline mixbus::MixBus* concrete_bus(EngineContext& ctx) { return dynamic_cast<mixbus::MixBus*>(ctx.mix_bus); }

// An effect that leaves a chain goes to the garbage-collection thread with its range record;
// both are destroyed here only when that thread is gone.
inline void retire_effect(EngineContext& ctx, nodes::EffectNodePtr fx) {
    if (!fx) return;
    if (auto* bus = concrete_bus(ctx)) rt::retire(ctx.links.gc_tx, bus->take_ranges(fx->instance_id));
    rt::retire(ctx.links.gc_tx, std::move(fx));
}

// The sampler settings refer to a sample.
inline bool has_sample(const model::SamplerData& s) { return s.source_id != 0 || !s.source_path.empty(); }

}  // namespace plix::commands
