/*
 * Derives the names of a project's media folders from its path and brings referenced files into
 * the audio folder. A reference passes through collect_external_file, which rejects what is not to
 * be gathered, picks a name and copies the file under it. The caller owns the UniqueFileNames and
 * has to pass the same one for every file of a folder during a save, because clashes are detected
 * only against the names recorded there. Most failures come back as an empty optional or false
 * instead of an exception.
 */
#include "project_io/asset_paths.hpp"

#include "base/utf8.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "model/iris.hpp"
#include "project_io/replace_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace plix::project_io {

namespace fs = std::filesystem;

namespace {

// The stem rule of project files: up to the last dot, unless there is none or it is the first
// character.
std::string stem_of(const std::string& file_name) {
    // "song.v2.plix" gives "song.v2", while ".plix" stays whole.
    auto dot = file_name.rfind('.');
    if (dot == std::string::npos || dot == 0) return file_name;
    return file_name.substr(0, dot);
}

// "songs/a.plix" with "_audio" gives "songs/a_audio"; an empty path or "/" gives "./_audio".
fs::path dir_with_suffix(const std::string& project_path, const char* suffix) {
    // Trailing separators do not name another component ("songs/a.plix/" is "songs/a.plix").
    std::string text = project_path;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    fs::path p(text);
    if (text.empty() || text == "/") return fs::path(".") / suffix;
    std::string name = p.filename().native();
    // Without this, ".." would be cut at its last dot and yield "._audio"; cleared, it yields
    // plain "_audio".
    if (name == "." || name == "..") name.clear();
    return p.parent_path() / (stem_of(name) + suffix);
}

// The error_code overload turns a missing or unreachable path into false where the other overload
// would throw.
bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && !ec;
}

// lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
// existing.
bool path_exists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

fs::path audio_dir_for(const std::string& project_path) { return dir_with_suffix(project_path, "_audio"); }

std::string freeze_file_name(std::uint32_t freeze_asset_id) { return "freeze_" + std::to_string(freeze_asset_id) + ".wav"; }
fs::path images_dir_for(const std::string& project_path) { return dir_with_suffix(project_path, "_images"); }

std::optional<fs::path> project_file(const fs::path& folder, std::string_view text, std::string_view what) {
    if (!text.empty() && text.front() == '/') {
        log::info("[ProjectIO] {} lies outside the project folder: {}", what, text);
        return fs::path(text);
    }
    // The backslash is tested separately, so "a\b.wav" is refused whatever the plain-name check
    // makes of it.
    if (!model::is_plain_file_name(text) || text.find('\\') != std::string_view::npos) {
        log::warn("[ProjectIO] Refusing {} '{}': a project file must be a plain file name", what, text);
        return std::nullopt;
    }
    return folder / fs::path(text);
}

std::optional<std::string> file_name_of(const fs::path& path) {
    if (!path.has_filename()) return std::nullopt;
    std::string name = path.filename().native();
    if (name == "." || name == ".." || !utf8::valid(name)) return std::nullopt;
    return name;
}

// The lookup by source comes first: the source's own name is already in `used`, so testing that
// first would give a second reference a new name.
std::string unique_file_name(UniqueFileNames& names, const std::string& source_path, const std::string& candidate) {
    if (auto it = names.by_source.find(source_path); it != names.by_source.end()) return it->second;
    std::string chosen;
    if (!names.used.count(candidate)) {
        chosen = candidate;
    } else {
        // With "kick.wav" taken, the tries are "kick_1.wav", "kick_2.wav" and so on. Only the last
        // dot splits, and a leading dot does not, so ".wav" becomes ".wav_1".
        std::string stem = candidate, ext;
        auto dot = candidate.rfind('.');
        if (dot != std::string::npos && dot != 0) {
            stem = candidate.substr(0, dot);
            ext = candidate.substr(dot + 1);
        }
        for (std::uint64_t n = 1;; ++n) {
            std::string form = ext.empty() ? stem + "_" + std::to_string(n) : stem + "_" + std::to_string(n) + "." + ext;
            if (!names.used.count(form)) {
                chosen = std::move(form);
                break;
            }
        }
    }
    // Both records are needed: `used` keeps other sources off the name, `by_source` hands it out
    // again to this one.
    names.used.insert(chosen);
    names.by_source[source_path] = chosen;
    return chosen;
}

