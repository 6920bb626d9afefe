#pragma once
// The device chain of the bottom panel: the focused track's, return bus's or master's devices
// in one row, chosen by the tabs above it, and the per-frame bookkeeping the device panels rely
// on (automation shown while playing, the chains' parameter lists, the modified check).

#include "model/automation.hpp"
#include "model/fx_slots.hpp"
#include "device_chain/device_chain_body.hpp"
#include "project/project_state.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace plix::app {
struct DeviceChainContext;
}

namespace plix::device_chain {

// `instrument_editor` draws the focused track's instrument editor (none: plain values).
void device_chain_row(const app::DeviceChainContext& app, InstrumentEditor instrument_editor);

// The overlay of the shown chain: the selected track's rack for its devices; for a return bus
// or the master every track's rack and then the bus's own.
void publish_overlay(const app::DeviceChainContext& app);

// The first instrument parameter whose value moved between the two maps (a new one counts), in
// id order; only one is reported a frame.
std::optional<std::uint32_t> first_touched(const std::map<std::uint32_t, float>& before,
                                           const std::map<std::uint32_t, float>& after);

// While the transport plays, the track's automated instrument and effect values at `beat` go
// into the track's record, so the panels show what is heard.
void mirror_automation(project::TrackState& track, double beat);
// The value of one lane at `beat` before its range is applied; false when the lane has nothing.
bool lane_value_at(const model::AutomationLane& lane, double beat, float& out);

// One request per chain whose list is empty and whose answer is not awaited: the selected track,
// every return bus with an effect, the master with an effect.
void request_param_lists(const app::DeviceChainContext& app);

// A chain changed in a way that must be saved: its slot count, a slot's effect (a reorder), a
// bypass flag, a value list's length or a value (a value that is not a number counts as changed),
// its impulse response, sequenced grid or sidechain source.
bool slots_modified(const std::vector<model::FxSlotData>& before, const std::vector<model::FxSlotData>& after);

// Failed plug-in loads take their slots out again; finished ones are dropped.
void settle_plugin_loads(const app::DeviceChainContext& app);

}  // namespace plix::device_chain
