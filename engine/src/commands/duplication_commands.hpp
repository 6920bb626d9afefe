#pragma once
// Track duplication, group buses and their routing, a track's audio source and MIDI output, the
// frozen state, and the auxiliary-output count of a track's instrument.

#include "commands/areas/duplication.hpp"

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::DuplicateTrack& c);
void handle(EngineContext& ctx, cmd::SetTrackIsGroup& c);
void handle(EngineContext& ctx, cmd::SetTrackGroupTarget& c);
void handle(EngineContext& ctx, cmd::FreezeTrack& c);
void handle(EngineContext& ctx, cmd::UnfreezeTrack& c);
void handle(EngineContext& ctx, cmd::SetTrackAudioSource& c);
void handle(EngineContext& ctx, cmd::SetTrackMidiOutput& c);
void handle(EngineContext& ctx, cmd::GetAuxOutputCount& c);

}  // namespace plix::commands
