#pragma once
// Loading the audio a project file refers to into an audio pool before an offline render:
// every audio clip of the arrangement whose file can be decoded gets that file's asset id.

#include "assets/shared_audio_pool.hpp"
#include "base/result.hpp"
#include "model/project.hpp"

#include <cstdint>
#include <filesystem>

namespace plix::ftr_export {

// Decodes each distinct `source_path` of the arrangement's audio clips (relative paths are taken
// from `base_folder`) at `engine_rate` and points the clips at the new assets. Files that cannot
// be read are logged and their clips keep their ids. Returns the number of files loaded.
std::uint64_t load_project_audio(model::Project& project, assets::SharedAudioPool& pool, std::uint32_t engine_rate,
                                 const std::filesystem::path& base_folder);

}  // namespace plix::ftr_export
