#pragma once
// Gathers the media a project refers to into folders beside its file and points the snapshot's
// references at the copies, so that a saved project carries its audio and pictures with it.

#include "base/result.hpp"
#include "model/project.hpp"
#include "project_io/audio_pool_snapshot.hpp"

#include <cstdint>
#include <string>

namespace plix::project_io {

// Gathers into "{stem}_audio" and "{stem}_images" beside `project_path` and rewrites the
// references of `snapshot`; returns the number of files gathered. Fails only when pool assets
// are to be gathered and the audio folder cannot be created; every other failure is logged and
// leaves its reference as it was.
Result<std::uint64_t> collect_project_assets(model::Project& snapshot, const std::string& project_path,
                                             const AudioPoolSource& pool);

}  // namespace plix::project_io
