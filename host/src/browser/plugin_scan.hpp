#pragma once
// The plug-in scan job: every candidate file under the scan folders described by one
// `plix_plugin_host --scan` child of its own, one after the other, so that a plug-in that crashes
// or hangs takes down only its scanner and lands on the block list. The job changes no settings:
// it reports progress and its result on a channel, and the plug-ins tab merges them.

#include "base/result.hpp"
#include "rt/channel.hpp"
#include "settings/browser_settings.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace plix::browser {

struct PluginScanProgress {
    std::uint32_t index = 0;  // the candidate about to be handled, from 0
    std::uint32_t total = 0;
};
struct PluginScanDone {
    std::vector<settings::ScannedPlugin> plugins;   // sorted by lower-cased name, stable
    std::vector<settings::BlocklistEntry> blocked;  // this run's entries, in candidate order
};
struct PluginScanFailed {
    std::string text;
};
using PluginScanMessage = std::variant<PluginScanProgress, PluginScanDone, PluginScanFailed>;

inline constexpr std::chrono::milliseconds plugin_scan_deadline{15000};
// A scanner that writes more than this is broken, whatever it wrote: blocked as crashed.
inline constexpr std::size_t plugin_scan_output_cap = std::size_t{16} << 20;

struct PluginScanInput {
    rt::Sender<PluginScanMessage> sender;
    std::vector<std::string> scan_folders;
    std::vector<settings::BlocklistEntry> blocklist;
    // How long one scanner may take to deliver its whole output.
    std::chrono::milliseconds deadline = plugin_scan_deadline;
    std::size_t output_cap = plugin_scan_output_cap;
    // Where the scanner program is; the plug-in host's own search when empty.
    std::function<Result<std::string>()> find_host;
};

// The body of the "Plix-PluginScan" thread: all results leave through the channel.
void run_plugin_scan(PluginScanInput input);

// Starts the job on a detached thread named "Plix-PluginScan". False (with an error logged) when
// no thread could be started; the channel's sender is then gone.
bool start_plugin_scan(PluginScanInput input);

// Lower case for sorting names: each code point through the C library's Unicode mapping.
std::string lower_case_name(std::string_view name);

}  // namespace plix::browser
