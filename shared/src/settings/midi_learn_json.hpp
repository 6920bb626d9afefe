#pragma once
// JSON descriptions of the MIDI-learn records. Include only from .cpp files.

#include "json/record.hpp"
#include "settings/device_template.hpp"
#include "settings/learn_target.hpp"

namespace plix::midi_learn {

namespace target {
// Found through the alternatives' namespace, where argument-dependent lookup looks for it.
const json::Variant<LearnTarget>& json_variant(json::Tag<LearnTarget>);
}  // namespace target
const json::Enum<CcMode>& json_enum(json::Tag<CcMode>);
const json::Record<TemplateBinding>& json_record(json::Tag<TemplateBinding>);
const json::Record<DeviceTemplate>& json_record(json::Tag<DeviceTemplate>);

}  // namespace plix::midi_learn
