#pragma once
// Automation lanes of arrangement clips and of tracks, and the query for a decoded audio asset.

#include "commands/areas/automation.hpp"

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::SetArrangementClipAutomation& c);
void handle(EngineContext& ctx, cmd::RemoveArrangementClipAutomationLane& c);
void handle(EngineContext& ctx, cmd::AddArrangementClipAutomationLane& c);
void handle(EngineContext& ctx, cmd::SetTrackAutomationLane& c);
void handle(EngineContext& ctx, cmd::SetTrackAutomationSegment& c);
void handle(EngineContext& ctx, cmd::RemoveTrackAutomationSegment& c);
void handle(EngineContext& ctx, cmd::RemoveTrackAutomationLane& c);
void handle(EngineContext& ctx, cmd::SetTrackAutomationLaneArmed& c);
void handle(EngineContext& ctx, cmd::SetLaneList& c);
void handle(EngineContext& ctx, cmd::GetAudioAsset& c);

}  // namespace plix::commands
