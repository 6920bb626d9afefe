#pragma once
// The body of an expanded modulator card: the detail editor in a scroll area of the width the
// card gives it, a separator, and the modulator's routing section (its head row above the
// routing columns). A routing a row asks to remove is removed here and the engine told.

#include "commands/areas/modulation_rack.hpp"
#include "commands/command_channel.hpp"
#include "model/modulation.hpp"
#include "devices/modulators/detail_editor.hpp"

#include <cstddef>
#include <functional>
#include <optional>

namespace plix::devices::modulators {

// The routing section's pieces, drawn by the device chain, which knows what the targets are
// called and what the picker offers.
struct RoutingSection {
    // "Routings", "Add Routing" with its picker, and Listen, in one row.
    std::function<void(model::LiveModulator&)> header;
    // The rows in their columns; a row's removal request lands in `remove`.
    std::function<void(model::LiveModulator&, std::optional<std::size_t>& remove)> columns;
};

struct SlotBodyArgs {
    float editor_width = 0;
    model::LiveModulator& modulator;
    LiveReadings live;
    commands::RackLocation owner;
    std::size_t slot = 0;
    commands::CommandSender& tx;
    const RoutingSection* routing = nullptr;  // none: the body shows the editor only
    std::function<void()> changed;            // the project changed (a routing went)
    // Where a routing taken out is named for the drawer, which makes it one edit of the rack;
    // none: it is taken out here.
    std::optional<std::pair<Uuid, std::size_t>>* unrouted = nullptr;
};

void modulator_slot_body(const SlotBodyArgs& args);
// The editor area: its own scroll position per modulator.
void modulator_editor_scroll(const SlotBodyArgs& args);

// Removes routing `index` from the interface's copy and tells the engine by the document's rule
// for racks; an index outside the list changes and sends nothing. True when a routing went.
bool remove_mod_routing(model::LiveModulator& modulator, std::size_t index, const commands::RackLocation& owner,
                        commands::CommandSender& tx);

}  // namespace plix::devices::modulators
