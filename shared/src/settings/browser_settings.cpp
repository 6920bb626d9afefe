/*
 * Finds the default plug-in scan folders, adds to the block and allow lists without repeating a
 * path, and classifies plug-in identifiers. The lists and the scan cache are independent vectors
 * searched from front to back, and plugin_trust settles any conflict between them by its order of
 * tests. Because it reports a path in the scan cache as Trusted unless an earlier test matches,
 * accept_scan_records filters scanner output by the file that was scanned.
 */
#include "settings/browser_settings.hpp"

#include "base/utf8.hpp"
#include "base/log.hpp"

#ifdef _WIN32
#include "settings/win_folders.hpp"
#endif

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace plix::settings {

namespace {

// Folds ASCII letters by hand, so the result does not depend on the locale.
bool ends_with_plfx_ignoring_case(std::string_view p) {
    if (p.size() < 5) return false;
    std::string_view tail = p.substr(p.size() - 5);
    constexpr std::string_view want = ".plfx";
    for (std::size_t i = 0; i < 5; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != want[i]) return false;
    }
    return true;
}

[[maybe_unused]] bool is_directory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(path), ec) && !ec;
}

// HOME as text, empty when unset or not valid UTF-8.
[[maybe_unused]] std::string home_text() {
    const char* home = std::getenv("HOME");
    if (!home) return {};
    std::string s(home);
    if (!utf8::valid(s)) return {};
    return s;
}

}  // namespace

// The result is a view into the argument's text and must not outlive it.
std::string_view strip_format_prefix(std::string_view identifier) {
    auto pos = identifier.rfind("::");
    if (pos == std::string_view::npos) return identifier;
    return identifier.substr(0, pos);
}

BrowserSettings BrowserSettings::make_default() {
#ifdef _WIN32
    BrowserSettings s;
    s.plugin_scan_paths = windows_plugin_scan_paths(*make_disk_file_probe());
    return s;
#else
    const std::string home = home_text();
    const std::string candidates[] = {
        home + "/.clap", "/usr/lib/clap", home + "/.vst3", "/usr/lib/vst3",
        home + "/.lv2",  "/usr/lib/lv2",  "/usr/local/lib/lv2",
    };
    BrowserSettings s;
    // Folders keep the order of the candidates, and with none present the list stays empty.
    for (const auto& c : candidates)
        if (is_directory(c)) s.plugin_scan_paths.push_back(PluginScanPath{c, true});
    return s;
#endif
}

// A path already listed keeps its first reason and time. The allow list is left alone, since
// plugin_trust looks at the block list before it.
bool BrowserSettings::block(const std::string& path, BlockReason reason, std::uint64_t added) {
    for (const auto& e : plugin_blocklist)
        if (e.path == path) return false;
    plugin_blocklist.push_back(BlocklistEntry{path, reason, added});
    return true;
}

// Does not lift a block: a path on both lists is still classified as Blocked.
bool BrowserSettings::allow(const std::string& path) {
    for (const auto& a : plugin_allowlist)
        if (a == path) return false;
    plugin_allowlist.push_back(path);
    return true;
}

PluginTrust BrowserSettings::plugin_trust(std::string_view identifier) const {
    // The lists are compared with the identifier less its last "::" part, so "/x/a.clap::b" is
    // looked up as "/x/a.clap".
    const std::string_view p = strip_format_prefix(identifier);
    if (!p.empty()) {
        if (p.size() >= 10 && p.substr(0, 10) == "builtin://") return PluginTrust::Builtin;
        if (ends_with_plfx_ignoring_case(p)) return PluginTrust::Builtin;
    }
    for (const auto& e : plugin_blocklist)
        if (e.path == p) return PluginTrust::Blocked;
    for (const auto& s : scanned_plugins)
        if (s.path == p) return PluginTrust::Trusted;
    for (const auto& a : plugin_allowlist)
        if (a == p) return PluginTrust::Trusted;
    return PluginTrust::Untrusted;
}

std::vector<ScannedPlugin> accept_scan_records(std::string_view scanned_file,
                                               std::vector<ScannedPlugin> records) {
    std::vector<ScannedPlugin> kept;
    kept.reserve(records.size());
    for (auto& r : records) {
        std::string_view path = r.path;
        // The shared beginning alone is not enough: for "/x/a.clap", a record "/x/a.clap2" is
        // dropped while "/x/a.clap::1" is kept. The size test guarantees two characters after the
        // file name for the "::" comparison.
        bool own = path == scanned_file ||
                   (path.size() > scanned_file.size() + 1 && path.substr(0, scanned_file.size()) == scanned_file &&
                    path.substr(scanned_file.size(), 2) == "::");
        if (own) {
            // The view in path refers to r.path, so it must not be used after this move.
            kept.push_back(std::move(r));
        } else {
            log::warn("[Security] Dropping scan record for '{}': it does not belong to the scanned file {}",
                      r.path, scanned_file);
        }
    }
    return kept;
}

}  // namespace plix::settings
