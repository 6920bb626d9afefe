#pragma once
// Loading the audio a project file refers to into an audio pool before an offline render:
// every audio clip of the arrangement whose file can be decoded gets that file's asset id.

#include "assets/shared_audio_pool.hpp"
#include "base/result.hpp"
#include "model/project.hpp"

#include <cstdint>
#include <filesystem>

namespace plix::ftr_export {

// Decodes each distinct `source_path` of the arrangement's audio clips at `engine_rate` and points
// the clips at the new assets. A path is opened by the rule of the workstation's loader
// (project_io::project_file): a plain file name from `base_folder` (the project's audio folder),
// an absolute path as it stands, anything else refused. Files that are refused or cannot be read
// are logged and their clips keep their ids. Returns the number of files loaded.
std::uint64_t load_project_audio(model::Project& project, assets::SharedAudioPool& pool, std::uint32_t engine_rate,
                                 const std::filesystem::path& base_folder);

}  // namespace plix::ftr_export
