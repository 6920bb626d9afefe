#pragma once
// Loading the audio a project file refers to into an audio pool before an offline render, as the
// workstation's loader does (assets/project_assets.hpp): the arrangement's clips and takes, the
// samplers, the frozen tracks' renders, and the impulse responses named by file.

#include "assets/shared_audio_pool.hpp"
#include "base/result.hpp"
#include "model/project.hpp"

#include <cstdint>
#include <filesystem>

namespace plix::ftr_export {

// Decodes each distinct file the project names at `engine_rate` from `base_folder` (the project's
// audio folder) and points the project's references at the new assets; a reference that no file
// backs plays silence, and is logged. Returns the number of files loaded.
std::uint64_t load_project_audio(model::Project& project, assets::SharedAudioPool& pool, std::uint32_t engine_rate,
                                 const std::filesystem::path& base_folder);

}  // namespace plix::ftr_export
