#pragma once
// A loaded project's audio: every referenced file is decoded into a pool (once per distinct file)
// and every asset id of the project is rewritten to the id its file has now. Ids stored in a file
// belong to the run that saved it; an id whose file cannot be found becomes 0 (silence), never an
// unrelated asset of this run that happens to carry the same number. Needs no window, so that the
// export path loads a project's audio exactly as the workstation does.

#include "assets/audio_pool.hpp"
#include "model/project.hpp"
#include "project_io/asset_paths.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plix::project {

struct AssetRemap {
    std::unordered_map<std::uint32_t, std::uint32_t> remap;       // old id -> new id
    std::unordered_map<std::string, std::uint32_t> loaded_paths;  // stored file text -> new id
    bool audio_dir_found = false;
    std::uint32_t silenced = 0;  // references set to 0 because no file backs them
    // The stored file texts that were not found or did not load, in order of first reference.
    std::vector<std::string> missing;
};

// Loads the referenced files into `pool` (a private copy the caller publishes when `remap` is not
// empty) and rewrites the ids of `project`, the project file being at `project_path`.
AssetRemap remap_project_assets(model::Project& project, const std::string& project_path, assets::AudioPool& pool,
                                std::uint32_t engine_rate);

// The rule by which every reader of a project opens the files it names (project_io/asset_paths.hpp).
using project_io::project_file;

// The window's notice for the audio files a load did not find or could not read: up to five
// names, then how many more. Empty when nothing is missing.
std::string missing_audio_notice(const std::vector<std::string>& missing);

// Impulse-response and reference-track paths that name a file of the audio folder become the
// joined path; the sound-generation service's "elevenlabs:" references stay as they are.
void resolve_file_references(model::Project& project, const std::filesystem::path& audio_dir);

}  // namespace plix::project
