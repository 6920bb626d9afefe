/*
 * Turns a folder listing into the snapshots a user can choose from: entries come from a
 * DirectoryProbe, those without a usable project file name are skipped, and the rest get a display
 * name and an age before being sorted. Time and disk are reached only through Clock and
 * DirectoryProbe, and the shorter overloads pass in the system versions. No state is kept between
 * calls. Names go through snapshot_stem on the way to a file and through display_name on the way
 * back, which restores them only in part.
 */
#include "settings/autosave.hpp"

#include "base/utf8.hpp"
#include "base/log.hpp"
#include "settings/config_dir.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace plix::autosave {

namespace {

class SystemClock final : public Clock {
public:
    std::optional<std::uint64_t> now_seconds() const override {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
        // A clock set before 1970 counts as unreadable; cast to unsigned, its negative count would
        // become a huge time.
        if (secs < 0) return std::nullopt;
        return static_cast<std::uint64_t>(secs);
    }
};

class SystemDirectoryProbe final : public DirectoryProbe {
public:
    std::optional<std::vector<DirectoryEntry>> list(const std::filesystem::path& folder) const override {
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        if (ec) return std::nullopt;
        std::vector<DirectoryEntry> out;
        for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
            // An error midway ends the walk but keeps the entries gathered so far; only a folder
            // that fails to open gives nullopt.
            if (ec) break;
            DirectoryEntry e{it->path(), std::nullopt};
            struct stat st {};
            // stat follows symbolic links, so a link shows its target's time, and a dangling one
            // stays listed without a time.
            if (::stat(e.path.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0)
                e.modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
            out.push_back(std::move(e));
        }
        return out;
    }
};

// Cuts at the first "_autosave_" and turns underscores into spaces: "My_Song_autosave_17" gives
// "My Song". An underscore that was in the project's own name becomes a space as well.
std::string display_name(const std::string& stem) {
    auto pos = stem.find("_autosave_");
    if (pos != std::string::npos) {
        std::string name = stem.substr(0, pos);
        std::replace(name.begin(), name.end(), '_', ' ');
        return name;
    }
    constexpr std::string_view ext = ".plix";
    if (stem.size() >= ext.size() && stem.compare(stem.size() - ext.size(), ext.size(), ext) == 0)
        return stem.substr(0, stem.size() - ext.size());
    return stem;
}

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<SystemClock>(); }
std::unique_ptr<DirectoryProbe> make_system_directory_probe() {
    return std::make_unique<SystemDirectoryProbe>();
}

std::string format_age(std::uint64_t modified, const Clock& clock) {
    std::uint64_t elapsed = 0;
    // An unreadable clock, or a file time ahead of it, leaves elapsed at 0 and reads "just now";
    // the test also keeps the unsigned subtraction from wrapping.
    if (auto now = clock.now_seconds(); now && *now >= modified) elapsed = *now - modified;
    if (elapsed < 90) return "just now";
    if (elapsed < 3600) return fmt::format("{} min ago", elapsed / 60);
    if (elapsed < 86400) {
        // Minutes are shown only when at least one is left over: 7250 s leaves 50 and gives "2 h
        // ago", 5400 s leaves 1800 and gives "1 h 30 min ago".
        std::uint64_t r = elapsed % 3600;
        if (r < 60) return fmt::format("{} h ago", elapsed / 3600);
        return fmt::format("{} h {} min ago", elapsed / 3600, r / 60);
    }
    return fmt::format("{} days ago", elapsed / 86400);
}

std::string format_age(std::uint64_t modified) { return format_age(modified, SystemClock{}); }

std::vector<AutosaveSnapshot> list_snapshots_in(const std::filesystem::path& folder,
                                                const DirectoryProbe& probe, const Clock& clock) {
    std::vector<AutosaveSnapshot> out;
    auto entries = probe.list(folder);
    if (!entries) return out;
    for (const auto& e : *entries) {
        const std::string file_name = e.path.filename().native();
        auto dot = file_name.rfind('.');
        // A name that starts with its only dot, such as ".plix", has no stem to show.
        if (dot == std::string::npos || dot == 0) continue;
        if (file_name.compare(dot + 1, std::string::npos, "plix") != 0) continue;
        const std::string stem = file_name.substr(0, dot);
        if (!utf8::valid(stem)) continue;
        AutosaveSnapshot s;
        s.path = utf8::lossy(e.path.native());
        s.name = display_name(stem);
        // An entry without a time gets 0, so it sorts behind the dated ones and its age is counted
        // from 1970.
        s.modified = e.modified.value_or(0);
        s.age = format_age(s.modified, clock);
        out.push_back(std::move(s));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const AutosaveSnapshot& a, const AutosaveSnapshot& b) { return a.modified > b.modified; });
    return out;
}

std::vector<AutosaveSnapshot> list_snapshots(const DirectoryProbe& probe, const Clock& clock) {
    auto dir = settings::config_dir();
    if (!dir) return {};
    return list_snapshots_in(*dir / "autosave", probe, clock);
}

std::vector<AutosaveSnapshot> list_snapshots() {
    return list_snapshots(SystemDirectoryProbe{}, SystemClock{});
}

// Replaces one character by one, so the length stays: "A/B: mix" gives "A_B__mix". Bytes of
// multi-byte UTF-8 characters never match these ASCII cases and pass through unchanged.
std::string snapshot_stem(const std::string& project_name) {
    std::string s = project_name.empty() ? std::string("untitled") : project_name;
    for (char& c : s) {
        switch (c) {
            case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|': case ' ':
                c = '_';
                break;
            default:
                break;
        }
    }
    return s;
}

void log_autosave_saved(const std::string& path) { log::debug("[AutoSave] Saved snapshot: {}", path); }
void log_autosave_failure(const std::string& error) {
    log::warn("[AutoSave] Failed to save snapshot: {}", error);
}

}  // namespace plix::autosave
