#pragma once
// Scan mode: describes the plug-ins of one file or bundle as one JSON line on standard output
// (the records the workstation's plug-in scan reads) and ends.

#include "base/result.hpp"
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

// The plug-ins a probe found, or why the path could not be probed. A path that does not exist,
// cannot be opened without waiting, or cannot be loaded is an error, never a plug-in made up
// from its name.
using ScanResult = Result<std::vector<ScannedPlugin>>;

// The VST3 and LV2 probes, behind an interface so that a test can watch which one a path gets.
struct FormatProbes {
    virtual ~FormatProbes() = default;
    virtual ScanResult probe_vst3(const std::string& path);
    virtual ScanResult probe_lv2(const std::string& path);
};

ScanResult probe_clap(const std::string& path);
// Opens only regular files and folders: a FIFO, a device or a socket (which could keep the scan
// waiting for good) is an error before anything reads it.
ScanResult scan(const std::string& path, FormatProbes& probes);

// Prints the line on the descriptor that was standard output when the program started; whatever
// a probed plug-in prints goes to standard error instead. A failed probe prints the empty list
// and its error record on standard error, "[scan] {}".
int run_scan_mode(const std::string& path);

}  // namespace plix::plugin_host
