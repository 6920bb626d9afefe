#include "app/autosave_writer.hpp"

#include "base/log.hpp"
#include "project_io/asset_paths.hpp"
#include "settings/autosave.hpp"

#include <fmt/core.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace plix::app {

namespace fs = std::filesystem;

namespace {

// Cuts `s` to at most `limit` bytes without splitting a UTF-8 sequence.
void cut_on_boundary(std::string& s, std::size_t limit) {
    if (s.size() <= limit) return;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    s.resize(end);
}

std::string suffix_for(std::uint64_t secs, std::uint64_t process) {
    return fmt::format("_autosave_{}_{}.plix", secs, process);
}

// True unless the process is known to have ended: one that runs under another user, or a number
// taken by a new process, keeps its snapshots.
bool process_runs(std::uint64_t pid) {
    if (pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX)) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The time and process a snapshot's name gives, the process 0 for a name from before names
// carried one; nothing for a file of another project or no snapshot.
std::optional<std::pair<std::uint64_t, std::uint64_t>> snapshot_origin(const std::string& name, const std::string& stem) {
    const std::string head = stem + "_autosave_";
    const std::string tail = ".plix";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    const std::size_t cut = middle.find('_');
    const std::string secs = middle.substr(0, cut);
    const std::string process = cut == std::string::npos ? "0" : middle.substr(cut + 1);
    auto all_digits = [](const std::string& t) {
        return !t.empty() && t.size() <= 19 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!all_digits(secs) || !all_digits(process)) return std::nullopt;
    return std::pair{std::stoull(secs), std::stoull(process)};
}

// Snapshots of workstations that no longer run (an earlier session, one that crashed) are what a
// recovery reads, so the newest few of them stay; the older ones go, or the folder would grow
// with every session.
void prune_ended(const fs::path& folder, const std::string& stem) {
    std::vector<std::pair<std::uint64_t, fs::path>> ended;
    std::error_code ec;
    const auto own = static_cast<std::uint64_t>(::getpid());
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto origin = snapshot_origin(it->path().filename().string(), stem);
        if (!origin || origin->second == own || process_runs(origin->second)) continue;
        ended.emplace_back(origin->first, it->path());
    }
    if (ended.size() <= autosave_keep) return;
    std::sort(ended.begin(), ended.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = autosave_keep; i < ended.size(); ++i) remove_autosave(ended[i].second);
}

}  // namespace

std::string autosave_stem(const std::string& project_name) {
    std::string s = autosave::snapshot_stem(project_name);
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '_';
    }
    // Room for the largest suffix a 64-bit time gives.
    cut_on_boundary(s, autosave_name_limit - suffix_for(UINT64_MAX, UINT64_MAX).size());
    return s;
}

std::string autosave_file_name(const std::string& project_name, std::uint64_t epoch_seconds, std::uint64_t process) {
    return autosave_stem(project_name) + suffix_for(epoch_seconds, process);
}

std::string autosave_file_name(const std::string& project_name, std::uint64_t epoch_seconds) {
    return autosave_file_name(project_name, epoch_seconds, static_cast<std::uint64_t>(::getpid()));
}

void remove_autosave(const fs::path& snapshot) {
    std::error_code ec;
    const std::string path = snapshot.string();
    fs::remove(snapshot, ec);
    fs::remove_all(project_io::audio_dir_for(path), ec);
    fs::remove_all(project_io::images_dir_for(path), ec);
}

void AutosaveTimer::prune_own(const std::string& project_name, const fs::path& file) {
    auto& own = written_[autosave_stem(project_name)];
    // A second snapshot within one second replaced the first.
    if (own.empty() || own.back() != file) own.push_back(file);
    while (own.size() > autosave_keep) {
        remove_autosave(own.front());
        own.pop_front();
    }
    prune_ended(file.parent_path(), autosave_stem(project_name));
}

std::chrono::seconds AutosaveTimer::interval(std::uint32_t minutes) {
    return std::chrono::seconds(std::max<std::uint32_t>(1, minutes) * 60ull);
}

bool AutosaveTimer::due(Instant now, const Request& r) const {
    if (!r.enabled || !r.dirty) return false;
    return !last_attempt_ || now - *last_attempt_ >= interval(r.interval_minutes);
}

void AutosaveTimer::fail(const std::string& message) {
    if (!failing_) log::warn("{}", message);
    failing_ = true;
}

std::optional<fs::path> AutosaveTimer::tick(Instant now, const Request& r, const Writer& write) {
    if (!due(now, r) || !r.config_dir) return std::nullopt;
    last_attempt_ = now;
    const fs::path folder = *r.config_dir / "autosave";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        fail(fmt::format("[AutoSave] Cannot create autosave dir: {}", ec.message()));
        return std::nullopt;
    }
    const fs::path file = folder / autosave_file_name(r.project_name, r.epoch_seconds);
    if (Status s = write(file); !s) {
        if (!failing_) autosave::log_autosave_failure(s.error());
        failing_ = true;
        return std::nullopt;
    }
    failing_ = false;
    last_success_ = now;
    prune_own(r.project_name, file);
    autosave::log_autosave_saved(file.string());
    return file;
}

}  // namespace plix::app
