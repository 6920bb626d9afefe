#include "base/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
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

Error file_too_large(const std::filesystem::path& path, std::uint64_t size, std::size_t limit) {
    return fail("cannot read " + path.string() + ": file too large (" + std::to_string(size) + " bytes, at most " +
                std::to_string(limit) + ")");
}

Error out_of_memory(const std::filesystem::path& path) {
    return fail("cannot read " + path.string() + ": " + system_message(ENOMEM));
}

std::string_view error_reason(std::string_view message, const std::filesystem::path& path) {
    const std::string named = " " + path.native() + ": ";
    const std::size_t at = message.find(named);
    return at == std::string_view::npos ? message : message.substr(at + named.size());
}

Result<FileBytes> read_regular_file(const std::filesystem::path& path, std::size_t max_size) {
    // O_NONBLOCK: opening a FIFO that has no writer returns at once instead of waiting for one.
    Descriptor in{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (in.fd < 0) return open_error(path, system_message(errno));
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return open_error(path, system_message(errno));
    if (S_ISDIR(st.st_mode)) return open_error(path, system_message(EISDIR));
    // Devices, pipes and sockets have no size to stop at and may never end.
    if (!S_ISREG(st.st_mode)) return open_error(path, "not a regular file");
    // Checked before the buffer is made: a sparse file can claim any size at no cost.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_size)
        return file_too_large(path, static_cast<std::uint64_t>(st.st_size), max_size);
    const auto size = static_cast<std::size_t>(st.st_size);
    std::unique_ptr<char[]> data;
    try {
        data = std::make_unique_for_overwrite<char[]>(size == 0 ? 1 : size);
    } catch (const std::bad_alloc&) {
        return out_of_memory(path);
    }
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

Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_size) {
    auto bytes = read_regular_file(path, max_size);
    if (!bytes) return std::move(bytes).take_error();
    return without_allocation_abort(path, [&]() -> Result<std::string> { return std::string(bytes->text()); });
}

}  // namespace plix
