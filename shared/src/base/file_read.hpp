#pragma once
// Reading a whole file that a user or another program may have put anywhere: only a regular file
// is read, it is opened without blocking (a FIFO without a writer must not hang the caller) and
// never more than its size is read, into one buffer of that size. Errors say why:
// "cannot open {path}: {reason}", "cannot read {path}: {reason}".

#include "base/result.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace plix {

// The bytes of a file, in a buffer that is not initialised before the read fills it.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(std::unique_ptr<char[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}
    std::string_view text() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

Result<FileBytes> read_regular_file(const std::filesystem::path& path);
// The same, as a string (for the small files of settings and presets).
Result<std::string> read_text_file(const std::filesystem::path& path);

// The system's text for an errno value ("No such file or directory").
std::string system_message(int error);

}  // namespace plix
