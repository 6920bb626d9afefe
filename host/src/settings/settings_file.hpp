#pragma once
// What every settings file of the workstation shares: reading its text, keeping a copy of a file
// that does not read before anything can overwrite it, and writing through a temporary file.

#include "base/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plix::settings_file {

// The file's text; none when it is missing, unreadable or not UTF-8 (all mean "use defaults").
std::optional<std::string> read_text(const std::filesystem::path& path);

// "<name>.bad" beside the file.
std::filesystem::path bad_copy_path(const std::filesystem::path& path);

// Copies a file that failed to parse to "<name>.bad" (replacing an older copy), so that the
// defaults written later never destroy the only copy of the user's settings. Errors are logged
// with `tag` and otherwise ignored.
void keep_bad_copy(const std::filesystem::path& path, std::string_view tag);

// Creates the parent folder and replaces the file through a temporary file in the same folder.
// With `private_file` the file is readable by its owner only (files that have held a key).
Status write(const std::filesystem::path& path, std::string_view text, bool private_file = false);

}  // namespace plix::settings_file
