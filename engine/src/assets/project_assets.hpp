#pragma once
// A project's audio as every reader of a project file loads it (the workstation's loader and the
// offline render of plix_render_wav): every referenced file is decoded into a pool (once per
// distinct file) and every asset id of the project is rewritten to the id its file has now. Ids
// stored in a file belong to the run that saved it; an id whose file cannot be found becomes 0
// (silence), never an unrelated asset of this run that happens to carry the same number.

#include "assets/audio_pool.hpp"
#include "model/project.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace plix::assets {

struct AssetRemap {
    std::unordered_map<std::uint32_t, std::uint32_t> remap;       // old id -> new id
    std::unordered_map<std::string, std::uint32_t> loaded_paths;  // stored file text -> new id
    bool audio_dir_found = false;
    std::uint32_t silenced = 0;  // references set to 0 because no file backs them
    // The stored file texts that were not found or did not load, in order of first reference.
    std::vector<std::string> missing;
};

// Loads the files that the arrangement clips (with their takes), the track samplers with their
// zones, the session clips' samplers and the frozen tracks' renders name into `pool`, from the
// project's audio folder `audio_dir` by the one rule of project_io::project_file, and rewrites the
// ids of `project`.
AssetRemap load_project_files(model::Project& project, const std::filesystem::path& audio_dir, AudioPool& pool,
                              std::uint32_t engine_rate);

// Impulse-response and reference-track paths that name a file of the audio folder become the
// joined path; the sound-generation service's "elevenlabs:" references stay as they are.
void resolve_file_references(model::Project& project, const std::filesystem::path& audio_dir);

}  // namespace plix::assets
