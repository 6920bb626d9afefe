#pragma once
// What builds or loads the things an undo entry brings back, and whom it tells: the engine's makers
// of tracks, instruments and plug-in effects, the rate, seed and sound folder a load gives them, the
// scratch deck editors' working copies, and the window's notifications. Each part may be left
// empty, with the effect its comment says.

#include "base/result.hpp"
#include "base/uuid.hpp"
#include "document/scratch_curve_slots.hpp"
#include "model/clip.hpp"
#include "model/fx_slots.hpp"
#include "model/note.hpp"
#include "nodes/instrument_node.hpp"
#include "project/project_state.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::commands {
class TrackRoomMaker;
}
namespace plix::project_convert::step {
struct PluginEffect;
}

namespace plix::document {

struct LoaderPort {
    // The engine's maker of new tracks' records; null: the engine makes them itself.
    std::shared_ptr<const commands::TrackRoomMaker> track_rooms = nullptr;
    // The engine's rate, at which effects restored by an entry are built.
    float sample_rate = 48000.0f;
    // Replaces the master chain by another and tells the engine, by the master chain's own rule: the
    // effects on both sides keep their nodes, and the plug-in inserts that leave are held outside
    // the chain for a later step to bring back; null: entries on the master chain are dropped.
    std::function<void(std::vector<model::FxSlotData>& chain, const std::vector<model::FxSlotData>& next)>
        replace_master_chain = nullptr;
    // Builds an instrument an entry brings back, with its saved state and parameter values, and
    // hands it to the engine (built-in ones at once, plug-ins through their background loader);
    // null: only the track's record changes.
    std::function<void(std::size_t track, const std::string& path, const std::string& name,
                       std::optional<std::vector<std::uint8_t>> state, std::map<std::uint32_t, float> parameters)>
        restore_instrument = nullptr;
    // Makes the built-in instrument `path` names, for a track an entry brings back (its saved state
    // and values are given it after); null: built-in instruments come back through
    // `restore_instrument` as plug-ins do.
    std::function<Result<nodes::InstrumentNodePtr>(const std::string& path)> make_instrument = nullptr;
    // What a track brought back is given the engine as a load gives it each track: the project's
    // seed for its random sources, and the folder where the sounds it names by file name lie.
    std::uint64_t random_seed = model::kDefaultRandomSeed;
    std::filesystem::path audio_dir{};
    // Makes a plug-in effect of a track brought back and puts it at its slot, whose placeholder the
    // engine's chain holds meanwhile; null: the placeholder stays.
    std::function<void(const project_convert::step::PluginEffect& effect)> place_plugin_effect = nullptr;
    // The scratch deck editors' working copies, which a curve entry puts its curve back into;
    // null: only the engine hears of it.
    WorkingCopies* scratch_curves = nullptr;
    // Told that an entry gave the track of `id` back the instrument at `path` with that
    // instrument's own parameter values, so that what the window keeps of the parameters it saw
    // starts again from that instrument; null: nothing is told.
    std::function<void(const Uuid& id, const std::string& path)> instrument_returned = nullptr;
    // Told that an entry wrote values of the instrument of the track at `index` (each already sent
    // on its own), for an instrument that hears some of its values only with its whole state;
    // null: nothing is told.
    std::function<void(std::size_t index)> instrument_values_written = nullptr;
    // Told when a step brings the project back to what was last saved, so that it no longer shows
    // as changed; null: it stays marked.
    std::function<void()> mark_clean = nullptr;
    // The chain the device view shows (0 the selected track's, k+1 return bus k, R+1 the master),
    // which a step that adds or removes a return bus keeps on the same bus or the master; null:
    // nothing follows.
    std::uint64_t* shown_chain = nullptr;
};

}  // namespace plix::document
