#pragma once
// Engine commands: project load, reset, track removal and instrument drain.

#include "commands/areas/common.hpp"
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
struct ResetEngine {};

}  // namespace cmd

// Off the audio thread: the removal of track `track` with room for what it removes.
cmd::RemoveTrack prepare_remove_track(uint64_t track);

// Off the audio thread: the load of `project` with its tracks' prepared sampler copies.
cmd::LoadProjectState prepare_load_project(ProjectBox project, std::vector<nodes::InstrumentNodePtr> instruments);

}  // namespace plix::commands
