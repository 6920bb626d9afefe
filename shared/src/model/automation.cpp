/*
 * Evaluates automation curves, keeps lane targets in step when a return bus is removed, and
 * defines the JSON tables for points, segments, lanes and their targets. The two functions in the
 * automation namespace work on the caller's data and keep no state. The tables are function-local
 * statics, built on first use and shared by later calls; the lane table builds on those for
 * segments, points and targets.
 */
#include "model/automation.hpp"

#include <algorithm>
#include <cmath>

#include "json/record.hpp"

namespace plix::model::automation {

// Changes only the index; dropping the lane on a true result is left to the caller. With `removed`
// 2, index 1 stays, 3 becomes 2, and 2 returns true unchanged. Call it exactly once per removed
// bus, in order of removal, since each call shifts later indices again. The decrement cannot wrap,
// because an index greater than `removed` is at least 1.
bool follow_bus_removal(AutomTarget& target, std::uint64_t removed) noexcept {
    auto* fx = std::get_if<autom_target::ReturnFxParam>(&target);
    if (!fx) return false;
    if (fx->return_index == removed) return true;
    if (fx->return_index > removed) --fx->return_index;
    return false;
}

// Handles the ends first, then finds the enclosing segment by binary search and shapes it by its
// left point. The search needs points sorted by time; that is not checked here.
float value_at(std::span<const AutomationPoint> points, double beat) noexcept {
    if (points.empty()) return 1.0f;
    const AutomationPoint& first = points.front();
    if (points.size() == 1 || !std::isfinite(beat) || beat <= first.time_beats) return first.value;
    if (beat >= points.back().time_beats) return points.back().value;

    // Finds the first point strictly later than the beat, so among points sharing a time the last
    // one starts the segment. With times 0, 1, 1, 2 and beat 1, i is 3 and p0 is the second point
    // at 1, which makes a vertical jump land on its new value.
    auto it = std::upper_bound(points.begin(), points.end(), beat,
                               [](double b, const AutomationPoint& p) { return b < p.time_beats; });
    auto i = static_cast<std::size_t>(it - points.begin());
    // Non-finite point times can leave the search at either end; never step outside the list.
    if (i == 0) return first.value;
    if (i >= points.size()) return points.back().value;
    const AutomationPoint& p0 = points[i - 1];
    const AutomationPoint& p1 = points[i];

    const double span = p1.time_beats - p0.time_beats;
    if (!(span >= 1e-9)) return p0.value;  // degenerate segment (or a NaN time)
    float t = static_cast<float>((beat - p0.time_beats) / span);
    // Keeps 1 - t from going negative below, where pow with a fractional exponent would give NaN.
    t = std::clamp(t, 0.0f, 1.0f);

    const float rise = p1.value - p0.value;
    float v = p0.value;
    switch (p0.curve_kind) {
        case CurveKind::Linear: v = p0.value + rise * t; break;
        case CurveKind::Step: v = p0.value; break;
        // Half a cosine period, flat at both ends: t = 0.25 gives about 0.146 of the rise, t = 0.5
        // exactly half or nearly so.
        case CurveKind::Sine: v = p0.value + rise * (0.5f - 0.5f * std::cos(3.1415927f * t)); break;
        case CurveKind::Bezier: {
            const float c = std::clamp(p0.curve, -1.0f, 1.0f);
            float shaped = t;
            // A bend near zero stays a straight line and skips pow; a NaN bend fails this test too
            // and is also drawn straight.
            if (std::fabs(c) >= 1e-4f) {
                // The exponent runs from 1 to 7 with the size of the bend. At t = 0.5, c = 0.5
                // gives 0.5^4 = 0.0625, a late rise, and c = -0.5 gives the mirrored 0.9375, an
                // early one.
                shaped = c > 0.0f ? std::pow(t, 1.0f + 6.0f * c) : 1.0f - std::pow(1.0f - t, 1.0f - 6.0f * c);
            }
            v = p0.value + rise * shaped;
            break;
        }
    }
    // An infinite or NaN value at the right point would spread through the whole segment; the left
    // value is held instead.
    return std::isfinite(v) ? v : p0.value;
}

}  // namespace plix::model::automation

