#pragma once
// Writes a file under a temporary name in the destination's folder and renames it over the
// destination when complete. An interrupted write never leaves a half file under the final name,
// and a symbolic link planted at the destination is replaced rather than written through.

#include "base/result.hpp"

#include <cstddef>
#include <filesystem>
#include <string>

namespace plix::project_io {

class ReplacingFile {
public:
    explicit ReplacingFile(std::filesystem::path destination);
    ~ReplacingFile();  // removes the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    Status open(unsigned mode = 0666);
    Status set_permissions(unsigned mode);
    Status write(const void* data, std::size_t size);
    // Positional write into what is already written (sizes filled in after the data).
    Status write_at(std::size_t offset, const void* data, std::size_t size);
    // Flushes to storage and renames over the destination.
    Status commit();

private:
    std::filesystem::path destination_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// Copies the contents and permission bits of `source` over `destination` through a temporary file.
Status copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& destination);

// The system's text for an errno value.
std::string system_message(int error);

}  // namespace plix::project_io
