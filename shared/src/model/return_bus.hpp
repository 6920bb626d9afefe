#pragma once
// A return bus of the mixer with its effect chain, modulators and automation.

#include <string>
#include <vector>

#include "model/automation.hpp"
#include "model/fx_slots.hpp"
#include "model/modulation.hpp"

namespace plix::model {

struct ReturnBusData {
    std::string name;
    float volume = 1.0f;
    std::vector<FxSlotData> fx;
    std::vector<ModulatorData> modulation_rack;
    TrackAutomation automation = TrackAutomation::make_default();

    static ReturnBusData make_default() { return {}; }
    bool operator==(const ReturnBusData&) const = default;
};

}  // namespace plix::model
