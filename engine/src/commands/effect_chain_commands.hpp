#pragma once
// The effect chains of tracks, return buses and the master: adding, replacing, removing, moving,
// editing and reading effects, sidechain sources of track slots and the analyser taps.
//
// These handlers run on the audio thread and call `read_state`, `take_saved_state`, `load_state`,
// `set_enabled`, `open_editor` and `parameters` of the effects. A plug-in insert must answer them from state it
// keeps, or hand the request to its own worker and return at once: it never waits on its plug-in
// here (a sandboxed one can take seconds to answer).

#include "commands/areas/effect_chain.hpp"
#include "builtin_fx/convolution_target.hpp"
#include "commands/engine_context.hpp"
#include "commands/command_channel.hpp"

#include <memory>
#include <string>
#include <vector>

namespace plix::commands {

// Room of one chain: slot numbers beyond it could not be told apart by the modulation restore.
inline constexpr size_t max_chain_effects = 256;

// Builds a built-in effect of a kind at the engine's rate, where a command by kind is made (never
// on the audio thread). The built-in effects' factory unless a test puts its own.
using BuiltinEffectConstructor = nodes::EffectNodePtr (*)(model::FxKind kind, float sample_rate);
BuiltinEffectConstructor& builtin_effect_constructor();

// The convolution reverb takes its impulse response through this.
using ImpulseResponseTarget = builtin_fx::ImpulseResponseTarget;

// The commands that add, replace and load built-in effects, with the effects built and their
// states loaded here, by the sender: the handlers only put them in place. `sample_rate` is the
// engine's.
PreparedEffect prepare_effect(model::FxKind kind, float sample_rate, const nodes::EffectState* state = nullptr);
cmd::AddTrackEffect prepare_add_track_effect(model::FxKind kind, uint64_t track, float sample_rate);
// A key chosen for the effect at `slot` of a track's chain, with the room its key list may need.
cmd::SetEffectSidechainSource prepare_set_effect_sidechain_source(model::SidechainSource source, uint64_t track,
                                                                  uint64_t slot);
cmd::AddReturnBusEffect prepare_add_return_effect(model::FxKind kind, uint64_t bus, float sample_rate);
cmd::AddMasterEffect prepare_add_master_effect(model::FxKind kind, float sample_rate);
cmd::ReplaceEffect prepare_replace_effect(EffectChainTarget target, model::FxKind kind, uint64_t slot, float sample_rate);
cmd::SetTrackEffectChain prepare_track_effect_chain(std::vector<EffectSlotRecord> slots, uint64_t track, float sample_rate);
cmd::SetReturnBusEffectChain prepare_return_effect_chain(std::vector<EffectSlotRecord> slots, uint64_t bus, float sample_rate);
cmd::SetMasterEffectChain prepare_master_effect_chain(std::vector<EffectSlotRecord> slots, float sample_rate);

// Boxed-effect commands made where the effect was built (a loader thread): the effect's
// parameter ranges are read there, not on the audio thread.
cmd::AddTrackEffectNode prepared_track_effect(nodes::EffectNodePtr fx, uint64_t track,
                                              std::optional<uint64_t> slot = std::nullopt);
cmd::AddReturnBusEffectNode prepared_return_effect(nodes::EffectNodePtr fx, uint64_t bus,
                                                   std::optional<uint64_t> slot = std::nullopt);
cmd::AddMasterEffectNode prepared_master_effect(nodes::EffectNodePtr fx, std::optional<uint64_t> slot = std::nullopt);
// A held master effect put back at `slot`, with the storage its chain may need to grow.
cmd::UnparkMasterEffect prepare_unpark_master_effect(uint64_t key, uint64_t slot);

// The commands that address one slot of a chain, of the kind the chain's owner takes: every
// panel, menu and learned control that edits a chain sends through these.
EngineCommand remove_effect_command(EffectChainTarget target, uint64_t slot);
EngineCommand move_effect_command(EffectChainTarget target, uint64_t from, uint64_t to);
EngineCommand effect_enabled_command(EffectChainTarget target, uint64_t slot, bool enabled);
EngineCommand effect_param_command(EffectChainTarget target, uint64_t slot, uint64_t param, float value);
EngineCommand open_effect_editor_command(EffectChainTarget target, uint64_t slot);

void handle(EngineContext& ctx, cmd::AddTrackEffect& c);
void handle(EngineContext& ctx, cmd::AddTrackEffectNode& c);
void handle(EngineContext& ctx, cmd::RemoveTrackEffect& c);
void handle(EngineContext& ctx, cmd::SetTrackEffectParam& c);
void handle(EngineContext& ctx, cmd::LoadTrackEffectState& c);
void handle(EngineContext& ctx, cmd::SetTrackEffectEnabled& c);
void handle(EngineContext& ctx, cmd::MoveTrackEffect& c);
void handle(EngineContext& ctx, cmd::SetTrackEffectChain& c);
void handle(EngineContext& ctx, cmd::GetEffectStates& c);
void handle(EngineContext& ctx, cmd::OpenTrackEffectEditor& c);

void handle(EngineContext& ctx, cmd::AddReturnBusEffect& c);
void handle(EngineContext& ctx, cmd::AddReturnBusEffectNode& c);
void handle(EngineContext& ctx, cmd::RemoveReturnBusEffect& c);
void handle(EngineContext& ctx, cmd::SetReturnBusEffectParam& c);
void handle(EngineContext& ctx, cmd::LoadReturnBusEffectState& c);
void handle(EngineContext& ctx, cmd::SetReturnBusEffectEnabled& c);
void handle(EngineContext& ctx, cmd::MoveReturnBusEffect& c);
void handle(EngineContext& ctx, cmd::SetReturnBusEffectChain& c);
void handle(EngineContext& ctx, cmd::OpenReturnBusEffectEditor& c);

void handle(EngineContext& ctx, cmd::AddMasterEffect& c);
void handle(EngineContext& ctx, cmd::AddMasterEffectNode& c);
void handle(EngineContext& ctx, cmd::RemoveMasterEffect& c);
void handle(EngineContext& ctx, cmd::SetMasterEffectParam& c);
void handle(EngineContext& ctx, cmd::LoadMasterEffectState& c);
void handle(EngineContext& ctx, cmd::SetMasterEffectEnabled& c);
void handle(EngineContext& ctx, cmd::MoveMasterEffect& c);
void handle(EngineContext& ctx, cmd::SetMasterEffectChain& c);
void handle(EngineContext& ctx, cmd::OpenMasterEffectEditor& c);
void handle(EngineContext& ctx, cmd::ParkMasterEffect& c);
void handle(EngineContext& ctx, cmd::UnparkMasterEffect& c);

void handle(EngineContext& ctx, cmd::ReplaceEffect& c);
void handle(EngineContext& ctx, cmd::SetEffectImpulseResponse& c);
void handle(EngineContext& ctx, cmd::SetEffectSidechainSource& c);
void handle(EngineContext& ctx, cmd::AcquireAnalyzerTap& c);
void handle(EngineContext& ctx, cmd::ReleaseAnalyzerTap& c);

}  // namespace plix::commands
