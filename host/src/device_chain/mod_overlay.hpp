#pragma once
// The modulation overlay map the device chain publishes each frame: per modulated parameter, the
// routings that drive it with their modulator's colour and live output, read from the engine's
// display table, so that every control can draw its rings.

#include "commands/areas/modulation_rack.hpp"
#include "engine_base/modulator_tables.hpp"
#include "model/modulation.hpp"
#include "devices/param_interactions.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace plix::device_chain {

// The colour a modulator kind draws with (a script modulator has its own).
ImU32 modulator_colour(const model::LiveModulator& m);

// Appends the enabled routings of the rack at `location`, with the live values published for it;
// with `return_filter` a routing to a return bus's effect is kept only for that bus, as a plain
// effect parameter, and without it such routings are left out.
void add_rack_overlay(devices::ModOverlayMap& map, const std::vector<model::LiveModulator>& rack,
                      const commands::RackLocation& location, std::optional<std::uint64_t> return_filter,
                      const core::ModulatorValueTable* values);

}  // namespace plix::device_chain
