#pragma once
// Opening a project file: read and parse it, decide which plug-ins may run, reload its audio,
// send it to the engine as one fixed sequence of commands and rebuild the interface's records.
// Needs no window: tests load fixture projects into a recording command sink.

#include "assets/shared_audio_pool.hpp"
#include "base/result.hpp"
#include "model/drum_pattern.hpp"
#include "model/project.hpp"
#include "nodes/instrument_factory.hpp"
#include "project/fx_loading.hpp"
#include "project/project_state.hpp"
#include "project/track_view.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {
class TrackRoomMaker;
}

namespace plix::project {

class CommandSink;

// The questions a load put to the engine about its tracks, by the track they are about, for the
// frame logic to keep until the answers come.
struct LoadQueries {
    // A track's plug-in effects' parameter lists (the last effect's per track).
    std::vector<std::pair<Uuid, rt::Receiver<commands::ParamAnswer>>> effect_params;
    std::vector<std::pair<Uuid, rt::ReplyReceiver<zirkan::Pattern>>> drum_patterns;
    // The note names of the last loaded track with an instrument.
    std::optional<std::pair<Uuid, rt::ReplyReceiver<nodes::NoteNames>>> note_names;
};

// A track's plug-in instrument that a load leaves to be made away from the caller's thread: a
// plug-in can take any time to start, or never finish. The track plays through a silent stand-in,
// which keeps its saved state for a save meanwhile, until the instrument is made (and given
// `state`, or else `parameters`, and `seed`) or has failed.
struct InstrumentLoadOrder {
    Uuid track_id;
    std::string path;
    std::optional<std::vector<std::uint8_t>> state;
    std::map<std::uint32_t, float> parameters;
    std::uint64_t seed = 0;
};

struct LoadServices {
    const settings::BrowserSettings* browser_settings = nullptr;  // null: nothing is trusted
    nodes::PluginHostMode host_mode = nodes::PluginHostMode::InProcess;
    std::uint32_t sample_rate = 48000;  // the running engine's
    // The engine's pool; null: assets go into a private pool that nobody plays (no engine).
    std::shared_ptr<assets::SharedAudioPool> audio_pool;
    PluginFactories factories = PluginFactories::make_default();
    // Decodes an image-synthesizer picture and hands it to track's instrument, with the picture's
    // path as the project stores it; none in a build without the picture decoder (the picture is
    // then left alone).
    std::function<Status(std::uint64_t track, const Uuid& track_id, std::string_view path, std::string_view bytes)>
        restore_iris_image;
    // Called once the project read is going to replace the running one, before any of it is
    // restored (none: nothing to tell).
    std::function<void()> replacing_project;
    std::chrono::milliseconds asset_wait{1000};
    std::chrono::milliseconds return_bus_wait{500};
    // The running engine's maker of track records; null: the engine makes its own.
    std::shared_ptr<const commands::TrackRoomMaker> track_rooms;
    // Where the loaded tracks' views go (their automation shown or not); null: nowhere.
    project::TrackViews* track_views = nullptr;
    // Where the load's questions to the engine go, emptied first; null: they are dropped.
    LoadQueries* queries = nullptr;
    // Takes each plug-in instrument the load may start (not the built-in ones, which start at
    // once), once the load is done; none: it is made on the caller's thread, which waits for it.
    std::function<void(InstrumentLoadOrder)> start_instrument_load;
};

// Reads and parses `path`, then `load_project`. A file that cannot be read or parsed changes
// nothing and gives the reason.
Status load_project_file(ProjectState& state, const std::string& path, LoadServices& services, CommandSink& sink);

// Takes out of the arrangement's MIDI clips the notes that start in the last 1/64 beat of the
// clip (of its loop, when it has one): they would sound again at the wrap. Beats are counted at
// `sample_rate` and the project's tempo. Session clips are left alone. The number taken out.
std::size_t drop_wrap_ghost_notes(model::Project& project, std::uint32_t sample_rate);

// Makes `project` (parsed from the file at `path`) the running project.
void load_project(ProjectState& state, model::Project project, const std::string& path, LoadServices& services,
                  CommandSink& sink);

}  // namespace plix::project
