#pragma once
// Controller templates: named sets of CC bindings for a kind of hardware controller. Three are
// built in; users add their own as JSON files. Both go through the same reader.

#include "base/result.hpp"
#include "settings/learn_target.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::midi_learn {

struct TemplateBinding {
    LearnTarget target = target::MasterVolume{};
    std::uint8_t channel = 0;  // counted from 0
    std::uint8_t cc = 0;
    std::optional<std::uint8_t> cc_lsb;
    CcMode mode = CcMode::Absolute;
    float min = 0.0f;
    float max = 1.0f;
    bool operator==(const TemplateBinding&) const = default;
};

struct DeviceTemplate {
    std::uint32_t schema_version = 1;
    std::string name;
    std::string description;
    std::vector<TemplateBinding> bindings;
    bool operator==(const DeviceTemplate&) const = default;

    // One template from JSON text (a user file's bytes or a built-in text).
    static Result<DeviceTemplate> deserialize(std::string_view text);
};

// The JSON texts of "Generic 8-Fader", "Generic 8-Knob" and "Transport + Master", in list order.
const std::array<std::string_view, 3>& builtin_template_texts();

// The built-in templates that parse, in order; a text that does not is reported on standard
// error ("[midi_learn] failed to parse builtin template: {}") and left out.
std::vector<DeviceTemplate> builtin_templates();

}  // namespace plix::midi_learn
