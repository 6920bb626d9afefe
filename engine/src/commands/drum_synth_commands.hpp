#pragma once
// The built-in drum synthesizer's commands: each goes whole to the track's instrument, which
// interprets it; a new pattern also updates the track's active clip.

#include "commands/areas/drum_synth.hpp"

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::SetDrumSynthPattern& c);
void handle(EngineContext& ctx, cmd::SelectDrumSynthPatchSet& c);
void handle(EngineContext& ctx, cmd::RandomizeDrumSynthChannel& c);
void handle(EngineContext& ctx, cmd::SetDrumSynthFillMode& c);
void handle(EngineContext& ctx, cmd::GetDrumSynthPattern& c);
void handle(EngineContext& ctx, cmd::PlayDrumSynthSlotPattern& c);
void handle(EngineContext& ctx, cmd::GetDrumSynthSlotPatterns& c);
void handle(EngineContext& ctx, cmd::SetDrumSynthChannelMute& c);
void handle(EngineContext& ctx, cmd::SetDrumSynthChannelSolo& c);
void handle(EngineContext& ctx, cmd::GetDrumSynthPreset& c);
void handle(EngineContext& ctx, cmd::LoadDrumSynthPreset& c);

}  // namespace plix::commands
