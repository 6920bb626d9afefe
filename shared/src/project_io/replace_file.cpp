#include "project_io/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plix::project_io {

Status copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& destination) {
    // Without blocking, and only a regular file: a FIFO or a device named as a sample must not
    // hang or flood the save.
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) return fail("cannot open " + source.string() + ": " + system_message(errno));
    struct stat st {};
    const bool stat_failed = ::fstat(in, &st) != 0;
    const int err = errno;
    if (stat_failed || !S_ISREG(st.st_mode)) {
        ::close(in);
        const std::string reason = stat_failed            ? system_message(err)
                                   : S_ISDIR(st.st_mode) ? system_message(EISDIR)
                                                         : std::string("not a regular file");
        return fail("cannot open " + source.string() + ": " + reason);
    }
    auto options = collected_file;
    options.mode = st.st_mode & 07777;
    AtomicFile out(destination, options);
    Status s = out.open();
    char buffer[1 << 16];
    while (s.ok()) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            s = fail("cannot read " + source.string() + ": " + system_message(errno));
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
