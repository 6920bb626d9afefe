/*
 * Checks the browser tab's side of a plug-in scan without scanning anything. start_scan hands an
 * input with a channel's sender to a callback, which the test uses to keep that input and act as
 * the job. Messages sent through it wait until take_scan_messages applies them to the tab's state
 * and the settings. One test follows a successful scan and its merge, the other the ways a scan
 * can end without a result.
 */
#include "browser/plugin_scan_state.hpp"

#include <gtest/gtest.h>

namespace plix::browser {
namespace {

using settings::BlockReason;
using settings::PluginCategory;
using settings::ScannedPlugin;

ScannedPlugin plugin(const char* name, const char* path, PluginCategory category, bool favorite = false) {
    return {name, "", path, "CLAP", category, favorite};
}

// The tab against a job that the test plays itself: what the tab hands over, and how each
// message lands in its state and the settings.
TEST(PluginScan, TabMergesTheResultKeepingFavouritesAndAnnouncesNewBlocks) {
    settings::BrowserSettings s;
    s.plugin_scan_paths = {{"/a", true}, {"/b", false}};
    s.scanned_plugins = {plugin("Keep", "/a/keep.clap", PluginCategory::Effect, true),
                         plugin("Gone", "/a/gone.clap", PluginCategory::Instrument, true),
                         plugin("Plain", "/a/plain.clap", PluginCategory::Other, true)};
    s.plugin_blocklist = {{"/a/old.clap", BlockReason::Manual, 5}};

    PluginScanState state;
    std::optional<PluginScanInput> handed;
    start_scan(state, s, [&](PluginScanInput in) {
        handed = std::move(in);
        return true;
    });
    ASSERT_TRUE(handed);
    // Both folders are handed over, including the one whose flag is false.
    EXPECT_EQ(handed->scan_folders, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(handed->blocklist, s.plugin_blocklist);
    EXPECT_TRUE(state.scanning);
    // Progress is set at once, before the job has sent any count.
    EXPECT_EQ(state.progress, std::make_pair(0u, 0u));
    // A second press while scanning starts nothing.
    bool second = false;
    start_scan(state, s, [&](PluginScanInput) { return second = true; });
    EXPECT_FALSE(second);

    (void)handed->sender.try_send(PluginScanProgress{1, 4});
    // The return value tells whether the settings changed: false for progress and for a failed
    // scan, true once a result has been merged.
    EXPECT_FALSE(take_scan_messages(state, s));
    EXPECT_EQ(state.progress, std::make_pair(1u, 4u));

    (void)handed->sender.try_send(PluginScanDone{
        {plugin("Keep", "/a/keep.clap", PluginCategory::Instrument), plugin("New", "/b/new.clap", PluginCategory::Effect),
         plugin("Plain", "/a/plain.clap", PluginCategory::Analyzer)},
        {{"/a/old.clap", BlockReason::Crashed, 9}, {"/b/hang.clap", BlockReason::Timeout, 9}}});
    EXPECT_TRUE(take_scan_messages(state, s));
    EXPECT_FALSE(state.scanning);
    EXPECT_FALSE(state.progress);
    EXPECT_FALSE(state.receiver);
    // The new list decides which plug-ins remain, so Gone is dropped although it was a favourite.
    // Keep holds on to its stored Effect against the scan's Instrument, while Plain's stored Other
    // gives way to Analyzer. Favourite marks survive in both.
    EXPECT_EQ(s.scanned_plugins, (std::vector<ScannedPlugin>{plugin("Keep", "/a/keep.clap", PluginCategory::Effect, true),
                                                             plugin("New", "/b/new.clap", PluginCategory::Effect),
                                                             plugin("Plain", "/a/plain.clap", PluginCategory::Analyzer, true)}));
    // An entry already in the blocklist keeps its own reason and time, so old.clap stays Manual
    // with 5. Just hang.clap is new, which is why the status counts 1 and not 2.
    EXPECT_EQ(s.plugin_blocklist,
              (std::vector<settings::BlocklistEntry>{{"/a/old.clap", BlockReason::Manual, 5}, {"/b/hang.clap", BlockReason::Timeout, 9}}));
    ASSERT_TRUE(state.status);
    EXPECT_EQ(state.status->text, "Scan complete \u2014 1 plugin(s) blocklisted (crashed/hung)");
    EXPECT_EQ(state.status->frames_left, 300);
}

TEST(PluginScan, TabReturnsToIdleOnFailureOrAJobThatCannotStart) {
    settings::BrowserSettings s;
    s.scanned_plugins = {plugin("Keep", "/a/keep.clap", PluginCategory::Effect, true)};
    const auto before = s;
    // A null status means that no status text may appear, as when the job goes away without a
    // message.
    struct Case {
        const char* name;
        bool starts;
        std::optional<PluginScanMessage> message;
        const char* status;
        int frames;
    } cases[] = {
        {"job failed", true, PluginScanFailed{"Scan failed: plix_plugin_host binary not found (x)"},
         "Scan failed: plix_plugin_host binary not found (x)", 600},
        {"no thread", false, std::nullopt, "Scan failed: cannot start the scan thread", 600},
        {"job gone silently", true, std::nullopt, nullptr, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginScanState state;
        std::optional<PluginScanInput> handed;
        start_scan(state, s, [&](PluginScanInput in) {
            handed = std::move(in);
            return c.starts;
        });
        // The message has to be sent before the reset, because the handed input owns the sender. A
        // queued message is still read after the sender is gone.
        if (c.starts && c.message) (void)handed->sender.try_send(std::move(*c.message));
        handed.reset();  // the job's end of the channel goes
        EXPECT_FALSE(take_scan_messages(state, s));
        EXPECT_FALSE(state.scanning);
        EXPECT_FALSE(state.progress);
        EXPECT_FALSE(state.receiver);
        EXPECT_EQ(state.status.has_value(), c.status != nullptr);
        if (c.status) {
            EXPECT_EQ(state.status->text, c.status);
            EXPECT_EQ(state.status->frames_left, c.frames);
        }
        // A scan that fails must not cost the user the known plug-ins or their favourite marks.
        EXPECT_EQ(s, before) << "the settings stay as they were";
    }
}

}  // namespace
}  // namespace plix::browser
