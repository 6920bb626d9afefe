#pragma once
// Engine commands: track creation, instrument replacement and playback settings.

#include "commands/areas/common.hpp"
#include "commands/track_rooms_box.hpp"
#include "base/uuid.hpp"
#include "engine_base/prepared_samplers.hpp"
#include "model/track.hpp"
#include "nodes/instrument_node.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <map>
#include <vector>

namespace plix::commands {

namespace cmd {

// `prepare_add_track` builds the track record and the room of the new track on the sender's
// side; a command without them has them made on the audio thread.
struct AddTrack {
    std::string name;
    std::optional<std::string> plugin_path;
    nodes::InstrumentNodePtr instrument;
    Uuid track_id;
    std::unique_ptr<model::Track> track;
    TrackRoomsBox rooms;
    // Copies of the record's sampled clips' sampler settings for the track's prepared list, when
    // the record comes whole (`prepare_add_whole_track`); boxed, so the message stays small.
    std::unique_ptr<core::PreparedSamplers> samplers;
};
struct ReplaceTrackInstrument {
    std::string name;
    std::string plugin_path;
    nodes::InstrumentNodePtr instrument;
    uint64_t track{};
    // The new instrument's parameters at their defaults, read by the sender
    // (prepare_replace_instrument): the track takes them and its old ones, with its saved
    // plug-in state, leave with the message. Without them the handler reads them itself.
    std::optional<std::map<uint32_t, float>> parameters;
    std::optional<std::vector<uint8_t>> old_plugin_state;
};
struct SetArrangementMode {
    bool arrangement_mode{};
};
struct SetTrackPlaybackSource {
    uint64_t track{};
    model::PlaybackSource source;
};
struct SetTrackRecordMode {
    uint64_t track{};
    model::RecordMode mode;
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::AddTrack command);
SendRefusal send_record(CommandSender& tx, cmd::ReplaceTrackInstrument command);
SendRefusal send_record(CommandSender& tx, cmd::SetArrangementMode command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackPlaybackSource command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackRecordMode command);

// Off the audio thread: the replacement with the instrument's parameters read here.
cmd::ReplaceTrackInstrument prepare_replace_instrument(std::string name, std::string plugin_path,
                                                       nodes::InstrumentNodePtr instrument, uint64_t track);

class TrackRoomMaker;

// Off the audio thread: the new track's record (named, its parameters at the instrument's
// defaults) and, with the engine's maker, its room in the per-track tables for the index it will
// have (the sender's track count before it).
cmd::AddTrack prepare_add_track(std::string name, std::optional<std::string> plugin_path,
                                nodes::InstrumentNodePtr instrument, Uuid track_id, const TrackRoomMaker* rooms,
                                std::size_t index);

// Off the audio thread: the addition of `track` as a saved project holds it (clips, sampler,
// arrangement, levels, routing, freeze), made ready as a project load makes each of its tracks
// ready, with its room for the index it will have (the sender's track count before it). The
// instrument takes the record's saved state and parameter values here, as a load's handler gives
// them to each track's instrument.
cmd::AddTrack prepare_add_whole_track(model::Track track, nodes::InstrumentNodePtr instrument,
                                      const TrackRoomMaker* rooms, std::size_t index);

}  // namespace plix::commands
