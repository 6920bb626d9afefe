/*
 * Checks the browser settings first as text and then as a file. The text tests pin the written
 * form, the defaults for absent keys and the reader's error messages. The file tests run load and
 * save in a sandboxed config folder and capture standard error, since neither call returns an
 * error. The last test reads the plugin scanner's output, an array of the same plugin records that
 * the settings hold.
 */
#include "settings/browser_settings.hpp"

#include "../support/env_guard.hpp"

#include "base/log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace plix::settings {
namespace {

// A missing file reads as an empty string, the same as an empty one.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

TEST(BrowserSettingsText, EmptyInstanceWritesAllSevenKeys) {
    // The whole text is compared, so key order, the indent of two spaces, the null for an absent
    // path and the missing final newline are all fixed.
    EXPECT_EQ(browser_settings_text(BrowserSettings{}),
              "{\n"
              "  \"sample_shortcuts\": [],\n"
              "  \"plugin_scan_paths\": [],\n"
              "  \"scanned_plugins\": [],\n"
              "  \"plugin_blocklist\": [],\n"
              "  \"plugin_allowlist\": [],\n"
              "  \"last_computer_path\": null,\n"
              "  \"active_tab\": 0\n"
              "}");
}

// Each field gets a value other than its default, so one that is not written or not read back
// makes the comparison fail. The quotes and the non-ASCII letter test the escaping.
TEST(BrowserSettingsText, FullInstanceRoundTrips) {
    BrowserSettings s;
    s.sample_shortcuts = {{"Drums", "/s/drums"}};
    s.plugin_scan_paths = {{"/usr/lib/clap", true}, {"/mine", false}};
    s.scanned_plugins = {{"Synth \"X\"", "Acme", "/p/x.clap::1", "CLAP", PluginCategory::Instrument, true}};
    s.plugin_blocklist = {{"/p/bad.vst3", BlockReason::Timeout, 1700000000}};
    s.plugin_allowlist = {"/p/ok.clap"};
    s.last_computer_path = "/home/u/M\u00fcsik";
    s.active_tab = 3;
    auto back = parse_browser_settings(browser_settings_text(s));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
}

TEST(BrowserSettingsText, ReaderDefaultsAndErrors) {
    auto empty = parse_browser_settings("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, BrowserSettings{});

    auto partial = parse_browser_settings(
        R"({"scanned_plugins": [{"name": "A", "path": "/a", "format": "VST3"}],
            "plugin_blocklist": [{"path": "/b"}], "extra": {"x": [1, 2]}})");
    ASSERT_TRUE(partial) << partial.error();
    // Vendor, category and favorite were absent and take defaults; below, so do the reason and the
    // time of a blocklist entry. The unknown key "extra" is passed over.
    EXPECT_EQ(partial->scanned_plugins[0], (ScannedPlugin{"A", "", "/a", "VST3", PluginCategory::Other, false}));
    EXPECT_EQ(partial->plugin_blocklist[0], (BlocklistEntry{"/b", BlockReason::Crashed, 0}));

    // Records may also be arrays with their values in field order. A scan path may leave out its
    // second value, which becomes false, while a folder shortcut needs both, as the bad cases
    // below show.
    auto positional = parse_browser_settings(R"({"sample_shortcuts": [["L", "/p"]], "plugin_scan_paths": [["/q"]]})");
    ASSERT_TRUE(positional) << positional.error();
    EXPECT_EQ(positional->plugin_scan_paths[0], (PluginScanPath{"/q", false}));

    // Category names are case-sensitive. 256, one past what a byte holds, and -1 are bad values,
    // whereas 1.5 is a bad type. A repeated key is refused even when both values agree.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"scanned_plugins": [{"name": "A", "path": "/a"}]})", "missing field `format`"},
        {R"({"scanned_plugins": [{"name": "A", "path": "/a", "format": "x", "category": "instrument"}]})",
         "unknown variant `instrument`, expected one of `Instrument`, `Effect`, `Analyzer`, `Other`"},
        {R"({"active_tab": 256})", "invalid value"},
        {R"({"plugin_blocklist": [{"path": "/b", "added": -1}]})", "invalid value"},
        {R"({"plugin_blocklist": [{"path": "/b", "added": 1.5}]})", "invalid type"},
        {R"({"active_tab": 1, "active_tab": 1})", "duplicate field `active_tab`"},
        {R"({"sample_shortcuts": [["L"]]})", "invalid length 1, expected struct FolderShortcut with 2 elements"},
        {R"({} x)", "trailing characters"},
        {"", "EOF while parsing a value"},
    };
    for (auto [text, want] : bad) {
        auto r = parse_browser_settings(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().find(want), std::string::npos) << r.error();
    }
}

