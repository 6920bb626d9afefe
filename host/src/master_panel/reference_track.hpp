#pragma once
// The reference comparison: a finished track loaded from disk, decoded and measured (integrated
// loudness) on a worker, handed straight to the engine's reference player, and an A/B switch
// between the project's master and that track with a manual trim or a level match to the mix.
// Each decode carries a generation number and reaches the player only while it is the newest,
// so a slow earlier file never replaces a later one; loading a project or unloading outdates it.

#include "app/loudness_readouts.hpp"
#include "assets/audio_decode.hpp"
#include "base/result.hpp"
#include "ui/file_choice.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plix::mixbus {
class ReferencePlayer;
}
namespace plix::document {
class EditInlet;
}

namespace plix::master_panel {

// The largest reference file read. Far above any song, far below what would tie up memory.
inline constexpr std::uint64_t max_reference_bytes = std::uint64_t{1} << 30;

// A reference path is a local regular file of at most `max_reference_bytes`; a URL or another
// protocol string is refused before anything is opened.
Status check_reference_path(const std::string& path);
// Decodes a checked reference to stereo (the decoder reads the file opened by the check, never the
// text).
Result<assets::audio_decode::StereoAudio> decode_reference_file(const std::string& path);

using ReferenceDecoder = std::function<Result<assets::audio_decode::StereoAudio>(const std::string&)>;

// The jobs' shared state: a new one per console, or one a test gives its own decoder.
std::shared_ptr<ReferenceJobs> make_reference_jobs(ReferenceDecoder decoder = decode_reference_file);

// Starts a decode of `path` for `player` on a worker of its own and outdates every earlier one.
void start_reference_decode(app::MasterConsoleState& console, const std::string& path,
                            std::shared_ptr<mixbus::ReferencePlayer> player);
// Takes the newest job's result, if it came, without blocking: loaded, or the error. Returns the
// gain to send when a reference became loaded.
std::optional<float> drain_reference_results(app::MasterConsoleState& console, model::MasterConsoleSettings& settings);
// Outdates every job, empties the player.
void unload_reference(app::MasterConsoleState& console, mixbus::ReferencePlayer* player);

// The gain the reference plays at: the loudness match clamped to +-24 dB, else the trim.
float reference_gain_db(const app::MasterConsoleState& console, const model::MasterConsoleSettings& settings);

// The whole section for one frame. The level match and the trim are edits handed to `edits` (none:
// they change nothing). `player` is the running engine's (null without one);
// `project_serial` counts the projects loaded; `pick_file` asks the user for a file, whose answer
// is loaded in the frame it arrives (none: cancelled).
void reference_section(commands::CommandSender* tx, const document::EditInlet* edits,
                       const std::shared_ptr<mixbus::ReferencePlayer>& player,
                       std::uint64_t project_serial, app::MasterConsoleState& console,
                       model::MasterConsoleSettings& settings,
                       const ui::FileChoice& pick_file = {});

}  // namespace plix::master_panel
