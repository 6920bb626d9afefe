#pragma once
// Adding a track with its instrument, replacing a track's instrument, and the playback settings
// of the project and of a track.

#include "commands/areas/track_setup.hpp"
#include "commands/engine_context.hpp"

namespace plix::commands {

void handle(EngineContext& ctx, cmd::AddTrack& c);
void handle(EngineContext& ctx, cmd::ReplaceTrackInstrument& c);
void handle(EngineContext& ctx, cmd::SetArrangementMode& c);
void handle(EngineContext& ctx, cmd::SetTrackPlaybackSource& c);
void handle(EngineContext& ctx, cmd::SetTrackRecordMode& c);

// The track AddTrack appends: eight "New Clip" slots, unity volume and trim, centred.
model::Track new_track(std::string name, std::string plugin_path, const Uuid& id);

}  // namespace plix::commands
