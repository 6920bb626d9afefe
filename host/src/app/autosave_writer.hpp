#pragma once
// The autosave timer and the snapshot files: "{}_autosave_{}.plix" in the configuration folder's
// "autosave", at most five per project name, each with the audio and image folders gathered
// beside it. A failed attempt waits for the next interval like a successful one, so a full disk
// is not hammered every frame, and is logged once until a snapshot succeeds again.

#include "base/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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
std::string autosave_file_name(const std::string& project_name, std::uint64_t epoch_seconds);

// Removes all but the `keep` newest snapshots of this project name (by modification time) with
// their audio and image folders. Files of other names and other extensions stay. Errors ignored.
void prune_autosaves(const std::filesystem::path& folder, const std::string& project_name,
                     std::size_t keep = autosave_keep);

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
    std::optional<Instant> last_attempt_;
    std::optional<Instant> last_success_;
    bool failing_ = false;
};

}  // namespace plix::app
