#pragma once
// Where the per-user files of the services live, and the safe file-name form of a preset name.
// Only computes paths: nothing here creates a folder or touches a file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plix::settings::file_locations {

// XDG_CONFIG_HOME, else HOME/.config, else APPDATA (each only when valid UTF-8; empty counts as
// set); none when no variable gives one.
std::optional<std::filesystem::path> settings_base();

// XDG_CONFIG_HOME, else HOME/.config (each only when valid UTF-8), else the working folder —
// then "plix/euclidean_presets". Creates nothing.
std::filesystem::path euclidean_presets_dir();

// Letters and digits of any script, space, '-' and '_' stay; the rest is dropped; the result is
// trimmed; none when nothing is left.
std::optional<std::string> sanitize_file_name(std::string_view name);

}  // namespace plix::settings::file_locations

namespace plix::settings::elevenlabs {
std::optional<std::filesystem::path> settings_path();  // <base>/plix/elevenlabs_settings.json
}

namespace plix::settings::ai_midi {
std::optional<std::filesystem::path> settings_path();  // <base>/plix/ai_midi_settings.json
}
