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
// The conversion hands its senders data, not calls: the steps of a load, in the order the engine
// needs them. Most are commands to send as they are; the others mark where a sender does its own
// part (makes a plug-in effect, or holds it back; asks the engine about a track's sources; writes
// down what the interface keeps of a track or bus). What differs between the senders stays with
// them: how plug-in effects are made (load jobs behind the trust gate, or at once), whether anybody
// waits for an answer, and which records of the interface follow the load.

#include "commands/engine_command.hpp"
#include "model/project.hpp"
#include "nodes/instrument_node.hpp"
#include "project_convert/effect_slots.hpp"
#include "rt/reply.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace plix::project_convert {

enum class ChainOwner : std::uint8_t { Track, ReturnBus, Master };

// The rack kinds of a rack location.
inline constexpr std::uint64_t track_rack = 0, return_rack = 1, master_rack = 2;

// "track {}", "return bus {}" or "master bus".
std::string chain_label(ChainOwner owner, std::uint64_t index);

namespace step {

// An engine command, sent as it is.
struct Send {
    commands::EngineCommand command;
};

// The plug-in effect of saved slot `slot` of a chain, whose placeholder the chain now holds: the
// sender makes it (or holds it back) and puts it at that slot. `index` is the engine's index of
// the track or return bus; 0 for the master.
struct PluginEffect {
    ChainOwner owner = ChainOwner::Track;
    std::uint64_t index = 0;
    std::uint64_t slot = 0;
    std::string path;
    bool bypass = false;
    std::vector<float> values;
};

// Track `track` of the project begins; `rack` is the converted modulation rack that the engine
// receives (fresh ids included).
struct TrackBegins {
    std::uint64_t track = 0;
    std::vector<model::LiveModulator> rack;
};

// After the track's rack, before its Scratch Deck sample and effect chain: where a sender asks the
// engine about the track's audio.
struct TrackSources {
    std::uint64_t track = 0;
};

// Right after the command that gives the track's Scratch Deck the sample at `path`; `sample` is
// the sound that command carries, for the panel's waveform.
struct ScratchSampleRestored {
    std::uint64_t track = 0;
    std::string path;
    std::shared_ptr<const std::vector<float>> sample;
};

// Right before the command that gives slot `slot` of a chain the impulse response `ir`.
struct ImpulseRestored {
    ChainOwner owner = ChainOwner::Track;
    std::uint64_t index = 0;
    std::uint64_t slot = 0;
    SampleCache ir;
};

// After the track's chain and grids, before its trim: where a sender asks the engine about the
// track's instrument.
struct TrackQueries {
    std::uint64_t track = 0;
};

// After the track's last command.
struct TrackEnds {
    std::uint64_t track = 0;
};

// The master's converted modulation rack, right before the commands that send it.
struct MasterRack {
    std::vector<model::LiveModulator> rack;
};

// Return bus `position` of the project's list: `command` adds it to the engine, whose answer on
// `answer` is the bus's engine index. The bus's own steps name it by that index, so they come from
// `return_bus_steps` with the index the sender settled on (the answer, or `position` for a sender
// that does not wait), and are sent right after this command, before the next step.
struct AddReturnBus {
    std::uint64_t position = 0;
    commands::EngineCommand command;
    rt::ReplyReceiver<std::uint64_t> answer;
};

// Return bus `position` begins at engine index `index`, after its level and before its chain;
// `rack` is its converted modulation rack.
struct ReturnBusBegins {
    std::uint64_t position = 0;
    std::uint64_t index = 0;
    std::vector<model::LiveModulator> rack;
};

}  // namespace step

using LoadStep = std::variant<step::Send, step::PluginEffect, step::TrackBegins, step::TrackSources,
                              step::ScratchSampleRestored, step::ImpulseRestored, step::TrackQueries, step::TrackEnds,
                              step::MasterRack, step::AddReturnBus, step::ReturnBusBegins>;

struct ConvertOptions {
    float sample_rate = 48000.0f;
    // The project's audio folder, where a Scratch Deck sample stored by file name lies; empty:
    // only samples stored with an absolute path are found.
    std::filesystem::path audio_dir;
    // The engine's maker of track rooms: with it the load brings the engine's tables for the
    // project's tracks, so that the audio thread never grows them.
    const commands::TrackRoomMaker* track_rooms = nullptr;
    // Whether tracks may join the engine after the load (false: an export's engine, whose song is
    // the one it loads): only then does its track list keep room for the most an engine holds.
    bool tracks_join = true;
};

// The steps of loading `project` with `instruments` (one per track, in track order), in the order
// the engine needs them; each return bus is one `AddReturnBus` step standing for its own steps.
std::vector<LoadStep> project_steps(const model::Project& project, std::vector<nodes::InstrumentNodePtr> instruments,
                                    const ConvertOptions& options);

// The steps that give an engine running a project one more track, `track` as the project's
// document holds it, with `instrument`: the record whole, appended as engine track `engine_count`
// and moved to `index`, then what a load sends for each of its tracks and the track's sends, all
// naming `index`. `seed` is the project's random seed. The marks for a sender's own records come
// as they do in a load's steps.
std::vector<LoadStep> added_track_steps(model::Track track, nodes::InstrumentNodePtr instrument, std::uint64_t index,
                                        std::uint64_t engine_count, const ConvertOptions& options, std::uint64_t seed);

// The steps of return bus `position` of `project` once the engine holds it at `index`: its level,
// `ReturnBusBegins`, its chain and its rack.
std::vector<LoadStep> return_bus_steps(const model::Project& project, std::uint64_t position, std::uint64_t index,
                                       const ConvertOptions& options);

// Walks `steps` for a sender that waits for no answer: commands go to `send` as they come, plug-in
// effects to `place`, and a return bus's own steps follow its addition at its place in the list as
// its index; the marks for a sender's own records are passed over.
void walk_unanswered(const model::Project& project, std::vector<LoadStep> steps, const ConvertOptions& options,
                     const std::function<void(commands::EngineCommand)>& send,
                     const std::function<void(step::PluginEffect&)>& place);

}  // namespace plix::project_convert
