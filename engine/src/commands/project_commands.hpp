#pragma once
// Loading a project, starting a new one, removing a track and taking every instrument out of the
// engine. The only commands that rebuild the instrument table and the per-track lists wholesale.

#include "commands/areas/project.hpp"
#include "model/drum_pattern.hpp"
#include "commands/engine_context.hpp"

namespace plix::commands {

void handle(EngineContext& ctx, cmd::LoadProjectState& c);
void handle(EngineContext& ctx, cmd::ResetEngine& c);
void handle(EngineContext& ctx, cmd::RemoveTrack& c);
void handle(EngineContext& ctx, cmd::ClearInstruments& c);
void handle(EngineContext& ctx, cmd::DrainPlugins& c);

// The length in beats of a drum-synthesizer pattern: the longest channel, at its step rate.
double drum_pattern_beats(const zirkan::Pattern& pattern);

}  // namespace plix::commands
