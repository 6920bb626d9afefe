#pragma once
// Automation of a mixer channel: lanes of breakpoints with their targets, and the one rule that
// turns a point list and a beat into a value.

#include "json/fwd.hpp"
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plix::model {

enum class CurveKind : std::uint8_t { Linear, Bezier, Step, Sine };
inline constexpr std::array<std::string_view, 4> kCurveKindNames = {"Linear", "Bezier", "Step", "Sine"};

struct AutomationPoint {
    double time_beats = 0.0;
    float value = 0.0f;
    float curve = 0.0f;  // bend of the segment leaving this point (Bezier), -1..1 when used
    CurveKind curve_kind = CurveKind::Linear;
    bool selected = false;

    static AutomationPoint make_default() { return {}; }
    bool operator==(const AutomationPoint&) const = default;
};

struct AutomSegment {
    double start_beat = 0.0;
    double length_beats = 0.0;
    std::vector<AutomationPoint> points;  // timed from start_beat
    bool looping = false;
    std::uint64_t id = 0;

    static AutomSegment make_default() { return {}; }
    bool operator==(const AutomSegment&) const = default;
};

namespace autom_target {
struct TrackVolume {
    bool operator==(const TrackVolume&) const = default;
};
struct TrackPan {
    bool operator==(const TrackPan&) const = default;
};
struct TrackTrim {
    bool operator==(const TrackTrim&) const = default;
};
struct SynthParam {
    std::uint32_t id = 0;
    bool operator==(const SynthParam&) const = default;
};
struct FxParam {
    std::uint64_t slot_index = 0;
    std::uint64_t param_index = 0;
    bool operator==(const FxParam&) const = default;
};
struct PluginParam {
    std::uint32_t id = 0;
    bool operator==(const PluginParam&) const = default;
};
struct MidiCC {
    std::uint8_t cc_number = 0;
    bool operator==(const MidiCC&) const = default;
};
struct MasterFxParam {
    std::uint64_t slot_index = 0;
    std::uint64_t param_index = 0;
    bool operator==(const MasterFxParam&) const = default;
};
struct ReturnFxParam {
    std::uint64_t return_index = 0;
    std::uint64_t slot_index = 0;
    std::uint64_t param_index = 0;
    bool operator==(const ReturnFxParam&) const = default;
};
}  // namespace autom_target

// Variant order is the declaration order of the file's enumeration.
using AutomTarget =
    std::variant<autom_target::TrackVolume, autom_target::TrackPan, autom_target::TrackTrim,
                 autom_target::SynthParam, autom_target::FxParam, autom_target::PluginParam,
                 autom_target::MidiCC, autom_target::MasterFxParam, autom_target::ReturnFxParam>;
inline constexpr std::array<std::string_view, 9> kAutomTargetNames = {
    "TrackVolume", "TrackPan", "TrackTrim", "SynthParam", "FxParam",
    "PluginParam", "MidiCC",   "MasterFxParam", "ReturnFxParam"};

struct AutomationLane {
    std::string param_name;
    std::uint32_t param_id = 0;
    std::vector<AutomSegment> segments;
    std::vector<AutomationPoint> points;  // lane-level points
    bool visible = false;
    bool armed = false;
    float height = 60.0f;
    std::array<std::uint8_t, 3> color = {80, 140, 255};
    float value_min = 0.0f;
    float value_max = 1.0f;
    float default_value = 0.0f;
    bool is_plugin_param = false;
    AutomTarget target = autom_target::TrackVolume{};
    bool collapsed = false;
    std::optional<std::uint64_t> clip_scope;

    static AutomationLane make_default() { return {}; }
    bool operator==(const AutomationLane&) const = default;
};

struct TrackAutomation {
    std::vector<AutomationLane> lanes;
    bool expanded = false;

    static TrackAutomation make_default() { return {}; }
    bool operator==(const TrackAutomation&) const = default;
};

namespace automation {

// The value of a time-sorted point list at `beat`: 1.0 for an empty list, the first value at or
// before the first point (a non-finite beat counts as that), the last value at or after the last,
// else the left point's curve shape. Pure: no allocation, fit for the audio thread.
float value_at(std::span<const AutomationPoint> points, double beat) noexcept;

// A lane target once the return bus at `removed` has left the mixer: one naming a later bus by its
// index moves down with that bus. True when it names the removed bus itself, a lane that goes with
// the bus. Other targets stay as they are. No allocation: fit for the audio thread.
bool follow_bus_removal(AutomTarget& target, std::uint64_t removed) noexcept;

}  // namespace automation
}  // namespace plix::model

namespace plix::automation {
using model::automation::value_at;
}

// File form (descriptions for the JSON record framework; defined in automation.cpp).
namespace plix::model {
const json::Enum<CurveKind>& json_enum(json::Tag<CurveKind>);
const json::Record<AutomationPoint>& json_record(json::Tag<AutomationPoint>);
const json::Record<AutomSegment>& json_record(json::Tag<AutomSegment>);
const json::Record<AutomationLane>& json_record(json::Tag<AutomationLane>);
const json::Record<TrackAutomation>& json_record(json::Tag<TrackAutomation>);
// Beside the alternatives, where argument-dependent lookup finds it.
namespace autom_target {
const json::Variant<AutomTarget>& json_variant(json::Tag<AutomTarget>);
}
}  // namespace plix::model
