#pragma once
// Euclidean presets: one indented JSON file "{name}.json" per preset in the folder
// "euclidean_presets" of the user configuration folder.

#include "base/result.hpp"
#include "model/euclidean.hpp"

#include <filesystem>
#include <string_view>

namespace plix::model {

// The most modulation slots a loaded preset keeps.
inline constexpr std::size_t kEuclideanMaxModSlots = 256;

std::filesystem::path euclidean_presets_dir(const std::filesystem::path& config_dir);

// The preset's file. The name becomes a file name as it is, so it must be a plain file-name
// component (the editor sanitises what the user types before it gets here).
Result<std::filesystem::path> euclidean_preset_path(const std::filesystem::path& config_dir, std::string_view name);

// Creates the folder when needed and writes the preset through a temporary file in the same
// folder, so a failed save leaves an existing preset intact.
Status save_euclidean_preset(const std::filesystem::path& config_dir, std::string_view name,
                             const EuclideanSequencerData& data);

// Lanes longer than a channel's 64 steps, morph positions outside the banks and slots beyond the
// limit are cut back on load. A preset that cannot be read or parsed fails after a "[EuclideanPresets]" log line; the caller
// keeps its sequencer.
Result<EuclideanSequencerData> load_euclidean_preset(const std::filesystem::path& config_dir, std::string_view name);

}  // namespace plix::model