bool ensure_audio_dir(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return true;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        log::error("[ProjectIO] Failed to create audio dir {}: {}", folder.native(), ec.message());
        return false;
    }
    return true;
}

// canonical resolves links and dot components but fails on a path that does not exist. When just
// one side resolves, the two cannot be the same file.
bool same_file(const fs::path& source, const fs::path& destination) {
    std::error_code e1, e2;
    fs::path a = fs::canonical(source, e1);
    fs::path b = fs::canonical(destination, e2);
    if (e1 && e2) return true;
    if (e1 || e2) return false;
    return a == b;
}

// Compares the text of the paths without touching the disk, so links and ".." are not resolved. A
// file in a subfolder of `folder` does not count as lying in it.
bool lies_in_folder(const fs::path& path, const fs::path& folder) {
    fs::path parent = path.parent_path();
    if (parent.native() == folder.native()) return true;
    auto a = parent.begin(), ae = parent.end();
    auto b = folder.begin(), be = folder.end();
    // Component comparison that ignores a trailing separator (an empty last component).
    auto skip_empty_end = [](fs::path::iterator& it, fs::path::iterator end) {
        return it != end && it->empty() && std::next(it) == end;
    };
    while (true) {
        bool a_end = a == ae || skip_empty_end(a, ae);
        bool b_end = b == be || skip_empty_end(b, be);
        // Both must end together: "p/a_audio" against "p/a_audio/" matches, since the empty last
        // component counts as the end. This test also has to precede the comparison below, which
        // dereferences both iterators.
        if (a_end || b_end) return a_end && b_end;
        if (*a != *b) return false;
        ++a;
        ++b;
    }
}

void log_not_audio(const std::string& path, const std::string& reason) {
    log::warn("[ProjectIO] Left out of the project's folder: '{}' does not decode as audio ({})", path, reason);
}

// The result has three forms: an empty optional when there is no link, the resolved target, or an
// empty path inside the optional when the link was removed but its target could not be resolved.
Result<std::optional<fs::path>> remove_planted_link(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::optional<fs::path>{};
    std::error_code ec;
    // The target has to be resolved before the unlink, after which nothing leads to it. Unlinking
    // removes only the link; the folder it pointed to keeps its files.
    fs::path target = fs::canonical(folder, ec);
    if (::unlink(folder.c_str()) != 0)
        return fail("cannot replace the symbolic link " + folder.string() + ": " + system_message(errno));
    log::warn("[ProjectIO] {} was a symbolic link{}; the project's files go into a folder of its own", folder.string(),
              ec ? std::string() : " to " + target.string());
    if (ec) return std::optional<fs::path>{fs::path()};
    return std::optional<fs::path>{std::move(target)};
}

std::optional<std::string> collect_external_file(const std::string& path, const fs::path& audio_dir,
                                                 UniqueFileNames& names, const AudioPoolSource& audio) {
    if (path.empty() || path.rfind("elevenlabs:", 0) == 0) return std::nullopt;
    fs::path p(path);
    auto file_name = file_name_of(p);
    if (!file_name) return std::nullopt;
    // The file is already in place, so nothing is copied. Its name is still reserved, so that a
    // later source called "ir.wav" becomes "ir_1.wav" and does not overwrite it.
    if (lies_in_folder(p, audio_dir)) {
        names.used.insert(*file_name);
        return file_name;
    }
    // Tested before the decoder check, so a folder or device named by the project is never handed
    // to a decoder.
    if (!regular_file(p)) {
        log::warn("[ProjectIO] Referenced file not found, leaving path as-is: {}", path);
        return std::nullopt;
    }
    if (Status decodes = audio.check_audio_file(p); !decodes) {
        log_not_audio(path, decodes.error());
        return std::nullopt;
    }
    // The name is taken only after the checks have passed, so a rejected file uses none up.
    std::string name = unique_file_name(names, path, *file_name);
    fs::path destination = audio_dir / name;
    // Avoids copying a file onto itself, for instance when the reference reaches the audio folder
    // by another spelling. Existence is tested first because same_file also answers true when
    // neither path resolves.
    if (path_exists(destination) && same_file(p, destination)) return name;
    if (Status s = copy_file_replacing(p, destination); !s) {
        log::error("[ProjectIO] Failed to copy {} -> {}: {}", path, destination.native(), s.error());
        return std::nullopt;
    }
    log::info("[ProjectIO] Collected external file '{}' -> {}", path, name);
    return name;
}

}  // namespace plix::project_io
