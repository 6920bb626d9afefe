#pragma once
// A modulator card's routings: the section head with the Listen button that captures the next
// touched instrument parameter, and one row per routing (on/off, depth, removal), each change
// sent to the engine at once.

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

namespace plix::modulators {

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
};

std::string routing_target_label(const model::LiveModTarget& target, const RoutingNames& names);
std::string_view midi_fx_display_name(model::MidiFxKind kind);

// The head: the caption and, on a track's rack, the Listen button.
void mod_routing_section(const Uuid& modulator, const commands::RackLocation& rack, std::uint64_t track);

// The rows in columns of six; a row's removal button names its routing in `remove`, which the
// caller carries out (after the rows are drawn) with `remove_routing`.
void mod_routing_columns(model::LiveModulator& modulator, const commands::RackLocation& rack,
                         const RoutingNames& names, commands::CommandSender& tx, std::optional<std::size_t>& remove);
void mod_routing_row(model::LiveModRouting& routing, std::size_t index, const commands::RackLocation& rack,
                     const Uuid& modulator, const RoutingNames& names, commands::CommandSender& tx,
                     std::optional<std::size_t>& remove);
void remove_routing(model::LiveModulator& modulator, std::size_t index, const commands::RackLocation& rack,
                    commands::CommandSender& tx);

// How many columns `n` routings take, six rows to a column.
constexpr std::size_t routing_column_count(std::size_t n) { return (n + 5) / 6; }
std::string routing_amount_text(float amount);

}  // namespace plix::modulators
