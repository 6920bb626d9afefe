#include "app/autosave_writer.hpp"

#include "base/log.hpp"
#include "project_io/asset_paths.hpp"
#include "settings/autosave.hpp"

#include <fmt/core.h>

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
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

std::string suffix_for(std::uint64_t secs) { return fmt::format("_autosave_{}.plix", secs); }

std::uint64_t modified_seconds(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || st.st_mtime < 0) return 0;
    return static_cast<std::uint64_t>(st.st_mtime);
}

}  // namespace

std::string autosave_stem(const std::string& project_name) {
    std::string s = autosave::snapshot_stem(project_name);
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '_';
    }
    // Room for the largest suffix a 64-bit time gives.
    cut_on_boundary(s, autosave_name_limit - suffix_for(UINT64_MAX).size());
    return s;
}

std::string autosave_file_name(const std::string& project_name, std::uint64_t epoch_seconds) {
    return autosave_stem(project_name) + suffix_for(epoch_seconds);
}

void prune_autosaves(const fs::path& folder, const std::string& project_name, std::size_t keep) {
    const std::string prefix = autosave_stem(project_name) + "_autosave_";
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    struct Candidate {
        fs::path path;
        std::uint64_t modified;
    };
    std::vector<Candidate> candidates;
    for (const auto& entry : it) {
        const fs::path& p = entry.path();
        if (p.extension() != ".plix") continue;
        const std::string name = p.filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        candidates.push_back({p, modified_seconds(p)});
    }
    // Newest first; equal times keep the listing's order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
    for (std::size_t i = keep; i < candidates.size(); ++i) {
        const std::string path = candidates[i].path.string();
        fs::remove(candidates[i].path, ec);
        fs::remove_all(project_io::audio_dir_for(path), ec);
        fs::remove_all(project_io::images_dir_for(path), ec);
    }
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
    prune_autosaves(folder, r.project_name);
    autosave::log_autosave_saved(file.string());
    return file;
}

}  // namespace plix::app
