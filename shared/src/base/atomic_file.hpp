#pragma once
// Writing files that hold a user's work or settings: the bytes go to a temporary file in the
// folder of the file they replace, which is flushed to disk and renamed over it, so a crash or a
// full disk never leaves a half-written file behind. On failure the old file is untouched and
// the temporary file is removed.
//
// Permissions: a new file gets 0666 less the umask (0600 for secrets); a file that is replaced
// keeps its mode, and its owner and group where the process may set them. A symbolic link at the
// target is kept: the file it points to is replaced, beside that file.
//
// A file that may not be written in place (no write permission for its owner, or none for this
// process) is refused as an in-place write would be, "cannot write {path}: Permission denied",
// and left as it is: the rename needs only a writable folder and would replace it.
//
// Temporary files are named ".{stem}.tmp-{pid}-{process start}-{n}", so a later save of the
// same file can tell whether the process that made one still runs; those of processes that are
// gone (killed in the middle of a save) are removed by the next successful save. The stem is the
// file's name, or for a name too long to leave room for the rest (the longest names a folder
// takes), its first bytes and a hash of the whole name, so that every name that can be saved
// has a temporary name that fits beside it.

#include "base/result.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plix {

struct AtomicWriteOptions {
    // A file that holds secrets (keys, tokens): created, and kept, as 0600.
    bool secret = false;
    // false: a symbolic link at the target is replaced by the file rather than written through
    // (for files inside folders the program makes itself, where a link was planted by someone).
    bool through_links = true;
    // Exact permission bits of the result, whatever stood there (copies keep their source's).
    std::optional<unsigned> mode = std::nullopt;
    // false: a read-only file is replaced too (files the program keeps for itself, whose mode
    // is a copy's and says nothing of the user's wish).
    bool refuse_read_only = true;
};

class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path target, AtomicWriteOptions options = {});
    ~AtomicFile();  // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Resolves the target and creates the temporary file.
    Status open();
    Status write(const void* data, std::size_t size);
    // Several pieces in as few system calls as possible.
    Status write(std::span<const std::string_view> pieces);
    // Sets owner and mode, flushes to storage, renames over the target and removes stale
    // temporary files of the target.
    Status commit();

    // The file that is replaced: the target, or the end of its chain of symbolic links.
    const std::filesystem::path& destination() const { return destination_; }

private:
    Error failure(std::string_view what, int error) const;

    std::filesystem::path target_;
    AtomicWriteOptions options_;
    std::filesystem::path destination_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool committed_ = false;
    bool existed_ = false;
    unsigned old_mode_ = 0;
    unsigned old_uid_ = 0;
    unsigned old_gid_ = 0;
};

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             AtomicWriteOptions options = {});
Status write_file_atomically(const std::filesystem::path& target, std::span<const std::string_view> pieces,
                             AtomicWriteOptions options = {});

namespace atomic_file_detail {
// What /proc tells of a process: its start time (clock ticks since boot) goes into the
// temporary names, so that a reused process number is not taken for the process that made one.
struct ProcessRecord {
    enum State { running, gone, unknown } state = unknown;
    unsigned long long start = 0;
};
ProcessRecord process_record(long pid);
// The part of the temporary names of `file_name` that names it.
std::string temp_stem(std::string_view file_name);
// Whether the temporary file `name` of `file_name` was made by a process that still runs;
// nullopt when `name` is no temporary file of it.
std::optional<bool> temp_owner_alive(std::string_view file_name, std::string_view name);
}  // namespace atomic_file_detail

}  // namespace plix
