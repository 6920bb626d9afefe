#include "project_io/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace plix::project_io {

namespace {

std::atomic<unsigned> temp_counter{0};

Status write_all(int fd, const char* p, std::size_t size, off_t* offset) {
    while (size > 0) {
        ssize_t n = offset ? ::pwrite(fd, p, size, *offset) : ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_message(errno));
        }
        if (n == 0) return fail("failed to write whole buffer");
        p += n;
        size -= static_cast<std::size_t>(n);
        if (offset) *offset += n;
    }
    return {};
}

}  // namespace

std::string system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

ReplacingFile::ReplacingFile(std::filesystem::path destination) : destination_(std::move(destination)) {}

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

Status ReplacingFile::open(unsigned mode) {
    auto folder = destination_.parent_path();
    if (folder.empty()) folder = ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = folder / ("." + destination_.filename().native() + ".tmp-" + std::to_string(::getpid()) + "-" +
                          std::to_string(temp_counter.fetch_add(1)));
        // O_EXCL with O_NOFOLLOW: never reuse or follow anything that already stands there.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) return {};
        if (errno != EEXIST) break;
    }
    int err = errno;
    temp_.clear();
    return fail(system_message(err));
}

Status ReplacingFile::set_permissions(unsigned mode) {
    if (::fchmod(fd_, mode) != 0) return fail(system_message(errno));
    return {};
}

Status ReplacingFile::write(const void* data, std::size_t size) {
    return write_all(fd_, static_cast<const char*>(data), size, nullptr);
}

Status ReplacingFile::write_at(std::size_t offset, const void* data, std::size_t size) {
    off_t off = static_cast<off_t>(offset);
    return write_all(fd_, static_cast<const char*>(data), size, &off);
}

Status ReplacingFile::commit() {
    if (::fsync(fd_) != 0) return fail(system_message(errno));
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(system_message(errno));
    if (::rename(temp_.c_str(), destination_.c_str()) != 0) return fail(system_message(errno));
    committed_ = true;
    return {};
}

Status copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& destination) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(system_message(errno));
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        int err = errno;
        ::close(in);
        return fail(system_message(err));
    }
    ReplacingFile out(destination);
    Status s = out.open(st.st_mode & 07777);
    if (s.ok()) s = out.set_permissions(st.st_mode & 07777);
    char buffer[1 << 16];
    while (s.ok()) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            s = fail(system_message(errno));
            break;
        }
        if (n == 0) break;
        s = out.write(buffer, static_cast<std::size_t>(n));
    }
    ::close(in);
    if (!s.ok()) return s;
    return out.commit();
}

}  // namespace plix::project_io
