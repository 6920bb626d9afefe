#pragma once
// A loaded project's audio, loaded by the rule every reader of a project file shares
// (assets/project_assets.hpp), and the window's notice for what could not be found.

#include "assets/audio_pool.hpp"
#include "assets/project_assets.hpp"
#include "model/project.hpp"
#include "project_io/asset_paths.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace plix::project {

using assets::AssetRemap;
using assets::resolve_file_references;

// Loads the referenced files into `pool` (a private copy the caller publishes when `remap` is not
// empty) and rewrites the ids of `project`, the project file being at `project_path`.
inline AssetRemap remap_project_assets(model::Project& project, const std::string& project_path,
                                       assets::AudioPool& pool, std::uint32_t engine_rate) {
    return assets::load_project_files(project, project_io::audio_dir_for(project_path), pool, engine_rate);
}

// The rule by which every reader of a project opens the files it names (project_io/asset_paths.hpp).
using project_io::project_file;

// The window's notice for the audio files a load did not find or could not read: up to five
// names, then how many more. Empty when nothing is missing.
std::string missing_audio_notice(const std::vector<std::string>& missing);

}  // namespace plix::project
