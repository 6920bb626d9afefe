#pragma once
// A lane of MIDI controller breakpoints under a clip, and its point edits. The edits keep the
// points sorted by time; the same edits run on the editor's and on the engine's copy.

#include "json/fwd.hpp"
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plix::model {

enum class CcInterpolation : std::uint8_t { Step, Linear };
inline constexpr std::array<std::string_view, 2> kCcInterpolationNames = {"Step", "Linear"};

struct MidiCCPoint {
    double time_beats = 0.0;
    std::uint8_t value = 0;

    bool operator==(const MidiCCPoint&) const = default;
};

struct MidiCCLane {
    std::uint8_t cc_number = 0;
    std::string name;
    std::vector<MidiCCPoint> points;
    CcInterpolation interpolation = CcInterpolation::Step;
    bool enabled = true;
    float height_px = 72.0f;
    double loop_beats = 0.0;

    static MidiCCLane make_default() { return {}; }

    // Sets the value at `beat` snapped to 1/960 beat: a point less than two ticks away takes the
    // value, otherwise a new point is inserted in time order.
    void set_point(std::uint8_t value, double beat);

    // Removes the point nearest `beat` (the first of equally near ones) when it lies within
    // `tolerance` beats.
    void remove_point_near(double beat, double tolerance);

    bool operator==(const MidiCCLane&) const = default;
};

// Stable sort by time_beats.
void sort_cc_points(std::vector<MidiCCPoint>& points);

// The lane's value at `pos` beats: before the first point the first value, after the last the
// last, between points stepped or interpolated (rounded half away from zero). A non-finite
// position counts as at or before the first point. No allocation; 0 for a lane without points.
std::uint8_t cc_value_at(const MidiCCLane& lane, double pos) noexcept;

}  // namespace plix::model

// File form (descriptions for the JSON record framework; defined in cc_lane.cpp).
namespace plix::model {
const json::Enum<CcInterpolation>& json_enum(json::Tag<CcInterpolation>);
const json::Record<MidiCCPoint>& json_record(json::Tag<MidiCCPoint>);
const json::Record<MidiCCLane>& json_record(json::Tag<MidiCCLane>);
// Writes the member `cc_lanes` (always present, `[]` for a clip without lanes).
void write_cc_lanes(json::Writer& w, const std::vector<MidiCCLane>& lanes);
}  // namespace plix::model
