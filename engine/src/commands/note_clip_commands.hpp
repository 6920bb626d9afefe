/*
 * Edits change the clip the context finds and do nothing without one; live and preview notes go
 * through the pending queue and the track's active notes.
 */
#pragma once
// Note and clip field edits, and live and preview notes.

#include "commands/areas/clip_launch.hpp"
#include "commands/areas/live_note.hpp"
#include "commands/areas/note_clip.hpp"
#include "commands/engine_context.hpp"
#include "model/note.hpp"

namespace plix::commands {

using model::note_match_tolerance;

// Toggles: a note matching one already there removes that one and adds nothing.
void handle(EngineContext& ctx, cmd::AddNote& c);
void handle(EngineContext& ctx, cmd::RemoveNote& c);
void handle(EngineContext& ctx, cmd::UpdateNote& c);
void handle(EngineContext& ctx, cmd::SetClipLength& c);
void handle(EngineContext& ctx, cmd::SetClipFollowAction& c);
// A duration of 0 frames is held as 1.
void handle(EngineContext& ctx, cmd::PreviewNote& c);
// Replaces any active note of the same key, with no frame limit.
void handle(EngineContext& ctx, cmd::LiveNoteOn& c);
void handle(EngineContext& ctx, cmd::LiveNoteOff& c);

}  // namespace plix::commands
