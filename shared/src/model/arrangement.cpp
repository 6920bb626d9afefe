/*
 * Builds the tables that map the timeline types to and from their JSON form, one function for each
 * type. Each table is a function-local static: the first call constructs it, under the language's
 * thread-safe initialisation, and later calls return a reference to the same object. The overloads
 * differ just in their Tag parameter, so the type alone selects the table.
 */
#include "model/arrangement.hpp"

#include "json/record.hpp"
#include "model/state_bytes.hpp"

namespace plix::model {

const json::Record<Timestamp>& json_record(json::Tag<Timestamp>) {
    using T = Timestamp;
    // Whole samples and the fraction stay separate members; a single double would stop holding
    // every whole sample exactly above 2^53. Neither has a fallback.
    static const json::Record<T> r{"Timestamp", {
        json::field<&T::samples>("samples"),
        json::field<&T::fractional>("fractional"),
    }};
    return r;
}

const json::Enum<ArrangementClipType>& json_enum(json::Tag<ArrangementClipType>) {
    // Each name is paired with its enumerator, so reordering the enum leaves these texts alone,
    // whereas kArrangementClipTypeNames in the header goes by position and has to follow the new
    // order.
    static const json::Enum<ArrangementClipType> e{"ArrangementClipType", {
        {ArrangementClipType::Audio, "Audio"}, {ArrangementClipType::Midi, "Midi"}}};
    return e;
}

const json::Enum<FadeCurve>& json_enum(json::Tag<FadeCurve>) {
    static const json::Enum<FadeCurve> e{"FadeCurve", {
        {FadeCurve::Linear, "Linear"},
        {FadeCurve::EqualPower, "EqualPower"},
        {FadeCurve::SCurve, "SCurve"},
        {FadeCurve::Exponential, "Exponential"},
        {FadeCurve::Logarithmic, "Logarithmic"},
    }};
    return e;
}

const json::Record<ClipParamSnapshot>& json_record(json::Tag<ClipParamSnapshot>) {
    using T = ClipParamSnapshot;
    // Empty fx_slots and midi_fx are left out of the output, yet name no fallback of their own;
    // this is the one table here that also passes json::record_default.
    static const json::Record<T> r{"ClipParamSnapshot", {
        json::field<&T::plugin_state, OptionalStateBytesCodec>("plugin_state").or_default(std::nullopt).omit_if_none(),
        json::field<&T::fx_slots>("fx_slots").omit_if([](const auto& v) { return v.empty(); }),
        json::field<&T::midi_fx>("midi_fx").omit_if([](const auto& v) { return v.empty(); }),
        json::field<&T::volume>("volume"),
        json::field<&T::pan>("pan"),
        json::field<&T::trim>("trim"),
    }, json::record_default};
    return r;
}

// The record refers to itself through `takes`, whose elements are whole clips. rendered_asset has
// no entry but does take part in the defaulted comparison, so a clip holding one differs from its
// copy read back from JSON; tempo_anchor compares equal regardless.
const json::Record<ArrangementClip>& json_record(json::Tag<ArrangementClip>) {
    using T = ArrangementClip;
    // The first seven fields name no fallback. The later fallbacks repeat the member initialisers
    // in the header, such as 512 for loop_crossfade_samples, so change both together.
    static const json::Record<T> r{"ArrangementClip", {
        json::field<&T::start_time>("start_time"),
        json::field<&T::length>("length"),
        json::field<&T::start_offset>("start_offset"),
        json::field<&T::source_id>("source_id"),
        json::field<&T::name>("name"),
        json::field<&T::selected>("selected"),
        json::field<&T::warp_markers>("warp_markers"),
        json::field<&T::warp_mode>("warp_mode").or_default(WarpMode::Repitch),
        json::field<&T::source_path>("source_path").or_default(""),
        json::field<&T::stretch>("stretch").or_default(false),
        json::field<&T::stretch_ratio>("stretch_ratio").or_default(0.0f),
        json::field<&T::original_bpm>("original_bpm").or_default(120.0f),
        json::field<&T::clip_type>("clip_type").or_default(ArrangementClipType::Audio),
        json::field<&T::automation_lanes>("automation_lanes").or_type_default(),
        json::field<&T::color>("color").or_default(std::nullopt),
        json::field<&T::source_clip_index>("source_clip_index").or_default(std::nullopt),
        json::field<&T::fade_in_samples>("fade_in_samples").or_default(0),
        json::field<&T::fade_out_samples>("fade_out_samples").or_default(0),
        json::field<&T::fade_curve>("fade_curve").or_default(FadeCurve::Linear),
        json::field<&T::gain>("gain").or_default(1.0f),
        json::field<&T::midi_notes>("midi_notes").or_type_default(),
        json::field<&T::cc_lanes>("cc_lanes").or_type_default(),
        json::field<&T::muted>("muted").or_default(false),
        json::field<&T::locked>("locked").or_default(false),
        json::field<&T::takes>("takes").or_type_default(),
        json::field<&T::show_takes>("show_takes").or_default(false),
        json::field<&T::loop_length>("loop_length").or_default(0),
        json::field<&T::loop_crossfade_samples>("loop_crossfade_samples").or_default(512),
        json::field<&T::pitch_semitones>("pitch_semitones").or_default(0),
        json::field<&T::pitch_cents>("pitch_cents").or_default(0),
        json::field<&T::dry>("dry").or_default(false),
        json::field<&T::param_snapshot>("param_snapshot").or_default(std::nullopt).omit_if_none(),
        json::field<&T::lock_params>("lock_params").or_default(false),
        json::field<&T::is_slice>("is_slice").or_default(false),
    }};
    return r;
}

const json::Record<TrackArrangement>& json_record(json::Tag<TrackArrangement>) {
    using T = TrackArrangement;
    // The 480 repeats the header's initialiser; it equals 10 ms at 48 kHz.
    static const json::Record<T> r{"TrackArrangement", {
        json::field<&T::clips>("clips"),
        json::field<&T::auto_crossfade_samples>("auto_crossfade_samples").or_default(480),
        json::field<&T::solo>("solo").or_default(false),
    }};
    return r;
}

}  // namespace plix::model
