#pragma once
// Song-wide tempo and time-signature maps, the punch region and the metering mode.

#include "commands/areas/tempo_meter.hpp"

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::SetTempoMap& c);
void handle(EngineContext& ctx, cmd::SetTimeSignatureMap& c);
void handle(EngineContext& ctx, cmd::SetPunchRegion& c);
void handle(EngineContext& ctx, cmd::SetMeteringMode& c);

}  // namespace plix::commands
