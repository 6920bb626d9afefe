#pragma once
// Transport and tempo: play, pause, stop, master volume, tempo, time signature, playhead, scenes.

#include "commands/areas/song.hpp"
#include "commands/areas/transport.hpp"
#include "commands/engine_context.hpp"

namespace plix::commands {

void handle(EngineContext& ctx, cmd::Play& c);
void handle(EngineContext& ctx, cmd::Pause& c);
void handle(EngineContext& ctx, cmd::Stop& c);
void handle(EngineContext& ctx, cmd::SetMasterVolume& c);
void handle(EngineContext& ctx, cmd::SetBpm& c);
void handle(EngineContext& ctx, cmd::SetTimeSignature& c);
void handle(EngineContext& ctx, cmd::SetScene& c);
void handle(EngineContext& ctx, cmd::SetPlayheadPosition& c);
void handle(EngineContext& ctx, cmd::LoadReference& c);
void handle(EngineContext& ctx, cmd::SetReferenceLoudnessMatch& c);

}  // namespace plix::commands
