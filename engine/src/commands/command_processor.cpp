#include "commands/command_processor.hpp"

#include "commands/arrangement_edit_commands.hpp"
#include "commands/automation_commands.hpp"
#include "commands/cc_lane_commands.hpp"
#include "commands/clip_slot_commands.hpp"
#include "commands/drum_synth_commands.hpp"
#include "commands/duplication_commands.hpp"
#include "commands/instrument_state_commands.hpp"
#include "commands/midi_fx_chain_commands.hpp"
#include "commands/mixer_commands.hpp"
#include "commands/modulation_rack_commands.hpp"
#include "commands/note_clip_commands.hpp"
#include "commands/query_commands.hpp"
#include "commands/recording_commands.hpp"
#include "commands/sequenced_fx_commands.hpp"
#include "commands/song_commands.hpp"
#include "commands/spent_commands.hpp"
#include "commands/stretch_commands.hpp"
#include "commands/tempo_meter_commands.hpp"
#include "commands/transport_commands.hpp"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <type_traits>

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

template <class... Ts>
struct CommandList {
    template <class C>
    static constexpr bool contains = (std::is_same_v<C, Ts> || ...);
};

// TEMPORARY, to be deleted when the track-level, clip-launch, project, track-creation and
// effect-chain handlers are merged in from the branch that writes them: exactly those commands
// that have no handler on this branch yet. Nothing else may be listed; every other command must
// have a `handle` overload, or the dispatch below does not compile.
using HandlersOnOtherBranch = CommandList<
    cmd::SetTrackMute,
    cmd::SetTrackDrumMode,
    cmd::SetInstrumentParam,
    cmd::SimulateInstrumentCrash,
    cmd::LaunchClipNow,
    cmd::LaunchClip,
    cmd::SetClipLaunchMode,
    cmd::SetClipChain,
    cmd::ResetClipChain,
    cmd::SetSceneChain,
    cmd::ResetSceneChain,
    cmd::SetTrackVolume,
    cmd::SetTrackPan,
    cmd::LoadProjectState,
    cmd::ClearInstruments,
    cmd::DrainPlugins,
    cmd::StopTrack,
    cmd::RemoveTrack,
    cmd::ResetEngine,
    cmd::OpenInstrumentEditor,
    cmd::AddTrack,
    cmd::ReplaceTrackInstrument,
    cmd::SetArrangementMode,
    cmd::SetTrackPlaybackSource,
    cmd::SetTrackRecordMode,
    cmd::AddTrackEffect,
    cmd::AddTrackEffectNode,
    cmd::RemoveTrackEffect,
    cmd::SetTrackEffectParam,
    cmd::LoadTrackEffectState,
    cmd::SetTrackEffectEnabled,
    cmd::SetEffectImpulseResponse,
    cmd::ReplaceEffect,
    cmd::MoveTrackEffect,
    cmd::SetTrackEffectChain,
    cmd::GetTrackEffectStates,
    cmd::SetMasterEffectChain,
    cmd::SetReturnBusEffectChain,
    cmd::SetEffectSidechainSource,
    cmd::AcquireAnalyzerTap,
    cmd::ReleaseAnalyzerTap,
    cmd::OpenTrackEffectEditor,
    cmd::OpenReturnBusEffectEditor,
    cmd::OpenMasterEffectEditor,
    cmd::AddReturnBusEffect,
    cmd::AddReturnBusEffectNode,
    cmd::RemoveReturnBusEffect,
    cmd::SetReturnBusEffectParam,
    cmd::LoadReturnBusEffectState,
    cmd::SetReturnBusEffectEnabled,
    cmd::MoveReturnBusEffect,
    cmd::AddMasterEffect,
    cmd::AddMasterEffectNode,
    cmd::RemoveMasterEffect,
    cmd::SetMasterEffectParam,
    cmd::LoadMasterEffectState,
    cmd::SetMasterEffectEnabled,
    cmd::MoveMasterEffect>;

template <class C>
concept HasHandler = requires(EngineContext& ctx, C& c) { handle(ctx, c); };

}  // namespace

void apply_command(EngineContext& ctx, EngineCommand& command) {
    command.visit([&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (HandlersOnOtherBranch::contains<C>) {
            static_assert(!HasHandler<C>, "a listed command has its handler now: take it off the temporary list");
        } else {
            // No fallback: a command without a handler is a compile error here.
            handle(ctx, c);
        }
    });
}

void process_commands(EngineContext& ctx) {
    while (auto result = ctx.links.asset_result_rx.try_recv()) apply_asset_result(ctx, *result);
    auto* spent = ctx.links.spent.get();
    while (auto command = ctx.links.command_rx.try_recv()) {
        apply_command(ctx, *command);
        // What the handler did not move into the engine (and the old values it swapped out)
        // leaves the audio thread with the message.
        if (spent) spent->retire(std::move(*command));
    }
    if (spent) spent->hand_over(ctx.links.gc_tx);
}

}  // namespace plix::commands
