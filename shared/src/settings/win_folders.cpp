/*
 * Applies the Windows folder rules to an environment and a file probe passed in, so the results
 * depend only on those two and nothing is written.
 */
#include "settings/win_folders.hpp"

#include <string>

namespace plix::settings {

std::optional<std::filesystem::path> windows_config_dir(const Environment& env) {
    namespace fs = std::filesystem;
    std::optional<fs::path> base;
    // Presence decides, not content: a variable set to an empty text still wins over the later
    // ones.
    if (auto appdata = env.get("APPDATA")) base = fs::path(*appdata);
    else if (auto profile = env.get("USERPROFILE")) base = fs::path(*profile) / "AppData" / "Roaming";
    // Shells that bring a Unix-like environment to Windows set only these.
    else if (auto xdg = env.get("XDG_CONFIG_HOME")) base = fs::path(*xdg);
    else if (auto home = env.get("HOME")) base = fs::path(*home) / ".config";
    if (!base) return std::nullopt;
    return *base / "plix";
}

std::vector<PluginScanPath> windows_plugin_scan_paths(const FileProbe& files) {
    std::vector<PluginScanPath> out;
    for (std::string_view folder : windows_plugin_folders) {
        std::string path(folder);
        // The check comes before the move, which empties path; true marks the entry auto-detected.
        if (files.is_directory(path)) out.push_back(PluginScanPath{std::move(path), true});
    }
    return out;
}

}  // namespace plix::settings
