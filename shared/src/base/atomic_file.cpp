#include "base/atomic_file.hpp"

#include "base/file_read.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plix {

namespace fs = std::filesystem;

namespace atomic_file_detail {

ProcessRecord process_record(long pid) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    std::FILE* f = std::fopen(path, "re");
    if (!f) return {errno == ENOENT ? ProcessRecord::gone : ProcessRecord::unknown, 0};
    char buf[1024];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so count the fields
    // from the last ')'. The state is the first field after it, the start time the 20th.
    std::string_view s(buf, n);
    const std::size_t close = s.rfind(')');
    if (close == std::string_view::npos) return {ProcessRecord::unknown, 0};
    s.remove_prefix(close + 1);
    for (int field = 0; field < 20; ++field) {
        const std::size_t b = s.find_first_not_of(' ');
        if (b == std::string_view::npos) break;
        s.remove_prefix(b);
        if (field == 0 && (s[0] == 'Z' || s[0] == 'X')) return {ProcessRecord::gone, 0};  // holds no files
        const std::size_t e = s.find(' ');
        if (field == 19) {
            unsigned long long start = 0;
            std::from_chars(s.data(), s.data() + (e == std::string_view::npos ? s.size() : e), start);
            return {ProcessRecord::running, start};
        }
        if (e == std::string_view::npos) break;
        s.remove_prefix(e);
    }
    return {ProcessRecord::unknown, 0};
}

namespace {

bool parse_number(std::string_view& s, unsigned long long& out, bool last) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    if (r.ec != std::errc() || r.ptr == s.data()) return false;
    s.remove_prefix(static_cast<std::size_t>(r.ptr - s.data()));
    if (last) return s.empty();
    if (s.empty() || s.front() != '-') return false;
    s.remove_prefix(1);
    return true;
}

}  // namespace

