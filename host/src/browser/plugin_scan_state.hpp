#pragma once
// The plug-ins tab's side of a scan: starting the job, and taking its messages into the tab's
// state and the browser settings (the new scan result replaces the scanned list, keeping the
// user's favourites; new block-list entries are appended and announced).

#include "browser/plugin_scan.hpp"
#include "settings/browser_settings.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace plix::browser {

// A status line under the plug-ins tab's tool row, shown for `frames_left` redraws.
struct ScanStatus {
    std::string text;
    int frames_left = 0;
};

struct PluginScanState {
    bool scanning = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> progress;  // index, total
    std::optional<rt::Receiver<PluginScanMessage>> receiver;
    std::optional<ScanStatus> status;
};

// Starts a job over every scan folder of the settings with a copy of their block list, unless
// one is running. `start` runs the job (start_plugin_scan when empty); a job that cannot be
// started leaves the tab idle with its reason in the status line.
void start_scan(PluginScanState& state, const settings::BrowserSettings& settings,
                std::function<bool(PluginScanInput)> start = {});

// Takes every waiting message without blocking. True when a finished scan was merged into the
// settings (the caller saves them at once).
bool take_scan_messages(PluginScanState& state, settings::BrowserSettings& settings);

}  // namespace plix::browser
