#pragma once
// The listing of autosave snapshots ("{}_autosave_{}.plix" in the configuration folder's
// "autosave"), newest first, with the relative age shown beside each, and the two outcome events
// of a snapshot write. The clock and the folder listing sit behind small interfaces so that the
// listing can be checked against fixed times.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::autosave {

struct AutosaveSnapshot {
    std::string path;
    std::string name;
    std::string age;
    std::uint64_t modified = 0;  // seconds since the Unix epoch; 0 when unreadable
    bool operator==(const AutosaveSnapshot&) const = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Whole seconds since the Unix epoch; nothing when the clock cannot be read.
    virtual std::optional<std::uint64_t> now_seconds() const = 0;
};

struct DirectoryEntry {
    std::filesystem::path path;
    std::optional<std::uint64_t> modified;  // seconds since the Unix epoch, when readable
};

class DirectoryProbe {
public:
    virtual ~DirectoryProbe() = default;
    // The entries in the order the system returns them (unreadable ones left out); nothing when
    // the folder cannot be opened.
    virtual std::optional<std::vector<DirectoryEntry>> list(const std::filesystem::path& folder) const = 0;
};

std::unique_ptr<Clock> make_system_clock();
std::unique_ptr<DirectoryProbe> make_system_directory_probe();

// "just now", "{} min ago", "{} h ago", "{} h {} min ago" or "{} days ago".
std::string format_age(std::uint64_t modified, const Clock& clock);
std::string format_age(std::uint64_t modified);

// The snapshots of `folder`, newest first (stable for equal times).
std::vector<AutosaveSnapshot> list_snapshots_in(const std::filesystem::path& folder,
                                                const DirectoryProbe& probe, const Clock& clock);
// The snapshots of the configuration folder's "autosave"; empty without a configuration folder.
std::vector<AutosaveSnapshot> list_snapshots(const DirectoryProbe& probe, const Clock& clock);
std::vector<AutosaveSnapshot> list_snapshots();

// The project name part of a snapshot file name: "untitled" for an empty name, and the
// characters that file systems refuse or that confuse shells replaced by underscores.
std::string snapshot_stem(const std::string& project_name);

void log_autosave_saved(const std::string& path);
void log_autosave_failure(const std::string& error);

}  // namespace plix::autosave
