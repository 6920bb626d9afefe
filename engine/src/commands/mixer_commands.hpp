#pragma once
// Track properties, the mixer's trim and sends, return buses, the master monitor section and the
// reference-track player.

#include "commands/areas/mixer.hpp"

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::SetTrackColor& c);
void handle(EngineContext& ctx, cmd::SetClipColor& c);
void handle(EngineContext& ctx, cmd::SetTrackName& c);
void handle(EngineContext& ctx, cmd::SetTrackHeight& c);
void handle(EngineContext& ctx, cmd::SetTrackCollapsed& c);
void handle(EngineContext& ctx, cmd::SetTrackRecordArm& c);
void handle(EngineContext& ctx, cmd::SetTrackSolo& c);
void handle(EngineContext& ctx, cmd::MoveTrack& c);
void handle(EngineContext& ctx, cmd::SetTrackTrim& c);
void handle(EngineContext& ctx, cmd::AddReturnBus& c);
void handle(EngineContext& ctx, cmd::RemoveReturnBus& c);
void handle(EngineContext& ctx, cmd::SetTrackSendLevel& c);
void handle(EngineContext& ctx, cmd::SetTrackSendPreFader& c);
void handle(EngineContext& ctx, cmd::SetReturnBusLevel& c);
void handle(EngineContext& ctx, cmd::SetMasterGain& c);
void handle(EngineContext& ctx, cmd::SetListenMode& c);
void handle(EngineContext& ctx, cmd::SetMonitorDim& c);
void handle(EngineContext& ctx, cmd::SetMonitorMute& c);
void handle(EngineContext& ctx, cmd::SetMonitorPolarity& c);
void handle(EngineContext& ctx, cmd::UnloadReference& c);
void handle(EngineContext& ctx, cmd::SetReferenceEnabled& c);
void handle(EngineContext& ctx, cmd::SetReferenceGainDb& c);

}  // namespace plix::commands
