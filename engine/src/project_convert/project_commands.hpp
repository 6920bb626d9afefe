#pragma once
// A project turned into the engine's commands: the one sequence that both the workstation's
// project loader and the offline render send, so that an export plays what the user heard. The
// project with its instruments replaces the engine's state; then, track by track, the MIDI-effect
// chain, the modulation rack, the Scratch Deck sample, the effect chain (a placeholder at each
// plug-in slot), sidechains, impulse responses, sequenced-effect grids and trim; the master chain
// and rack; the return buses with their chains and racks; the sends; the monitoring, tempo and
// metering settings. The project's master volume comes with its tempo, right after the project:
// a load and an export play the song at the volume it was saved with.
//
// What differs between the two senders stays with them, behind `ProjectSink`: how plug-in effects
// are made (load jobs behind the trust gate, or at once), whether anybody waits for an answer, and
// which records of the interface follow the load.

#include "commands/engine_command.hpp"
#include "model/project.hpp"
#include "nodes/instrument_node.hpp"
#include "project_convert/effect_slots.hpp"
#include "rt/reply.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace plix::project_convert {

enum class ChainOwner : std::uint8_t { Track, ReturnBus, Master };

// The rack kinds of a rack location.
inline constexpr std::uint64_t track_rack = 0, return_rack = 1, master_rack = 2;

// "track {}", "return bus {}" or "master bus".
std::string chain_label(ChainOwner owner, std::uint64_t index);

class ProjectSink {
public:
    virtual ~ProjectSink() = default;
    virtual void send(commands::EngineCommand command) = 0;
    // The plug-in effect of saved slot `slot` of a chain, whose placeholder the chain now holds:
    // the sink makes it (or holds it back) and puts it at that slot.
    virtual void plugin_effect(ChainOwner owner, std::uint64_t index, std::uint64_t slot,
                               const model::FxSlotData& fx) = 0;
    // The engine index of the return bus just added at `position` of the project's list: the
    // engine's answer, or `position` for a sender that does not wait.
    virtual std::uint64_t return_bus_index(rt::ReplyReceiver<std::uint64_t>& answer, std::uint64_t position) {
        (void)answer;
        return position;
    }

    // What follows the load, in sequence order. `rack` is the converted modulation rack that the
    // engine receives (fresh ids included).
    virtual void begin_track(std::uint64_t t, const model::Track& track, const std::vector<model::LiveModulator>& rack) {
        (void)t, (void)track, (void)rack;
    }
    // After the track's rack, before its Scratch Deck sample and effect chain.
    virtual void track_sources(std::uint64_t t, const model::Track& track) { (void)t, (void)track; }
    virtual void scratch_sample_restored(std::uint64_t t, const std::string& path) { (void)t, (void)path; }
    virtual void impulse_restored(ChainOwner owner, std::uint64_t index, std::uint64_t slot, const SampleCache& ir) {
        (void)owner, (void)index, (void)slot, (void)ir;
    }
    // After the track's chain and grids, before its trim.
    virtual void track_queries(std::uint64_t t, const model::Track& track) { (void)t, (void)track; }
    virtual void end_track(std::uint64_t t) { (void)t; }
    virtual void master_rack(const std::vector<model::LiveModulator>& rack) { (void)rack; }
    virtual void begin_return_bus(std::uint64_t position, std::uint64_t index, const model::ReturnBusData& bus,
                                  const std::vector<model::LiveModulator>& rack) {
        (void)position, (void)index, (void)bus, (void)rack;
    }
};

struct ConvertOptions {
    float sample_rate = 48000.0f;
    // The project's audio folder, where a Scratch Deck sample stored by file name lies; empty:
    // only samples stored with an absolute path are found.
    std::filesystem::path audio_dir;
    // The engine's maker of track rooms: with it the load brings the engine's tables for the
    // project's tracks, so that the audio thread never grows them.
    const commands::TrackRoomMaker* track_rooms = nullptr;
};

// Sends `project` with `instruments` (one per track, in track order) to `sink`.
void send_project(const model::Project& project, std::vector<nodes::InstrumentNodePtr> instruments,
                  ProjectSink& sink, const ConvertOptions& options);

}  // namespace plix::project_convert
