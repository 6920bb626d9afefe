#pragma once
// The narrow drawer beside a device that holds the modulators the device owns: its open flag and
// width per rack, owner kind and slot (kept in the application memory while the program runs),
// its add button with the add-modulator menu, the cards, and the removal of a modulator.

#include "base/uuid.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/command_channel.hpp"
#include "model/modulation.hpp"
#include "model/project.hpp"
#include "device_chain/mod_routing.hpp"
#include "ui/file_choice.hpp"
#include "devices/fx_chain_view.hpp"
#include "devices/modulator_kinds.hpp"
#include "devices/modulators/clipboard.hpp"
#include "devices/modulators/detail_editor.hpp"
#include "devices/param_interactions.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::device_chain {

// A rack: kind 0 a track's (index the track), 1 a return bus's, 2 the master's.
struct ModDrawerHost {
    commands::RackLocation location;
    std::string owner_name;  // "instrument", "fx", "midifx" or "busfx"
    std::vector<model::LiveModulator>& rack;
    std::function<model::ModulatorOwner(std::uint64_t slot)> owner_of;
    commands::CommandSender& tx;
    std::function<void()> changed;  // the project changed (a modulator came or went)
    // The chooser of a script modulator's file, answered in a later frame; none: cancelled.
    ui::FileChooser pick_script_file;
    const device_chain::RoutingNames* routing_names = nullptr;  // what the routing rows name
    devices::modulators::LiveReadings live{};  // what the engine publishes for the cards
    std::uint64_t project_seed = model::kDefaultRandomSeed;  // where a new modulator's draws start
    // The track whose chain holds the rack (a track's location only): the drawers' open state and
    // width are kept by it, so that they stay with the track wherever it moves. A bus has no
    // other name than its place.
    Uuid track_id{};
    // Hands the rack as a card's power or removal leaves it to the document, which writes it,
    // tells the engine and records the step; none: the rack is written here and the engine told
    // of the difference by the document's rule for racks, with no step.
    std::function<void(std::vector<model::LiveModulator> after)> edit_rack = nullptr;

    bool is_open(std::uint64_t slot) const;
    std::pair<bool, std::size_t> state(std::uint64_t slot) const;
    void toggle(std::uint64_t slot) const;
    void set_open(std::uint64_t slot, bool open) const;
    float width(std::uint64_t slot) const;
    void show(std::uint64_t slot) const;
};

// The drawers as an effect chain's cards reach them; `host` outlives the chain's frame.
devices::fx_chain_view::SlotDrawers slot_drawers(const ModDrawerHost& host);

// The kinds the add menu offers, in menu order: icon, name and source kind (the one list the
// "Add Modulation" submenu also offers).
using ModulatorKind = devices::ModulatorKind;
inline const auto& modulator_kinds() { return devices::MODULATOR_KINDS; }
// The labels of the kinds offered in a rack (no envelope outside a track's rack).
std::vector<std::string> offered_kind_labels(const commands::RackLocation& location);

// The menu's content; every entry adds a modulator owned by `owner` and closes the menu.
void add_modulator_menu(const ModDrawerHost& host, const model::ModulatorOwner& owner);

// The copy a card made, for the add menus to paste.
using devices::modulators::copy_modulator;
using devices::modulators::modulator_clipboard;
using devices::modulators::ModulatorClipboard;
// A new modulator like the copy, owned by `owner`: made, given the copy's values and table, and
// each sent to the engine. The new modulator's id.
Uuid paste_modulator(const ModDrawerHost& host, const model::ModulatorOwner& owner, const ModulatorClipboard& copy);

}  // namespace plix::device_chain
