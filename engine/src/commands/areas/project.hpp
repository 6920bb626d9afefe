#pragma once
// Engine commands: project load, reset, track removal and instrument drain.

#include "commands/areas/common.hpp"
#include "commands/track_rooms_box.hpp"
#include "engine_base/prepared_samplers.hpp"
#include "mixbus/removed_strip.hpp"
#include "model/project.hpp"
#include "nodes/instrument_node.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

// The whole project, boxed: the message stays small and the record is moved into the engine.
using ProjectBox = std::unique_ptr<model::Project>;

namespace cmd {

struct LoadProjectState {
    ProjectBox project;
    std::vector<nodes::InstrumentNodePtr> instruments;
    // Per track, copies of its sampled clips' sampler settings (`prepare_load_project`); what the
    // lists they replace held goes to the collector.
    std::vector<core::PreparedSamplers> samplers;
    // The mix bus and the per-track records for the project's tracks (made with the engine's
    // room maker).
    TrackRoomsBox rooms;
};
struct ClearInstruments {};
struct DrainPlugins {
    rt::ReplySender<Empty> reply;
};
struct RemoveTrack {
    uint64_t track{};
    // Room the removed track's record and mix-bus strip move into (prepare_remove_track), so that
    // they leave with the message instead of being freed on the audio thread.
    std::unique_ptr<model::Track> record_room;
    mixbus::RemovedStripPtr strip_room;
};
struct ResetEngine {
    // The empty project and the mix bus that take the place of the engine's, made by the sender
    // (prepare_reset_engine); without them the audio thread makes its own.
    ProjectBox fresh;
    TrackRoomsBox rooms;
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::LoadProjectState command);
SendRefusal send_record(CommandSender& tx, cmd::ClearInstruments command);
SendRefusal send_record(CommandSender& tx, cmd::DrainPlugins command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveTrack command);
SendRefusal send_record(CommandSender& tx, cmd::ResetEngine command);

// Off the audio thread: the removal of track `track` with room for what it removes.
cmd::RemoveTrack prepare_remove_track(uint64_t track);

class TrackRoomMaker;

// Off the audio thread: the load of `project` with its tracks' prepared sampler copies and, with
// the engine's room maker, the mix bus and track records it needs. A project beyond the track
// limit is refused by the engine whole; `project_track_limit_error` says so first.
cmd::LoadProjectState prepare_load_project(ProjectBox project, std::vector<nodes::InstrumentNodePtr> instruments,
                                           const TrackRoomMaker* rooms = nullptr);
// Off the audio thread: the reset with its empty project and, with the engine's room maker, its
// fresh mix bus.
cmd::ResetEngine prepare_reset_engine(const TrackRoomMaker* rooms = nullptr);
// The message for a project with more tracks than the engine holds; empty when it fits.
std::string project_track_limit_error(std::size_t tracks);

}  // namespace plix::commands
