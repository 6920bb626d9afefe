#pragma once
// What the side browser remembers between runs: folder shortcuts, plug-in scan folders, the cache
// of scanned plug-ins and the plug-in block and allow lists (the memory of trust decisions).

#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::settings {

enum class PluginCategory : std::uint8_t { Instrument, Effect, Analyzer, Other };
enum class BlockReason : std::uint8_t { Crashed, Timeout, Manual };

struct FolderShortcut {
    std::string label;
    std::string path;
    bool operator==(const FolderShortcut&) const = default;
};

struct PluginScanPath {
    std::string path;
    bool auto_detected = false;
    bool operator==(const PluginScanPath&) const = default;
};

// One plug-in found by the scanner; `path` is the file, or the file followed by "::" and a suffix
// for files that hold several plug-ins.
struct ScannedPlugin {
    std::string name;
    std::string vendor;
    std::string path;
    std::string format;
    PluginCategory category = PluginCategory::Other;
    bool favorite = false;
    bool operator==(const ScannedPlugin&) const = default;
};

struct BlocklistEntry {
    std::string path;
    BlockReason reason = BlockReason::Crashed;
    std::uint64_t added = 0;  // seconds since the Unix epoch
    bool operator==(const BlocklistEntry&) const = default;
};

enum class PluginTrust : std::uint8_t { Builtin, Trusted, Blocked, Untrusted };

struct BrowserSettings {
    std::vector<FolderShortcut> sample_shortcuts;
    std::vector<PluginScanPath> plugin_scan_paths;
    std::vector<ScannedPlugin> scanned_plugins;
    std::vector<BlocklistEntry> plugin_blocklist;
    std::vector<std::string> plugin_allowlist;
    std::optional<std::string> last_computer_path;
    std::uint8_t active_tab = 0;

    // The scan folders that exist on this machine (under HOME and the system plug-in folders),
    // each marked auto-detected; everything else empty.
    static BrowserSettings make_default();

    // Reads "browser_settings.json" of the configuration folder; the default when there is none,
    // when it cannot be read, or (with a message on standard error) when it does not parse.
    static BrowserSettings load();
    // Writes the instance to that file (through a temporary file and a rename); failures are
    // printed on standard error and swallowed. Does nothing without a configuration folder.
    static void save(const BrowserSettings& settings);

    // Appends a block-list entry (the untrusted-plug-ins prompt uses reason Manual, the scan job
    // Crashed or Timeout) unless the path is already listed; true when it was added.
    bool block(const std::string& path, BlockReason reason, std::uint64_t added);
    // Appends an allow-list entry unless the path is already listed; true when it was added.
    bool allow(const std::string& path);

    // Classifies a plug-in identifier against the block list, the scan cache and the allow list.
    PluginTrust plugin_trust(std::string_view identifier) const;

    bool operator==(const BrowserSettings&) const = default;
};

// The JSON text forms shared by the settings file, the project file and the scanner's output.
Result<BrowserSettings> parse_browser_settings(std::string_view text);
std::string browser_settings_text(const BrowserSettings& settings);
Result<std::vector<ScannedPlugin>> parse_scanned_plugins(std::string_view text);
// Reads and parses a settings file, with the reason when it cannot be read.
Result<BrowserSettings> read_browser_settings_file(const std::filesystem::path& file);

// The part of a plug-in identifier before its last "::" (the whole text when it has none).
std::string_view strip_format_prefix(std::string_view identifier);

// Keeps the scanner's records that describe the scanned file itself: a path equal to that file,
// or that file followed by "::" and a suffix. Others are dropped with a "[Security]" warning, so a
// scanner's output can never mark some other file as trusted.
std::vector<ScannedPlugin> accept_scan_records(std::string_view scanned_file,
                                               std::vector<ScannedPlugin> records);

}  // namespace plix::settings
