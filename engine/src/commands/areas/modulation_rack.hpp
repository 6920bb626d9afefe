#pragma once
// Engine commands: modulation racks: modulator slots and their routes.

#include "commands/areas/common.hpp"
#include "base/uuid.hpp"
#include "model/modulation.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

// Modulation rack address: kind 0 track, 1 return bus, 2 master; index of the track or bus.
struct RackLocation {
    uint64_t kind = 0;
    uint64_t index = 0;
};

// Where a modulation route goes: type 0 SynthParam ... 8 ModulatorParam, with the indices it needs.
struct ModRouteTarget {
    uint32_t type = 0;
    uint32_t param_id = 0;
    uint64_t slot = 0;
    uint64_t param = 0;
    uint64_t return_index = 0;
    Uuid modulator;
};

namespace cmd {

struct AddModulator {
    RackLocation rack;
    model::ModulatorOwner owner;
    std::string name;
    Uuid modulator;
    uint8_t kind{};
};
struct AddScriptModulator {
    RackLocation rack;
    model::ModulatorOwner owner;
    std::string source;
    std::string path;
    Uuid modulator;
};
struct RemoveModulator {
    RackLocation rack;
    Uuid modulator;
};
struct SetModulatorParam {
    RackLocation rack;
    Uuid modulator;
    uint32_t param_id{};
    float value{};
};
struct TriggerModulator {
    RackLocation rack;
    Uuid modulator;
};
struct SetModulatorTable {
    RackLocation rack;
    std::vector<float> table;
    Uuid modulator;
};
struct SetModulatorEnabled {
    RackLocation rack;
    Uuid modulator;
    bool enabled{};
};
struct AddModRouting {
    RackLocation rack;
    ModRouteTarget target;
    Uuid modulator;
    float amount{};
};
struct RemoveModRouting {
    RackLocation rack;
    Uuid modulator;
    uint64_t route{};
};
struct SetModRoutingAmount {
    RackLocation rack;
    Uuid modulator;
    uint64_t route{};
    float amount{};
};
struct SetModRoutingEnabled {
    RackLocation rack;
    Uuid modulator;
    uint64_t route{};
    bool enabled{};
};

}  // namespace cmd
}  // namespace plix::commands
