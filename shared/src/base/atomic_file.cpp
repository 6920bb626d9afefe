#include "base/atomic_file.hpp"

#include <fmt/core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace plix {

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::string pattern = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        return fail(fmt::format("cannot create temporary file for {}: {}", target.string(), std::strerror(errno)));
    }
    auto give_up = [&](const char* what) {
        int err = errno;
        close(fd);
        unlink(pattern.c_str());
        return fail(fmt::format("cannot {} {}: {}", what, target.string(), std::strerror(err)));
    };
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up("write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // mkstemp creates 0600: keep the replaced file's permissions, else the usual ones.
    struct stat st {};
    fchmod(fd, stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    if (fsync(fd) != 0) return give_up("flush");
    if (close(fd) != 0) {
        int err = errno;
        unlink(pattern.c_str());
        return fail(fmt::format("cannot close {}: {}", target.string(), std::strerror(err)));
    }
    if (std::rename(pattern.c_str(), target.c_str()) != 0) {
        int err = errno;
        unlink(pattern.c_str());
        return fail(fmt::format("cannot replace {}: {}", target.string(), std::strerror(err)));
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return {};
}

}  // namespace plix
