#pragma once
// Writing files that hold a user's work or settings: the bytes go to a temporary file in the
// same folder, which is flushed to disk and renamed over the target, so a crash or a full disk
// never leaves a half-written file behind. On failure the old file is untouched and the
// temporary file is removed.

#include "base/result.hpp"

#include <filesystem>
#include <string_view>

namespace plix {

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace plix