namespace plix::model {

const json::Enum<CurveKind>& json_enum(json::Tag<CurveKind>) {
    using E = CurveKind;
    static const json::Enum<E> e{"CurveKind",
                                 {{E::Linear, "Linear"}, {E::Bezier, "Bezier"}, {E::Step, "Step"}, {E::Sine, "Sine"}}};
    return e;
}

const json::Variant<AutomTarget>& autom_target::json_variant(json::Tag<AutomTarget>) {
    using V = json::Variant<AutomTarget>;
    using namespace autom_target;
    using Usize = json::UsizeCodec;
    // Alternatives are listed by name, those without data as units and the rest as structures.
    // Slot, parameter and return indices go through UsizeCodec, while ids and cc_number use their
    // type's default codec.
    static const V v{"AutomTarget", {
        V::unit<TrackVolume>("TrackVolume"),
        V::unit<TrackPan>("TrackPan"),
        V::unit<TrackTrim>("TrackTrim"),
        V::structure<SynthParam>("SynthParam", {json::field<&SynthParam::id>("id")}),
        V::structure<FxParam>("FxParam", {
            json::field<&FxParam::slot_index, Usize>("slot_index"),
            json::field<&FxParam::param_index, Usize>("param_index")}),
        V::structure<PluginParam>("PluginParam", {json::field<&PluginParam::id>("id")}),
        V::structure<MidiCC>("MidiCC", {json::field<&MidiCC::cc_number>("cc_number")}),
        V::structure<MasterFxParam>("MasterFxParam", {
            json::field<&MasterFxParam::slot_index, Usize>("slot_index"),
            json::field<&MasterFxParam::param_index, Usize>("param_index")}),
        V::structure<ReturnFxParam>("ReturnFxParam", {
            json::field<&ReturnFxParam::return_index, Usize>("return_index"),
            json::field<&ReturnFxParam::slot_index, Usize>("slot_index"),
            json::field<&ReturnFxParam::param_index, Usize>("param_index")}),
    }};
    return v;
}

const json::Record<AutomationPoint>& json_record(json::Tag<AutomationPoint>) {
    using T = AutomationPoint;
    static const json::Record<T> r{"AutomationPoint", {
        json::field<&T::time_beats>("time_beats"),
        json::field<&T::value>("value"),
        json::field<&T::curve>("curve"),
        json::field<&T::curve_kind>("curve_kind"),
        json::field<&T::selected>("selected").or_default(false),
    }};
    return r;
}

const json::Record<AutomSegment>& json_record(json::Tag<AutomSegment>) {
    using T = AutomSegment;
    // Point times are stored as held, relative to start_beat. The id falls back to 0, so several
    // segments may share that id.
    static const json::Record<T> r{"AutomSegment", {
        json::field<&T::start_beat>("start_beat"),
        json::field<&T::length_beats>("length_beats"),
        json::field<&T::points>("points"),
        json::field<&T::looping>("looping").or_default(false),
        json::field<&T::id>("id").or_default(0),
    }};
    return r;
}

const json::Record<AutomationLane>& json_record(json::Tag<AutomationLane>) {
    using T = AutomationLane;
    using Points = std::vector<AutomationPoint>;
    // Fallbacks repeat the header's initialisers and must change with them. Lane-level points are
    // written only when there are some, collapsed only when true and clip_scope only when set;
    // segments has no such condition.
    static const json::Record<T> r{"AutomationLane", {
        json::field<&T::param_name>("param_name"),
        json::field<&T::param_id>("param_id"),
        json::field<&T::segments>("segments").or_type_default(),
        json::field<&T::points>("points").or_type_default().omit_if([](const Points& p) { return p.empty(); }),
        json::field<&T::visible>("visible"),
        json::field<&T::armed>("armed"),
        json::field<&T::height>("height").or_default(60.0f),
        json::field<&T::color>("color").or_default({80, 140, 255}),
        json::field<&T::value_min>("value_min").or_default(0.0f),
        json::field<&T::value_max>("value_max").or_default(1.0f),
        json::field<&T::default_value>("default_value").or_default(0.0f),
        json::field<&T::is_plugin_param>("is_plugin_param").or_default(false),
        json::field<&T::target>("target").or_type_default(),
        json::field<&T::collapsed>("collapsed").or_default(false).omit_if([](const bool& c) { return !c; }),
        json::field<&T::clip_scope, json::OptionalCodec<json::UsizeCodec>>("clip_scope")
            .or_default(std::nullopt)
            .omit_if_none(),
    }};
    return r;
}

const json::Record<TrackAutomation>& json_record(json::Tag<TrackAutomation>) {
    using T = TrackAutomation;
    static const json::Record<T> r{"TrackAutomation", {
        json::field<&T::lanes>("lanes"),
        json::field<&T::expanded>("expanded").or_default(false),
    }};
    return r;
}

}  // namespace plix::model
