#pragma once
// The templates the "Load template" menu offers: the built-in ones, then every readable template
// file in the user's `device_templates` folder, in the order the folder lists them. The folder is
// only read: nothing there is created or changed.

#include "midi_learn/midi_learn_state.hpp"
#include "settings/device_template.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace plix::midi_learn {

// With `config_dir` none (no configuration folder), the built-in templates alone. A file that
// does not read as a template, or one of a newer version, is reported on standard error and
// left out; the rest are still listed.
std::vector<DeviceTemplate> list_device_templates(const std::optional<std::filesystem::path>& config_dir);
// From the configuration folder of this user.
std::vector<DeviceTemplate> list_device_templates();

// One template per binding: target and source copied, no last value, feedback off.
std::vector<std::pair<LearnTarget, StoredBinding>> template_bindings(const DeviceTemplate& device);

}  // namespace plix::midi_learn
