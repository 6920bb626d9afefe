#pragma once
// Files that a save puts into the project's own folders (collected audio, pictures): written
// through a temporary file and a rename, and a symbolic link planted at the destination is
// replaced rather than written through.

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/result.hpp"

#include <filesystem>

namespace plix::project_io {

// A copy keeps its source's mode, read-only ones too, and a later save replaces it all the same.
inline constexpr AtomicWriteOptions collected_file{.through_links = false, .refuse_read_only = false};

// The mode of a file the process creates: 0666 less its file-creation mask.
unsigned normal_file_mode();

// Copies the contents of `source` over `destination` through a temporary file; the copy has the
// process's normal file mode less what the source denies its group and others, whatever the
// replaced file's mode.
Status copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace plix::project_io
