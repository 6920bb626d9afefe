#pragma once
// Scan mode: describes the plug-ins of one file or bundle as one JSON line on standard output
// (the records the workstation's plug-in scan reads) and ends.

#include "settings/browser_settings.hpp"

#include <memory>
#include <string>
#include <vector>

namespace plix::plugin_host {

using settings::ScannedPlugin;

// The stem of the path's last component; "Unknown" when there is none.
std::string fallback_name(const std::string& path);
// The line, exactly: no white space, JSON escapes only where JSON needs them, "\n" at the end.
std::string scan_line(const std::vector<ScannedPlugin>& records);
// "instrument"... features to the category a CLAP descriptor gets.
settings::PluginCategory clap_category(const char* const* features);

// The VST3 and LV2 probes, behind an interface so that a test can watch which one a path gets.
struct FormatProbes {
    virtual ~FormatProbes() = default;
    virtual std::vector<ScannedPlugin> probe_vst3(const std::string& path);
    virtual std::vector<ScannedPlugin> probe_lv2(const std::string& path);
};

std::vector<ScannedPlugin> probe_clap(const std::string& path);
std::vector<ScannedPlugin> scan(const std::string& path, FormatProbes& probes);

// Prints the line on the descriptor that was standard output when the program started; whatever
// a probed plug-in prints goes to standard error instead.
int run_scan_mode(const std::string& path);

}  // namespace plix::plugin_host
