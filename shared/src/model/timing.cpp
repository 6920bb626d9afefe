#include "model/timing.hpp"

#include "json/record.hpp"

namespace plix::model {

const json::Enum<TempoCurve>& json_enum(json::Tag<TempoCurve>) {
    static const json::Enum<TempoCurve> e{"TempoCurve", {{TempoCurve::Step, "Step"}, {TempoCurve::Linear, "Linear"}}};
    return e;
}

const json::Record<TimeSignature>& json_record(json::Tag<TimeSignature>) {
    using T = TimeSignature;
    static const json::Record<T> r{"TimeSignature", {
        json::field<&T::numerator>("numerator"),
        json::field<&T::denominator>("denominator"),
    }};
    return r;
}

const json::Record<TempoPoint>& json_record(json::Tag<TempoPoint>) {
    using T = TempoPoint;
    static const json::Record<T> r{"TempoPoint", {
        json::field<&T::beat>("beat"),
        json::field<&T::bpm>("bpm"),
        json::field<&T::curve>("curve").or_default(TempoCurve::Step),
    }};
    return r;
}

const json::Record<TempoMap>& json_record(json::Tag<TempoMap>) {
    using T = TempoMap;
    static const json::Record<T> r{"TempoMap", {json::field<&T::points>("points")}};
    return r;
}

const json::Record<TimeSigPoint>& json_record(json::Tag<TimeSigPoint>) {
    using T = TimeSigPoint;
    static const json::Record<T> r{"TimeSigPoint", {
        json::field<&T::bar>("bar"),
        json::field<&T::numerator>("numerator"),
        json::field<&T::denominator>("denominator"),
    }};
    return r;
}

const json::Record<TimeSigMap>& json_record(json::Tag<TimeSigMap>) {
    using T = TimeSigMap;
    static const json::Record<T> r{"TimeSigMap", {json::field<&T::points>("points")}};
    return r;
}

const json::Record<LoopRegion>& json_record(json::Tag<LoopRegion>) {
    using T = LoopRegion;
    static const json::Record<T> r{"LoopRegion", {
        json::field<&T::start_beats>("start_beats"),
        json::field<&T::end_beats>("end_beats"),
        json::field<&T::enabled>("enabled"),
    }};
    return r;
}

const json::Record<PunchRegion>& json_record(json::Tag<PunchRegion>) {
    using T = PunchRegion;
    static const json::Record<T> r{"PunchRegion", {
        json::field<&T::in_beats>("in_beats"),
        json::field<&T::out_beats>("out_beats"),
        json::field<&T::enabled>("enabled"),
    }};
    return r;
}

const json::Record<GrooveTemplate>& json_record(json::Tag<GrooveTemplate>) {
    using T = GrooveTemplate;
    static const json::Record<T> r{"GrooveTemplate", {
        json::field<&T::name>("name"),
        json::field<&T::swing_amount>("swing_amount"),
        json::field<&T::offsets>("offsets"),
        json::field<&T::velocity_scale>("velocity_scale"),
    }};
    return r;
}

const json::Record<ArrangementMarker>& json_record(json::Tag<ArrangementMarker>) {
    using T = ArrangementMarker;
    static const json::Record<T> r{"ArrangementMarker", {
        json::field<&T::time_beats>("time_beats"),
        json::field<&T::name>("name"),
        json::field<&T::color>("color"),
        json::field<&T::end_beats>("end_beats").or_default(std::nullopt),
    }};
    return r;
}

}  // namespace plix::model
