#pragma once
// Modulation rack edits: modulator slots of the track, return-bus and master racks and their
// routes to parameters. For track racks the track's modulator records follow, and a parameter
// whose modulation stops gets its plain value back through the track's parameter-change log.

#include "commands/areas/modulation_rack.hpp"

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::AddModulator& c);
void handle(EngineContext& ctx, cmd::AddScriptModulator& c);
void handle(EngineContext& ctx, cmd::RemoveModulator& c);
void handle(EngineContext& ctx, cmd::SetModulatorParam& c);
void handle(EngineContext& ctx, cmd::TriggerModulator& c);
void handle(EngineContext& ctx, cmd::SetModulatorTable& c);
void handle(EngineContext& ctx, cmd::SetModulatorEnabled& c);
void handle(EngineContext& ctx, cmd::AddModRouting& c);
void handle(EngineContext& ctx, cmd::RemoveModRouting& c);
void handle(EngineContext& ctx, cmd::SetModRoutingAmount& c);
void handle(EngineContext& ctx, cmd::SetModRoutingEnabled& c);

// The rack at a location as the commands edit it, or null (unknown location, or a rack that
// takes no edits). `create` makes a missing track rack (only `AddModulator` does).
EditableRack* editable_rack(EngineContext& ctx, const RackLocation& at, bool create = false);

}  // namespace plix::commands
