#pragma once
// Song settings edited on the timeline and in the top bar: loop region, markers and groove.

#include "commands/areas/song.hpp"

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::SetLoopRegion& c);
void handle(EngineContext& ctx, cmd::AddMarker& c);
void handle(EngineContext& ctx, cmd::UpdateMarker& c);
void handle(EngineContext& ctx, cmd::RemoveMarker& c);
void handle(EngineContext& ctx, cmd::SetGroove& c);
void handle(EngineContext& ctx, cmd::SetSwing& c);

}  // namespace plix::commands
