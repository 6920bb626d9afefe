#pragma once
// Modulation racks as the project file stores them, macro assignments, and the conversion from
// the modulators the application holds at run time into those stored records.

#include "base/uuid.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plix::json {
template <class T> struct Tag;
template <class T> class Record;
template <class V> class Variant;
}  // namespace plix::json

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

// --- A modulator as the application and the engine hold it at run time ----------------------

// The fifteen modulation source kinds, by the engine's numbering.
enum class ModSourceKind : std::uint8_t {
    Lfo = 0, Macro, Adsr, Random, StepSeq, Marbles, Markov, Cellular, Granular, Tidal, Lorenz,
    Orbital, Chladni, Sidechain, Script,
};

// What a live routing drives. `Other` stands for targets that have no stored form.
struct LiveModTarget {
    enum class Kind : std::uint8_t {
        SynthParam, FxParam, PluginParam, MasterFxParam, ReturnFxParam, MidiFxParam, TrackVolume,
        TrackPan, ModulatorParam, Other,
    };
    Kind kind = Kind::Other;
    std::uint32_t param_id = 0;      // SynthParam, PluginParam; the parameter of a ModulatorParam
    std::uint64_t slot_index = 0;    // effect-parameter targets
    std::uint64_t param_index = 0;   // effect-parameter targets
    std::uint64_t return_index = 0;  // ReturnFxParam
    Uuid modulator_id;               // ModulatorParam: the modulator whose parameter is driven

    bool operator==(const LiveModTarget&) const = default;
};

struct LiveModRouting {
    LiveModTarget target;
    float amount = 0.0f;
    bool enabled = true;

    bool operator==(const LiveModRouting&) const = default;
};

struct LiveModulator {
    ModulatorOwner owner = OwnerInstrument{};
    Uuid id;
    ModSourceKind source_kind = ModSourceKind::Lfo;
    std::string name;
    std::vector<float> params;
    std::vector<LiveModRouting> routings;
    std::optional<std::string> script_path;
    std::optional<std::vector<float>> handmade_table;
    bool enabled = true;

    bool operator==(const LiveModulator&) const = default;
};

// A routing to another modulator's parameter is stored as "modulator_param" with the parameter in
// `param_id` and the modulator's identity split over `slot_index` (its first eight bytes) and
// `param_index` (the last eight), so that the record keeps its seven keys and files without such
// routings read and write as they always did.
void store_modulator_id(const Uuid& id, ModRoutingData& record);
Uuid stored_modulator_id(const ModRoutingData& record);

// The stored name of a source kind ("lfo", "macro", ...).
std::string_view source_type_name(ModSourceKind kind);

// The stored records of a rack's modulators, one per modulator, in order.
std::vector<ModulatorData> routings_to_records(const std::vector<LiveModulator>& modulators);

// File forms.
const json::Variant<ModulatorOwner>& json_variant(json::Tag<ModulatorOwner>);
const json::Record<ModRoutingData>& json_record(json::Tag<ModRoutingData>);
const json::Record<ModulatorData>& json_record(json::Tag<ModulatorData>);
const json::Record<MacroAssignment>& json_record(json::Tag<MacroAssignment>);

}  // namespace plix::model
