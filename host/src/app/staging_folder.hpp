#pragma once
// Files that arrive from a remote service (a generated image, a generated sound) are put on disk
// only long enough for a loader that wants a path. They go to a folder of this user alone: made
// with mode 0700 and refused when it is a link, not a folder, not ours or open to others; each
// file is created exclusively without following links, so nobody can plant a file or a link
// under the name we are about to write.

#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace plix::app::staging {

// The private folder under `parent` ("plix-staging-{uid}"), created when missing.
Result<std::filesystem::path> private_folder(const std::filesystem::path& parent);
// The same under XDG_RUNTIME_DIR when it is set and absolute, else the system's temporary folder.
Result<std::filesystem::path> private_folder();

// Writes `bytes` to a new file `name` (a plain file name, no folder part) in `folder` with mode
// 0600. An existing file or link of that name is an error, never overwritten or followed.
Result<std::filesystem::path> write_new_file(const std::filesystem::path& folder, const std::string& name,
                                             std::span<const std::uint8_t> bytes);

// A staged file that is removed when this goes out of scope, whatever the loader did with it.
class StagedFile {
public:
    explicit StagedFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace plix::app::staging
