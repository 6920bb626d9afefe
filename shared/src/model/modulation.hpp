#pragma once
// Modulation racks as the project file stores them, macro assignments, and the conversion from
// the modulators the application holds at run time into those stored records.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plix::model {

// The device of a chain a modulator belongs to.
struct OwnerInstrument {
    bool operator==(const OwnerInstrument&) const = default;
};
struct OwnerFx {
    std::uint64_t slot = 0;
    bool operator==(const OwnerFx&) const = default;
};
struct OwnerMidiFx {
    std::uint64_t slot = 0;
    bool operator==(const OwnerMidiFx&) const = default;
};
using ModulatorOwner = std::variant<OwnerInstrument, OwnerFx, OwnerMidiFx>;

struct ModRoutingData {
    std::string target_type;  // "synth_param", "fx_param", ... or "unknown"; any text is kept
    std::uint32_t param_id = 0;
    std::uint64_t slot_index = 0;
    std::uint64_t param_index = 0;
    std::uint64_t return_index = 0;
    float amount = 0.0f;
    bool enabled = true;

    bool operator==(const ModRoutingData&) const = default;
};

struct ModulatorData {
    std::string id;           // the modulator's UUID text; any text is kept
    std::string source_type;  // "lfo", "macro", ... ; any text is kept
    std::string name;
    bool enabled = true;
    std::vector<float> params;
    std::optional<std::string> script_path;
    std::optional<std::vector<float>> handmade_table;
    std::vector<ModRoutingData> routings;
    ModulatorOwner owner = OwnerInstrument{};

    bool operator==(const ModulatorData&) const = default;
};

struct MacroAssignment {
    std::uint64_t channel = 0;
    std::uint32_t local_param_id = 0;
    std::string name;
    float min = 0.0f;
    float max = 0.0f;
    bool log_scale = false;

    bool operator==(const MacroAssignment&) const = default;
};

}  // namespace plix::model
