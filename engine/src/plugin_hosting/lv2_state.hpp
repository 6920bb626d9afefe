#pragma once
// The state of an LV2 plug-in as one byte blob: the plug-in's own properties (through
// state:interface) and the values of its control inputs. Keys, types and URID-typed values are
// written as URIs, so a blob restores in a process that numbers URIs differently.
//
// Layout (little-endian, no padding): u32 version 1, u64 + bytes plug-in URI, u64 property count,
// then per property u64 + key, u64 + type, u32 flags, u64 + value. The last property saved is
// "urn:plix:lv2:controlValues" (type "urn:plix:lv2:controlDump"): u64 count, then (u32 port,
// f32 value) per control input.

#include "base/result.hpp"
#include "plugin_hosting/lv2_instance.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace plix::plugin_hosting::lv2 {

inline constexpr const char* control_values_key = "urn:plix:lv2:controlValues";
inline constexpr const char* control_values_type = "urn:plix:lv2:controlDump";

struct StateProperty {
    std::string key, type;
    std::vector<uint8_t> value;
    uint32_t flags = 0;
};

struct StateBlob {
    uint32_t version = 1;
    std::string plugin_uri;
    std::vector<StateProperty> properties;
};

std::vector<uint8_t> encode_state(const StateBlob& blob);
Result<StateBlob> decode_state(const std::vector<uint8_t>& bytes);

// A blob of the plug-in's properties and the control inputs' values as `control_values` (by port
// index) has them. The plug-in may be running meanwhile: its save is made for that.
Result<std::vector<uint8_t>> save_state(Lv2Instance& inst, std::span<const float> control_values);
Result<std::vector<uint8_t>> save_state(Lv2Instance& inst);

struct RestoredProperty {
    std::vector<uint8_t> value;  // a URID-typed value already mapped in this process
    uint32_t type = 0;
    uint32_t flags = 0;
};

// A blob decoded, checked against the instance and mapped, ready to restore: nothing of the
// plug-in is called to make it.
struct PreparedRestore {
    std::vector<Lv2ControlEntry> controls;  // the blob's values of the instance's control inputs
    std::unordered_map<uint32_t, RestoredProperty> properties;
    // Why the plug-in's own properties cannot be restored; the control values still apply.
    std::string error;
};
Result<PreparedRestore> prepare_restore(const Lv2Instance& inst, const std::vector<uint8_t>& bytes);
// The plug-in's own restore of the prepared properties (none: nothing is called). It must not run
// while the plug-in runs; the control values are the caller's to apply.
Status apply_restore(Lv2Instance& inst, const PreparedRestore& prepared);
// Both, with the control values applied to the instance.
Status restore_state(Lv2Instance& inst, const std::vector<uint8_t>& bytes);

}  // namespace plix::plugin_hosting::lv2
