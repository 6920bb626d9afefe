/*
 * Builds the default scratch gesture and holds the JSON tables, which nest: a recording contains a
 * curve spec, and a spec contains two lists of points.
 */
#include "model/scratch.hpp"

#include "json/record.hpp"

namespace plix::model {

// Between its two points the linear position passes -0.5 at u = 0.25 and 0 at u = 0.5. The id
// takes part in ==, so two results differ although their curves match.
ScratchCurveSpec ScratchCurveSpec::make_default() {
    ScratchCurveSpec s;
    s.id = Uuid::new_v4();
    s.name = "Untitled";
    s.position = {CurvePoint{0.0f, -1.0f}, CurvePoint{1.0f, 1.0f}};
    s.gain = {CurvePoint{0.0f, 1.0f}, CurvePoint{1.0f, 1.0f}};
    s.interp = CurveInterp::Linear;
    s.length_beats_ref = 1.0f;
    return s;
}

const json::Record<CurvePoint>& json_record(json::Tag<CurvePoint>) {
    static const json::Record<CurvePoint> r{"CurvePoint", {
        json::field<&CurvePoint::u>("u"),
        json::field<&CurvePoint::q>("q"),
    }};
    return r;
}

const json::Record<ScratchCurveSpec>& json_record(json::Tag<ScratchCurveSpec>) {
    using T = ScratchCurveSpec;
    static const json::Record<T> r{"ScratchCurveSpec", {
        json::field<&T::id>("id").or_default(Uuid{}),
        json::field<&T::name>("name").or_type_default(),
        json::field<&T::category>("category").or_type_default(),
        json::field<&T::position>("position").or_type_default(),
        json::field<&T::gain>("gain").or_type_default(),
        json::field<&T::interp>("interp").or_default(CurveInterp::Linear),
        json::field<&T::length_beats_ref>("length_beats_ref").or_default(1.0f),
    }};
    return r;
}

// `spec` must stay without a fallback: read_gesture tries this form first and takes the
// missing-field error as the sign of a bare curve, which would otherwise read as a recording with
// empty curves.
const json::Record<ScratchRecording>& json_record(json::Tag<ScratchRecording>) {
    using T = ScratchRecording;
    static const json::Record<T> r{"ScratchRecording", {
        json::field<&T::duration_sec>("duration_sec").or_default(0.0f),
        json::field<&T::spec>("spec"),
    }};
    return r;
}

const json::Enum<CurveInterp>& json_enum(json::Tag<CurveInterp>) {
    using E = CurveInterp;
    static const json::Enum<E> e{"CurveInterp", {{E::Linear, "Linear"}, {E::Hermite, "Hermite"}, {E::Step, "Step"}}};
    return e;
}

}  // namespace plix::model
