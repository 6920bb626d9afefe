#pragma once
// Where the Windows build keeps its settings and where it looks for plug-ins by default. The
// Windows build's `config_dir` and `BrowserSettings::make_default` are these rules applied to the
// process environment and the disk; here they take both as arguments so that any machine can
// check them.

#include "base/system_probe.hpp"
#include "settings/browser_settings.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace plix::settings {

// The common plug-in folders of a Windows machine, in the order they are offered: CLAP, VST3,
// LV2. Fixed texts: a changed ProgramFiles does not move them.
inline constexpr std::array<std::string_view, 3> windows_plugin_folders = {
    "C:\\Program Files\\Common Files\\CLAP",
    "C:\\Program Files\\Common Files\\VST3",
    "C:\\Program Files\\Common Files\\LV2",
};

// "plix" in the first of APPDATA, USERPROFILE\AppData\Roaming, XDG_CONFIG_HOME and HOME\.config
// that is set (whatever its value); none when no variable is set. Creates nothing.
std::optional<std::filesystem::path> windows_config_dir(const Environment& env);

// Each common plug-in folder that is a folder at this moment, marked auto-detected.
std::vector<PluginScanPath> windows_plugin_scan_paths(const FileProbe& files);

}  // namespace plix::settings
