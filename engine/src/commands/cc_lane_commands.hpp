#pragma once
// MIDI controller lanes of a session clip, addressed by controller number.

#include "commands/areas/cc_lane.hpp"

#include <string_view>

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::AddCcLane& c);
void handle(EngineContext& ctx, cmd::RemoveCcLane& c);
void handle(EngineContext& ctx, cmd::SetCcPoint& c);
void handle(EngineContext& ctx, cmd::RemoveCcPoint& c);
void handle(EngineContext& ctx, cmd::ClearCcLane& c);
void handle(EngineContext& ctx, cmd::SetCcLaneEnabled& c);
void handle(EngineContext& ctx, cmd::SetCcLaneInterpolation& c);

// The lane name of a controller number ("CC" for one without its own name).
std::string_view cc_lane_name(uint8_t cc_number);

}  // namespace plix::commands
