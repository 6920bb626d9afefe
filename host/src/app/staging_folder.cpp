/*
 * Makes a per-user folder, checks it, and puts bytes there as a new file that a loader can open by
 * path. A caller gets the folder from private_folder, passes it to write_new_file, and hands the
 * returned path to a StagedFile, whose destructor deletes the file. Failures come back as a Result
 * with the system's error text.
 */
#include "app/staging_folder.hpp"

#include <fmt/core.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plix::app::staging {

namespace {

std::string os_error() { return std::strerror(errno); }

// The folder must be a real folder (not a link to one), owned by us, with no access for others.
Status check_private(const std::filesystem::path& folder) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) return fail(fmt::format("cannot inspect {}: {}", folder.string(), os_error()));
    if (S_ISLNK(st.st_mode)) return fail(fmt::format("{} is a symbolic link", folder.string()));
    if (!S_ISDIR(st.st_mode)) return fail(fmt::format("{} is not a folder", folder.string()));
    if (st.st_uid != geteuid()) return fail(fmt::format("{} belongs to another user", folder.string()));
    // The mask keeps the group and other bits: 0750 leaves 0050 and is refused, 0700 leaves 0 and
    // passes.
    if ((st.st_mode & 0077) != 0) return fail(fmt::format("{} is open to other users", folder.string()));
    return {};
}

}  // namespace

Result<std::filesystem::path> private_folder(const std::filesystem::path& parent) {
    // mkdir makes just the last level, so a missing parent is reported as an error.
    const std::filesystem::path folder = parent / fmt::format("plix-staging-{}", static_cast<unsigned>(geteuid()));
    // mkdir never follows a link planted under the name: it fails with EEXIST and the check below
    // refuses the link.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(fmt::format("cannot create {}: {}", folder.string(), os_error()));
    // Checked after a fresh mkdir too, so both ways in meet the same rules.
    if (Status s = check_private(folder); !s) return fail(s.error());
    return folder;
}

Result<std::filesystem::path> private_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return private_folder(runtime);
    std::error_code ec;
    const auto tmp = std::filesystem::temp_directory_path(ec);
    return private_folder(ec ? std::filesystem::path("/tmp") : tmp);
}

Result<std::filesystem::path> write_new_file(const std::filesystem::path& folder, const std::string& name,
                                             std::span<const std::uint8_t> bytes) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return fail(fmt::format("not a plain file name: {}", name));
    const std::filesystem::path path = folder / name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(fmt::format("cannot create {}: {}", path.string(), os_error()));
    std::size_t done = 0;
    // A write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at offset 4
    // and asks for 6. Empty input skips the loop and leaves an empty file.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, or the loop could spin without progress.
        if (n <= 0) {
            // Read before close and unlink, which may overwrite errno.
            const std::string why = os_error();
            close(fd);
            unlink(path.c_str());
            return fail(fmt::format("cannot write {}: {}", path.string(), why));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so the file is removed here as well.
    if (close(fd) != 0) {
        const std::string why = os_error();
        unlink(path.c_str());
        return fail(fmt::format("cannot write {}: {}", path.string(), why));
    }
    return path;
}

StagedFile::~StagedFile() {
    if (!path_.empty()) unlink(path_.c_str());
}

}  // namespace plix::app::staging
