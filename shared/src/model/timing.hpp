/*
 * Plain value records that place musical events on a project's time line, with no logic of their
 * own. Each one's make_default returns its member initialisers, and equality compares member by
 * member, floating-point values exactly. The functions at the end link the types to the JSON
 * framework: overload resolution on the tag's type picks the description, so a type nested in
 * another record is found through its own overload.
 */
#pragma once
// Song-wide timing records of a project: meter, tempo and meter maps, loop and punch regions,
// the groove template and the arrangement markers. Values are kept exactly as read.

#include "json/fwd.hpp"
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::model {

struct TimeSignature {
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;

    static TimeSignature make_default() { return {}; }
    bool operator==(const TimeSignature&) const = default;
};

enum class TempoCurve : std::uint8_t { Step, Linear };
// Listed in the order of the enumerators; a new curve needs its name at the same position and a
// larger array size.
inline constexpr std::array<std::string_view, 2> kTempoCurveNames = {"Step", "Linear"};

struct TempoPoint {
    double beat = 0.0;
    double bpm = 120.0;
    TempoCurve curve = TempoCurve::Step;

    static TempoPoint make_default() { return {}; }
    bool operator==(const TempoPoint&) const = default;
};

// The list starts empty, and the type itself neither sorts the points nor rejects two at the same
// beat.
struct TempoMap {
    std::vector<TempoPoint> points;

    static TempoMap make_default() { return {}; }
    bool operator==(const TempoMap&) const = default;
};

// Placed by bar number, whereas a TempoPoint is placed by beat; the two positions cannot be
// compared without working out the bar lengths in between.
struct TimeSigPoint {
    std::uint32_t bar = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;

    static TimeSigPoint make_default() { return {}; }
    bool operator==(const TimeSigPoint&) const = default;
};

struct TimeSigMap {
    std::vector<TimeSigPoint> points;

    static TimeSigMap make_default() { return {}; }
    bool operator==(const TimeSigMap&) const = default;
};

// Off and of zero length by default. The two ends are independent values, and nothing here keeps
// the end behind the start.
struct LoopRegion {
    double start_beats = 0.0;
    double end_beats = 0.0;
    bool enabled = false;

    static LoopRegion make_default() { return {}; }
    bool operator==(const LoopRegion&) const = default;
};

// Built like LoopRegion but a type of its own, which gives it separate member names and a separate
// JSON description.
struct PunchRegion {
    double in_beats = 0.0;
    double out_beats = 0.0;
    bool enabled = false;

    static PunchRegion make_default() { return {}; }
    bool operator==(const PunchRegion&) const = default;
};

// The two vectors may differ in length from each other and are empty by default, so code that
// indexes them has to check each size.
struct GrooveTemplate {
    std::string name = "Straight";
    float swing_amount = 0.0f;
    std::vector<float> offsets;
    std::vector<float> velocity_scale;

    // The straight groove a project without one gets.
    static GrooveTemplate make_default() { return {}; }
    // The name takes part, so two grooves with equal timing but different names are unequal.
    bool operator==(const GrooveTemplate&) const = default;
};

// The end is optional because 0.0 is itself a valid beat and could not stand for a missing one.
struct ArrangementMarker {
    double time_beats = 0.0;
    std::string name;
    std::array<std::uint8_t, 3> color = {0, 0, 0};
    std::optional<double> end_beats;  // none for a point marker

    static ArrangementMarker make_default() { return {}; }
    bool operator==(const ArrangementMarker&) const = default;
};

}  // namespace plix::model

// File form (descriptions for the JSON record framework; defined in timing.cpp).
namespace plix::model {
const json::Enum<TempoCurve>& json_enum(json::Tag<TempoCurve>);
const json::Record<TimeSignature>& json_record(json::Tag<TimeSignature>);
const json::Record<TempoPoint>& json_record(json::Tag<TempoPoint>);
const json::Record<TempoMap>& json_record(json::Tag<TempoMap>);
const json::Record<TimeSigPoint>& json_record(json::Tag<TimeSigPoint>);
const json::Record<TimeSigMap>& json_record(json::Tag<TimeSigMap>);
const json::Record<LoopRegion>& json_record(json::Tag<LoopRegion>);
const json::Record<PunchRegion>& json_record(json::Tag<PunchRegion>);
const json::Record<GrooveTemplate>& json_record(json::Tag<GrooveTemplate>);
const json::Record<ArrangementMarker>& json_record(json::Tag<ArrangementMarker>);
}  // namespace plix::model
