#include "project_io/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plix::project_io {

unsigned normal_file_mode() {
    // The mask is read where the kernel reports it: umask() itself would change it for a moment
    // under every other thread.
    unsigned mask = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "Umask:", 6) == 0) {
                mask = static_cast<unsigned>(std::strtoul(line + 6, nullptr, 8)) & 0777;
                break;
            }
        std::fclose(f);
    }
    return 0666 & ~mask;
}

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
    // A copy gets the mode of a file this program makes, never more than its source's: a
    // set-user-id or world-writable sample must not become one in the project's folder, and what
    // the source denies the group and others (an owner-only picture) the copy denies them too.
    auto options = collected_file;
    options.mode = normal_file_mode() & (0700u | (static_cast<unsigned>(st.st_mode) & 077u));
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
