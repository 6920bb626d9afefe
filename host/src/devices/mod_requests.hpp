#pragma once
// The "Add Modulation" menus' requests (route an existing modulator to a parameter, or create a
// modulator that starts out routed to it) and the lists of each track's modulators the menus
// show: records in the memory every window shares,
// which the frame logic takes and fills. A request is carried out in a later frame, and a track
// removed above meanwhile would hand a row to the next track down, so the requests name their
// track by its id.

#include "base/uuid.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/command_channel.hpp"
#include "document/chain_edits.hpp"
#include "model/modulation.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plix::ui {
class AppMemory;
}

namespace plix::devices {

namespace mod_request {
struct AddRouting {
    Uuid modulator;
    model::LiveModTarget target;
    commands::RackLocation location;
};
struct NewModulator {
    std::uint8_t source_kind = 0;
    Uuid track;
    model::LiveModTarget target;
};
struct NewScriptModulator {
    Uuid track;
    model::LiveModTarget target;
    std::string path;
};
}  // namespace mod_request
using ModulatorRequest = std::variant<mod_request::AddRouting, mod_request::NewModulator, mod_request::NewScriptModulator>;

// The newest modulation change on a track, for the modulator drawer to open on. The drawer opens
// in a later frame, so the track goes by its id: a track removed or moved above it in between
// leaves the drawer to open on the same track.
struct ModDrawerFocus {
    Uuid track;
    Uuid modulator;
    static void set(ui::AppMemory& memory, const Uuid& track, Uuid modulator);
    static std::optional<ModDrawerFocus> take(ui::AppMemory& memory);
};

struct ModulatorListEntry {
    std::string name;
    Uuid id;
    std::uint8_t source_kind = 0;
};
// A track's modulators, and the track, through which a menu that knows the row names it.
struct TrackModulators {
    Uuid track;
    std::vector<ModulatorListEntry> modulators;
};
using TrackModulatorList = std::vector<TrackModulators>;  // by track row

void queue_modulator_request(ui::AppMemory& memory, ModulatorRequest request);
const TrackModulatorList* published_modulator_lists(ui::AppMemory& memory);

// The display name of a source kind ("LFO" ... "Sidechain Analyzer"; "Modulator" beyond them).
std::string modulator_kind_name(std::uint8_t source_kind);
// The name of a script modulator: the file's stem, or "Script" when it has none.
std::string script_modulator_name(const std::string& path);

// The chain edits of the effect-chain views are the document's, which keeps them for the frame.
namespace chain_edit = document::chain_edit;
using document::ChainEdit;
using document::ChainEdits;

// The frame's side: every queued request, oldest first, and the published lists.
std::vector<ModulatorRequest> take_modulator_requests(ui::AppMemory& memory);
void publish_modulator_lists(ui::AppMemory& memory, TrackModulatorList lists);

}  // namespace plix::devices
