/*
 * Carries one plug-in scan from start to merged result on the tab's side. start_scan makes a fresh
 * channel, gives the sender and copies of the settings to the job, and keeps the receiver in the
 * state. take_scan_messages then polls that receiver, and the last message or a lost sender turns
 * the state idle again. While a scan runs, the scanning flag, the progress and the receiver are
 * set together, and they are cleared together when it ends.
 */
#include "browser/plugin_scan_state.hpp"

namespace plix::browser {

void start_scan(PluginScanState& state, const settings::BrowserSettings& settings,
                std::function<bool(PluginScanInput)> start) {
    if (state.scanning) return;
    auto [tx, rx] = rt::unbounded<PluginScanMessage>();
    PluginScanInput input;
    input.sender = std::move(tx);
    for (const auto& p : settings.plugin_scan_paths) input.scan_folders.push_back(p.path);
    input.blocklist = settings.plugin_blocklist;
    // The state is marked busy before the job starts, and the failure branch below undoes all
    // three fields.
    state.scanning = true;
    state.progress = std::make_pair(0u, 0u);
    state.receiver = std::move(rx);
    const bool started = start ? start(std::move(input)) : start_plugin_scan(std::move(input));
    if (!started) {
        // Nothing would ever answer: idle again, and say so rather than show 0/0 for good.
        state.scanning = false;
        state.progress.reset();
        state.receiver.reset();
        state.status = ScanStatus{"Scan failed: cannot start the scan thread", 600};
    }
}

namespace {

// Carries the user's choices over to the new records, matched by path, and then swaps the list. A
// plug-in that this scan did not return leaves the list, and its favourite mark goes with it.
void merge_done(PluginScanState& state, settings::BrowserSettings& settings, PluginScanDone done) {
    for (auto& record : done.plugins) {
        for (const auto& old : settings.scanned_plugins) {
            if (old.path != record.path) continue;
            record.favorite = old.favorite;
            // An old category other than Other wins over the scanner's; Other counts as not yet
            // known.
            if (old.category != settings::PluginCategory::Other) record.category = old.category;
            break;
        }
    }
    settings.scanned_plugins = std::move(done.plugins);
    int added = 0;
    for (auto& entry : done.blocked) {
        bool known = false;
        // The list is searched again for each entry, including those just appended, so a path
        // enters it once.
        for (const auto& b : settings.plugin_blocklist) known |= b.path == entry.path;
        if (known) continue;
        settings.plugin_blocklist.push_back(std::move(entry));
        ++added;
    }
    if (added > 0)
        state.status = ScanStatus{"Scan complete \u2014 " + std::to_string(added) + " plugin(s) blocklisted (crashed/hung)", 300};
}

}  // namespace

bool take_scan_messages(PluginScanState& state, settings::BrowserSettings& settings) {
    bool merged = false;
    // Resetting the receiver is what ends this loop after a final message, so nothing is read past
    // it.
    while (state.receiver) {
        rt::RecvError why = rt::RecvError::empty;
        auto message = state.receiver->try_recv(&why);
        if (!message) {
            // A job that ended without its last word (it cannot, but a crash of its thread
            // would) must not leave the tab scanning for good.
            if (why == rt::RecvError::disconnected) {
                state.scanning = false;
                state.progress.reset();
                state.receiver.reset();
            }
            break;
        }
        if (auto* p = std::get_if<PluginScanProgress>(&*message)) {
            state.progress = std::make_pair(p->index, p->total);
        } else if (auto* d = std::get_if<PluginScanDone>(&*message)) {
            merge_done(state, settings, std::move(*d));
            state.scanning = false;
            state.progress.reset();
            state.receiver.reset();
            merged = true;
        } else if (auto* f = std::get_if<PluginScanFailed>(&*message)) {
            state.scanning = false;
            state.progress.reset();
            state.receiver.reset();
            state.status = ScanStatus{f->text, 600};
        }
    }
    return merged;
}

}  // namespace plix::browser
