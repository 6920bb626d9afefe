#pragma once
// Arrangement clip edits mirrored from the timeline: clip times and bounds, splits, range clears,
// duplicates, whole-list replacement, warp mode, removal, insertion, moves, fades, gain and mute.

#include "commands/areas/arrangement.hpp"

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::SetArrangementClipStart& c);
void handle(EngineContext& ctx, cmd::SetArrangementClipBounds& c);
void handle(EngineContext& ctx, cmd::SplitArrangementClip& c);
void handle(EngineContext& ctx, cmd::ClearArrangementRange& c);
void handle(EngineContext& ctx, cmd::SetArrangementClips& c);
void handle(EngineContext& ctx, cmd::DuplicateArrangementClip& c);
void handle(EngineContext& ctx, cmd::SetArrangementClipWarpMode& c);
void handle(EngineContext& ctx, cmd::RemoveArrangementClip& c);
void handle(EngineContext& ctx, cmd::AddArrangementClip& c);
void handle(EngineContext& ctx, cmd::ReplaceArrangementClip& c);
void handle(EngineContext& ctx, cmd::MoveArrangementClip& c);
void handle(EngineContext& ctx, cmd::SetArrangementClipFades& c);
void handle(EngineContext& ctx, cmd::SetArrangementClipGain& c);
void handle(EngineContext& ctx, cmd::SetArrangementClipMuted& c);
void handle(EngineContext& ctx, cmd::AddRecordedArrangementClips& c);

}  // namespace plix::commands
