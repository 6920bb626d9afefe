#include "commands/command_processor.hpp"

#include "commands/effect_chain_commands.hpp"
#include "commands/launch_commands.hpp"
#include "commands/note_clip_commands.hpp"
#include "commands/project_commands.hpp"
#include "commands/recording_commands.hpp"
#include "commands/stretch_commands.hpp"
#include "commands/track_create_commands.hpp"
#include "commands/track_level_commands.hpp"
#include "commands/transport_commands.hpp"
// Further command areas add their header here.

#include <algorithm>
#include <cmath>
#include <concepts>

namespace plix::commands {

EngineContext EngineContext::of(core::AudioCallbackState& s) {
    return EngineContext{s,
                         s.links,
                         s.project,
                         *s.rt_pool,
                         s.transport,
                         s.track_node_index,
                         s.param_change_log,
                         static_cast<float>(s.sample_rate),
                         s.active_notes,
                         s.mixer_buffers,
                         s.mix_bus.get(),
                         s.sampler_voices,
                         s.arrangement_fade};
}

void queue_note_off(EngineContext& ctx, uint64_t track, uint8_t key) {
    if (track < ctx.active_notes.size()) {
        auto& notes = ctx.active_notes[track];
        notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const core::ActiveNote& n) { return n.key == key; }),
                    notes.end());
    }
    ctx.mixer_buffers.pending.push_back(core::PendingNoteEvent{track, core::BlockEvent{key, 0, 0, 0, 0}});
}

void retire_instrument(EngineContext& ctx, nodes::InstrumentNodePtr node) {
    rt::retire(ctx.links.gc_tx, std::move(node));
}

namespace {

template <class C>
concept HasHandler = requires(EngineContext& ctx, C& c) { handle(ctx, c); };

}  // namespace

void apply_command(EngineContext& ctx, EngineCommand& command) {
    command.visit([&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (HasHandler<C>) handle(ctx, c);
    });
}

void process_commands(EngineContext& ctx) {
    while (auto result = ctx.links.asset_result_rx.try_recv()) apply_asset_result(ctx, *result);
    while (auto command = ctx.links.command_rx.try_recv()) {
        apply_command(ctx, *command);
        // What the handler did not move into the engine goes with `command` here.
    }
}

}  // namespace plix::commands
