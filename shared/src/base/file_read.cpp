#include "base/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace plix {

std::string system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

namespace {

Error open_error(const std::filesystem::path& path, std::string_view reason) {
    return fail("cannot open " + path.string() + ": " + std::string(reason));
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Result<FileBytes> read_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO that has no writer returns at once instead of waiting for one.
    Descriptor in{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (in.fd < 0) return open_error(path, system_message(errno));
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return open_error(path, system_message(errno));
    if (S_ISDIR(st.st_mode)) return open_error(path, system_message(EISDIR));
    // Devices, pipes and sockets have no size to stop at and may never end.
    if (!S_ISREG(st.st_mode)) return open_error(path, "not a regular file");
    const auto size = static_cast<std::size_t>(st.st_size);
    auto data = std::make_unique_for_overwrite<char[]>(size == 0 ? 1 : size);
    std::size_t got = 0;
    // Usually one read; a file that shrinks meanwhile ends early, one that grows is cut at the
    // size it had when opened.
    while (got < size) {
        const ssize_t n = ::read(in.fd, data.get() + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot read " + path.string() + ": " + system_message(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return FileBytes(std::move(data), got);
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto bytes = read_regular_file(path);
    if (!bytes) return std::move(bytes).take_error();
    return std::string(bytes->text());
}

}  // namespace plix
