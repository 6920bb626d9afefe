#pragma once
// Reading a whole file that a user or another program may have put anywhere: only a regular file
// is read, it is opened without blocking (a FIFO without a writer must not hang the caller) and
// never more than its size is read, into one buffer of that size. A file larger than the limit
// for its kind is refused before anything is read or allocated, and a buffer that cannot be had
// is an error, not an abort. Errors say why: "cannot open {path}: {reason}",
// "cannot read {path}: {reason}", "cannot read {path}: file too large ({size} bytes, at most
// {limit})".

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace plix {

// The bytes of a file, in a buffer that is not initialised before the read fills it. A large
// file's buffer is a mapping of its own, made of large pages where the system has them: the
// kernel then hands the read, and takes back afterwards, a few hundred pages instead of tens of
// thousands, which for a file in the page cache took longer than copying its bytes.
class FileBytes {
public:
    // How a buffer goes back: deleted (`mapped` 0), or unmapped, `mapped` bytes from `base`.
    struct Release {
        Release() noexcept {}
        Release(void* from, std::size_t length) noexcept : base(from), mapped(length) {}
        void* base = nullptr;
        std::size_t mapped = 0;
        void operator()(char* data) const noexcept;
    };
    using Buffer = std::unique_ptr<char, Release>;
    FileBytes() = default;
    FileBytes(Buffer data, std::size_t size) : data_(std::move(data)), size_(size) {}
    std::string_view text() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }

private:
    Buffer data_;
    std::size_t size_ = 0;
};

// The largest file each kind of reader takes. A project holds every clip, pattern and plug-in
// state of a song, which comes to a few MiB for a large one; settings and presets are kilobytes.
namespace file_limits {
inline constexpr std::size_t project = std::size_t{1} << 30;      // 1 GiB
inline constexpr std::size_t settings = std::size_t{4} << 20;     // 4 MiB: settings, key bindings, presets
inline constexpr std::size_t image = std::size_t{256} << 20;      // 256 MiB: a picture a project refers to
// For a reader that states no limit of its own.
inline constexpr std::size_t any = std::size_t{64} << 20;
}  // namespace file_limits

Result<FileBytes> read_regular_file(const std::filesystem::path& path, std::size_t max_size = file_limits::any);
// The same, as a string (for the small files of settings and presets).
Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_size = file_limits::settings);

// "cannot read {path}: file too large ({size} bytes, at most {limit})".
Error file_too_large(const std::filesystem::path& path, std::uint64_t size, std::size_t limit);
// "cannot read {path}: Cannot allocate memory".
Error out_of_memory(const std::filesystem::path& path);

// The reason of a file error without its "cannot open {path}: " (or read, write, replace...),
// for messages that name the path themselves; the whole message when it does not name `path`.
std::string_view error_reason(std::string_view message, const std::filesystem::path& path);

// Runs a step that allocates in proportion to a file's contents (decoding the text of a project):
// memory running out there is an error on that file, not the end of the program.
template <class F>
auto without_allocation_abort(const std::filesystem::path& path, F&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return out_of_memory(path);
    } catch (const std::length_error&) {
        return out_of_memory(path);
    }
}

// The system's text for an errno value ("No such file or directory").
std::string system_message(int error);

namespace file_read_detail {
// What one slice of a large file's read found: `got` of the `length` bytes at `offset`, or an
// errno value.
struct SliceRead {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::size_t got = 0;
    int error = 0;
};
// The length of the text the slices (in file order) make together, or the first error.
std::variant<std::size_t, int> joined_length(std::span<const SliceRead> slices);
}  // namespace file_read_detail

}  // namespace plix
