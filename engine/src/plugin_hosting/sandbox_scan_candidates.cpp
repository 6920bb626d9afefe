/*
 * Sorts a folder's entries by name: bundle directories and library files go to the caller's list,
 * and other directories are walked by the same function, so finds from all levels land in one
 * vector. A folder that cannot be listed adds nothing and raises no error, and what was found
 * before a failure stays in the list.
 */
#include "plugin_hosting/sandbox_scan_candidates.hpp"

#include <algorithm>
#include <cctype>

namespace plix::sandbox {

namespace fs = std::filesystem;

namespace {

// Directory links are followed, so a link back to a parent would recurse without end; this limit
// on the path's length stops it.
constexpr size_t max_components = 20;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The root counts as one, so "/usr/lib" gives 3; the empty part after a trailing slash is skipped.
size_t components(const fs::path& p) {
    size_t n = 0;
    for (const auto& part : p) {
        if (part.empty()) continue;
        ++n;
    }
    return n;
}

}  // namespace

void scan_plugin_candidates(const fs::path& folder, std::vector<std::string>& candidates) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path p = folder / it->path().filename();
        std::error_code sec;
        const bool dir = fs::is_directory(p, sec);  // follows links; an unreadable status is no directory
        // The path's own bytes: a text with replacement characters names no file the scan could open.
        const std::string text = p.string();
        if (dir && !sec) {
            const std::string l = lower(text);
            if (ends_with(l, ".vst3") || ends_with(l, ".lv2")) {
                candidates.push_back(text);
            } else if (std::error_code mec; fs::is_regular_file(p / "manifest.ttl", mec)) {
                candidates.push_back(text);
            } else if (components(p) < max_components) {
                scan_plugin_candidates(p, candidates);
            }
            continue;
        }
        const std::string name = p.filename().string();
        const auto dot = name.rfind('.');
        // A leading dot starts no extension: ".so" is skipped here, while "libx.so.1" goes on and
        // fails below with "1".
        if (dot == std::string::npos || dot == 0) continue;
        const std::string ext = lower(name.substr(dot + 1));
        if (ext == "so" || ext == "dll" || ext == "clap" || ext == "vst3" || ext == "dylib")
            candidates.push_back(text);
    }
}

}  // namespace plix::sandbox
