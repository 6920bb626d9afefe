#pragma once
// Launching and stopping session clips, and the clip chains of tracks and the scene chain.

#include "commands/areas/clip_launch.hpp"
#include "commands/engine_context.hpp"

namespace plix::commands {

void handle(EngineContext& ctx, cmd::LaunchClipNow& c);
void handle(EngineContext& ctx, cmd::LaunchClip& c);
void handle(EngineContext& ctx, cmd::StopTrack& c);
void handle(EngineContext& ctx, cmd::SetClipLaunchMode& c);
void handle(EngineContext& ctx, cmd::SetClipChain& c);
void handle(EngineContext& ctx, cmd::ResetClipChain& c);
void handle(EngineContext& ctx, cmd::SetSceneChain& c);
void handle(EngineContext& ctx, cmd::ResetSceneChain& c);

// Ends a track's session playback at once and releases its sounding notes.
void stop_track_now(EngineContext& ctx, uint64_t track);

}  // namespace plix::commands
