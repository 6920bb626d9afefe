#pragma once
// Scratch-deck gestures: a curve of platter positions and a curve of gains over a normalised
// time, stretched over a number of beats.

#include "base/uuid.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace plix::json {
template <class T> struct Tag;
template <class T> class Record;
template <class E> class Enum;
}  // namespace plix::json

namespace plix::model {

struct CurvePoint {
    float u = 0.0f;  // place along the gesture, 0 at its start, 1 at its end
    float q = 0.0f;  // the curve's value there

    bool operator==(const CurvePoint&) const = default;
};

enum class CurveInterp : std::uint8_t { Linear, Hermite, Step };

struct ScratchCurveSpec {
    Uuid id;
    std::string name;
    std::string category;
    std::vector<CurvePoint> position;
    std::vector<CurvePoint> gain;
    CurveInterp interp = CurveInterp::Linear;
    float length_beats_ref = 1.0f;

    // The gesture used wherever none is stored: one even sweep at full gain, with a fresh
    // random id on every call.
    static ScratchCurveSpec make_default();
    bool operator==(const ScratchCurveSpec&) const = default;
};

// A gesture as the recorder captured it, with the wall-clock length of the performance.
struct ScratchRecording {
    float duration_sec = 0.0f;  // 0 when no duration was captured
    ScratchCurveSpec spec;

    bool operator==(const ScratchRecording&) const = default;
};

const json::Record<CurvePoint>& json_record(json::Tag<CurvePoint>);
// Absent keys read as each field's own default (nil id, empty texts and curves, Linear, 1 beat),
// not as `make_default()`: a file names what it leaves out.
const json::Record<ScratchCurveSpec>& json_record(json::Tag<ScratchCurveSpec>);
const json::Record<ScratchRecording>& json_record(json::Tag<ScratchRecording>);
const json::Enum<CurveInterp>& json_enum(json::Tag<CurveInterp>);

}  // namespace plix::model
