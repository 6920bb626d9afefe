/*
 * Decides how far a plug-in identifier is trusted and which scan results and folders the browser
 * settings take in. An identifier may carry an id after "::", which strip_format_prefix cuts off
 * so that the lists can be matched by file path. plugin_trust combines that path with the block,
 * scan and allow lists; accept_scan_records filters what a scan may report before it counts. The
 * last test runs against the real disk inside a ConfigSandbox, since the default folders depend on
 * HOME.
 */
#include "settings/browser_settings.hpp"

#include "base/log.hpp"
#include "../support/env_guard.hpp"

#include <gtest/gtest.h>

namespace plix::settings {
namespace {

TEST(PluginTrust, StripFormatPrefix) {
    // The cut is made at the last "::", so "a::b::c" loses only "::c".
    const std::pair<const char*, const char*> cases[] = {
        {"a::b::c", "a::b"}, {"a::", "a"}, {"::x", ""}, {"plain", "plain"}, {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(strip_format_prefix(in), out) << in;
    std::string_view id = "/x.clap::id";
    // The result is a view into the argument, not a copy, so it is valid only as long as the
    // caller's string lives.
    EXPECT_EQ(strip_format_prefix(id).data(), id.data());
}

struct TrustCase {
    const char* identifier;
    std::vector<std::string> blocked;
    std::vector<std::string> scanned;
    std::vector<std::string> allowed;
    PluginTrust want;
};

TEST(PluginTrust, ClassificationTable) {
    using T = PluginTrust;
    // Builtin is decided first and holds even for a blocklisted identifier; then Blocked beats
    // both the scan and the allow list. The scheme must be lower case, whereas the .plfx ending
    // matches in any case. List entries are compared exactly as stored: only the identifier asked
    // about loses its "::id", so a scanned entry that still carries one matches nothing, and
    // neither does a path differing in case or by a trailing slash.
    const TrustCase cases[] = {
        {"builtin://polysynth", {"builtin://polysynth"}, {}, {}, T::Builtin},
        {"BUILTIN://polysynth", {}, {}, {}, T::Untrusted},
        {"BUILTIN://polysynth", {}, {}, {"BUILTIN://polysynth"}, T::Trusted},
        {"builtin:/", {}, {}, {}, T::Untrusted},
        {"/fx/My.PLFX", {}, {}, {}, T::Builtin},
        {".plfx", {}, {}, {}, T::Builtin},
        {"plfx", {}, {}, {}, T::Untrusted},
        {"/s/a.plfx::x", {}, {}, {}, T::Builtin},
        {"/usr/lib/clap/x.clap::id", {"/usr/lib/clap/x.clap"}, {}, {}, T::Blocked},
        {"/usr/lib/clap/x.clap::id", {}, {"/usr/lib/clap/x.clap::id"}, {}, T::Untrusted},
        {"/usr/lib/clap/x.clap", {}, {"/usr/lib/clap/x.clap"}, {}, T::Trusted},
        {"/usr/lib/clap/x.clap::id", {}, {"/usr/lib/clap/x.clap"}, {}, T::Trusted},
        {"/usr/lib/clap/x.clap", {"/usr/lib/clap/X.clap"}, {}, {}, T::Untrusted},
        {"/a/p.so", {"/a/p.so"}, {"/a/p.so"}, {"/a/p.so"}, T::Blocked},
        {"/a/p.so", {}, {}, {"/a/p.so"}, T::Trusted},
        {"/a/p.so", {}, {}, {"/a/p.so/"}, T::Untrusted},
        {"", {}, {}, {}, T::Untrusted},
        {"", {""}, {}, {}, T::Blocked},
        {"", {}, {}, {""}, T::Trusted},
    };
    for (const auto& c : cases) {
        // Fresh settings for each row keep one row's lists from deciding the next.
        BrowserSettings s;
        for (auto& p : c.blocked) s.plugin_blocklist.push_back({p, BlockReason::Manual, 0});
        for (auto& p : c.scanned) s.scanned_plugins.push_back({"n", "", p, "CLAP", PluginCategory::Effect, false});
        s.plugin_allowlist = c.allowed;
        EXPECT_EQ(s.plugin_trust(c.identifier), c.want) << '"' << c.identifier << '"';
    }
}

TEST(PluginTrust, ScanRecordsCountOnlyForTheScannedFile) {
    // Only the exact path, or that path followed by "::", belongs to the scanned file. D and E
    // share its beginning but go on with "x" or a single colon, so a plain prefix test would
    // wrongly let them in.
    std::vector<ScannedPlugin> records = {
        {"A", "", "/p/a.clap", "CLAP", PluginCategory::Instrument, false},
        {"B", "", "/p/a.clap::two", "CLAP", PluginCategory::Effect, false},
        {"C", "", "/usr/lib/clap/other.clap", "CLAP", PluginCategory::Effect, false},
        {"D", "", "/p/a.clapx", "CLAP", PluginCategory::Effect, false},
        {"E", "", "/p/a.clap:", "CLAP", PluginCategory::Effect, false},
    };
    // Must exist before the call, or the warnings for the three refused records would not be
    // caught.
    log::Capture capture;
    auto kept = accept_scan_records("/p/a.clap", records);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].name, "A");
    EXPECT_EQ(kept[1].name, "B");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    for (auto& l : lines) {
        EXPECT_EQ(l.level, log::Level::warn);
        // rfind from position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(l.message.rfind("[Security] ", 0), 0u) << l.message;
    }
    EXPECT_NE(lines[0].message.find("/usr/lib/clap/other.clap"), std::string::npos);
}

TEST(PluginTrust, BlockAndAllowSkipListedPaths) {
    BrowserSettings s;
    EXPECT_TRUE(s.block("/p/a.clap", BlockReason::Manual, 5));
    // A second block changes nothing: the entry keeps its first reason and its 5, as checked
    // below.
    EXPECT_FALSE(s.block("/p/a.clap", BlockReason::Crashed, 9));
    EXPECT_TRUE(s.allow("/p/b.clap"));
    EXPECT_FALSE(s.allow("/p/b.clap"));
    ASSERT_EQ(s.plugin_blocklist.size(), 1u);
    EXPECT_EQ(s.plugin_blocklist[0], (BlocklistEntry{"/p/a.clap", BlockReason::Manual, 5}));
    EXPECT_EQ(s.plugin_allowlist.size(), 1u);
    EXPECT_EQ(s.plugin_trust("/p/a.clap::x"), PluginTrust::Blocked);
    EXPECT_EQ(s.plugin_trust("/p/b.clap"), PluginTrust::Trusted);
}

TEST(BrowserSettingsDefault, ListsOnlyExistingScanFolders) {
    // Has to come before make_default, which would otherwise look in the real home folder.
    test::ConfigSandbox sandbox;
    std::filesystem::create_directories(sandbox.home() / ".vst3");
    std::filesystem::create_directories(sandbox.home() / ".clap");
    auto s = BrowserSettings::make_default();
    ASSERT_GE(s.plugin_scan_paths.size(), 2u);
    EXPECT_EQ(s.plugin_scan_paths[0].path, (sandbox.home() / ".clap").string());
    std::vector<std::string> want_order = {(sandbox.home() / ".clap").string(), "/usr/lib/clap",
                                           (sandbox.home() / ".vst3").string(), "/usr/lib/vst3",
                                           (sandbox.home() / ".lv2").string(), "/usr/lib/lv2",
                                           "/usr/local/lib/lv2"};
    // The system folders differ between machines, so the expected list is worked out at run time.
    // Only .clap and .vst3 were created in the sandbox home, hence at least two entries, and .lv2
    // drops out.
    std::vector<std::string> expected;
    for (auto& p : want_order)
        if (std::filesystem::is_directory(p)) expected.push_back(p);
    ASSERT_EQ(s.plugin_scan_paths.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(s.plugin_scan_paths[i].path, expected[i]);
        EXPECT_TRUE(s.plugin_scan_paths[i].auto_detected);
    }
    EXPECT_TRUE(s.sample_shortcuts.empty());
    EXPECT_FALSE(s.last_computer_path);
    EXPECT_EQ(s.active_tab, 0);
}

}  // namespace
}  // namespace plix::settings
