#pragma once
// The per-user configuration folder. Only computes the path: it creates, opens and tests nothing,
// and it reads the environment afresh at every call so a change during the run is seen.

#include <filesystem>
#include <optional>

namespace plix::settings {

// "plix" in XDG_CONFIG_HOME, else in HOME/.config; absent when neither variable is set. Any value
// counts as set, an empty or relative one included, and is used as it stands.
std::optional<std::filesystem::path> config_dir();

}  // namespace plix::settings
