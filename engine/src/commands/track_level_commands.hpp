#pragma once
// Track levels and flags, and the parameters and operations of a track's instrument.

#include "commands/areas/track_level.hpp"
#include "commands/engine_context.hpp"

namespace plix::commands {

void handle(EngineContext& ctx, cmd::SetTrackVolume& c);
void handle(EngineContext& ctx, cmd::SetTrackPan& c);
void handle(EngineContext& ctx, cmd::SetTrackMute& c);
void handle(EngineContext& ctx, cmd::SetTrackDrumMode& c);
void handle(EngineContext& ctx, cmd::SetInstrumentParam& c);
void handle(EngineContext& ctx, cmd::SimulateInstrumentCrash& c);
void handle(EngineContext& ctx, cmd::OpenInstrumentEditor& c);

}  // namespace plix::commands
