#include "commands/command_processor.hpp"

#include "commands/arrangement_edit_commands.hpp"
#include "commands/automation_commands.hpp"
#include "commands/cc_lane_commands.hpp"
#include "commands/clip_slot_commands.hpp"
#include "commands/command_intake.hpp"
#include "commands/drum_synth_commands.hpp"
#include "commands/duplication_commands.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/instrument_state_commands.hpp"
#include "commands/launch_commands.hpp"
#include "commands/midi_fx_chain_commands.hpp"
#include "commands/mixer_commands.hpp"
#include "commands/modulation_rack_commands.hpp"
#include "commands/note_clip_commands.hpp"
#include "commands/project_commands.hpp"
#include "commands/query_commands.hpp"
#include "commands/recording_commands.hpp"
#include "commands/sequenced_fx_commands.hpp"
#include "commands/song_commands.hpp"
#include "commands/spent_commands.hpp"
#include "commands/stretch_commands.hpp"
#include "commands/tempo_meter_commands.hpp"
#include "commands/track_create_commands.hpp"
#include "commands/track_level_commands.hpp"
#include "commands/transport_commands.hpp"
#include "commands/value_checks.hpp"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <type_traits>

namespace plix::commands {

void queue_note_off(EngineContext& ctx, uint64_t track, uint8_t key) {
    if (track < ctx.active_notes.size()) {
        auto& notes = ctx.active_notes[track];
        notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const core::ActiveNote& n) { return n.key == key; }),
                    notes.end());
    }
    (void)core::queue_pending_note(ctx.mixer_buffers.pending, core::PendingNoteEvent{track, core::BlockEvent{key, 0, 0, 0, 0}});
}

void retire_instrument(EngineContext& ctx, nodes::InstrumentNodePtr node) {
    rt::retire(ctx.links.gc_tx, std::move(node));
}

void apply_command(EngineContext& ctx, EngineCommand& command) {
    // No fallback: a command without a handler is a compile error here.
    command.visit([&](auto& c) { handle(ctx, c); });
    if (ctx.project_edits) ++*ctx.project_edits;
}

void process_commands(EngineContext& ctx) {
    // While the recorder reads the track list (a recording starting or stopping) everything that
    // changes the project waits in its queue.
    const auto* gate = ctx.links.session_read.get();
    auto held = [gate] { return gate && gate->is_lent(); };
    if (held()) return;
    bool changed = false;
    while (auto result = ctx.links.asset_result_rx.try_recv()) {
        apply_asset_result(ctx, *result);
        if (ctx.project_edits) ++*ctx.project_edits;
        changed = true;
    }
    auto* spent = ctx.links.spent.get();
    // At most a buffer's share of the queue, in order; the rest waits for the next buffers.
    if (ctx.links.intake) changed = take_in_commands(ctx, *ctx.links.intake, gate) || changed;
    if (spent) spent->hand_over(ctx.links.gc_tx);
    // An edit that gave the project a warped clip or a sample to play has its stretchers ordered
    // at once; they are in place a few buffers later.
    order_stretchers(ctx, changed);
}

}  // namespace plix::commands
