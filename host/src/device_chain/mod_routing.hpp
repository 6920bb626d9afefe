#pragma once
// A modulator card's routings: the section head with the "Add Routing" picker and the Listen
// button that captures the next touched instrument parameter, and one row per routing (on/off,
// depth, removal), each change sent to the engine at once.

#include "base/uuid.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/areas/queries.hpp"
#include "commands/command_channel.hpp"
#include "model/fx_slots.hpp"
#include "model/midi_fx_slots.hpp"
#include "model/modulation.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::device_chain {

// What a row needs to name its target; every list may be empty.
struct RoutingNames {
    struct Bus {
        std::string name;
        std::span<const model::FxSlotData> fx;
        std::span<const commands::AutomatableParam> params;
    };
    std::span<const commands::AutomatableParam> track_params;
    std::span<const model::FxSlotData> track_fx;
    std::span<const commands::AutomatableParam> master_params;
    std::span<const model::FxSlotData> master_fx;
    std::vector<Bus> returns;
    std::span<const model::MidiFxSlotData> midi_fx;
    // The track whose rack these name (none for a bus), by whose identity the picker keeps the
    // parameters recently touched on it.
    Uuid track{};
};

std::string routing_target_label(const model::LiveModTarget& target, const RoutingNames& names);
std::string_view midi_fx_display_name(model::MidiFxKind kind);

// The routing section of a modulator card: the head row, the rows in columns of six below it,
// and afterwards the removal a row asked for. True when the modulator's routings changed (one
// added, removed, switched or given another depth), so the caller can mark the project.
bool routing_section(model::LiveModulator& modulator, const commands::RackLocation& rack, const RoutingNames& names,
                     commands::CommandSender& tx);

// The head: the caption, the "Add Routing" button with its picker window and, on a track's rack,
// the Listen button. True when the picker added a routing.
bool mod_routing_section(model::LiveModulator& modulator, const commands::RackLocation& rack,
                         const RoutingNames& names, commands::CommandSender& tx);
// The picker's open flag, kept per modulator for the whole run.
bool routing_picker_open(const Uuid& modulator);

// The rows in columns of six; a row's removal button names its routing in `remove`, which the
// caller carries out (after the rows are drawn) with `remove_routing`. True when a row switched
// its routing or changed its depth; the engine then hears of the change by the document's rule
// for racks.
bool mod_routing_columns(model::LiveModulator& modulator, const commands::RackLocation& rack,
                         const RoutingNames& names, commands::CommandSender& tx, std::optional<std::size_t>& remove);
// The rows start to end - 1 of one column, each edited in place; nothing when start is not below end.
bool routing_rows_column(model::LiveModulator& modulator, std::size_t start, std::size_t end,
                         const commands::RackLocation& rack, const RoutingNames& names, std::optional<std::size_t>& remove);
// One row: it changes `routing` in place and tells no one.
bool mod_routing_row(model::LiveModRouting& routing, std::size_t index, const commands::RackLocation& rack,
                     const Uuid& modulator, const RoutingNames& names, std::optional<std::size_t>& remove);
// False (nothing sent) for an index outside the list.
bool remove_routing(model::LiveModulator& modulator, std::size_t index, const commands::RackLocation& rack,
                    commands::CommandSender& tx);

// The column width and the rows a column holds.
inline constexpr float routing_column_width = 190.0f;
inline constexpr std::size_t routings_per_column = 6;

// How many columns `n` routings take, six rows to a column.
constexpr std::size_t routing_column_count(std::size_t n) { return (n + routings_per_column - 1) / routings_per_column; }
std::string routing_amount_text(float amount);

}  // namespace plix::device_chain
