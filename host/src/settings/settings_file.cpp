/*
 * Reads and replaces settings files as whole texts, with errors returned or logged rather than
 * thrown by the filesystem calls. A caller that cannot parse a text should keep the bad copy
 * before it writes defaults, since the write replaces the original.
 */
#include "settings/settings_file.hpp"

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"

#include <sys/stat.h>

#include <system_error>

namespace plix::settings_file {

namespace {

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length: 0xE2 & 0xF0 is 0xE0, so three bytes.
        // A stray continuation byte such as 0x82 matches no pattern and gives 0.
        const std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        // This also catches a sequence cut off by the end of the text, so the loop below never
        // reads past it.
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

}  // namespace

std::optional<std::string> read_text(const std::filesystem::path& path) {
    // Bounded like every settings file: a huge or endless file (a FIFO, a sparse file) is unreadable.
    auto bytes = read_regular_file(path, file_limits::settings);
    if (!bytes || !valid_utf8(bytes->text())) return std::nullopt;
    return std::string(bytes->text());
}

std::filesystem::path bad_copy_path(const std::filesystem::path& path) {
    auto p = path;
    p += ".bad";
    return p;
}

void keep_bad_copy(const std::filesystem::path& path, std::string_view tag) {
    std::error_code ec;
    const auto copy = bad_copy_path(path);
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        log::warn("{} Cannot keep a copy of {} as {}: {}", tag, path.string(), copy.string(), ec.message());
        return;
    }
    log::warn("{} Kept the unreadable file as {}", tag, copy.string());
}

Status write(const std::filesystem::path& path, std::string_view text, bool private_file) {
    std::error_code ec;
    const auto dir = path.parent_path();
    // A bare file name has no folder part, so there is nothing to create.
    if (!dir.empty()) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
    }
    // The replacement keeps the permissions of the file it replaces: narrow those first.
    if (private_file && std::filesystem::exists(path, ec)) ::chmod(path.c_str(), 0600);
    if (Status s = write_file_atomically(path, text); !s) return s;
    // Covers a file that did not exist before, which the narrowing above passed over.
    if (private_file) ::chmod(path.c_str(), 0600);
    return {};
}

}  // namespace plix::settings_file
