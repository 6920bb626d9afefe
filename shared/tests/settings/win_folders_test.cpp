// The Windows build's configuration folder and default plug-in folders, checked with the
// environment and disk of a Windows machine written out as tables.

#include "settings/win_folders.hpp"

#include "../support/table_system_probe.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>

namespace plix::settings {
namespace {

namespace fs = std::filesystem;

using test::TableDisk;
using test::TableEnvironment;

// Joins with the separator of the system running the test. Where that is a slash, a Windows path
// with backslashes stays a single part and "plix" is added after a slash, just as the tested code
// does through fs::path.
fs::path joined(std::initializer_list<const char*> parts) {
    fs::path p;
    for (const char* part : parts) p /= part;
    return p;
}

// The search stops at the first variable found, in the order APPDATA, USERPROFILE,
// XDG_CONFIG_HOME, HOME. USERPROFILE needs AppData and Roaming added to reach the same kind of
// folder that APPDATA names directly, and HOME needs .config. With none of the four set there is
// no folder at all, not a made-up default.
TEST(WinFoldersConfigDir, TakesTheFirstVariableSetAndAppendsPlix) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> vars;
        std::optional<fs::path> expected;
    } cases[] = {
        {"APPDATA wins over everything",
         {{"APPDATA", "C:\\Users\\ann\\AppData\\Roaming"}, {"USERPROFILE", "C:\\Users\\bob"}, {"HOME", "/home/ann"},
          {"XDG_CONFIG_HOME", "/xdg"}},
         joined({"C:\\Users\\ann\\AppData\\Roaming", "plix"})},
        {"the user folder gains AppData and Roaming",
         {{"USERPROFILE", "C:\\Users\\bob"}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/bob"}},
         joined({"C:\\Users\\bob", "AppData", "Roaming", "plix"})},
        {"XDG_CONFIG_HOME before HOME", {{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/c"}}, joined({"/xdg", "plix"})},
        {"only HOME, as in some shells", {{"HOME", "/home/d"}}, joined({"/home/d", ".config", "plix"})},
        {"an empty APPDATA is still set", {{"APPDATA", ""}, {"USERPROFILE", "C:\\Users\\e"}}, fs::path("plix")},
        {"nothing set", {{"PATH", "C:\\Windows"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Variables missing from the table count as unset, so the environment of the test machine
        // can't leak in.
        TableEnvironment env;
        env.vars = c.vars;
        EXPECT_EQ(windows_config_dir(env), c.expected) << c.what;
    }
}

TEST(WinFoldersScanPaths, OffersEachCommonFolderThatIsAFolderNow) {
    const std::string clap = "C:\\Program Files\\Common Files\\CLAP";
    const std::string vst3 = "C:\\Program Files\\Common Files\\VST3";
    const std::string lv2 = "C:\\Program Files\\Common Files\\LV2";
    struct Case {
        const char* what;
        std::set<std::string> folders;
        std::set<std::string> files;
        std::vector<PluginScanPath> expected;
    } cases[] = {
        {"all three, in the fixed order", {lv2, vst3, clap}, {}, {{clap, true}, {vst3, true}, {lv2, true}}},
        {"only VST3 plug-ins installed", {vst3}, {}, {{vst3, true}}},
        {"no plug-in folders", {}, {}, {}},
        {"a file named like a folder is passed over", {lv2}, {clap}, {{lv2, true}}},
        {"other folders play no part", {"C:\\Program Files\\VSTPlugins", "C:\\Program Files (x86)\\Common Files\\VST3"},
         {},
         {}},
    };
    for (const auto& c : cases) {
        TableDisk disk;
        disk.folders = c.folders;
        disk.files = c.files;
        EXPECT_EQ(windows_plugin_scan_paths(disk), c.expected) << c.what;
    }
}

TEST(WinFoldersDiskProbe, TellsFoldersFromFilesAndMissingPaths) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("plix-win-folders-" + std::to_string(getpid()));
    fs::create_directories(root / "folder");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is probed.
    std::ofstream(root / "file") << "x";
    auto disk = make_disk_file_probe();
    EXPECT_TRUE(disk->is_directory((root / "folder").string()));
    EXPECT_FALSE(disk->is_file((root / "folder").string()));
    EXPECT_TRUE(disk->is_file((root / "file").string()));
    EXPECT_FALSE(disk->is_directory((root / "file").string()));
    // A missing path is neither folder nor file, and both questions answer false.
    EXPECT_FALSE(disk->is_directory((root / "missing").string()));
    EXPECT_FALSE(disk->is_file((root / "missing").string()));
    // Reached even when a check above fails, because EXPECT does not end the test.
    fs::remove_all(root);
}

}  // namespace
}  // namespace plix::settings
