#include "settings/settings_file.hpp"

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>

namespace plix::settings_file {

namespace fs = std::filesystem;

namespace {

// Files that did not read and could not be kept aside: the only copy of what the user had.
struct Protected {
    std::mutex mutex;
    std::set<fs::path> paths;
};

Protected& protected_files() {
    static Protected p;
    return p;
}

fs::path key_of(const fs::path& path) { return path.lexically_normal(); }

void protect(const fs::path& path) {
    auto& p = protected_files();
    std::lock_guard lock(p.mutex);
    p.paths.insert(key_of(path));
}

bool is_protected(const fs::path& path) {
    auto& p = protected_files();
    std::lock_guard lock(p.mutex);
    return p.paths.count(key_of(path)) > 0;
}

void report_line(Report report, const std::string& line) {
    if (report == Report::standard_error) std::fprintf(stderr, "%s\n", line.c_str());
    else log::warn("{}", line);
}

// What keeping the file aside came to, as the end of its log line.
std::string kept_as(const fs::path& path, Status kept) {
    if (kept) return "; kept as " + bad_copy_path(path).string();
    protect(path);
    return "; it could not be kept as " + bad_copy_path(path).string() + " (" + kept.error() +
           ") and is left as it is";
}

Status copy_text(const fs::path& path, std::string_view text) {
    AtomicWriteOptions options;
    options.secret = true;
    options.through_links = false;
    options.refuse_read_only = false;
    return write_file_atomically(bad_copy_path(path), text, options);
}

// A file too large to copy cheaply (a sparse file can claim any size) moves aside instead, and
// becomes owner-only there like a copy. A link moved aside is left as it is: the file it leads to
// is not the one set aside.
Status move_aside(const fs::path& path) {
    std::error_code ec;
    const fs::path bad = bad_copy_path(path);
    fs::rename(path, bad, ec);
    if (ec) return fail(ec.message());
    struct stat st {};
    if (::lstat(bad.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        (void)::chmod(bad.c_str(), st.st_mode & 0700);
    return {};
}

}  // namespace

fs::path bad_copy_path(const fs::path& path) {
    auto p = path;
    p += ".bad";
    return p;
}

std::optional<std::string> read_text(const fs::path& path, std::string_view tag, Report report) {
    struct stat st {};
    // A link that leads nowhere names no file yet: that is a missing file as well.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
    auto bytes = read_regular_file(path, file_limits::settings);
    if (!bytes) {
        const std::string reason(error_reason(bytes.error(), path));
        std::string end;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            const bool too_large = static_cast<std::uint64_t>(st.st_size) > file_limits::settings;
            end = kept_as(path, too_large ? move_aside(path) : Status(fail(reason)));
        }
        report_line(report, fmt::format("{} Cannot read {}: {} \u2014 using defaults{}", tag, path.string(), reason, end));
        return std::nullopt;
    }
    if (!utf8::valid(bytes->text())) {
        reject(path, bytes->text(), tag, "not UTF-8 text", report);
        return std::nullopt;
    }
    return std::string(bytes->text());
}

void reject(const fs::path& path, std::string_view text, std::string_view tag, std::string_view reason, Report report) {
    const std::string end = text.empty() ? std::string() : kept_as(path, copy_text(path, text));
    report_line(report, fmt::format("{} Failed to parse {}: {} \u2014 using defaults{}", tag, path.string(), reason, end));
}

bool replaceable(const fs::path& path) { return !is_protected(path); }

Status write(const fs::path& path, std::string_view text, bool private_file) {
    if (is_protected(path))
        return fail("cannot replace " + path.string() + ": it could not be read, nor kept as " +
                    bad_copy_path(path).string());
    std::error_code ec;
    const auto dir = path.parent_path();
    if (!dir.empty()) {
        fs::create_directories(dir, ec);
        if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
    }
    AtomicWriteOptions options;
    options.secret = private_file;
    return write_file_atomically(path, text, options);
}

}  // namespace plix::settings_file
