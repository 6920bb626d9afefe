#pragma once
// Track properties, the mixer's trim and sends, return buses, the master monitor section and the
// reference-track player.

#include "commands/areas/mixer.hpp"

namespace plix::commands {

struct EngineContext;
class TrackRoomMaker;

// Off the audio thread: the addition with its bus built for the engine the room maker describes
// (none without one), and the removal with room for the bus it takes out. `record`, when given,
// is the bus's saved record whose automation lanes the engine plays on it.
cmd::AddReturnBus prepare_add_return_bus(rt::ReplySender<uint64_t> reply, std::string name,
                                         const TrackRoomMaker* rooms, const model::ReturnBusData* record = nullptr);
// `lanes_to_bus`: how many lanes of the tracks, the master and the other buses name the removed
// bus, the room its removal takes them into.
cmd::RemoveReturnBus prepare_remove_return_bus(uint64_t return_bus, size_t lanes_to_bus = 0);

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
