/*
 * Reads one level of a folder into rows that are ready to sort and filter, and makes the short
 * texts shown for them. Names pass through utf8::lossy before they are shown, lower-cased or
 * searched for an extension, while the path is joined from the raw bytes. The lower-cased name is
 * made once per entry and then serves both the sort and the samples filter. The text helpers count
 * characters by skipping UTF-8 continuation bytes, so a cut falls between characters.
 */
#include "browser/file_listing.hpp"

#include "base/utf8.hpp"
#include "browser/plugin_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace plix::browser {

namespace {

// The lower-cased text after the last dot of a name; none for "..", for no dot, or for a name
// whose only dot is its first character.
std::string extension_of(const std::string& name_text) {
    if (name_text == "..") return {};
    const auto dot = name_text.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    // A name ending in a dot gives an empty extension, since substr may start at the very end of
    // the text.
    return lower_case_name(std::string_view(name_text).substr(dot + 1));
}

}  // namespace

std::vector<FileEntry> list_dir(const std::string& folder) {
    std::vector<FileEntry> out;
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return out;
    // Once fdopendir succeeds the stream owns dir_fd, and closedir closes both. Only the failing
    // branch below closes the descriptor by hand.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(dir_fd), ::closedir);
    if (!dir) {
        ::close(dir_fd);
        return out;
    }
    const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string raw = e->d_name;
        if (raw.empty() || raw[0] == '.') continue;
        struct stat st {};
        // Looked up relative to the open folder, so a rename of the folder during the read does no
        // harm. A file deleted since readdir returned it fails here and is skipped.
        if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        FileEntry entry;
        entry.name = utf8::lossy(raw);
        entry.path = prefix + raw;
        entry.is_dir = S_ISDIR(st.st_mode);
        if (!entry.is_dir) {
            entry.extension = extension_of(entry.name);
            entry.size = static_cast<std::uint64_t>(st.st_size);
        }
        out.push_back(std::move(entry));
    }
    for (auto& e : out) e.lower_name = lower_case_name(e.name);
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts positions rather than entries, so a swap moves one number instead of several strings.
    // Where the kinds differ, the folder goes first; equal names keep the order in which they were
    // read.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (out[a].is_dir != out[b].is_dir) return out[a].is_dir;
        return out[a].lower_name < out[b].lower_name;
    });
    std::vector<FileEntry> sorted;
    sorted.reserve(out.size());
    for (std::size_t i : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

std::string format_file_size(std::uint64_t bytes) {
    char buf[64];
    const double b = static_cast<double>(bytes);
    constexpr double k = 1024.0;
    // 1023 gives "1023 B", and 1536 gives 1536 / 1024 = "1.5 KB".
    if (bytes < 1024) std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    else if (b < k * k) std::snprintf(buf, sizeof buf, "%.1f KB", b / k);
    else if (b < k * k * k) std::snprintf(buf, sizeof buf, "%.1f MB", b / (k * k));
    else std::snprintf(buf, sizeof buf, "%.2f GB", b / (k * k * k));
    return buf;
}

bool shows_in_samples(const FileEntry& entry, std::string_view query) {
    return shows_in_samples_lowered(entry, lower_case_name(query));
}

bool shows_in_samples_lowered(const FileEntry& entry, std::string_view lowered_query) {
    static constexpr std::array<std::string_view, 6> audio{"wav", "mp3", "ogg", "aif", "aiff", "flac"};
    // Folders must match the query too; only the extension test is waived for them.
    if (!lowered_query.empty() && entry.lower_name.find(lowered_query) == std::string::npos) return false;
    return entry.is_dir || std::find(audio.begin(), audio.end(), entry.extension) != audio.end();
}

namespace {
// Tells whether a byte has the form 10xxxxxx. "é" is C3 A9: A9 & C0 is 80, so only C3 counts as a
// character.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !continuation(c); }));
}

std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (continuation(text[i])) continue;
        // Stops at the lead byte of the first character beyond the count, so the last one kept has
        // all its bytes. For "éa" and count 1 that is offset 2.
        if (seen == count) return std::string(text.substr(0, i));
        ++seen;
    }
    return std::string(text);
}

std::string shortened(std::string_view text, std::size_t limit) {
    if (limit == 0 || char_count(text) <= limit) return std::string(text);
    // The ellipsis takes one place of the limit: "abcdefg" with limit 5 becomes "abcd…".
    return first_chars(text, limit - 1) + "\u2026";
}

std::string file_stem(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string name = utf8::lossy(slash == std::string::npos ? path : path.substr(slash + 1));
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    // "/a/loop.tar.gz" gives "loop.tar".
    return name.substr(0, dot);
}

}  // namespace plix::browser