std::string temp_stem(std::string_view file_name) {
    // "." + stem + ".tmp-" + three numbers of at most 20 digits and two dashes must fit in a name.
    constexpr std::size_t room = NAME_MAX - 1 - 5 - 3 * 20 - 2;
    if (file_name.size() <= room) return std::string(file_name);
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (const char c : file_name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    // Cut at the start of a character, so the name stays readable UTF-8 where the original was.
    std::size_t cut = room - 17;
    while (cut > 0 && (static_cast<unsigned char>(file_name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(file_name.substr(0, cut)) + "~" + hex;
}

std::optional<bool> temp_owner_alive(std::string_view file_name, std::string_view name) {
    const std::string stem = temp_stem(file_name);
    if (name.size() < stem.size() + 6 || name[0] != '.' || name.substr(1, stem.size()) != stem) return std::nullopt;
    name.remove_prefix(1 + stem.size());
    if (name.substr(0, 5) != ".tmp-") return std::nullopt;
    name.remove_prefix(5);
    unsigned long long pid = 0, start = 0, counter = 0;
    if (!parse_number(name, pid, false) || !parse_number(name, start, false) || !parse_number(name, counter, true))
        return std::nullopt;
    if (pid == 0 || pid > static_cast<unsigned long long>(INT_MAX)) return std::nullopt;
    const ProcessRecord record = process_record(static_cast<long>(pid));
    if (record.state == ProcessRecord::gone) return false;
    // Another start time: the number now belongs to another process.
    if (record.state == ProcessRecord::running) return start == 0 || record.start == start;
    // No readable record (no /proc, or it hides other users' processes): ask the kernel.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return true;
    return false;
}

}  // namespace atomic_file_detail

namespace {

std::atomic<unsigned> temp_counter{0};

// The start time of this process, looked up again after a fork.
unsigned long long own_start() {
    static std::atomic<long> cached_pid{0};
    static std::atomic<unsigned long long> cached_start{0};
    const long pid = ::getpid();
    if (cached_pid.load() != pid) {
        cached_start.store(atomic_file_detail::process_record(pid).start);
        cached_pid.store(pid);
    }
    return cached_start.load();
}

// Follows a chain of symbolic links at `path` to the file it names (which need not exist).
Result<fs::path> resolve_links(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n < 0) return fail(system_message(errno));
        link.resize(static_cast<std::size_t>(n));
        fs::path next(link);
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return fail(system_message(ELOOP));
}

fs::path folder_of(const fs::path& file) {
    fs::path dir = file.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

// Removes the temporary files of `file` left by processes that no longer run.
void remove_stale_temps(const fs::path& file) {
    const std::string name = file.filename().string();
    const std::size_t stem_size = atomic_file_detail::temp_stem(name).size();
    DIR* dir = ::opendir(folder_of(file).c_str());
    if (!dir) return;
    const int dfd = ::dirfd(dir);
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view entry(e->d_name);
        if (entry.size() <= stem_size + 6 || entry[0] != '.') continue;
        const auto alive = atomic_file_detail::temp_owner_alive(name, entry);
        if (alive && !*alive) stale.emplace_back(entry);
    }
    for (const auto& entry : stale) {
        struct stat st {};
        if (::fstatat(dfd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dfd, entry.c_str(), 0);
    }
    ::closedir(dir);
}

// Whether a write in place would be allowed. Checked by hand because the process may be
// privileged (and then may write anything): a file its owner may not write is read-only to
// everyone, whoever saves; otherwise the process's own access decides.
int in_place_write_error(const fs::path& file, const struct stat& st) {
    if ((st.st_mode & S_IWUSR) == 0) return EACCES;
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM)) return errno;
    return 0;
}

Status write_all(int fd, const char* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_message(errno));
        }
        if (n == 0) return fail("failed to write whole buffer");
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

AtomicFile::AtomicFile(fs::path target, AtomicWriteOptions options)
    : target_(std::move(target)), options_(options), destination_(target_) {}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

Error AtomicFile::failure(std::string_view what, int error) const {
    return fail(std::string(what) + " " + target_.string() + ": " + system_message(error));
}

Status AtomicFile::open() {
    if (options_.through_links) {
        auto resolved = resolve_links(target_);
        if (!resolved) return fail("cannot save " + target_.string() + ": " + resolved.error());
        destination_ = std::move(resolved).value();
    }
    struct stat st {};
    if (::lstat(destination_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return failure("cannot replace", EISDIR);
        // A device or a pipe is not a file to replace; a planted link is (see through_links).
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return fail("cannot replace " + target_.string() + ": not a regular file");
        if (S_ISREG(st.st_mode)) {
            if (options_.refuse_read_only)
                if (const int err = in_place_write_error(destination_, st); err != 0) return failure("cannot write", err);
            existed_ = true;
            old_mode_ = st.st_mode & 07777;
            old_uid_ = st.st_uid;
            old_gid_ = st.st_gid;
        }
    }
    // Created private when its final mode is set afterwards, so the content is never readable
    // by more users than the final file; a new ordinary file takes 0666 less the umask here.
    const bool mode_set_later = existed_ || options_.secret || options_.mode;
    const mode_t create_mode = mode_set_later ? 0600 : 0666;
    const fs::path folder = folder_of(destination_);
    const std::string prefix = "." + atomic_file_detail::temp_stem(destination_.filename().string()) + ".tmp-" +
                               std::to_string(::getpid()) + "-" +
                               std::to_string(own_start()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = folder / (prefix + std::to_string(temp_counter.fetch_add(1)));
        // O_EXCL with O_NOFOLLOW: never reuse or follow anything that already stands there.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
        if (fd_ >= 0) return {};
        if (errno != EEXIST) break;
    }
    const int err = errno;
    temp_.clear();
    return failure("cannot create a temporary file for", err);
}

Status AtomicFile::write(const void* data, std::size_t size) {
    if (Status s = write_all(fd_, static_cast<const char*>(data), size); !s)
        return fail("cannot write " + target_.string() + ": " + s.error());
    return {};
}

Status AtomicFile::write(std::span<const std::string_view> pieces) {
    std::vector<iovec> iov;
    iov.reserve(pieces.size());
    for (auto p : pieces)
        if (!p.empty()) iov.push_back({const_cast<char*>(p.data()), p.size()});
    std::size_t next = 0;
    while (next < iov.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(iov.size() - next, IOV_MAX));
        const ssize_t n = ::writev(fd_, iov.data() + next, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure("cannot write", errno);
        }
        if (n == 0) return fail("cannot write " + target_.string() + ": failed to write whole buffer");
        // Step over what was written; a partly written piece is finished by the next call.
        auto done = static_cast<std::size_t>(n);
        while (next < iov.size() && done >= iov[next].iov_len) done -= iov[next++].iov_len;
        if (done > 0) {
            iov[next].iov_base = static_cast<char*>(iov[next].iov_base) + done;
            iov[next].iov_len -= done;
        }
    }
    return {};
}

Status AtomicFile::commit() {
    if (existed_ && !options_.mode) {
        // Keep the owner and group where allowed (the owner only for a privileged process).
        if (old_uid_ != ::geteuid() || old_gid_ != ::getegid()) {
            if (::fchown(fd_, old_uid_, old_gid_) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), old_gid_);
        }
    }
    unsigned mode = 0;
    bool set_mode = true;
    if (options_.mode) mode = *options_.mode;
    else if (options_.secret) mode = 0600;
    else if (existed_) mode = old_mode_;
    else set_mode = false;  // created with 0666 less the umask
    if (set_mode && ::fchmod(fd_, mode) != 0) return failure("cannot set the permissions of", errno);
    if (::fsync(fd_) != 0) return failure("cannot flush", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return failure("cannot close", errno);
    if (::rename(temp_.c_str(), destination_.c_str()) != 0) return failure("cannot replace", errno);
    committed_ = true;
    const int dfd = ::open(folder_of(destination_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    remove_stale_temps(destination_);
    return {};
}

Status write_file_atomically(const fs::path& target, std::string_view bytes, AtomicWriteOptions options) {
    return write_file_atomically(target, std::span<const std::string_view>(&bytes, 1), options);
}

Status write_file_atomically(const fs::path& target, std::span<const std::string_view> pieces,
                             AtomicWriteOptions options) {
    AtomicFile file(target, options);
    if (Status s = file.open(); !s) return s;
    if (Status s = file.write(pieces); !s) return s;
    return file.commit();
}

}  // namespace plix
