#pragma once
// The return buses' section of the modulation target picker: one heading per bus with effects
// and one collapsible entry per effect, chosen by the picker's filter text. The entry's body
// (the effect's parameters and the routing a choice adds) is the picker's own.

#include "device_chain/mod_routing.hpp"
#include "project/project_state.hpp"

#include <imgui.h>

#include <span>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plix::device_chain {

// A strong label at size 11, not scaled by the panel zoom.
void hint_label(std::string_view text);

}  // namespace plix::device_chain

namespace plix::device_chain {

// The (bus, slot) pairs the section lists, in order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> listed_return_fx(std::span<const RoutingNames::Bus> buses,
                                                                      std::optional<std::uint64_t> only_bus,
                                                                      const std::string& filter);

using ReturnFxBody = std::function<void(std::uint64_t bus, std::uint64_t slot, const model::FxSlotData& fx,
                                        const std::string& filter)>;

// From the names a modulator card's routing rows hold: each bus with the parameter list the
// engine gave for it.
void return_fx_targets(std::span<const RoutingNames::Bus> buses, std::optional<std::uint64_t> only_bus,
                       const std::string& filter, const ReturnFxBody& body);

// One bus effect's section header: the open/close arrow, then the caption "[R{bus}·{slot}] {type}"
// (counted from 1) in a frame of `fill`. True while the section is open.
std::string return_fx_slot_caption(std::uint64_t bus, std::uint64_t slot, const model::FxSlotData& fx);
bool return_fx_slot_header(std::uint64_t bus, std::uint64_t slot, const model::FxSlotData& fx, ImU32 fill);

// A click on a bus's effect entry asks the device chain to show that bus; the row takes the
// request on its next frame.
void request_return_chain(std::uint64_t bus);
std::optional<std::uint64_t> take_return_chain_request();

}  // namespace plix::device_chain