TEST(BrowserSettingsFile, LoadFallsBackToDefaultsWithMessage) {
    test::ConfigSandbox sandbox;
    // The defaults take in plugin folders under the home folder. Making one in the sandbox gives
    // them something to find, and the check below requires the first path to begin with the
    // sandbox's home.
    std::filesystem::create_directories(sandbox.home() / ".lv2");
    const auto file = sandbox.plix_dir() / "browser_settings.json";

    auto missing = BrowserSettings::load();
    ASSERT_FALSE(missing.plugin_scan_paths.empty());
    EXPECT_EQ(missing.plugin_scan_paths[0].path.find(sandbox.home().string()), 0u);

    // Every file that does not read is reported once, one with bytes that are not UTF-8 too,
    // and kept aside as "browser_settings.json.bad".
    const std::string cases[] = {
        "", "{\"scanned_plugins\": [{\"name\": \"a\", \"path\": \"/a\", \"format\": \"CLAP\", \"category\": \"effect\"}]}",
        "{} junk", "\xff\xfe{}",
    };
    for (const auto& text : cases) {
        write_file(file, text);
        // A plain line on standard error, as every line of the browser settings.
        log::Capture capture;
        // Standard error and the log are captured together, to show that the message goes to the
        // first and not to the second.
        testing::internal::CaptureStderr();
        auto s = BrowserSettings::load();
        const std::string err = testing::internal::GetCapturedStderr();
        // The fallback is make_default, which has scan paths, and not a plain BrowserSettings with
        // none.
        EXPECT_EQ(s, BrowserSettings::make_default());
        EXPECT_TRUE(capture.messages().empty()) << text;
        ASSERT_FALSE(err.empty()) << text;
        // The first newline must be the last character, which proves there is exactly one line.
        ASSERT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        const std::string line = err.substr(0, err.size() - 1);
        EXPECT_EQ(line.rfind("[BrowserSettings] Failed to parse " + file.string() + ": ", 0), 0u) << line;
        EXPECT_NE(line.find(" \u2014 using defaults"), std::string::npos) << line;
        // For the empty text this check would prove nothing, because read_file returns an empty
        // string for a missing copy too.
        if (!text.empty()) EXPECT_EQ(read_file(file.string() + ".bad"), text);
    }
    // A file that reads is taken as it stands: an empty object gives empty settings, and the
    // default scan paths are not added.
    write_file(file, "{}");
    EXPECT_EQ(BrowserSettings::load(), BrowserSettings{});
}

TEST(BrowserSettingsFile, SaveCreatesFolderAndReplacesAtomically) {
    test::ConfigSandbox sandbox;
    BrowserSettings s;
    s.plugin_allowlist = {"/p/a.clap"};
    // Nothing has made the config folder yet, so this save must create it.
    BrowserSettings::save(s);
    const auto file = sandbox.plix_dir() / "browser_settings.json";
    EXPECT_EQ(read_file(file), browser_settings_text(s));
    EXPECT_EQ(BrowserSettings::load(), s);

    // A settings file kept elsewhere behind a link (a dotfiles folder) stays there: the link is
    // kept and the file it points to is replaced, beside itself.
    auto kept = sandbox.home() / "dotfiles" / "browser_settings.json";
    write_file(kept, "old");
    // The plain file has to go first, because create_symlink fails when the name is taken.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(kept, file);
    BrowserSettings::save(s);
    EXPECT_EQ(read_file(kept), browser_settings_text(s));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    // No temporary file left behind in either folder.
    for (const auto& dir : {sandbox.plix_dir(), kept.parent_path()}) {
        // The names are compared as a whole list, so any second entry, such as a temporary, makes
        // this fail.
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"browser_settings.json"}) << dir;
    }
}

TEST(BrowserSettingsFile, SaveReportsFolderFailureAndSkipsWithoutConfigDir) {
    test::ConfigSandbox sandbox;
    // A plain file stands where the config folder's parent should be, so "blocker/plix" cannot be
    // created, whatever rights the user has.
    write_file(sandbox.config_home() / "blocker", "x");
    sandbox.xdg().set((sandbox.config_home() / "blocker").string());
    testing::internal::CaptureStderr();
    BrowserSettings::save(BrowserSettings{});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[BrowserSettings] Cannot create config dir " + (sandbox.config_home() / "blocker" / "plix").string() + ": ", 0), 0u) << err;

    // Without either variable there is no place to save to. That is not reported as a failure, so
    // standard error stays empty.
    sandbox.xdg().unset();
    sandbox.home_var().unset();
    testing::internal::CaptureStderr();
    BrowserSettings::save(BrowserSettings{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(BrowserSettingsFile, SaveFailureNamesThePathOnceThenTheReason) {
    test::ConfigSandbox sandbox;
    const auto file = sandbox.plix_dir() / "browser_settings.json";
    write_file(file, "{\"kept\": 1}");
    // Nobody may write the file now, the owner included, so the save is refused although the
    // folder itself would allow a replacement.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    testing::internal::CaptureStderr();
    BrowserSettings::save(BrowserSettings{});
    // The full output is compared, so a path repeated by an inner error message would show up.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[BrowserSettings] Cannot write " + file.string() + ": Permission denied\n");
    // The old text must survive a refused save unchanged.
    EXPECT_EQ(read_file(file), "{\"kept\": 1}");
}

TEST(ScanOutput, ReadsAnArrayOfRecords) {
    auto r = parse_scanned_plugins(R"([{"name": "A", "vendor": "V", "path": "/x.clap::a", "format": "CLAP",
                                        "category": "Effect", "favorite": false}])");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].category, PluginCategory::Effect);
    // One record without its path and format fails the whole array; it is not skipped.
    EXPECT_FALSE(parse_scanned_plugins("[{\"name\": \"A\"}]"));
}

}  // namespace
}  // namespace plix::settings
