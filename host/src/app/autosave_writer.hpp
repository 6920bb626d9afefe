#pragma once
// The autosave timer and the snapshot files: "{name}_autosave_{seconds}_{process}.plix" in the
// configuration folder's "autosave", each with the audio and image folders gathered beside it.
// Two workstations may share that folder: the process number keeps their names apart within one
// second, and each keeps at most five snapshots per project name of its own, removing none that
// another wrote. A failed attempt waits for the next interval like a successful one, so a full
// disk is not hammered every frame, and is logged once until a snapshot succeeds again.

#include "base/result.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace plix::app {

inline constexpr std::size_t autosave_keep = 5;
// The longest file name most file systems take, less the one byte by which the image folder's
// name ("{}_images") outgrows the file's own (".plix").
inline constexpr std::size_t autosave_name_limit = 253;

// The file name part for a project name: "untitled" for an empty name; path separators, the
// characters shells and file systems refuse, spaces, control characters and NUL replaced by
// underscores; cut on a character boundary so that the whole file name fits the limit.
std::string autosave_stem(const std::string& project_name);
// `process`: the writing process's number (this process's by default).
std::string autosave_file_name(const std::string& project_name, std::uint64_t epoch_seconds,
                               std::uint64_t process);
std::string autosave_file_name(const std::string& project_name, std::uint64_t epoch_seconds);

// Removes a snapshot with its audio and image folders. Errors ignored.
void remove_autosave(const std::filesystem::path& snapshot);

class AutosaveTimer {
public:
    using Instant = std::chrono::steady_clock::time_point;
    // Writes the project to the path given.
    using Writer = std::function<Status(const std::filesystem::path&)>;

    struct Request {
        bool enabled = true;
        std::uint32_t interval_minutes = 5;  // 0 counts as 1
        bool dirty = false;
        std::string project_name;
        std::optional<std::filesystem::path> config_dir;
        std::uint64_t epoch_seconds = 0;
    };

    static std::chrono::seconds interval(std::uint32_t minutes);

    // Whether an attempt is due now.
    bool due(Instant now, const Request& r) const;
    // One frame's work: attempts a snapshot when due; the path written, if one was.
    std::optional<std::filesystem::path> tick(Instant now, const Request& r, const Writer& write);

    std::optional<Instant> last_attempt() const { return last_attempt_; }
    std::optional<Instant> last_success() const { return last_success_; }

private:
    void fail(const std::string& message);
    // Keeps the `autosave_keep` newest snapshots this timer wrote under the name of `file`.
    void prune_own(const std::string& project_name, const std::filesystem::path& file);
    std::map<std::string, std::deque<std::filesystem::path>> written_;  // by project name, oldest first
    std::optional<Instant> last_attempt_;
    std::optional<Instant> last_success_;
    bool failing_ = false;
};

}  // namespace plix::app
