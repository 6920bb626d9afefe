#pragma once
// The project file: one indented JSON document whose root is the Project record. Saving gathers
// the media first, then writes the whole document through a temporary file and a rename, so an
// interrupted save leaves the previous file as it was.

#include "base/file_read.hpp"
#include "base/result.hpp"
#include "json/writer.hpp"
#include "model/project.hpp"
#include "project_io/audio_pool_snapshot.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace plix::project_io {

// Writes `snapshot` (the caller's copy, changed in place: gathered references, replaced
// non-finite numbers) to `path` and returns the number of files gathered. A text longer than
// `max_size` (what the reader takes) is refused and the file there is kept: a save never puts a
// project that cannot be opened in place of one that can.
Result<std::uint64_t> write_project(model::Project& snapshot, const std::string& path, const AudioPoolSource& pool,
                                    std::size_t max_size = file_limits::project);

// The document text of a project, as the file holds it.
json::Text project_text(const model::Project& project);

// The pure read step of loading: the Project reader over the whole text, with the nesting limit,
// then nothing but white space.
Result<model::Project> read_project(std::string_view text);
// Reads the whole file, then `read_project`.
Result<model::Project> read_project_file(const std::filesystem::path& path);

}  // namespace plix::project_io
