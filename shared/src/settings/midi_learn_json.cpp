/*
 * Describes the MIDI-learn records to the JSON layer and reads the built-in device templates
 * through those descriptions. Each description is a function-local static, built on the first call
 * and handed out by const reference, so later calls share one table. The strings in the tables are
 * the names used in the JSON text, so renaming one changes which documents can be read.
 */
#include "settings/midi_learn_json.hpp"

#include <fmt/core.h>

#include <cstdio>

namespace plix::midi_learn {

namespace {

// A member that may be left out of the keyed form but not of the positional one (where the
// array must hold every value).
template <class F, class Fill>
F keyed_default(F f, Fill fill) {
    // The field comes in by value, so this changes a copy that goes into the record's table. Fill
    // receives the record being read and must set the member itself.
    f.absent = json::Absent::optional;
    f.fill = std::move(fill);
    return f;
}

}  // namespace

// The qualified name puts the parameter and the body in the scope of namespace target, which is
// why the alternatives need no prefix below.
const json::Variant<LearnTarget>& target::json_variant(json::Tag<LearnTarget>) {
    using V = json::Variant<LearnTarget>;
    // Entries follow the order of alternatives in LearnTarget and repeat the names of
    // kLearnTargetNames; keep the three in step. Field order matters too, because a target also
    // reads from an array: {"PluginParam":{"track_index":3,"param_id":7}} and
    // {"PluginParam":[3,7]} are the same target, and swapping the two fields would swap the
    // meaning of the array.
    static const V v{"LearnTarget", {
        V::structure<PluginParam>("PluginParam", {
            json::field<&PluginParam::track_index>("track_index"),
            json::field<&PluginParam::param_id>("param_id")}),
        V::structure<ModulatorParam>("ModulatorParam", {
            json::field<&ModulatorParam::track_index>("track_index"),
            json::field<&ModulatorParam::modulator_id>("modulator_id"),
            json::field<&ModulatorParam::param_id>("param_id")}),
        V::structure<FxParam>("FxParam", {
            json::field<&FxParam::track_index>("track_index"),
            json::field<&FxParam::slot_index>("slot_index"),
            json::field<&FxParam::param_index>("param_index")}),
        V::structure<ReturnFxParam>("ReturnFxParam", {
            json::field<&ReturnFxParam::return_index>("return_index"),
            json::field<&ReturnFxParam::slot_index>("slot_index"),
            json::field<&ReturnFxParam::param_index>("param_index")}),
        V::structure<MasterFxParam>("MasterFxParam", {
            json::field<&MasterFxParam::slot_index>("slot_index"),
            json::field<&MasterFxParam::param_index>("param_index")}),
        V::structure<MidiFxParam>("MidiFxParam", {
            json::field<&MidiFxParam::track_index>("track_index"),
            json::field<&MidiFxParam::slot_index>("slot_index"),
            json::field<&MidiFxParam::param_index>("param_index")}),
        V::structure<TrackVolume>("TrackVolume", {json::field<&TrackVolume::track_index>("track_index")}),
        V::structure<TrackPan>("TrackPan", {json::field<&TrackPan::track_index>("track_index")}),
        V::structure<TrackMute>("TrackMute", {json::field<&TrackMute::track_index>("track_index")}),
        V::structure<TrackSolo>("TrackSolo", {json::field<&TrackSolo::track_index>("track_index")}),
        V::structure<TrackArm>("TrackArm", {json::field<&TrackArm::track_index>("track_index")}),
        V::structure<TrackStop>("TrackStop", {json::field<&TrackStop::track_index>("track_index")}),
        V::unit<MasterVolume>("MasterVolume"),
        V::unit<Bpm>("Bpm"),
        V::unit<Swing>("Swing"),
        V::structure<SceneLaunch>("SceneLaunch", {json::field<&SceneLaunch::scene_index>("scene_index")}),
        V::structure<ClipLaunch>("ClipLaunch", {
            json::field<&ClipLaunch::track_index>("track_index"),
            json::field<&ClipLaunch::clip_index>("clip_index")}),
        V::unit<StopAllClips>("StopAllClips"),
        V::unit<TransportPlay>("TransportPlay"),
        V::unit<TransportStop>("TransportStop"),
        V::unit<TransportRecord>("TransportRecord"),
        V::unit<TransportRecordStop>("TransportRecordStop"),
    }};
    return v;
}

const json::Enum<CcMode>& json_enum(json::Tag<CcMode>) {
    // The spellings are the same as in kCcModeNames, which is a separate list, so a new mode has
    // to be added to both.
    static const json::Enum<CcMode> e{"CcMode", {
        {CcMode::Absolute, "Absolute"},
        {CcMode::RelSignedBit, "RelSignedBit"},
        {CcMode::RelTwosComp, "RelTwosComp"},
        {CcMode::RelBinaryOffset, "RelBinaryOffset"},
    }};
    return e;
}

const json::Record<TemplateBinding>& json_record(json::Tag<TemplateBinding>) {
    using T = TemplateBinding;
    // Only mode is marked with keyed_default: an object without "mode" reads as Absolute, while
    // the array form must carry it as the fifth value, between cc_lsb and min.
    static const json::Record<T> r{"TemplateBinding", {
        json::field<&T::target>("target"),
        json::field<&T::channel>("channel"),
        json::field<&T::cc>("cc"),
        json::field<&T::cc_lsb>("cc_lsb"),
        keyed_default(json::field<&T::mode>("mode"), [](T& t) { t.mode = CcMode::Absolute; }),
        json::field<&T::min>("min"),
        json::field<&T::max>("max"),
    }};
    return r;
}

const json::Record<DeviceTemplate>& json_record(json::Tag<DeviceTemplate>) {
    using T = DeviceTemplate;
    // An object without "description" reads with an empty one. In the array form it stays the
    // third value, so bindings is always the fourth there.
    static const json::Record<T> r{"DeviceTemplate", {
        json::field<&T::schema_version>("schema_version"),
        json::field<&T::name>("name"),
        keyed_default(json::field<&T::description>("description"), [](T& t) { t.description.clear(); }),
        json::field<&T::bindings>("bindings"),
    }};
    return r;
}

Result<DeviceTemplate> DeviceTemplate::deserialize(std::string_view text) { return json::read<DeviceTemplate>(text); }

// Parses the built-in texts anew on each call and keeps their order. A text that does not parse is
// reported and left out, so the result can be shorter than the list of texts and positions in the
// two need not match.
std::vector<DeviceTemplate> builtin_templates() {
    std::vector<DeviceTemplate> out;
    for (std::string_view text : builtin_template_texts()) {
        auto t = DeviceTemplate::deserialize(text);
        if (!t) {
            std::fprintf(stderr, "%s\n", fmt::format("[midi_learn] failed to parse builtin template: {}", t.error()).c_str());
            // One bad template must not cost the user the others, so the loop goes on.
            continue;
        }
        // The result is a local of this loop pass and is not used again, so its template can be
        // moved out, bindings included, instead of copied.
        out.push_back(std::move(t).value());
    }
    return out;
}

}  // namespace plix::midi_learn
