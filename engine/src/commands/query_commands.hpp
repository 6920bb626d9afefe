#pragma once
// Parameter queries: what a track, a return bus or the master section offers for automation,
// modulation and MIDI learn, answered from the instrument and effect objects themselves.

#include "commands/areas/queries.hpp"

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::GetInstrumentParams& c);
void handle(EngineContext& ctx, cmd::GetTrackParams& c);
void handle(EngineContext& ctx, cmd::GetReturnFxParams& c);
void handle(EngineContext& ctx, cmd::GetMasterFxParams& c);

}  // namespace plix::commands
